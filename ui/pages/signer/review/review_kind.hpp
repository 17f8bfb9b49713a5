#pragma once
// One row per request kind for the review and the vault rules: each column
// is a step that differs by kind, empty where the kind has nothing there. A
// kind's review is its row plus its own file (send_review.cpp,
// swap_review.cpp, ...; a dApp's in dapp_request.cpp); the shared steps in
// review_model.cpp and vault_rules.cpp read only the row. The sheet's table
// of kinds points at these same rows.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/store/wallets.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/plans/swap_plan.hpp"

namespace tarn_vault::pages::signer {

struct ReviewPaint;

// The accounts a review reads, by address; nothing where no account is.
using Accounts = std::map<std::string, std::optional<tarn_core::rpc::Account>>;

// Every chain fact a review needs, read in one round trip: one
// getMultipleAccounts of the accounts the kind reads (its mints, their
// metadata records, the accounts it acts on), and beside it a burn's
// holdings, the on-chain IDLs of a dApp transaction's programs, a swap's
// order where its amount is known before the chain, and the market's price
// of what a request with a USD cap spends.
struct UnitPrice {
  std::string mint;  // as the spend names it: empty for SOL
  tarn_core::Result<double> usd = 0.0;  // of one whole token
};
struct ChainFacts {
  tarn_core::Result<Accounts> accounts = Accounts{};
  std::optional<tarn_core::Result<std::vector<tarn_core::rpc::TokenBalance>>> holdings;
  tarn_core::Result<Accounts> idls = Accounts{};
  std::optional<AskedOrder> order;
  std::optional<UnitPrice> price;
};

// What the review reads ahead in its one round trip: the accounts, and the
// IDL accounts read beside them under their own short time-out.
struct AccountsAhead {
  std::vector<std::string> accounts;
  std::vector<std::string> idls;
};

// What a kind's steps after the chain read look at.
struct ReviewInputs {
  const tarn_core::store::WalletRecord& record;
  const tarn_core::rpc::Rpc& rpc;
  const SignerRequest& request;
  const ChainFacts& facts;
  const MintLookup& mints;
  const SwapService& swap;
};

struct ReviewKind {
  RequestKind kind;

  // The token mints whose risks matter, SOL left out; a mint named twice is
  // counted once.
  std::vector<std::string> (*mints)(const SignerRequest&) = nullptr;
  // The accounts it reads ahead besides its mints' facts.
  void (*accounts)(AccountsAhead&, const SignerRequest&, const tarn_core::store::WalletRecord&) = nullptr;
  // The wallet's token holdings are read beside the accounts.
  bool (*reads_holdings)(const SignerRequest&) = nullptr;
  // The order asked for beside the chain read; empty when it must wait for
  // the chain or is not asked for at all.
  std::function<AskedOrder()> (*order_ahead)(const tarn_core::store::WalletRecord&, const SignerRequest&,
                                             const SwapService&) = nullptr;
  // The mint whose price the USD cap needs (empty for SOL), known from the
  // request alone; nothing when no price is asked for.
  std::optional<std::string> (*priced_mint)(const SignerRequest&) = nullptr;

  // Its plan from the chain facts read; the text of what blocks it.
  std::optional<std::string> (*plan)(ReviewPaint&, const ReviewInputs&) = nullptr;
  // What it reads into the review after its plan; the text of what blocks it.
  std::optional<std::string> (*after_plan)(ReviewPaint&, const ReviewInputs&) = nullptr;
  // Its own lines, after the caps and the refusal.
  void (*lines)(ReviewPaint&, const ReviewInputs&) = nullptr;
  // The mint risk lines and the RPC line follow its own; a dApp's review
  // says all of it in its own lines.
  bool shared_lines = true;
  // Its run simulated before Sign, after the mint risk lines.
  void (*simulation)(ReviewPaint&, const ReviewInputs&) = nullptr;

  // What leaves the wallet, in base units, for the USD cap; nothing for a
  // request that spends nothing the market prices, an error when it cannot
  // be told. Empty: the kind has no value the vault can price.
  tarn_core::Result<std::optional<Spend>> (*spend)(const Reviewed&, const SignerRequest&) = nullptr;
  // The lamports the SOL cap is tested against, as its run signs them.
  // Empty: none.
  tarn_core::Result<std::uint64_t> (*cap_lamports)(const SignerRequest&) = nullptr;
  // The refusal of the kind's own values, for a kind whose values the
  // request's reader did not read. Empty: the reader's refusal.
  std::optional<std::string> (*refusal)(const SignerRequest&) = nullptr;
  // At Sign, with the box left unticked: what it refuses to sign without it.
  std::optional<std::string> (*box_refusal)(const SignerRequest&, const Reviewed&,
                                            const tarn_core::store::WalletRecord&) = nullptr;
  // The transactions its run sends, for a kind whose sheet shows their
  // priority fees; nothing when its plan cannot be read (the sheet refuses
  // it for that). Empty: its sheet picks or reads its fee.
  std::optional<BudgetShape> (*budget)(const SignerRequest&) = nullptr;
};

extern const ReviewKind kSendReview;
extern const ReviewKind kSwapReview;
extern const ReviewKind kStakeReview;
extern const ReviewKind kBurnReview;
extern const ReviewKind kReclaimReview;
extern const ReviewKind kDappReview;
extern const ReviewKind kMintReview;
extern const ReviewKind kNonceReview;
extern const ReviewKind kMassReview;
extern const ReviewKind kBotReview;

// The review row of a kind; every kind has one.
const ReviewKind& review_kind(RequestKind kind);

// The priority fees of the transactions a request's own run builds, as that
// run sets their compute budget; nothing for a kind without a budget column
// and for a request whose plan cannot be read.
std::optional<PriorityFees> request_priority_fees(const SignerRequest& request);

}  // namespace tarn_vault::pages::signer
