#pragma once
// The review of a dApp request's message or transactions under the vault
// rules, from the plan the request was read into.
#include <string>
#include <vector>

#include "core/inspect/review.hpp"
#include "core/net/rpc.hpp"
#include "core/store/wallets.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::pages::signer {

// The context a dApp review runs under: the record's limits and the
// addresses of both contacts files, each once.
tarn_core::txcheck::ReviewContext dapp_review_context(const tarn_core::store::WalletRecord& record);

// Never fails: a refused plan becomes a blocking review with its refusal,
// and so does a batch with more findings than one sheet can show. The
// account and instruction lines are cut to what one sheet can show, the cut
// counted on the last line.
std::vector<tarn_core::txcheck::Review> review_wc_request(const DappPlan& plan,
                                                          const tarn_core::store::WalletRecord& record,
                                                          const tarn_core::rpc::AccountFetch& fetch);
std::vector<tarn_core::txcheck::Review> review_wc_request(const DappPlan& plan,
                                                          const tarn_core::store::WalletRecord& record,
                                                          const tarn_core::rpc::Rpc& rpc);

// A review holding one blocking finding with the rule R15.
tarn_core::txcheck::Review blocking_review(std::string text);

}  // namespace tarn_vault::pages::signer
