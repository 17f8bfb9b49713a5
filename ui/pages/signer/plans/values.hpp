#pragma once
// The request's variables as values, parsed once when the request is read:
// keys as keys, amounts as integers (or exact decimals until the chain gives
// their decimals), actions as enums. The sheet, the caps and the runs read
// these; none parses a variable's text again.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/model/bytes.hpp"
#include "core/tx/public_key.hpp"

#include <nlohmann/json.hpp>

namespace tarn_vault::pages::signer {

// A value of the request, or the refusal its text gives.
template <class T>
struct Parsed {
  std::optional<T> value;
  std::string refusal;  // set when there is no value

  static Parsed of(T v) { return Parsed{std::move(v), {}}; }
  static Parsed refused(std::string why) { return Parsed{std::nullopt, std::move(why)}; }
  explicit operator bool() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  const T* operator->() const { return &*value; }
  tarn_core::Result<T> result() const {
    if (value) return *value;
    return tarn_core::Error::message(refusal);
  }
};

// An amount exactly as written, before the decimals it is counted in are
// known: "1.25" is 125 units at scale 2. Never a floating-point number.
struct ExactDecimal {
  std::optional<std::uint64_t> units;  // nothing: past 64 bits even at its own scale
  std::uint8_t scale = 0;

  bool zero() const { return units && *units == 0; }
  // As a person reads it: "1000.5" for "1,000.50"; "" past 64 bits.
  std::string shown() const;
  // In base units of `decimals`, with the amount reader's own refusals
  // ("max 2 decimal places", "amount too large").
  tarn_core::Result<std::uint64_t> in_decimals(std::uint8_t decimals) const;
  bool operator==(const ExactDecimal&) const = default;
};

// The rules of format::parse_ui_amount ("1,000.5"; no sign, exponent or
// leading zero), with its refusals.
tarn_core::Result<ExactDecimal> parse_decimal(std::string_view text);

// Decimals a request names for its asset: checked against the asset's own.
struct NamedDecimals {
  std::string given;                  // as written, for the refusal; empty when none is named
  std::optional<std::uint8_t> value;  // nothing when `given` is no whole number from 0 to 255

  bool operator==(const NamedDecimals&) const = default;
};

// The asset a send or a mass send pays: SOL by any of its names, or a token.
struct AssetName {
  bool native = true;
  std::optional<tarn_core::tx::PublicKey> mint;  // a token's mint

  bool operator==(const AssetName&) const = default;
};

// The mint the swap service trades for an asset: SOL as its wrapped mint.
std::string traded_mint(bool native, const std::optional<tarn_core::tx::PublicKey>& mint);
inline std::string traded_mint(const AssetName& asset) { return traded_mint(asset.native, asset.mint); }

// A send, and what a mass send pays each recipient.
struct SendValues {
  Parsed<tarn_core::tx::PublicKey> destination;  // "Invalid destination"
  Parsed<AssetName> asset;                       // "Invalid mint"
  Parsed<ExactDecimal> amount;                   // the amount reader's refusal
  NamedDecimals decimals;
  std::string memo;        // as signed: its first characters
  bool memo_cut = false;   // the request's memo was longer
};

// A swap: both tokens (SOL by any of its names is SOL), and the amount exact
// until the input's decimals are read from the chain.
struct SwapAsk {
  Parsed<AssetName> in = Parsed<AssetName>::of(AssetName{});
  Parsed<AssetName> out = Parsed<AssetName>::refused("The swap names no token to buy. Nothing was signed.");
  Parsed<ExactDecimal> amount = Parsed<ExactDecimal>::refused("no amount");  // the amount reader's refusal
  NamedDecimals in_decimals;  // the decimals the request claims for the input
  NamedDecimals out_decimals;
  // The launcher's name for the output: never read as the token's symbol.
  std::string launcher_out_symbol;
  std::string in_icon;  // image files the launcher offers for the chips
  std::string out_icon;

  bool sells_sol() const { return in && in->native; }
  bool buys_sol() const { return out && out->native; }
};

// How a transaction is paid and which lifetime it takes.
struct FeeValues {
  std::optional<std::uint64_t> price_micro;  // TARN_PRIORITY_MICROLAMPORTS
  std::optional<std::uint32_t> units;        // TARN_COMPUTE_UNITS, never 0
  std::string mode;                          // TARN_PRIORITY_MODE in lower case
  // TARN_SEND_NONCE: signed against this nonce account instead of a recent blockhash.
  Parsed<std::optional<tarn_core::tx::PublicKey>> durable_nonce{
      std::optional<std::optional<tarn_core::tx::PublicKey>>(std::in_place), {}};  // "Invalid durable nonce account"
};

enum class StakeAction { CreateAndDelegate, Deactivate, Withdraw };

struct StakeInputs {
  StakeAction action = StakeAction::CreateAndDelegate;
  std::optional<tarn_core::tx::PublicKey> stake_account;  // TARN_UNSTAKE_ACCOUNT
  std::uint64_t lamports = 0;                             // TARN_STAKE_AMOUNT of a new stake account
  std::optional<tarn_core::tx::PublicKey> vote_account;   // TARN_STAKE_VOTE
  // A withdrawal: the stake account's lamports the sheet showed, read from the chain.
  std::optional<std::uint64_t> shown_lamports;
};

enum class NonceAction { Create, Advance, Withdraw, Close };

struct NonceInputs {
  NonceAction action = NonceAction::Create;
  std::optional<tarn_core::tx::PublicKey> account;  // the nonce account to advance, withdraw from or close
  std::optional<std::uint64_t> lamports;            // to withdraw; nothing: the whole balance
};

struct BurnInputs {
  tarn_core::tx::PublicKey mint;
  std::optional<tarn_core::tx::PublicKey> program;  // TARN_BURN_PROGRAM; nothing: the SPL Token program
  std::optional<tarn_core::tx::PublicKey> account;  // TARN_BURN_ACCOUNT; nothing: the holding's own account
  std::uint64_t amount = 1;                         // raw units
  std::string launcher_name{};                      // TARN_BURN_NAME: the launcher's, never read from the chain
};

struct ReclaimRow {
  tarn_core::tx::PublicKey account;
  tarn_core::tx::PublicKey program;              // the SPL Token program when the row names none
  std::optional<tarn_core::tx::PublicKey> mint;  // the mint the account must hold; nothing: any
  std::uint64_t amount = 0;                      // raw units the request allows to burn: the most
  std::uint64_t withheld = 0;                    // raw units of Token-2022 fees withheld in the account

  bool operator==(const ReclaimRow&) const = default;
};

inline constexpr std::size_t kMassSolBatch = 10;
inline constexpr std::size_t kMassTokenBatch = 4;

struct RecipientList {
  std::vector<tarn_core::tx::PublicKey> addresses;  // each once, in order of first appearance
  std::size_t left_out = 0;                         // pieces that are not keys
  std::size_t repeats = 0;                          // keys given again
};

// Cut at white space, "," and ";"; every piece that is a key (Base58 of 32
// bytes) is a recipient, once.
RecipientList parse_recipients(std::string_view list);

// A token's amounts are counted in its mint's decimals once the chain has
// been read; before that only decimals the request names count them.
struct MassPlan {
  RecipientList list;
  ExactDecimal amount;      // what each recipient gets, as written
  std::string amount_text;  // the same, written from its base units
  std::string symbol;       // "SOL"; a token's symbol from its mint on chain, empty when unknown
  std::optional<tarn_core::tx::PublicKey> mint;     // a token's mint; none for SOL
  std::optional<tarn_core::tx::PublicKey> program;  // a token's program, from its mint on chain
  std::uint64_t raw_amount = 0;
  std::uint8_t decimals = 9;
  bool native = true;
  // TARN_MASS_COUNT: how many wallets the launcher says the list holds; only
  // compared with the list, never paid. Nothing when unset or no whole number.
  std::optional<std::uint32_t> claimed_count;
  // Raw units of every recipient together; none when the sum overflows.
  std::optional<std::uint64_t> total_raw() const;
  std::size_t batch_size() const { return native ? kMassSolBatch : kMassTokenBatch; }
  std::size_t batches() const;
};

// What the launcher says of a dApp request beside its file.
struct DappNames {
  std::string origin;       // TARN_WC_ORIGIN: shown when the file names none
  std::string method;       // TARN_WC_METHOD: the same
  std::string result_path;  // TARN_WC_RESULT: where the answer goes
};

// The variables' trimmed texts, by name: what read_request parses from.
using VariableTexts = std::map<std::string, std::string, std::less<>>;

SendValues parse_send_values(const VariableTexts& texts);
SwapAsk parse_swap_values(const VariableTexts& texts);
FeeValues parse_fee_values(const VariableTexts& texts);
Parsed<StakeInputs> parse_stake_values(const VariableTexts& texts);
Parsed<NonceInputs> parse_nonce_values(const VariableTexts& texts);
Parsed<BurnInputs> parse_burn_values(const VariableTexts& texts);
Parsed<std::vector<ReclaimRow>> parse_reclaim_values(const VariableTexts& texts);
DappNames parse_dapp_names(const VariableTexts& texts);

// A secret as a JSON list of bytes: every element must be an integer from 0
// to 255, else the whole list is refused (a wrapped or skipped element would
// make another key).
tarn_core::Result<tarn_core::bytes::SecretBytes> secret_byte_list(const nlohmann::json& list);

}  // namespace tarn_vault::pages::signer
