#pragma once
// The review of a signing request while its sheet is on screen, without
// widgets: one record of styled lines that a worker thread builds and the
// sheet paints. Advisory: the binding checks run again at Sign (vault_rules.hpp).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/net/coingecko.hpp"
#include "core/net/rpc.hpp"
#include "core/store/wallets.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/pages/signer/plans/swap_plan.hpp"

namespace tarn_vault::pages::signer {

struct ReviewKind;

struct ReviewPaint {
  std::vector<std::string> risks;     // "mb-signer-risk"
  std::vector<std::string> warnings;  // "mb-signer-warn"
  std::vector<std::string> infos;     // "mb-signer-info"
  std::optional<std::string> block;   // shown first; Sign stays off
  bool needs_ack = false;
  std::string ack_label;  // the box's words when they name what this request does; empty: the sheet's own
  Reviewed reviewed;  // kept on the sheet for the Sign step and the run
  // The words behind a line of the lists above, shown under "Details" below
  // it: a node's own, where the line says what they mean.
  std::map<std::string, std::string> details;
};

// A trial run that could not be made, as a person reads it: the sentence,
// and the node's or the network's own words for "Details" (empty when the
// sentence is those words).
struct Unsimulated {
  std::string sentence;
  std::string details;
  bool operator==(const Unsimulated&) const = default;
};
Unsimulated unsimulated(const tarn_core::Error& error);

// Blocking network calls: worker threads only.
// `market` prices the request for a wallet with a USD cap; none: no value.
// `swap` is where a swap's order is asked for. `kind`: its review row is looked up.
ReviewPaint collect_review(const ReviewKind& row, const tarn_core::store::WalletRecord& record,
                           const tarn_core::rpc::Rpc& rpc, const SignerRequest& request,
                           const std::optional<tarn_core::coingecko::Client>& market,
                           const SwapService& swap = {});
ReviewPaint collect_review(RequestKind kind, const tarn_core::store::WalletRecord& record,
                           const tarn_core::rpc::Rpc& rpc, const SignerRequest& request,
                           const std::optional<tarn_core::coingecko::Client>& market,
                           const SwapService& swap = {});

// The sheet's reading of a dApp request, added to `paint`: a refused plan's
// refusal, else the first blocking finding of its reviews, is the block line
// that keeps Sign off (a block already there stays, the finding becomes a
// risk line); the other findings and the decoded lines go to their lists.
// Widget-free and without a network of its own: `fetch` gives the accounts.
void add_dapp_review(ReviewPaint& paint, const DappPlan& plan, const tarn_core::store::WalletRecord& record,
                     const tarn_core::rpc::AccountFetch& fetch);

// What a review worker hands over when collecting failed: a blocking line,
// so a broken review can never leave Sign enabled.
ReviewPaint failed_review(const std::string& reason);

// The review as its worker runs it: whatever escapes collecting becomes
// failed_review's paint.
ReviewPaint run_review(const ReviewKind& row, const tarn_core::store::WalletRecord& record,
                       const tarn_core::rpc::Rpc& rpc, const SignerRequest& request,
                       const std::optional<tarn_core::coingecko::Client>& market,
                       const SwapService& swap = {});
ReviewPaint run_review(RequestKind kind, const tarn_core::store::WalletRecord& record,
                       const tarn_core::rpc::Rpc& rpc, const SignerRequest& request,
                       const std::optional<tarn_core::coingecko::Client>& market,
                       const SwapService& swap = {});

}  // namespace tarn_vault::pages::signer
