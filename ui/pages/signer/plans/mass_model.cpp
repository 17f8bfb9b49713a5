/*
 * Parses a mass send's recipients and counts what each one and all together are paid.
 * read_mass_plan builds the plan from the request's values; the mass_plan overload with a lookup
 * then fills in a token's symbol, program and decimals from its mint and counts the amounts again.
 * The text and cap helpers at the end read the finished plan, and they go through total_raw so
 * that an overflowing total is noticed.
 */
#include "ui/pages/signer/plans/mass_model.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "core/model/format.hpp"
#include "core/model/programs.hpp"
#include "core/model/shown_text.hpp"
#include "core/net/token_facts.hpp"
#include "core/tx/system.hpp"
#include "core/tx/token.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

bool separator(char c) {
  return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Addresses keep the order of their first appearance. For two valid addresses A and B, the list
// "A, B;A x" gives A and B, one repeat and one piece left out.
RecipientList parse_recipients(std::string_view list) {
  RecipientList out;
  std::set<tc::tx::PublicKey> seen;
  std::size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && separator(list[at])) ++at;
    std::size_t end = at;
    while (end < list.size() && !separator(list[end])) ++end;
    // No piece is left once trailing separators have run to the end of the list.
    if (end == at) break;
    const std::string_view piece = list.substr(at, end - at);
    at = end;
    // The shape first: a long piece of a large file is never decoded.
    auto key = tc::format::looks_like_pubkey(piece) ? tc::tx::PublicKey::parse(piece)
                                                    : tc::Result<tc::tx::PublicKey>(tc::Error::invalid_address());
    if (!key) {
      ++out.left_out;
    } else if (!seen.insert(*key).second) {
      ++out.repeats;
    } else {
      out.addresses.push_back(*key);
    }
  }
  return out;
}

std::optional<std::uint64_t> MassPlan::total_raw() const {
  const std::uint64_t n = list.addresses.size();
  // Dividing the limit tests for overflow without causing it, and the check on n keeps an empty
  // list from dividing by zero. With a raw amount of 2^63 and two recipients, the limit over 2 is
  // 2^63 - 1, so there is no total.
  if (n != 0 && raw_amount > std::numeric_limits<std::uint64_t>::max() / n) return std::nullopt;
  return raw_amount * n;
}

std::size_t MassPlan::batches() const {
  const std::size_t size = batch_size();
  // Rounds up, so a part-filled last batch counts: 21 recipients in batches of 10 give (21 + 9) /
  // 10 = 3. An empty list gives 0. The batch size must not be 0.
  return (list.addresses.size() + size - 1) / size;
}

namespace {

// Each recipient's amount and the total in the asset's decimals.
tc::Status count_in(MassPlan& plan, std::uint8_t decimals) {
  // The amount is converted afresh from the request's own figure, so a second count in other
  // decimals doesn't build on the first. An amount of 2.5 in 6 decimals is 2500000 raw.
  auto raw = plan.amount.in_decimals(decimals);
  if (!raw || *raw == 0) return tc::Error::message("Invalid amount");
  plan.decimals = decimals;
  plan.raw_amount = *raw;
  plan.amount_text = tc::format::format_ui_amount(plan.raw_amount, plan.decimals);
  // total_raw reads raw_amount, so this check has to follow the assignments above.
  if (!plan.total_raw()) return tc::Error::message("The total is too large");
  return {};
}

}  // namespace

tc::Result<MassPlan> read_mass_plan(const SendValues& send, const std::string& list, const std::string& list_error,
                                    std::optional<std::uint32_t> claimed_count) {
  if (!list_error.empty()) return tc::Error::message(list_error);
  MassPlan plan;
  plan.list = parse_recipients(list);
  plan.claimed_count = claimed_count;
  if (!send.asset) return tc::Error::message(send.asset.refusal);
  plan.native = send.asset->native;
  plan.mint = send.asset->mint;
  // The launcher's symbol is never shown: a token's comes from its mint.
  if (plan.native) plan.symbol = "SOL";
  if (plan.list.addresses.empty()) return tc::Error::message("No valid addresses");
  // A token's amount in the wrong decimals pays a thousandfold: decimals the
  // request names must be readable, and they must be the mint's.
  const NamedDecimals& named = send.decimals;
  if (!plan.native && !named.given.empty() && !named.value) {
    return tc::Error::message("The request's decimals \u201c" + tc::decode::one_line(named.given, 12) +
                              "\u201d are not a whole number from 0 to 255");
  }
  if (!send.amount || send.amount->zero()) return tc::Error::message("Invalid amount");
  plan.amount = *send.amount;
  if (plan.native) {
    if (auto counted = count_in(plan, tc::format::kSolDecimals); !counted) return std::move(counted).error();
  } else if (named.value) {
    // A token without named decimals leaves here uncounted; its raw amount and text are set only
    // when mass_plan runs with a lookup.
    if (auto counted = count_in(plan, *named.value); !counted) return std::move(counted).error();
  }
  return plan;
}

tc::Result<MassPlan> mass_plan(const SignerRequest& request) { return request.mass.result(); }

tc::Result<MassPlan> mass_plan(const SignerRequest& request, const MintLookup& lookup) {
  auto plan = mass_plan(request);
  if (!plan || plan->native) return plan;
  // read_mass_plan refuses a send without an asset, so a plan that got this far was read from one
  // that has it.
  auto asset = plan_asset(*request.send.asset, request.send.decimals, lookup);
  if (!asset) return std::move(asset).error();
  plan->symbol = asset->symbol;
  plan->program = asset->program;
  // This count replaces one made from named decimals, so the plan ends up in the decimals that
  // plan_asset settled on.
  if (auto counted = count_in(*plan, asset->decimals); !counted) return std::move(counted).error();
  return plan;
}

std::string mass_unit(const MassPlan& plan) {
  if (plan.native) return "SOL";
  return plan.symbol.empty() ? std::string("tokens") : plan.symbol;
}

std::string mass_total_text(const MassPlan& plan) {
  auto total = plan.total_raw();
  return total ? tc::format::format_ui_amount(*total, plan.decimals) : "too large";
}

bool pays_itself(const MassPlan& plan, std::string_view wallet) {
  const auto& addresses = plan.list.addresses;
  return std::any_of(addresses.begin(), addresses.end(), [&](const tc::tx::PublicKey& key) { return key.text() == wallet; });
}

std::string mass_leaving_text(const MassPlan& plan, std::string_view wallet) {
  auto total = plan.total_raw();
  if (!total) return "too large";
  // One share is enough to take off, because parse_recipients keeps each address once. Five
  // recipients at 2.5 make 12.5, and 10 leaves if one of them is the wallet. The share is part of
  // the total, so the subtraction can't go below 0.
  const std::uint64_t leaving = pays_itself(plan, wallet) ? *total - plan.raw_amount : *total;
  return tc::format::format_ui_amount(leaving, plan.decimals);
}

std::optional<std::uint64_t> mass_lamports(const MassPlan& plan) {
  // Here 0 means that the plan sends no lamports, while an empty result means a total too large to
  // count; a caller must keep the two apart.
  if (!plan.native) return 0;
  return plan.total_raw();
}

}  // namespace tarn_vault::pages::signer
