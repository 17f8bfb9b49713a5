#pragma once
// What a send, swap or stake request will sign, worked out once from the
// request and the chain: the sheet shows it, the caps test it, and the run
// signs exactly it. No widget here; the chain is reached through a lookup
// the caller hands in.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/token_facts.hpp"
#include "ui/pages/signer/plans/values.hpp"

namespace tarn_vault::pages::signer {

inline constexpr std::uint8_t kSolDecimals = 9;

// An amount as it is signed: base units, their decimals, and the text shown
// for it, written from the base units (never the request's own text).
struct PlannedAmount {
  std::uint64_t raw = 0;
  std::uint8_t decimals = kSolDecimals;
  std::string shown;

  bool operator==(const PlannedAmount&) const = default;
};

// The asset that leaves: SOL, or a token as its mint account says.
struct PlannedAsset {
  bool native = true;
  std::optional<tarn_core::tx::PublicKey> mint;     // none for SOL
  std::optional<tarn_core::tx::PublicKey> program;  // the mint's token program; none for SOL
  std::uint8_t decimals = kSolDecimals;

  // The mint as a line of the sheet: empty for SOL.
  std::string mint_text() const { return mint ? mint->text() : std::string(); }
  std::string symbol;   // "SOL" for SOL; a token's known symbol, or empty when none is known
  tarn_core::rpc::MintFacts::Source symbol_source = tarn_core::rpc::MintFacts::Source::None;

  bool operator==(const PlannedAsset&) const = default;
};

struct SendPlan {
  PlannedAsset asset;
  PlannedAmount amount;
  tarn_core::tx::PublicKey destination;

  bool operator==(const SendPlan&) const = default;
};

using MintLookup = std::function<tarn_core::Result<tarn_core::rpc::MintFacts>(const std::string& mint)>;

// SOL (9 decimals), else the token the chain holds at the mint. Decimals the
// request names must be the asset's own: any other value refuses the request.
tarn_core::Result<PlannedAsset> plan_asset(const AssetName& name, const NamedDecimals& decimals,
                                           const MintLookup& lookup);

// The amount in the asset's decimals; too fine, too large or zero: `refusal`.
tarn_core::Result<PlannedAmount> plan_amount(const ExactDecimal& amount, std::uint8_t decimals,
                                             std::string_view refusal);

// A send from the values read with the request: destination shaped like an
// address ("Invalid destination"), the asset, then the amount ("Invalid amount").
tarn_core::Result<SendPlan> plan_send(const SendValues& send, const MintLookup& lookup);

// What a swap sells: the input asset and the amount in its decimals.
struct SwapSell {
  PlannedAsset asset;
  PlannedAmount amount;

  bool operator==(const SwapSell&) const = default;
};

// The input as `plan_asset` reads it, then the amount ("Invalid swap amount").
tarn_core::Result<SwapSell> plan_swap_sell(const SwapAsk& ask, const MintLookup& lookup);

// One token account a reclaim closes, as the chain holds it: what is burned
// from it first and the lamports its close hands back.
struct ReclaimAccount {
  tarn_core::tx::PublicKey account;
  tarn_core::tx::PublicKey program;  // the account's owner on chain
  tarn_core::tx::PublicKey mint;     // from the account's own data
  std::string symbol;                // the mint's known symbol; empty when none is known
  std::uint8_t decimals = 0;
  std::uint64_t burn = 0;      // raw units burned before the close
  std::uint64_t withheld = 0;  // raw units of Token-2022 fees moved to the mint
  std::uint64_t lamports = 0;  // the account's balance, back to the wallet at the close

  bool operator==(const ReclaimAccount&) const = default;
};

// An account left out before anything is sent, and why.
struct SkippedAccount {
  std::string account;
  std::string reason;

  bool operator==(const SkippedAccount&) const = default;
};

struct ReclaimPlan {
  std::vector<ReclaimAccount> accounts;
  std::vector<SkippedAccount> skipped;  // gone, frozen or not token accounts

  std::uint64_t lamports_back() const;
  bool burns() const;

  bool operator==(const ReclaimPlan&) const = default;
};

// A burn as the chain holds it: the token from its mint, the wallet's account
// and what it holds, and the amount burned from it.
struct BurnPlan {
  PlannedAsset asset;
  tarn_core::tx::PublicKey account;  // the wallet's token account burned from
  std::uint64_t held = 0;  // raw units in the account
  PlannedAmount amount;    // raw units burned, shown in the mint's decimals
  std::string name;        // the mint's name from its metadata; empty when it has none

  // The whole balance goes: the account is closed and its rent comes back.
  bool closes() const { return amount.raw == held; }

  bool operator==(const BurnPlan&) const = default;
};

struct SwapPlan;

// What the review worked out, kept on the sheet for the Sign step and the
// run: the send that is shown is the send that is signed.
struct Reviewed {
  std::optional<SendPlan> send;
  // The swap's tokens and the service's order it signs (plans/swap_plan.hpp).
  std::shared_ptr<const SwapPlan> swap;
  std::optional<ReclaimPlan> reclaim;
  std::optional<BurnPlan> burn;
  // A mass send with a token's amounts counted in its mint's decimals.
  std::optional<MassPlan> mass;
  // The lamports of the stake account a deactivation or withdrawal acts on.
  std::optional<std::uint64_t> stake_lamports;
  // A mint studio burn: the raw units the wallet's account of the mint held
  // as the sheet showed them.
  std::optional<std::uint64_t> studio_held;
  // The request's value in US dollars at the market's price, when the
  // wallet has a USD cap and a value was found; else why not.
  std::optional<double> usd;
  std::string usd_problem;
};

// What leaves the wallet, for the USD cap: SOL or a token, in base units.
struct Spend {
  std::string mint;  // empty for SOL
  std::uint64_t raw = 0;
  std::uint8_t decimals = kSolDecimals;
};

// "0.5 SOL", "2.5 USDC", or for a token without a known symbol the amount
// alone: the mint is shown beside it.
std::string amount_with_symbol(const PlannedAmount& amount, const PlannedAsset& asset);

}  // namespace tarn_vault::pages::signer
