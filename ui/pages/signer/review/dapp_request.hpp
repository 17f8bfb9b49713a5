#pragma once
// The dApp request file: reading it, the bytes of a message request, and the
// review of its message or transactions under the vault rules.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/inspect/review.hpp"
#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/store/wallets.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::pages::signer {

// The file named by TARN_WC_REQUEST as the request read it at the window's
// start, never read again. Any JSON value is a request; one that is not an
// object has none of the keys. A key given twice, nesting past 64 levels or a
// file over 4 MiB make it unreadable.
tarn_core::Result<nlohmann::json> wc_request(const SignerRequest& request);

// The bytes a message request asks to sign: "message_b64" decoded when it is
// not empty; else "message" as its UTF-8 text, or decoded from base58 only
// when the request says "encoding": "base58". Plain text is never guessed to
// be base58: "Hello" is five bytes, whatever alphabet its letters come from.
tarn_core::Result<tarn_core::bytes::Bytes> wc_message_bytes(const nlohmann::json& request);

// The most transactions one request may hold; a longer batch is refused whole.
inline constexpr std::size_t kMaxRequestTransactions = 64;

// The string elements of "transactions", in order; none when the list holds
// more than kMaxRequestTransactions elements.
std::vector<std::string> wc_transactions(const nlohmann::json& request);

// The context a dApp review runs under: the record's limits and the
// addresses of both contacts files, each once.
tarn_core::txcheck::ReviewContext dapp_review_context(const tarn_core::store::WalletRecord& record);

// Never fails: whatever cannot be read becomes a blocking review, and so does
// a batch over kMaxRequestTransactions or with more findings than one sheet
// can show. The account and instruction lines are cut to what one sheet can
// show, the cut counted on the last line.
std::vector<tarn_core::txcheck::Review> review_wc_request(const nlohmann::json& request,
                                                          const tarn_core::store::WalletRecord& record,
                                                          const tarn_core::rpc::AccountFetch& fetch);
std::vector<tarn_core::txcheck::Review> review_wc_request(const nlohmann::json& request,
                                                          const tarn_core::store::WalletRecord& record,
                                                          const tarn_core::rpc::Rpc& rpc);

// A review holding one blocking finding with the rule R15.
tarn_core::txcheck::Review blocking_review(std::string text);

}  // namespace tarn_vault::pages::signer
