/*
 * Keeps one JSON record of sent transactions through their life: open, then ended or let go, told,
 * and at last pruned. A change to a note takes the store lock, loads the list with
 * load_for_change, alters it and writes it back through save_notes, which also drops notes past
 * their keeping time. Notes carry the network they were sent on, asked once through network_of and
 * then remembered per URL, so `holding` can match them whatever endpoint is used next. Noter ties
 * a run to its note, from the before-send step on.
 */
#include "core/outbound/record.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>

#include "core/model/codec.hpp"
#include "core/model/i18n.hpp"
#include "core/model/jsonio.hpp"
#include "core/store/lock.hpp"
#include "core/store/paths.hpp"

namespace tarn_core::outbound {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view kAgentPrefix = "agent-task:";
// is_damaged_record recognises damage by this opening sentence, so errors about a damaged record
// have to be built with damaged(). The same text is the key for the translation.
constexpr std::string_view kDamaged = "The record of transactions sent and not yet settled (outbound.json) is damaged";

Error damaged(std::string_view why) {
  return Error::message(std::string(i18n::tr(kDamaged)) + " (" + std::string(why) + ")");
}

std::uint64_t unix_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

using Damaged = std::function<Error(std::string_view)>;

// `fault` builds the error, so read_sent can serve a caller whose record needs another wording. An
// absent optional key gives an empty text; a wrong type is a fault even for an optional key.
Result<std::string> text_at(const json& entry, const char* key, bool required, const Damaged& fault) {
  const auto it = entry.find(key);
  if (it == entry.end()) {
    if (required) return fault(std::string("\"") + key + "\" is missing");
    return std::string();
  }
  if (!it->is_string()) return fault(std::string("\"") + key + "\" is not a text");
  return it->get<std::string>();
}

// Absent reads as 0, which stands for "not set" in fields such as `ended` and `let_go`. A negative
// or fractional number is refused, not converted.
Result<std::uint64_t> number_at(const json& entry, const char* key, const Damaged& fault) {
  const auto it = entry.find(key);
  if (it == entry.end()) return std::uint64_t{0};
  if (!it->is_number_unsigned()) return fault(std::string("\"") + key + "\" is not a whole number");
  return it->get<std::uint64_t>();
}

Result<bool> flag_at(const json& entry, const char* key, const Damaged& fault) {
  const auto it = entry.find(key);
  if (it == entry.end()) return false;
  if (!it->is_boolean()) return fault(std::string("\"") + key + "\" is not true or false");
  return it->get<bool>();
}

Result<cluster::Cluster> cluster_from(std::string_view name, std::string url) {
  if (name == "Mainnet") return cluster::Cluster::mainnet();
  if (name == "Devnet") return cluster::Cluster::devnet();
  if (name == "Testnet") return cluster::Cluster::testnet();
  if (name == "Custom") return cluster::Cluster::custom(std::move(url));
  return damaged("a cluster is not known");
}

// Used in both directions, by notes_text and end_from. Open has no row because an open note has no
// "end" key; a further end without a row here would be written without one and read back as open.
constexpr std::array<std::pair<End, std::string_view>, 3> kEndNames{{
    {End::Landed, "landed"},
    {End::FailedOnChain, "failed"},
    {End::Expired, "expired"},
}};

#define TARN_READ(var, expr) \
  auto var = (expr);         \
  if (!var) return std::move(var).error()

// A missing end means the note is open, but an unknown name is an error. Reading it as open would
// make a finished note hold its wallet again.
Result<End> end_from(const json& entry) {
  TARN_READ(name, text_at(entry, "end", false, damaged));
  if (name->empty()) return End::Open;
  for (const auto& [end, text] : kEndNames) {
    if (*name == text) return end;
  }
  return damaged("an end is not known");
}

// An absent book is an empty one, matching notes_text, which leaves an empty book out. One value
// that is not a text fails the whole record.
Result<std::map<std::string, std::string>> book_from(const json& entry) {
  std::map<std::string, std::string> book;
  const auto it = entry.find("book");
  if (it == entry.end()) return book;
  if (!it->is_object()) return damaged("\"book\" is not an object");
  for (const auto& [key, value] : it->items()) {
    if (!value.is_string()) return damaged("a book value is not a text");
    book.emplace(key, value.get<std::string>());
  }
  return book;
}

// The fields are read into locals, and the first bad one returns its error. Keys not read here are
// lost at the next save, so a new field needs a line both here and in notes_text.
Result<Note> note_from(const json& entry) {
  if (!entry.is_object()) return damaged("an entry is not an object");
  Note note;
  TARN_READ(id, text_at(entry, "id", true, damaged));
  TARN_READ(holder, text_at(entry, "holder", true, damaged));
  TARN_READ(request, text_at(entry, "request", false, damaged));
  TARN_READ(node, text_at(entry, "node", true, damaged));
  TARN_READ(network, text_at(entry, "network", false, damaged));
  TARN_READ(cluster_name, text_at(entry, "cluster", true, damaged));
  TARN_READ(custom_url, text_at(entry, "custom_url", false, damaged));
  TARN_READ(wallet, text_at(entry, "wallet", true, damaged));
  TARN_READ(noted, number_at(entry, "noted", damaged));
  TARN_READ(accepted, flag_at(entry, "accepted", damaged));
  // The transaction lies flat in the same object, so read_sent also picks up the note's own
  // "wallet". That is why `sent.wallet` is set again below, and blanked when there is no wallet
  // signature to search by.
  TARN_READ(sent, read_sent(entry, damaged));
  TARN_READ(cluster, cluster_from(*cluster_name, std::move(*custom_url)));
  TARN_READ(paid, text_at(entry, "paid", false, damaged));
  TARN_READ(book, book_from(entry));
  TARN_READ(end, end_from(entry));
  TARN_READ(end_signature, text_at(entry, "end_signature", false, damaged));
  TARN_READ(end_detail, text_at(entry, "end_detail", false, damaged));
  TARN_READ(ended, number_at(entry, "ended", damaged));
  TARN_READ(told, flag_at(entry, "told", damaged));
  TARN_READ(let_go_at, number_at(entry, "let_go", damaged));
  note.id = std::move(*id);
  note.holder = std::move(*holder);
  note.request = std::move(*request);
  note.node = std::move(*node);
  note.network = std::move(*network);
  note.cluster = std::move(*cluster);
  note.wallet = std::move(*wallet);
  note.noted = *noted;
  note.accepted = *accepted;
  note.sent = std::move(*sent);
  // Found by the wallet's own signature, the note's wallet is where it is looked for.
  note.sent.wallet = note.sent.wallet_signature.empty() ? std::string() : note.wallet;
  // The look-up needs one of these two to search by, so a note with neither could not be settled.
  if (note.sent.signature.empty() && note.sent.wallet_signature.empty()) {
    return damaged("a note has neither the transaction's id nor the wallet's signature");
  }
  const auto activity = entry.find("activity");
  if (activity != entry.end()) {
    if (!activity->is_object()) return damaged("\"activity\" is not an object");
    TARN_READ(kind, text_at(*activity, "kind", false, damaged));
    TARN_READ(pay, text_at(*activity, "pay", false, damaged));
    TARN_READ(recv, text_at(*activity, "recv", false, damaged));
    TARN_READ(in_mint, text_at(*activity, "in_mint", false, damaged));
    TARN_READ(out_mint, text_at(*activity, "out_mint", false, damaged));
    note.activity = Activity{std::move(*kind), std::move(*pay), std::move(*recv), std::move(*in_mint),
                             std::move(*out_mint)};
  }
  note.paid = std::move(*paid);
  note.book = std::move(*book);
  note.end = *end;
  note.end_signature = std::move(*end_signature);
  note.end_detail = std::move(*end_detail);
  note.ended = *ended;
  note.told = *told;
  note.let_go = *let_go_at;
  return note;
}

std::string fresh_id() {
  std::array<std::uint8_t, 12> bytes{};
  if (sodium_init() >= 0) randombytes_buf(bytes.data(), bytes.size());
  return codec::base58_encode(bytes);
}

// An ended note is timed from `ended`, even if it was let go earlier, and an open one from
// `let_go`. An open note that was not let go is kept however old it is, since its transaction may
// still land.
bool prunable(const Note& note, std::uint64_t now) {
  if (note.end != End::Open) return note.ended + kEndedKeptSeconds < now;
  return note.let_go != 0 && note.let_go + kEndedKeptSeconds < now;
}

// When a note stopped mattering: its end, or the person letting it go.
std::uint64_t done_at(const Note& note) { return note.end != End::Open ? note.ended : note.let_go; }

}  // namespace

// Changes the caller's list as well as the file: pruned and dropped notes are gone from `notes`
// afterwards, so iterators into it are no longer valid. The caller must hold the store lock.
Status save_notes(std::vector<Note>& notes) {
  const std::uint64_t now = unix_now();
  std::erase_if(notes, [now](const Note& n) { return prunable(n, now); });
  std::string text = notes_text(notes);
  if (text.size() > kMaxNotesBytes) {
    // The oldest of the ended ones go first, each costing its own entry's
    // bytes; an open note never goes.
    std::vector<std::size_t> ended;
    // done_at is 0 for an open note nobody let go, which keeps it off the list of those that may
    // be dropped.
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (done_at(notes[i]) != 0) ended.push_back(i);
    }
    // Indexes are sorted, not the notes, so the kept ones stay in file order. Notes done in the
    // same second keep their order too.
    std::stable_sort(ended.begin(), ended.end(),
                     [&](std::size_t a, std::size_t b) { return done_at(notes[a]) < done_at(notes[b]); });
    // The size is counted down instead of writing the whole list out after each drop. With a limit
    // of 900, a text of 1,000 and entries of 60 bytes, each drop takes off 61 with its comma: 939,
    // then 878, and the loop stops after two.
    std::size_t size = text.size();
    std::vector<bool> dropped(notes.size(), false);
    for (const std::size_t i : ended) {
      if (size <= kMaxNotesBytes) break;
      // Its entry and the comma before it ("[" and "]\n" are the list's own).
      size -= notes_text({notes[i]}).size() - 3 + 1;
      dropped[i] = true;
    }
    std::vector<Note> kept;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (!dropped[i]) kept.push_back(std::move(notes[i]));
    }
    notes = std::move(kept);
    // Written out again because the count above was just a running figure; the limit is tested on
    // the real text.
    text = notes_text(notes);
    // Reached when the notes that may not be dropped are too large by themselves. The file is left
    // as it was, so add_note fails and the new transaction is not sent.
    if (text.size() > kMaxNotesBytes) {
      return Error::message(std::string(
          i18n::tr("Too many transactions are waiting to settle on the chain; wait until they do, or let them go")));
    }
  }
  return store::write_private(notes_path(), text);
}

namespace {

std::vector<Note>::iterator find_id(std::vector<Note>& notes, std::string_view id) {
  return std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == id; });
}

// The landings an earlier version kept apart ("outbound-landed.json"), read
// once into the record as ended notes not yet told.
std::filesystem::path landed_path() { return store::wallets_path().parent_path() / "outbound-landed.json"; }

// Runs inside load_for_change, under the caller's store lock, since it removes a file. The
// error_code forms keep a file system failure from throwing.
void take_in_landed(std::vector<Note>& notes) {
  std::error_code ec;
  if (!std::filesystem::exists(landed_path(), ec)) return;
  auto text = store::read_private_file_if_exists(landed_path(), 2 * kMaxNotesBytes);
  if (text && *text) {
    if (auto landed = parse_notes(**text)) {
      for (Note& note : *landed) {
        // A note whose id is already in the record is skipped, so a landing is not listed twice.
        if (find_id(notes, note.id) != notes.end()) continue;
        note.end = End::Landed;
        note.end_signature = note.sent.signature;
        // These notes carry no time of their end, so the time they were noted stands in, and their
        // keeping time counts from there.
        note.ended = note.noted;
        note.told = false;
        notes.push_back(std::move(note));
      }
    }
  }
  // What it held is now in the record, or could not be read: either way it is done.
  std::filesystem::remove(landed_path(), ec);
}


// Lives in memory for as long as the process does. The mutex guards the map alone and is not held
// while a node is asked.
struct NetworkCache {
  std::mutex lock;
  std::map<std::string, std::string, std::less<>> by_url;
};

// A function's static is set up on first use, and the language makes that safe when several
// threads arrive together.
NetworkCache& network_cache() {
  static NetworkCache cache;
  return cache;
}

// The same node however its URL is spelled: case of the scheme and host,
// a trailing slash.
std::string url_key(std::string_view url) {
  // Lower-cases up to the first slash after the scheme and leaves the path as it is, because a
  // path can tell upper from lower case.
  std::string key(url);
  while (!key.empty() && key.back() == '/') key.pop_back();
  const std::size_t scheme = key.find("://");
  // Starting three characters past the scheme skips the slashes of "://". With no scheme the
  // search starts at 0, and with no slash at all the result is npos, which the std::min below cuts
  // to the length.
  const std::size_t host_end = key.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  for (std::size_t i = 0; i < std::min(host_end, key.size()); ++i) {
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
    key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
  }
  return key;
}

}  // namespace

std::string agent_holder(std::string_view task_id) { return std::string(kAgentPrefix) + std::string(task_id); }

std::string agent_task_of(const Note& note) {
  return note.holder.starts_with(kAgentPrefix) ? note.holder.substr(kAgentPrefix.size()) : std::string();
}

// Takes the id the chain settled it by, then the transaction's own, then the wallet's signature. A
// note that came through note_from has at least one of the last two.
const std::string& shown_id(const Note& note) {
  if (!note.end_signature.empty()) return note.end_signature;
  return note.sent.signature.empty() ? note.sent.wallet_signature : note.sent.signature;
}

// Rebuilds a landing from the stored fields, so a note read back later can be shown like one just
// looked up. An expired one has no signature, since nothing landed, and an open one gives a
// default Landing.
Landing landing_of(const Note& note) {
  switch (note.end) {
    case End::Landed: return Landing{Landing::Landed, {}, note.end_signature};
    case End::FailedOnChain: return Landing{Landing::FailedOnChain, note.end_detail, note.end_signature};
    case End::Expired: return Landing{Landing::Expired, {}, {}};
    case End::Open: break;
  }
  return Landing{};
}

std::filesystem::path notes_path() { return store::wallets_path().parent_path() / "outbound.json"; }

// Writes into the caller's object, not a nested one. Empty texts and zeros are left out, which
// read_sent turns back into the same values; "blockhash" is always written because read_sent
// requires it.
void write_sent(ordered_json& entry, const SentTransaction& sent) {
  if (!sent.signature.empty()) entry["signature"] = sent.signature;
  entry["blockhash"] = sent.blockhash;
  entry["last_valid_height"] = sent.last_valid_height;
  if (!sent.nonce_account.empty()) entry["nonce_account"] = sent.nonce_account;
  if (!sent.created.empty()) entry["created"] = sent.created;
  if (!sent.wallet_signature.empty()) entry["wallet_signature"] = sent.wallet_signature;
  if (!sent.wallet.empty()) entry["wallet"] = sent.wallet;
  if (sent.noted_slot != 0) entry["noted_slot"] = sent.noted_slot;
  if (sent.place.lifetime_end_slot != 0) entry["lifetime_end_slot"] = sent.place.lifetime_end_slot;
  if (!sent.place.searched_before.empty()) entry["searched_before"] = sent.place.searched_before;
}

// The counterpart of write_sent. The constructor takes its values by position, so a swap between
// two texts would compile; `place` is set on its own afterwards.
Result<SentTransaction> read_sent(const json& entry, const Damaged& fault) {
  TARN_READ(signature, text_at(entry, "signature", false, fault));
  TARN_READ(blockhash, text_at(entry, "blockhash", true, fault));
  TARN_READ(height, number_at(entry, "last_valid_height", fault));
  TARN_READ(nonce, text_at(entry, "nonce_account", false, fault));
  TARN_READ(created, text_at(entry, "created", false, fault));
  TARN_READ(wallet_signature, text_at(entry, "wallet_signature", false, fault));
  TARN_READ(wallet, text_at(entry, "wallet", false, fault));
  TARN_READ(noted_slot, number_at(entry, "noted_slot", fault));
  TARN_READ(lifetime_end, number_at(entry, "lifetime_end_slot", fault));
  TARN_READ(searched_before, text_at(entry, "searched_before", false, fault));
  SentTransaction sent{std::move(*signature), std::move(*blockhash), *height, std::move(*nonce), std::move(*created),
                       std::move(*wallet_signature), std::move(*wallet), *noted_slot};
  sent.place = SentTransaction::Place{*lifetime_end, std::move(*searched_before)};
  return sent;
}

std::string notes_text(const std::vector<Note>& notes) {
  ordered_json list = ordered_json::array();
  for (const auto& note : notes) {
    ordered_json entry;
    entry["id"] = note.id;
    entry["holder"] = note.holder;
    if (!note.request.empty()) entry["request"] = note.request;
    entry["node"] = note.node;
    if (!note.network.empty()) entry["network"] = note.network;
    entry["cluster"] = std::string(note.cluster.name());
    if (!note.cluster.custom_url.empty()) entry["custom_url"] = note.cluster.custom_url;
    entry["wallet"] = note.wallet;
    entry["noted"] = note.noted;
    entry["accepted"] = note.accepted;
    // Shares the key "wallet" with the note: a `sent.wallet` that is set replaces the value
    // written above. It is the same address when add_note or update_note filled it in.
    write_sent(entry, note.sent);
    if (note.activity) {
      entry["activity"] = ordered_json{{"kind", note.activity->kind},       {"pay", note.activity->pay},
                                       {"recv", note.activity->recv},       {"in_mint", note.activity->in_mint},
                                       {"out_mint", note.activity->out_mint}};
    }
    if (!note.paid.empty()) entry["paid"] = note.paid;
    if (!note.book.empty()) entry["book"] = note.book;
    // An open note matches no row, so no "end" is written for it.
    for (const auto& [end, name] : kEndNames) {
      if (note.end == end) entry["end"] = std::string(name);
    }
    if (!note.end_signature.empty()) entry["end_signature"] = note.end_signature;
    if (!note.end_detail.empty()) entry["end_detail"] = note.end_detail;
    if (note.ended != 0) entry["ended"] = note.ended;
    if (note.told) entry["told"] = true;
    if (note.let_go != 0) entry["let_go"] = note.let_go;
    list.push_back(std::move(entry));
  }
  return jsonio::compact(list) + "\n";
}

// One bad entry fails the whole list. Skipping it would lose it for good at the next save, along
// with the hold it has on its wallet.
Result<std::vector<Note>> parse_notes(std::string_view text) {
  auto doc = jsonio::parse(text, jsonio::Duplicates::LastWins);
  if (!doc) return damaged(doc.error().text());
  if (!doc->is_array()) return damaged("it is not a list");
  std::vector<Note> notes;
  for (const auto& entry : *doc) {
    auto note = note_from(entry);
    if (!note) return std::move(note).error();
    notes.push_back(std::move(*note));
  }
  return notes;
}

// For callers that hold the store lock and go on to save. Those that just look use load_notes,
// which neither takes in the landed file nor removes it.
Result<std::vector<Note>> load_for_change() {
  auto notes = load_notes();
  if (!notes) return std::move(notes).error();
  take_in_landed(*notes);
  return notes;
}

// A missing file is an empty record. A failed read is reported as damage too, so is_damaged_record
// is true for it and no caller saves over a file it could not read.
Result<std::vector<Note>> load_notes() {
  // The bound is above what a save allows, so a full record still reads.
  auto text = store::read_private_file_if_exists(notes_path(), 2 * kMaxNotesBytes);
  if (!text) return damaged(text.error().text());
  if (!*text) return std::vector<Note>{};
  return parse_notes(**text);
}

// Tests the plain and the translated sentence, so an error is recognised in either form. It goes
// by the text alone, so wrapping the error behind other words would hide it.
bool is_damaged_record(const Error& error) {
  const std::string& text = error.text();
  return text.starts_with(kDamaged) || text.starts_with(i18n::tr(kDamaged));
}

// Moves the record and deletes nothing; the next load finds no file and starts empty. The notes in
// it stop holding their wallets from then on, so this is a step to choose and not an automatic
// repair.
Result<std::filesystem::path> set_record_aside() {
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  const std::filesystem::path from = notes_path();
  const std::filesystem::path to = from.parent_path() / ("outbound.json.damaged-" + std::to_string(unix_now()));
  std::error_code ec;
  // The target is in the same directory, so this is a plain rename and not a copy. With no record
  // there, the rename fails and that is returned as an error.
  std::filesystem::rename(from, to, ec);
  if (ec) return Error::message("Could not move " + from.string() + " aside: " + ec.message());
  return to;
}

// The lock spans load and save because the file is rewritten whole: a note added by another
// process in between would be lost. The id is made here, so one set by the caller is replaced.
Result<std::string> add_note(Note note) {
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto notes = load_for_change();
  if (!notes) return std::move(notes).error();
  note.id = fresh_id();
  if (note.noted == 0) note.noted = unix_now();
  if (!note.sent.wallet_signature.empty() && note.sent.wallet.empty()) note.sent.wallet = note.wallet;
  notes->push_back(note);
  TARN_TRY(save_notes(*notes));
  return note.id;
}

// A missing or ended note is a quiet success, since its outcome no longer depends on what the run
// learns. Otherwise `sent` replaces the stored transaction whole, while `accepted` can turn true
// but not back.
Status update_note(std::string_view id, const SentTransaction& sent, bool accepted) {
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto notes = load_for_change();
  if (!notes) return std::move(notes).error();
  auto it = find_id(*notes, id);
  // Ended meanwhile by another look-up: nothing is left to change.
  if (it == notes->end() || it->end != End::Open) return {};
  it->sent = sent;
  if (it->sent.wallet.empty() && !it->sent.wallet_signature.empty()) it->sent.wallet = it->wallet;
  it->accepted = it->accepted || accepted;
  return save_notes(*notes);
}

// Removes the note outright, whatever its end, leaving nothing for `untold` to show. False means
// no note had this id.
Result<bool> forget_note(std::string_view id) {
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto notes = load_for_change();
  if (!notes) return std::move(notes).error();
  auto it = find_id(*notes, id);
  if (it == notes->end()) return false;
  notes->erase(it);
  TARN_TRY(save_notes(*notes));
  return true;
}

// The note stays open and in the record, but `holding` passes over it and its keeping time starts.
// A second call changes nothing, so the first time stands.
Status let_go(std::string_view id) {
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto notes = load_for_change();
  if (!notes) return std::move(notes).error();
  auto it = find_id(*notes, id);
  if (it == notes->end() || it->end != End::Open || it->let_go != 0) return {};
  it->let_go = unix_now();
  return save_notes(*notes);
}

// Test and change happen under one lock, so of several windows showing the same end just one gets
// true. An open note gives false, as there is nothing to tell yet.
Result<bool> mark_told(std::string_view id) {
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto notes = load_for_change();
  if (!notes) return std::move(notes).error();
  auto it = find_id(*notes, id);
  if (it == notes->end() || it->end == End::Open || it->told) return false;
  it->told = true;
  TARN_TRY(save_notes(*notes));
  return true;
}

// Returns a copy, because the list it was found in ends with this call. No lock is taken, so the
// note may have changed by the time the caller acts on it.
Result<std::optional<Note>> find_note(std::string_view id) {
  auto notes = load_notes();
  if (!notes) return std::move(notes).error();
  auto it = find_id(*notes, id);
  if (it == notes->end()) return std::optional<Note>();
  return std::optional<Note>(*it);
}

// Looks in memory and never asks a node, so it is quick enough where waiting on the network is not
// wanted. Nothing means not asked yet, not that the URL is bad.
std::optional<std::string> known_network(std::string_view url) {
  NetworkCache& cache = network_cache();
  std::lock_guard guard(cache.lock);
  const auto it = cache.by_url.find(url_key(url));
  if (it == cache.by_url.end()) return std::nullopt;
  return it->second;
}

// The genesis hash is the same at all nodes of a network and differs between networks, so it names
// the network whatever the URL. A failure is not remembered, and the next call asks again.
Result<std::string> network_of(const rpc::Rpc& node) {
  if (auto known = known_network(node.url())) return *known;
  auto hash = node.call("getGenesisHash", json::array());
  if (!hash) return std::move(hash).error();
  if (!hash->is_string() || hash->get<std::string>().empty()) {
    return Error::message("the node did not name its network (getGenesisHash)");
  }
  std::string network = hash->get<std::string>();
  NetworkCache& cache = network_cache();
  // Locked after the node has answered, so a slow node does not block look-ups of other URLs. Two
  // first callers may both ask; the later one then writes the same key again.
  std::lock_guard guard(cache.lock);
  cache.by_url[url_key(node.url())] = network;
  return network;
}

// Asked with nonce account N1, a note on N1 does not hold, while one on N2 and an ordinary one do.
// Asked with a blank account, notes on any nonce hold. An empty `network` leaves out the network
// test, so notes of all networks count.
std::vector<Note> holding(const std::vector<Note>& notes, std::string_view network, std::string_view wallet,
                          std::string_view nonce_account) {
  std::vector<Note> held;
  for (const auto& note : notes) {
    // Four ways out: the end is known, the node gave the transaction's own signature, the person
    // let it go, or it belongs to another wallet.
    if (note.end != End::Open || note.accepted || note.let_go != 0 || note.wallet != wallet) continue;
    // A note of an earlier version names only its endpoint: it holds the
    // wallet everywhere, so it is looked up before anything is signed.
    if (!network.empty() && !note.network.empty() && note.network != network) continue;
    // Only one transaction on a nonce value can land: the other finds it moved on.
    if (!note.sent.nonce_account.empty() && note.sent.nonce_account == nonce_account) continue;
    held.push_back(note);
  }
  return held;
}

// `accepted` is set when the run hears back from the node. Landed without it means the run never
// got that answer, so it may have been shown as failed or unclear.
bool landed_unseen_by_its_run(const Note& note) { return note.end == End::Landed && !note.accepted; }

// Expired and failed notes are included, not just landed ones. mark_told takes a note off this
// list.
std::vector<Note> untold(const std::vector<Note>& notes, std::string_view wallet) {
  std::vector<Note> out;
  for (const auto& note : notes) {
    if (note.end != End::Open && !note.told && note.wallet == wallet) out.push_back(note);
  }
  return out;
}

// Shared by the copies of a Noter and its callbacks. The mutex comes first and the store lock
// second in this file; the reverse order elsewhere could deadlock.
struct Noter::State {
  std::mutex lock;
  Note note;
  bool added = false;
};

Noter::Noter(Note base) : state_(std::make_shared<State>()) { state_->note = std::move(base); }

// The callback holds its own share of the state and can outlive the Noter. An error from it means
// the note is not on disk as asked, so the transaction must not be sent.
std::function<Status(const SentTransaction&)> Noter::before_send() const {
  return [state = state_](const SentTransaction& sent) -> Status {
    std::lock_guard guard(state->lock);
    if (state->added) {
      TARN_TRY(update_note(state->note.id, sent, state->note.accepted));
      state->note.sent = sent;
      return {};
    }
    // A copy is filled in and stored back at the end. If the network question or the write fails,
    // `added` stays false and a retry starts again from the base note.
    Note note = state->note;
    note.sent = sent;
    if (note.network.empty()) {
      // Asked here, on the run's worker: a note must say which network it holds.
      auto network = network_of(rpc::Rpc::with_endpoints(note.node, {}, std::nullopt));
      if (!network) return std::move(network).error();
      note.network = std::move(*network);
    }
    auto id = add_note(note);
    if (!id) return std::move(id).error();
    note.id = std::move(*id);
    state->note = std::move(note);
    state->added = true;
    return {};
  };
}

// Does nothing when no note was added. Memory is changed before the file, so a later before_send
// passes `accepted` on as true even if this write failed.
Status Noter::accepted(const SentTransaction& sent) const {
  std::lock_guard guard(state_->lock);
  if (!state_->added) return {};
  state_->note.sent = sent;
  state_->note.accepted = true;
  return update_note(state_->note.id, sent, true);
}

Result<bool> Noter::forget() const {
  std::lock_guard guard(state_->lock);
  if (!state_->added) return false;
  return forget_note(state_->note.id);
}

// A copy taken under the mutex, so the caller can use it freely while the run goes on. It does not
// read the file, so an end written by another look-up is not seen here.
std::optional<Note> Noter::noted() const {
  std::lock_guard guard(state_->lock);
  if (!state_->added) return std::nullopt;
  return state_->note;
}

#undef TARN_READ

}  // namespace tarn_core::outbound
