/*
 * Derives a token mint's risk flags from its parsed account JSON and turns the set flags into
 * warning lines. The reader walks data, parsed and info through lookups that give null for a
 * missing or mistyped step, and without info all flags stay false. The two authorities are read
 * first; the extension list can then set further flags and also raise the freeze flag.
 */
#include "core/model/mint_risks.hpp"

#include <nlohmann/json.hpp>

#include "core/model/text.hpp"
#include "core/model/jsonio.hpp"

namespace tarn_core::policy {

namespace {

using nlohmann::json;

using jsonio::member;

// Present, not null, and not a blank text.
bool is_set(const json* v) {
  if (v == nullptr || v->is_null()) return false;
  if (v->is_string()) return !text::trim(v->get_ref<const std::string&>()).empty();
  return true;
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
    // An entry without a text name gets an empty name, which matches none of the branches below.
    const std::string name = n != nullptr && n->is_string() ? text::ascii_lower(n->get<std::string>()) : std::string();
    const json* state = member(e, "state");
    // Matching a part of the lowered name covers longer forms: "transferFeeConfig" becomes
    // "transferfeeconfig", which holds "transferfee".
    if (text::contains(name, "permanentdelegate")) {
      r.permanent_delegate = state != nullptr && is_set(member(*state, "delegate"));
    } else if (text::contains(name, "transferhook")) {
      r.transfer_hook = true;
    } else if (text::contains(name, "transferfee")) {
      r.transfer_fee = true;
    } else if (text::contains(name, "defaultaccountstate")) {
      const json* s = state != nullptr ? member(*state, "accountState") : nullptr;
      // Accounts that start out frozen count as a freeze power even when freezeAuthority is null.
      // The flag is only raised here, never cleared.
      if (s != nullptr && s->is_string() && text::ascii_lower(s->get<std::string>()) == "frozen") r.freeze_authority = true;
    }
  }
  return r;
}

}  // namespace tarn_core::policy
