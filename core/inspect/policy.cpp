/*
 * Checks amounts against a wallet's caps and looks up whether a payee is known. SOL given as a
 * double and USD share one comparison with a small tolerance, while lamports are compared exactly,
 * after the cap has been turned into an integer. Each check returns nothing when the amount passes
 * and the text to show when it doesn't.
 */
#include "core/inspect/policy.hpp"

#include <algorithm>
#include <cmath>

#include "core/model/format.hpp"
#include "core/store/contacts.hpp"
#include "core/store/paths.hpp"
#include "core/model/text.hpp"

namespace tarn_core::policy {

namespace {

// Absorbs rounding in sums of doubles: 0.1 + 0.2 comes out slightly above 0.3 and must still fit a
// cap of 0.3.
constexpr double kCapSlack = 1e-9;

// Whether `amount` breaks `cap`: caps of 0 or less (or not a number) are off;
// an amount that is not a finite number is never within a cap.
bool breaks(double cap, double amount) {
  // Written as a negation so that a NaN cap, which fails every comparison, also counts as off.
  if (!(cap > 0)) return false;
  if (!std::isfinite(amount)) return true;
  return amount > 0 && amount > cap + kCapSlack;
}

// Being in the contacts is not enough: the entry must be trusted, already sent to, or have the
// source "own" or "sent".
bool vouches(const store::Contact& c, std::string_view address) {
  return c.address == address && (c.trusted || c.sent_count > 0 || c.source == "own" || c.source == "sent");
}

bool in_contacts(const std::filesystem::path& path, std::string_view address) {
  for (const auto& c : store::load_contacts(path)) {
    if (vouches(c, address)) return true;
  }
  return false;
}

bool in_sent_ledger(std::string_view address) {
  const auto addresses = store::sent_ledger_addresses();
  return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

}  // namespace

std::optional<std::string> check_max_sol(const store::WalletRecord& wallet, double sol) {
  if (!breaks(wallet.max_sol_per_tx, sol)) return std::nullopt;
  return "Vault rule: max " + format::shortest_decimal(wallet.max_sol_per_tx) + " SOL per tx (this is " +
         format::fixed_decimal(sol, 4) + " SOL)";
}

std::optional<std::uint64_t> cap_lamports(double max_sol) {
  if (!(max_sol > 0) || !std::isfinite(max_sol)) return std::nullopt;
  std::string text = format::shortest_decimal(max_sol);
  if (const auto point = text.find('.'); point != std::string::npos && text.size() - point - 1 > format::kSolDecimals) {
    // Cutting the text keeps the cap from rising: 0.1234567891 becomes 0.123456789, or 123456789
    // lamports.
    text.resize(point + 1 + format::kSolDecimals);
  }
  auto lamports = format::parse_ui_amount(text, format::kSolDecimals);
  if (!lamports) return std::nullopt;
  return *lamports;
}

std::optional<std::string> check_max_lamports(const store::WalletRecord& wallet, std::uint64_t lamports) {
  const auto cap = cap_lamports(wallet.max_sol_per_tx);
  // An amount equal to the cap passes.
  if (!cap || lamports <= *cap) return std::nullopt;
  // Four places, rounded half up, from the integer.
  constexpr std::uint64_t kTenThousandth = 100'000;
  // 1234550000 lamports are 12345 units with 50000 left over, which rounds up to 12346 and shows
  // as 1.2346.
  const std::uint64_t units = lamports / kTenThousandth + (lamports % kTenThousandth >= kTenThousandth / 2 ? 1 : 0);
  std::string places = std::to_string(units % 10'000);
  // Restores leading zeros: 10005 units leave "5", which must read 1.0005 and not 1.5.
  places.insert(0, 4 - places.size(), '0');
  return "Vault rule: max " + format::shortest_decimal(wallet.max_sol_per_tx) + " SOL per tx (this is " +
         std::to_string(units / 10'000) + "." + places + " SOL)";
}

std::optional<std::string> check_max_usd(const store::WalletRecord& wallet, double usd) {
  if (!breaks(wallet.max_usd_per_tx, usd)) return std::nullopt;
  return "Vault rule: max $" + format::shortest_decimal(wallet.max_usd_per_tx) + " per tx (this is about $" +
         format::fixed_decimal(usd, 2) + ")";
}

bool known_payee(std::string_view address) {
  const std::string a = text::trim(address);
  // A blank address is unknown even if some stored entry has a blank one.
  if (a.empty()) return false;
  return in_contacts(store::desk_contacts_path(), a) || in_contacts(store::contacts_path(), a) || in_sent_ledger(a);
}

}  // namespace tarn_core::policy
