/*
 * Parses the named texts of a signing request into typed values, with one function for each kind
 * of request and no chain access. Fields are fetched through text_of, and bad input comes back as
 * a refusal or an empty optional, for the caller to act on. Amounts stay exact as whole units plus
 * a scale, because a token's decimals may be known only later; ExactDecimal::in_decimals then
 * turns them into raw units. The byte list reader at the end stands apart and works on JSON.
 */
#include "ui/pages/signer/plans/values.hpp"

#include <charconv>

#include "core/model/digits.hpp"
#include "core/model/format.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"
#include "ui/pages/signer/plans/burn.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/plans/nonce.hpp"
#include "ui/pages/signer/plans/reclaim.hpp"
#include "ui/pages/signer/plans/stake.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
namespace sv = tarn_core::signer_vars;

namespace {

constexpr std::uint8_t kSolPlaces = 9;

// A missing variable reads the same as an empty one. The empty string is static because a
// reference is returned, and other results live only as long as the map.
const std::string& text_of(const VariableTexts& texts, std::string_view name) {
  static const std::string none;
  auto it = texts.find(name);
  return it == texts.end() ? none : it->second;
}


std::optional<tc::tx::PublicKey> key_of(std::string_view text) {
  auto key = tc::tx::PublicKey::parse(text);
  if (!key) return std::nullopt;
  return *key;
}

// SOL is tried before the key parser and gives the default AssetName; a mint key sets the first
// field to false.
Parsed<AssetName> asset_name(std::string_view text, std::string refusal) {
  if (tc::tokens::is_sol(text)) return Parsed<AssetName>::of(AssetName{});
  if (auto key = key_of(text)) return Parsed<AssetName>::of(AssetName{false, *key});
  return Parsed<AssetName>::refused(std::move(refusal));
}

NamedDecimals named_decimals(const std::string& text) {
  // Keeps the text beside the value, so decimals that were given but do not read can be told from
  // decimals not given. order_raw_ahead relies on this.
  return NamedDecimals{text, text.empty() ? std::nullopt : decimals_text(text)};
}

Parsed<ExactDecimal> exact_decimal(std::string_view text) {
  auto amount = parse_decimal(text);
  return amount ? Parsed<ExactDecimal>::of(*amount) : Parsed<ExactDecimal>::refused(amount.error().text());
}

tc::Result<std::uint64_t> checked_pow10(unsigned places) {
  std::uint64_t scale = 1;
  for (unsigned i = 0; i < places; ++i) {
    // Ten to the 19th still fits in 64 bits and ten to the 20th does not, so 20 or more places are
    // refused.
    if (__builtin_mul_overflow(scale, std::uint64_t{10}, &scale)) return tc::Error::message("amount too large");
  }
  return scale;
}

}  // namespace

tc::Result<std::uint64_t> ExactDecimal::in_decimals(std::uint8_t decimals) const {
  // Counts the places as written, trailing zeros included: "1.500" has scale 3 and is refused for
  // a token with 2 decimals.
  if (scale > decimals) return tc::Error::message("max " + std::to_string(decimals) + " decimal places");
  const tc::Error too_large = tc::Error::message("amount too large");
  if (!units) return too_large;
  // As the amount reader counts: the whole scale first, then the digits.
  auto full = checked_pow10(decimals);
  if (!full) return too_large;
  auto own = checked_pow10(scale);
  if (!own) return too_large;
  const std::uint64_t whole = *units / *own;
  // The scale is at most the decimals, so the division is exact. For 1.25 at 6 decimals, units are
  // 125 and scale is 2: whole is 1, fraction is 25 times 10000, and the raw amount is 1250000.
  const std::uint64_t fraction = (*units % *own) * (*full / *own);
  std::uint64_t raw = 0;
  if (__builtin_mul_overflow(whole, *full, &raw) || __builtin_add_overflow(raw, fraction, &raw)) return too_large;
  return raw;
}

std::string ExactDecimal::shown() const { return units ? tc::format::format_ui_amount(*units, scale) : std::string(); }

tc::Result<ExactDecimal> parse_decimal(std::string_view text) {
  std::string digits;
  for (char c : tc::text::trim(text)) {
    // This copy only serves to count the places; the amount reader below gets the text as it came.
    // "1,234.50" counts 2 places.
    if (c != ',') digits.push_back(c);
  }
  const std::size_t point = digits.find('.');
  const std::size_t places = point == std::string::npos ? 0 : digits.size() - point - 1;
  // The scale is stored in 8 bits, so 256 places would wrap to 0 without this limit.
  if (places > 255) return tc::Error::message("max 255 decimal places");
  ExactDecimal out;
  out.scale = static_cast<std::uint8_t>(places);
  // The amount reader at the text's own scale: its refusals of the shape, and
  // the units when they fit.
  auto units = tc::format::parse_ui_amount(text, out.scale);
  if (!units) {
    // An amount too large is not refused yet: the units stay empty and in_decimals reports it. The
    // test is on the message text, so it must stay in step with the wording of parse_ui_amount.
    if (units.error().text() != "amount too large") return std::move(units).error();
  } else {
    out.units = *units;
  }
  return out;
}

SendValues parse_send_values(const VariableTexts& texts) {
  SendValues v;
  if (auto key = key_of(text_of(texts, sv::kSendDest))) {
    v.destination = Parsed<tc::tx::PublicKey>::of(*key);
  } else {
    v.destination = Parsed<tc::tx::PublicKey>::refused("Invalid destination");
  }
  v.asset = asset_name(text_of(texts, sv::kSendMint), "Invalid mint");
  v.amount = exact_decimal(text_of(texts, sv::kSendAmount));
  v.decimals = named_decimals(text_of(texts, sv::kSendDecimals));
  const std::string& memo = text_of(texts, sv::kSendMemo);
  v.memo = tc::text::first_chars(memo, kMemoChars);
  // Shows that the memo was shortened, by comparing sizes before and after the cut.
  v.memo_cut = v.memo.size() < memo.size();
  return v;
}

SwapAsk parse_swap_values(const VariableTexts& texts) {
  const std::string nothing_signed = " Nothing was signed.";
  SwapAsk v;
  v.in = asset_name(text_of(texts, sv::kSwapIn), "The token the swap pays is no mint address." + nothing_signed);
  // An empty input is SOL; an empty output names nothing to buy.
  const std::string& out = text_of(texts, sv::kSwapOut);
  if (!out.empty()) {
    v.out = asset_name(out, "The token the swap buys is no mint address." + nothing_signed);
  }
  v.amount = exact_decimal(text_of(texts, sv::kSwapAmount));
  v.in_decimals = named_decimals(text_of(texts, sv::kSwapInDecimals));
  v.out_decimals = named_decimals(text_of(texts, sv::kSwapOutDecimals));
  // Kept as given; swap_lines trims it and limits its length when it is shown.
  v.launcher_out_symbol = text_of(texts, sv::kSwapOutSymbol);
  v.in_icon = text_of(texts, sv::kSwapInIcon);
  v.out_icon = text_of(texts, sv::kSwapOutIcon);
  return v;
}

std::string traded_mint(bool native, const std::optional<tc::tx::PublicKey>& mint) {
  // An order names SOL by its wrapped mint, so native SOL gets that address, and a missing key
  // gives the same text.
  if (native || !mint) return std::string(tc::tokens::kWrappedSolMint);
  return mint->text();
}

FeeValues parse_fee_values(const VariableTexts& texts) {
  FeeValues v;
  v.price_micro = tc::text::plus_digits<std::uint64_t>(text_of(texts, sv::kPriorityMicrolamports));
  // Zero units count as not set, just like text that does not read.
  if (auto units = tc::text::plus_digits<std::uint32_t>(text_of(texts, sv::kComputeUnits)); units && *units != 0) v.units = units;
  v.mode = tc::text::ascii_lower(text_of(texts, sv::kPriorityMode));
  const std::string& nonce = text_of(texts, sv::kSendNonce);
  using Nonce = Parsed<std::optional<tc::tx::PublicKey>>;
  if (nonce.empty()) {
    // Having no nonce is a valid value here, distinct from the refusal below for text that is no
    // key.
    v.durable_nonce = Nonce::of(std::nullopt);
  } else if (auto key = key_of(nonce)) {
    v.durable_nonce = Nonce::of(*key);
  } else {
    v.durable_nonce = Nonce::refused("Invalid durable nonce account");
  }
  return v;
}

Parsed<StakeInputs> parse_stake_values(const VariableTexts& texts) {
  using Out = Parsed<StakeInputs>;
  auto action = stake_action(text_of(texts, sv::kStakeAction));
  if (!action) return Out::refused(action.error().text());
  StakeInputs in;
  in.action = *action;
  // Keys that do not parse are left empty, not refused here; stake_account_lamports refuses an
  // absent account.
  in.stake_account = key_of(text_of(texts, sv::kUnstakeAccount));
  in.vote_account = key_of(text_of(texts, sv::kStakeVote));
  // Leaves before the amount is read, so a stray amount cannot refuse a deactivation or
  // withdrawal.
  if (in.action != StakeAction::CreateAndDelegate) return Out::of(in);
  // Only a new stake account takes SOL, to the vote account it names.
  auto lamports = tc::format::parse_ui_amount(text_of(texts, sv::kStakeAmount), kSolPlaces);
  if (!lamports || *lamports == 0) return Out::refused("Invalid stake amount");
  in.lamports = *lamports;
  return Out::of(in);
}

Parsed<NonceInputs> parse_nonce_values(const VariableTexts& texts) {
  using Out = Parsed<NonceInputs>;
  auto action = nonce_action(text_of(texts, sv::kNonceAction));
  if (!action) return Out::refused(action.error().text());
  NonceInputs in;
  in.action = *action;
  // Creating needs neither field below, so both are ignored for it.
  if (in.action == NonceAction::Create) return Out::of(in);
  in.account = key_of(text_of(texts, sv::kNonceAccount));
  const std::string& amount = text_of(texts, sv::kNonceAmount);
  // An empty amount leaves the lamports unset, which keeps it apart from a stated number.
  if (in.action == NonceAction::Withdraw && !amount.empty()) {
    auto lamports = tc::format::parse_ui_amount(amount, kSolPlaces);
    if (!lamports) return Out::refused(lamports.error().text());
    in.lamports = *lamports;
  }
  return Out::of(in);
}

Parsed<BurnInputs> parse_burn_values(const VariableTexts& texts) {
  using Out = Parsed<BurnInputs>;
  auto mint = key_of(text_of(texts, sv::kBurnMint));
  if (!mint) return Out::refused("Invalid mint");
  auto amount = burn_amount(text_of(texts, sv::kBurnAmount));
  if (!amount) return Out::refused(amount.error().text());
  // Only the mint and the amount are required; a program or account that does not parse is passed
  // on as empty.
  return Out::of(BurnInputs{*mint, key_of(text_of(texts, sv::kBurnProgram)), key_of(text_of(texts, sv::kBurnAccount)),
                            *amount, text_of(texts, sv::kBurnName)});
}

Parsed<std::vector<ReclaimRow>> parse_reclaim_values(const VariableTexts& texts) {
  using Out = Parsed<std::vector<ReclaimRow>>;
  auto rows = reclaim_rows(text_of(texts, sv::kReclaimAccounts));
  if (!rows) return Out::refused(rows.error().text());
  return Out::of(std::move(*rows));
}

// Plain copies with no checks; a missing variable gives an empty name.
DappNames parse_dapp_names(const VariableTexts& texts) {
  return DappNames{text_of(texts, sv::kWcOrigin), text_of(texts, sv::kWcMethod), text_of(texts, sv::kWcResult)};
}

tc::Result<tc::bytes::SecretBytes> secret_byte_list(const nlohmann::json& list) {
  if (!list.is_array()) return tc::Error::message("The secret is not a list of bytes");
  tc::bytes::SecretBytes out(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& element = list[i];
    // The type test runs first, so negative numbers, fractions and strings never reach the
    // conversion. 256 is refused instead of being cut to 0 by the cast below. The list's length is
    // not checked.
    if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255) {
      return tc::Error::message("The secret holds an element that is not a byte (0–255)");
    }
    out[i] = static_cast<std::uint8_t>(element.get<std::uint64_t>());
  }
  return out;
}

}  // namespace tarn_vault::pages::signer
