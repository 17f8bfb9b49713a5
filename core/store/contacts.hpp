#pragma once
// The address book (data and desk copies) and the ledger of sent payments.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"

namespace tarn_core::store {

// Fields in the file's key order.
struct Contact {
  std::string name;
  std::string address;
  bool trusted = false;
  std::string source;  // "manual", "sent", or whatever the file held
  std::uint32_t sent_count = 0;
  std::string last_sent;  // Unix seconds as decimal text; empty before any send

  bool operator==(const Contact&) const = default;
};

struct ContactBook {
  std::vector<Contact> contacts;
};

// The most entries the sent ledger keeps; the oldest go first.
inline constexpr std::size_t kMaxSentEntries = 500;

// Never fails: a missing or unparsable file gives no contacts. A single entry
// that cannot be read as a contact is skipped; the others load.
std::vector<Contact> load_contacts(const std::filesystem::path& path);
// Writes the book privately. Refuses (Io) to replace a file holding entries
// that could not be read with an empty book, so a failed load is never
// saved back as "no contacts".
Status save_contacts(const std::filesystem::path& path, std::span<const Contact> contacts);
std::string render_contacts(std::span<const Contact> contacts);

// The addresses the sent ledger names, oldest first; none when it is missing
// or does not read.
std::vector<std::string> sent_ledger_addresses();

// Records a payment to `address` in the sent ledger and the address book:
// `book` is changed in place, and the same change is made under the store
// lock to the contacts files as they are now (so a contact another program
// added is kept) and saved to both. Programs,
// the user's own wallets and texts that are not addresses are passed over
// (false). File failures are ignored.
bool remember_sent(std::vector<Contact>& book, std::string_view address, std::string_view amount,
                   std::string_view mint, std::span<const std::string> own_addresses);

// One load-change-save of the address book under the store lock: the data
// directory's contacts file is loaded, changed and saved to both contacts
// files. A file with entries that cannot be read is left alone (Io).
Status update_contacts(const std::function<void(std::vector<Contact>&)>& change);

}  // namespace tarn_core::store
