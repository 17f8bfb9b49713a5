#include "core/inspect/policy.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

#include "core/model/format.hpp"
#include "core/model/jsonio.hpp"
#include "core/store/contacts.hpp"
#include "core/store/paths.hpp"
#include "core/model/text.hpp"

namespace tarn_core::policy {

namespace {

using nlohmann::json;

constexpr double kCapSlack = 1e-9;
constexpr std::size_t kMaxLedgerBytes = 16u << 20;

const json* member(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// Present, not null, and not a blank text.
bool is_set(const json* v) {
  if (v == nullptr || v->is_null()) return false;
  if (v->is_string()) return !text::trim(v->get_ref<const std::string&>()).empty();
  return true;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Whether `amount` breaks `cap`: caps of 0 or less (or not a number) are off;
// an amount that is not a finite number is never within a cap.
bool breaks(double cap, double amount) {
  if (!(cap > 0)) return false;
  if (!std::isfinite(amount)) return true;
  return amount > 0 && amount > cap + kCapSlack;
}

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
  auto file = store::read_file_if_exists(store::sent_ledger_path(), kMaxLedgerBytes);
  if (!file || !file->has_value()) return false;
  auto doc = jsonio::parse(**file, jsonio::Duplicates::LastWins);
  if (!doc) return false;
  const json* sent = member(*doc, "sent");
  if (sent == nullptr || !sent->is_array()) return false;
  for (const json& entry : *sent) {
    const json* a = member(entry, "address");
    if (a != nullptr && a->is_string() && a->get_ref<const std::string&>() == address) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> MintRisks::lines() const {
  std::vector<std::string> out;
  if (freeze_authority) out.emplace_back("This mint can still freeze your tokens.");
  if (mint_authority) out.emplace_back("Mint authority is active \u2014 supply can still grow.");
  if (permanent_delegate) out.emplace_back("Permanent delegate can move tokens without your signature.");
  if (transfer_hook) out.emplace_back("Transfer hook can run extra code on every send.");
  if (transfer_fee) out.emplace_back("Token-2022 transfer fee may be taken on this send.");
  return out;
}

MintRisks mint_risks_from_account(const json& account) {
  MintRisks r;
  const json* data = member(account, "data");
  const json* parsed = data != nullptr ? member(*data, "parsed") : nullptr;
  const json* info = parsed != nullptr ? member(*parsed, "info") : nullptr;
  if (info == nullptr) return r;
  r.mint_authority = is_set(member(*info, "mintAuthority"));
  r.freeze_authority = is_set(member(*info, "freezeAuthority"));
  const json* extensions = member(*info, "extensions");
  if (extensions == nullptr || !extensions->is_array()) return r;
  for (const json& e : *extensions) {
    const json* n = member(e, "extension");
    const std::string name = n != nullptr && n->is_string() ? text::ascii_lower(n->get<std::string>()) : std::string();
    const json* state = member(e, "state");
    if (contains(name, "permanentdelegate")) {
      r.permanent_delegate = state != nullptr && is_set(member(*state, "delegate"));
    } else if (contains(name, "transferhook")) {
      r.transfer_hook = true;
    } else if (contains(name, "transferfee")) {
      r.transfer_fee = true;
    } else if (contains(name, "defaultaccountstate")) {
      const json* s = state != nullptr ? member(*state, "accountState") : nullptr;
      if (s != nullptr && s->is_string() && text::ascii_lower(s->get<std::string>()) == "frozen") r.freeze_authority = true;
    }
  }
  return r;
}

std::optional<std::string> check_max_sol(const store::WalletRecord& wallet, double sol) {
  if (!breaks(wallet.max_sol_per_tx, sol)) return std::nullopt;
  return "Vault rule: max " + format::shortest_decimal(wallet.max_sol_per_tx) + " SOL per tx (this is " +
         format::fixed_decimal(sol, 4) + " SOL)";
}

std::optional<std::string> check_max_usd(const store::WalletRecord& wallet, double usd) {
  if (!breaks(wallet.max_usd_per_tx, usd)) return std::nullopt;
  return "Vault rule: max $" + format::shortest_decimal(wallet.max_usd_per_tx) + " per tx (this is about $" +
         format::fixed_decimal(usd, 2) + ")";
}

bool known_payee(std::string_view address) {
  const std::string a = text::trim(address);
  if (a.empty()) return false;
  return in_contacts(store::desk_contacts_path(), a) || in_contacts(store::contacts_path(), a) || in_sent_ledger(a);
}

}  // namespace tarn_core::policy
