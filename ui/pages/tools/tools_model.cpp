/*
 * Holds the rules for accepting a typed contact and the texts shown for contacts and transactions.
 * manual_contact asks contact_refusal first, so a contact is built exactly when there is no
 * refusal to show.
 */
#include "ui/pages/tools/tools_model.hpp"

#include <nlohmann/json.hpp>

#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "core/model/text.hpp"

namespace tarn_vault::pages::tools {

std::optional<ContactRefusal> contact_refusal(std::string_view name, std::string_view address) {
  // Trimming serves this test only: a name typed with outer spaces passes and is stored with them.
  if (tarn_core::text::trim_view(name).empty()) return ContactRefusal{true, tarn_core::i18n::tr("Give this contact a name.")};
  if (!tarn_core::format::looks_like_pubkey(address)) {
    return ContactRefusal{
        false, tarn_core::i18n::tr("This address is cut short or mistyped: it is not a Solana address. Copy it again in full.")};
  }
  return std::nullopt;
}

std::optional<tarn_core::store::Contact> manual_contact(std::string_view name, std::string_view address) {
  if (contact_refusal(name, address)) return std::nullopt;
  tarn_core::store::Contact c;
  c.name = std::string(name);
  c.address = std::string(address);
  c.source = "manual";
  return c;
}

std::string card_title(const tarn_core::store::Contact& contact) {
  if (!contact.trusted) return contact.name;
  return contact.name + "  \u00b7  " + std::string(tarn_core::i18n::tr("Trusted"));
}

std::string explorer_text(const nlohmann::json& result) {
  // nlohmann's object keeps its keys sorted; the ordered form is copied into it.
  nlohmann::json sorted = result;
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw. The
  // false leaves non-ASCII text readable instead of escaping it.
  return sorted.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tarn_vault::pages::tools
