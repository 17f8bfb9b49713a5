/*
 * Turns a signer request into the rows of a priority fee picker, picks the row it starts on, and
 * works out what the sheet shows for the current choice. The list from fee_choices is the shared
 * key: fee_labels, initial_fee_selection and fee_state take positions in it, so they must be given
 * the same list in the same order. The position just past its end stands for the custom entry,
 * which has a label but no FeeChoice.
 */
#include "ui/pages/signer/sheet/fee_model.hpp"

#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "core/tx/fees.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"

namespace tarn_vault::pages::signer {

namespace fees = tarn_core::fees;

namespace {

constexpr std::uint64_t kHighPrice = 1'000'000;
constexpr std::uint64_t kHighFeeLamports = 1'000'000;
constexpr std::string_view kCustomLabel = "Custom…";

bool is_named(std::uint64_t price) {
  for (const auto& n : fees::kFeePresets) {
    if (n.micro_lamports == price) return true;
  }
  return false;
}

// Searching backwards from position 0 tests only the start of the string. An empty prefix matches
// everything.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The fee in SOL with six decimals, from lamports.
std::string sol6(std::uint64_t lamports) {
  return tarn_core::format::fixed_decimal(tarn_core::format::lamports_as_sol(lamports), 6);
}

}  // namespace

std::uint32_t fee_units(RequestKind kind, const SignerRequest& request) {
  return kind_row(kind).fee_by_jupiter ? kSwapComputeUnits : compute_units(kSendComputeUnits, request);
}

std::vector<FeeChoice> fee_choices(RequestKind kind, const SignerRequest& request) {
  std::vector<FeeChoice> list;
  const std::optional<std::uint64_t>& price = request.fee.price_micro;
  // A price equal to a preset gets no row of its own, since the preset's row already carries it.
  if (kind_row(kind).fee_by_jupiter) {
    list.push_back({"Auto (Jupiter)", std::nullopt});
  } else if (price && !is_named(*price)) {
    list.push_back({"Suggested · " + std::to_string(*price) + " µL", price});
  }
  for (const auto& n : fees::kFeePresets) {
    list.push_back({std::string(n.name) + " · " + std::to_string(n.micro_lamports) + " µL", n.micro_lamports});
  }
  return list;
}

std::vector<std::string> fee_labels(const std::vector<FeeChoice>& choices) {
  std::vector<std::string> labels;
  for (const auto& c : choices) labels.push_back(c.label);
  // Must stay last: its index equals choices.size(), which fee_state reads as custom.
  labels.emplace_back(kCustomLabel);
  return labels;
}

std::size_t initial_fee_selection(RequestKind kind, const std::vector<FeeChoice>& choices, const SignerRequest& request) {
  const std::optional<std::uint64_t>& price = request.fee.price_micro;
  const bool by_jupiter = kind_row(kind).fee_by_jupiter;
  // With no price asked for, the mode is not looked at and the Auto row at index 0 is taken.
  if (by_jupiter && !price) return 0;
  const std::string& mode = request.fee.mode;
  // Without this check an empty mode would match the first row. Only the labels are lowered, so a
  // mode with capitals matches none.
  if (!mode.empty()) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (starts_with(tarn_core::text::ascii_lower(choices[i].label), mode)) return i;
    }
  }
  if (price) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (choices[i].price == price) return i;
    }
  }
  if (!by_jupiter && !price) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (starts_with(choices[i].label, "Normal")) return i;
    }
  }
  return 0;
}

FeeState fee_state(RequestKind kind, std::uint32_t units, const std::vector<FeeChoice>& choices,
                   std::size_t selected, const std::string& custom_text) {
  FeeState s;
  bool custom = selected == choices.size();
  s.custom_visible = custom;
  std::optional<std::uint64_t> price;
  if (custom) {
    price = fees::parse_micro(custom_text);
    // Returns before a price is chosen; blank text blocks too, but shows no warning.
    if (!price) {
      s.blocked = true;
      s.info = "Priority fee · —";
      // Nothing typed yet is no mistake: the line waits for the typing.
      s.warning_visible = !tarn_core::text::trim_view(custom_text).empty();
      s.warning_blocks = true;
      s.warning = "Type a whole number of µ-lamports per CU.";
      return s;
    }
  } else if (selected < choices.size()) {
    price = choices[selected].price;
  }
  if (!price) {
    s.info = "Priority fee · Jupiter picks it (auto, capped by the vault at 0.05 SOL)";
    return s;
  }
  auto verdict = custom ? fees::check_custom(units, *price) : fees::check_fee(units, *price);
  std::uint64_t fee = fees::priority_fee_lamports(units, *price);
  s.info = fees::describe(units, *price);
  if (kind_row(kind).fee_by_jupiter) s.info += " (sent to Jupiter as a max of " + std::to_string(fee) + " lamports)";
  // A refused fee keeps its info line, yet leaves chosen_micro unset.
  if (verdict.kind == fees::FeeCheck::Block || verdict.kind == fees::FeeCheck::Capped) {
    s.blocked = true;
    s.warning_visible = true;
    s.warning_blocks = true;
    s.warning = std::string(fees::kGuardPrefix) + verdict.text;
    return s;
  }
  s.chosen_micro = static_cast<std::int64_t>(*price);
  // Both limits are exclusive: a price of exactly 1,000,000 passes the first test. The fee test
  // also catches a lower price spread over many units.
  if (*price > kHighPrice || verdict.kind == fees::FeeCheck::Warn || fee > kHighFeeLamports) {
    s.warning_visible = true;
    s.warning = "High priority fee: about " + sol6(fee) + " SOL. Most transfers land with Normal.";
  }
  return s;
}

}  // namespace tarn_vault::pages::signer
