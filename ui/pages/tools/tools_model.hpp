#pragma once
// The address book's and the explorer's decisions and texts, without widgets.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/store/contacts.hpp"

namespace tarn_vault::pages::tools {

// The contact the address book stores, as typed; nothing for a blank name or
// an address that is not one.
std::optional<tarn_core::store::Contact> manual_contact(std::string_view name, std::string_view address);
// Why the address book refuses what is typed, said at the field it is about
// (the name first), in the user's language; none when it takes it.
struct ContactRefusal {
  bool at_name = false;  // else at the address
  std::string text;
  bool operator==(const ContactRefusal&) const = default;
};
std::optional<ContactRefusal> contact_refusal(std::string_view name, std::string_view address);
// The name, with "  ·  Trusted" (in the user's language) after a trusted
// contact's.
std::string card_title(const tarn_core::store::Contact& contact);
// The node's answer, two spaces per level, keys in byte order; null as null.
std::string explorer_text(const nlohmann::json& result);

}  // namespace tarn_vault::pages::tools
