/*
 * Reads and writes the contact book and the ledger of sent payments, both as JSON files. Reading
 * tells an empty book from a damaged one, and the write paths use that difference to avoid wiping
 * entries they could not parse. A payment enters through remember_sent, which changes the caller's
 * book in memory, then, if it gets the store lock, appends to the ledger and repeats the same
 * change on the book on disk through update_contacts. That function writes the result to two
 * paths, the main book first.
 */
#include "core/store/contacts.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <limits>
#include <optional>

#include "core/model/format.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/programs.hpp"
#include "core/store/lock.hpp"
#include "core/store/paths.hpp"
#include "core/model/text.hpp"

namespace tarn_core::store {

namespace {

// 16 << 20 is 16,777,216 bytes, the limit passed to each read of the book.
constexpr std::size_t kMaxContactsBytes = 16u << 20;
constexpr std::size_t kMaxLedgerBytes = 16u << 20;

// Payees that are programs, never people.
constexpr std::array<std::string_view, 8> kNeverRecorded = {
    programs::kSystemProgram,   programs::kComputeBudgetProgram,    programs::kTokenProgram,
    programs::kToken2022Program, programs::kAssociatedTokenProgram, programs::kMemoProgram,
    programs::kStakeProgram,    programs::kVoteProgram,
};

// Name and address are required, the other fields may be missing and then keep their defaults. A
// field that is present with the wrong type rejects the whole entry, which read_book then reports
// as unreadable instead of quietly dropping the value.
std::optional<Contact> contact_from_json(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  auto name = v.find("name");
  auto address = v.find("address");
  if (name == v.end() || !name->is_string() || address == v.end() || !address->is_string()) {
    return std::nullopt;
  }
  Contact c;
  c.name = name->get<std::string>();
  c.address = address->get<std::string>();
  if (auto it = v.find("trusted"); it != v.end()) {
    if (!it->is_boolean()) return std::nullopt;
    c.trusted = it->get<bool>();
  }
  if (auto it = v.find("source"); it != v.end()) {
    if (!it->is_string()) return std::nullopt;
    c.source = it->get<std::string>();
  }
  if (auto it = v.find("sent_count"); it != v.end()) {
    // The type test comes first, so a negative or fractional count is refused before it is read.
    // The range test keeps the cast below from wrapping: 4294967296 would otherwise become 0.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    c.sent_count = static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }
  if (auto it = v.find("last_sent"); it != v.end()) {
    if (!it->is_string()) return std::nullopt;
    c.last_sent = it->get<std::string>();
  }
  return c;
}

// Both fields can be filled at once: the entries that parsed are kept beside the flag.
struct ReadBook {
  std::vector<Contact> contacts;
  bool unreadable = false;  // the file, or one of its entries, could not be read
};

ReadBook read_book(const std::filesystem::path& path) {
  ReadBook out;
  auto file = read_file_if_exists(path, kMaxContactsBytes);
  if (!file) {
    out.unreadable = true;
    return out;
  }
  // A missing file, like a blank one below, is an empty book and not a damaged one, so a first
  // save can go ahead.
  if (!file->has_value()) return out;
  const std::string& text = **file;
  if (text::trim(text).empty()) return out;
  if (!text::valid_utf8(text)) {
    out.unreadable = true;
    return out;
  }
  auto parsed = jsonio::parse(text);
  if (!parsed || !parsed->is_object()) {
    out.unreadable = true;
    return out;
  }
  auto list = parsed->find("contacts");
  if (list == parsed->end()) return out;
  if (!list->is_array()) {
    out.unreadable = true;
    return out;
  }
  // One bad entry sets the flag but does not stop the loop, so the good ones after it still load.
  for (const auto& entry : *list) {
    if (auto c = contact_from_json(entry)) out.contacts.push_back(std::move(*c));
    else out.unreadable = true;
  }
  return out;
}

std::string now_seconds_text() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives "0" rather than a negative number.
  return std::to_string(secs < 0 ? 0 : secs);
}

// Appends one payment to the ledger file. A missing or unparsable ledger
// starts afresh; one that exists but cannot be read is left alone.
void append_to_ledger(std::string_view address, std::string_view amount, std::string_view mint,
                      const std::string& at) {
  const auto path = sent_ledger_path();
  auto file = read_file_if_exists(path, kMaxLedgerBytes);
  if (!file) return;
  nlohmann::json ledger = {{"sent", nlohmann::json::array()}};
  if (file->has_value() && text::valid_utf8(**file)) {
    if (auto parsed = jsonio::parse(**file, jsonio::Duplicates::LastWins)) ledger = std::move(*parsed);
  }
  if (ledger.is_object()) {
    auto sent = ledger.find("sent");
    if (sent != ledger.end() && sent->is_array()) {
      sent->push_back({{"address", address}, {"amount", amount}, {"at", at}, {"mint", mint}});
      // New entries go at the end, so the surplus is cut from the front: one entry over the limit
      // drops the oldest.
      if (sent->size() > kMaxSentEntries) {
        sent->erase(sent->begin(), sent->begin() + static_cast<std::ptrdiff_t>(sent->size() - kMaxSentEntries));
      }
    }
  }
  (void)write_private(path, jsonio::pretty(ledger));
}

}  // namespace

// Addresses come in ledger order, and one paid twice appears twice. A ledger that is missing or
// cannot be read gives an empty list, and an entry without a text address is skipped.
std::vector<std::string> sent_ledger_addresses() {
  auto file = read_file_if_exists(sent_ledger_path(), kMaxLedgerBytes);
  if (!file || !file->has_value()) return {};
  auto doc = jsonio::parse(**file, jsonio::Duplicates::LastWins);
  if (!doc) return {};
  const nlohmann::json* sent = jsonio::member(*doc, "sent");
  if (sent == nullptr || !sent->is_array()) return {};
  std::vector<std::string> addresses;
  for (const nlohmann::json& entry : *sent) {
    const nlohmann::json* a = jsonio::member(entry, "address");
    if (a != nullptr && a->is_string()) addresses.push_back(a->get<std::string>());
  }
  return addresses;
}

// The unreadable flag is lost here, so a caller cannot tell a damaged book from a short one;
// update_contacts checks it before changing anything.
std::vector<Contact> load_contacts(const std::filesystem::path& path) {
  return read_book(path).contacts;
}

std::string render_contacts(std::span<const Contact> contacts) {
  // The ordered type keeps the keys in the order they are set below; the plain one would sort them
  // by name.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Contact& c : contacts) {
    nlohmann::ordered_json o;
    o["name"] = c.name;
    o["address"] = c.address;
    o["trusted"] = c.trusted;
    o["source"] = c.source;
    o["sent_count"] = c.sent_count;
    o["last_sent"] = c.last_sent;
    list.push_back(std::move(o));
  }
  nlohmann::ordered_json book;
  book["contacts"] = std::move(list);
  return jsonio::pretty(book);
}

Status save_contacts(const std::filesystem::path& path, std::span<const Contact> contacts) {
  // An empty list may just be what a failed load returned. A book that reads well can still be
  // emptied.
  if (contacts.empty() && read_book(path).unreadable) {
    return Error::io("contacts file holds entries that could not be read; not replacing it with an empty book");
  }
  return write_private(path, render_contacts(contacts));
}

// False means the address is not a payee to remember: malformed, a known program, or one of the
// wallet's own. True means the book in memory changed; it does not tell whether the files were
// saved.
bool remember_sent(std::vector<Contact>& book, std::string_view address, std::string_view amount,
                   std::string_view mint, std::span<const std::string> own_addresses) {
  if (!format::looks_like_pubkey(address)) return false;
  for (std::string_view program : kNeverRecorded) {
    if (address == program) return false;
  }
  for (const std::string& own : own_addresses) {
    if (address == own) return false;
  }
  const std::string at = now_seconds_text();
  // One change for two books, run first on the caller's and later on the one read from disk. Each
  // keeps its own count, while the time is taken once so both get the same.
  auto record = [&](std::vector<Contact>& into) {
    auto it = std::find_if(into.begin(), into.end(), [&](const Contact& c) { return c.address == address; });
    if (it != into.end()) {
      it->trusted = true;
      // The count stops at its maximum instead of wrapping to 0.
      if (it->sent_count < std::numeric_limits<std::uint32_t>::max()) ++it->sent_count;
      it->last_sent = at;
      // A contact entered by hand keeps that source even after being paid.
      if (it->source != "manual") it->source = "sent";
      return;
    }
    Contact c;
    c.name = format::shorten_address(address);
    c.address = std::string(address);
    c.trusted = true;
    c.source = "sent";
    c.sent_count = 1;
    c.last_sent = at;
    into.push_back(std::move(c));
  };
  record(book);
  // Without the lock another program's save could be lost; the book in
  // memory still gets the payment. The files get the same change on what
  // they hold now, so a contact another program added meanwhile stays.
  auto held = StoreLock::take();
  if (held) {
    append_to_ledger(address, amount, mint, at);
    (void)update_contacts(record);
  }
  return true;
}

// The book is read, changed and saved under one hold of the lock, so the change applies to what is
// on disk now and not to an older copy.
Status update_contacts(const std::function<void(std::vector<Contact>&)>& change) {
  auto held = StoreLock::take();
  if (!held) return std::move(held).error();
  const auto path = contacts_path();
  remove_orphan_temporaries(path);
  remove_orphan_temporaries(desk_contacts_path());
  ReadBook book = read_book(path);
  // Stricter than save_contacts: one unreadable entry is enough to refuse, since writing back the
  // parsed ones would erase it.
  if (book.unreadable) return Error::io("contacts file holds entries that could not be read; it was left as it is");
  change(book.contacts);
  TARN_TRY(save_contacts(path, book.contacts));
  // The second copy gets the same contacts once the main book is saved. An error from here
  // therefore leaves the main book already changed.
  return save_contacts(desk_contacts_path(), book.contacts);
}

}  // namespace tarn_core::store
