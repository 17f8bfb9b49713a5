/*
 * Keeps the durable list of transactions that may still land as one JSON array, read, changed and
 * rewritten whole under the store lock. A run's note is added through the callback from
 * Noter::before_send, updated as more is learned, and leaves through forget_note. settle waits for
 * each note's landing, forgets the settled ones, and lets the caller whose forget_note returned
 * true do the recording. That answer is the hand-off between look-ups running at once, so
 * forgetting has to come before recording. Landed requests move to a second file of the same
 * format until take_landed removes them.
 */
#include "core/outbound/notes.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/model/codec.hpp"
#include "core/model/jsonio.hpp"
#include "core/store/lock.hpp"
#include "core/store/paths.hpp"
#include "core/store/side.hpp"

namespace tarn_core::outbound {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The prefix is stored inside `holder` on disk: task "7" is written as "agent-task:7", and
// agent_task_of cuts it back to "7". With another prefix, notes already on disk would no longer be
// seen as agent tasks.
constexpr std::string_view kAgentPrefix = "agent-task:";
// A swap-events file larger than this is not searched for an earlier line:
// the line is then written (twice at worst, never lost).
constexpr std::size_t kMaxEventsReadBytes = 16u << 20;

Error damaged(std::string_view why) {
  return Error::message("The record of transactions sent and not yet settled (outbound.json) is damaged (" +
                        std::string(why) + ")");
}

std::uint64_t unix_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// A missing optional key reads as an empty text, which matches notes_text leaving empty fields
// out. A key present with another type is damage even when optional, so a wrong value is not taken
// for an absent one.
Result<std::string> text_at(const json& entry, const char* key, bool required) {
  const auto it = entry.find(key);
  if (it == entry.end()) {
    if (required) return damaged(std::string("\"") + key + "\" is missing");
    return std::string();
  }
  if (!it->is_string()) return damaged(std::string("\"") + key + "\" is not a text");
  return it->get<std::string>();
}

// A missing number reads as 0, the value for which notes_text leaves "noted_slot" out. The
// unsigned test turns away -1 and 5.0 as well as texts, so nothing negative or fractional is
// converted.
Result<std::uint64_t> number_at(const json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end()) return std::uint64_t{0};
  if (!it->is_number_unsigned()) return damaged(std::string("\"") + key + "\" is not a whole number");
  return it->get<std::uint64_t>();
}

// Names are matched exactly, case included. An unknown one fails the entry instead of falling back
// to a default cluster, and `url` matters for "Custom" alone.
Result<cluster::Cluster> cluster_from(std::string_view name, std::string url) {
  if (name == "Mainnet") return cluster::Cluster::mainnet();
  if (name == "Devnet") return cluster::Cluster::devnet();
  if (name == "Testnet") return cluster::Cluster::testnet();
  if (name == "Custom") return cluster::Cluster::custom(std::move(url));
  return damaged("a cluster is not known");
}

// Expands to two statements, a declaration and an early return from the enclosing function, so it
// cannot be the body of an if without braces. The variable stays a Result; its value is taken with
// `*var`.
#define TARN_READ(var, expr)           \
  auto var = (expr);                   \
  if (!var) return std::move(var).error()

// The first bad field ends the read with an error that names it. Keys not named here are ignored,
// and the next save drops them, since notes_text writes from the Note alone.
Result<Note> note_from(const json& entry) {
  if (!entry.is_object()) return damaged("an entry is not an object");
  Note note;
  TARN_READ(id, text_at(entry, "id", true));
  TARN_READ(holder, text_at(entry, "holder", true));
  TARN_READ(request, text_at(entry, "request", false));
  TARN_READ(node, text_at(entry, "node", true));
  TARN_READ(cluster_name, text_at(entry, "cluster", true));
  TARN_READ(custom_url, text_at(entry, "custom_url", false));
  TARN_READ(wallet, text_at(entry, "wallet", true));
  TARN_READ(noted, number_at(entry, "noted"));
  TARN_READ(signature, text_at(entry, "signature", false));
  TARN_READ(blockhash, text_at(entry, "blockhash", true));
  TARN_READ(height, number_at(entry, "last_valid_height"));
  TARN_READ(nonce, text_at(entry, "nonce_account", false));
  TARN_READ(created, text_at(entry, "created", false));
  TARN_READ(wallet_signature, text_at(entry, "wallet_signature", false));
  TARN_READ(noted_slot, number_at(entry, "noted_slot"));
  TARN_READ(cluster, cluster_from(*cluster_name, std::move(*custom_url)));
  const auto accepted = entry.find("accepted");
  if (accepted != entry.end() && !accepted->is_boolean()) return damaged("\"accepted\" is not true or false");
  note.id = std::move(*id);
  note.holder = std::move(*holder);
  note.request = std::move(*request);
  note.node = std::move(*node);
  note.cluster = std::move(*cluster);
  note.wallet = std::move(*wallet);
  note.noted = *noted;
  // An absent flag reads as false, the cautious side: the note then still counts in `holding`.
  note.accepted = accepted != entry.end() && accepted->get<bool>();
  // Found by the wallet's own signature, the note's wallet is where it is looked for.
  std::string searched = wallet_signature->empty() ? std::string() : note.wallet;
  // The values go in by position. Most neighbours are texts, so two swapped arguments would still
  // compile and the look-up would search for the wrong thing.
  note.sent = SentTransaction{std::move(*signature), std::move(*blockhash), *height, std::move(*nonce),
                              std::move(*created), std::move(*wallet_signature), std::move(searched), *noted_slot};
  if (note.sent.signature.empty() && note.sent.wallet_signature.empty()) {
    return damaged("a note has neither the transaction's id nor the wallet's signature");
  }
  const auto activity = entry.find("activity");
  if (activity != entry.end()) {
    if (!activity->is_object()) return damaged("\"activity\" is not an object");
    TARN_READ(kind, text_at(*activity, "kind", false));
    TARN_READ(pay, text_at(*activity, "pay", false));
    TARN_READ(recv, text_at(*activity, "recv", false));
    TARN_READ(in_mint, text_at(*activity, "in_mint", false));
    TARN_READ(out_mint, text_at(*activity, "out_mint", false));
    note.activity = Activity{std::move(*kind), std::move(*pay), std::move(*recv), std::move(*in_mint),
                             std::move(*out_mint)};
  }
  return note;
}

#undef TARN_READ

// The size is checked before the write, so a record that would grow too large leaves the file as
// it was and add_note fails. A text of exactly 1 << 20 = 1,048,576 bytes still passes.
Status save(const std::vector<Note>& notes) {
  const std::string text = notes_text(notes);
  if (text.size() > kMaxNotesBytes) {
    return Error::message("Too many transactions are waiting to settle on the chain; wait until they do");
  }
  return store::write_private(notes_path(), text);
}

std::vector<Note>::iterator find_id(std::vector<Note>& notes, std::string_view id) {
  return std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == id; });
}

// sodium_init returns 0 the first time and 1 when it was already set up, so both count as success.
// Twelve bytes are 96 random bits, which is why add_note does not compare the id with those in the
// list.
std::string fresh_id() {
  std::array<std::uint8_t, 12> bytes{};
  if (sodium_init() >= 0) randombytes_buf(bytes.data(), bytes.size());
  return codec::base58_encode(bytes);
}

// Whether the chain's answer ends the note.
bool settles(const Landing& landing) { return landing.state != Landing::Pending; }

}  // namespace

std::string agent_holder(std::string_view task_id) { return std::string(kAgentPrefix) + std::string(task_id); }

std::string agent_task_of(const Note& note) {
  return note.holder.starts_with(kAgentPrefix) ? note.holder.substr(kAgentPrefix.size()) : std::string();
}

std::filesystem::path notes_path() { return store::wallets_path().parent_path() / "outbound.json"; }

// The conditions here have to agree with the `required` flags in note_from: a required key left
// out when empty would make the whole file unreadable. `sent.wallet` is not written, because
// note_from rebuilds it from the note's wallet.
std::string notes_text(const std::vector<Note>& notes) {
  ordered_json list = ordered_json::array();
  for (const auto& note : notes) {
    ordered_json entry;
    entry["id"] = note.id;
    entry["holder"] = note.holder;
    if (!note.request.empty()) entry["request"] = note.request;
    entry["node"] = note.node;
    entry["cluster"] = std::string(note.cluster.name());
    if (!note.cluster.custom_url.empty()) entry["custom_url"] = note.cluster.custom_url;
    entry["wallet"] = note.wallet;
    entry["noted"] = note.noted;
    entry["accepted"] = note.accepted;
    if (!note.sent.signature.empty()) entry["signature"] = note.sent.signature;
    entry["blockhash"] = note.sent.blockhash;
    entry["last_valid_height"] = note.sent.last_valid_height;
    if (!note.sent.nonce_account.empty()) entry["nonce_account"] = note.sent.nonce_account;
    if (!note.sent.created.empty()) entry["created"] = note.sent.created;
    if (!note.sent.wallet_signature.empty()) entry["wallet_signature"] = note.sent.wallet_signature;
    if (note.sent.noted_slot != 0) entry["noted_slot"] = note.sent.noted_slot;
    if (note.activity) {
      entry["activity"] = ordered_json{{"kind", note.activity->kind},       {"pay", note.activity->pay},
                                       {"recv", note.activity->recv},       {"in_mint", note.activity->in_mint},
                                       {"out_mint", note.activity->out_mint}};
    }
    list.push_back(std::move(entry));
  }
  return jsonio::compact(list) + "\n";
}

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

// A missing file is an empty record, but a file that cannot be read is an error. Treating both as
// empty would let the next save overwrite notes that are still open.
Result<std::vector<Note>> load_notes() {
  // The bound is above what a save allows, so a full record still reads.
  auto text = store::read_private_file_if_exists(notes_path(), 2 * kMaxNotesBytes);
  if (!text) return std::move(text).error();
  if (!*text) return std::vector<Note>{};
  return parse_notes(**text);
}

// The lock is held from the load until the save is done, because the file is rewritten whole.
// Without it, two callers that both loaded ten notes would each save eleven, and the second would
// wipe out the first one's note.
Result<std::string> add_note(Note note) {
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto notes = load_notes();
  if (!notes) return std::move(notes).error();
  note.id = fresh_id();
  if (note.noted == 0) note.noted = unix_now();
  if (!note.sent.wallet_signature.empty() && note.sent.wallet.empty()) note.sent.wallet = note.wallet;
  notes->push_back(note);
  TARN_TRY(save(*notes));
  return note.id;
}

// `sent` replaces the stored transaction as a whole, so a caller passes all it knows and not just
// the field that changed.
Status update_note(std::string_view id, const SentTransaction& sent, bool accepted) {
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto notes = load_notes();
  if (!notes) return std::move(notes).error();
  auto it = find_id(*notes, id);
  // Settled meanwhile by another look-up: nothing is left to change.
  if (it == notes->end()) return {};
  it->sent = sent;
  if (it->sent.wallet.empty() && !it->sent.wallet_signature.empty()) it->sent.wallet = it->wallet;
  // Once true, the flag stays true: a later update passing false cannot make the note hold the
  // wallet again.
  it->accepted = it->accepted || accepted;
  return save(*notes);
}

// Finding and erasing happen under one hold of the lock. Of two callers with the same id, the
// second loads a list without the note and gets false.
Result<bool> forget_note(std::string_view id) {
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto notes = load_notes();
  if (!notes) return std::move(notes).error();
  auto it = find_id(*notes, id);
  if (it == notes->end()) return false;
  notes->erase(it);
  TARN_TRY(save(*notes));
  return true;
}

// Endpoint and wallet are compared as exact texts. Asked with nonce account N1, an ordinary note
// holds and so does one on N1, but one on N2 does not; asked with a blank account, ordinary notes
// alone hold.
std::vector<Note> holding(const std::vector<Note>& notes, std::string_view node, std::string_view wallet,
                          std::string_view nonce_account) {
  std::vector<Note> held;
  for (const auto& note : notes) {
    if (note.accepted || note.node != node || note.wallet != wallet) continue;
    // A transaction on a durable nonce can land only while that nonce holds
    // its value: it pays twice only with another transaction on the same one.
    if (!note.sent.nonce_account.empty() && note.sent.nonce_account != nonce_account) continue;
    held.push_back(note);
  }
  return held;
}

// Shared by the copies of a Noter and the callbacks it gave out. The mutex stays held during the
// file writes of before_send, accepted and forget, so it is taken before the store lock; taking
// them the other way round could deadlock.
struct Noter::State {
  std::mutex lock;
  Note note;
  bool added = false;
};

Noter::Noter(Note base) : state_(std::make_shared<State>()) { state_->note = std::move(base); }

// The callback owns a share of the state, so it keeps working after the Noter itself is gone.
std::function<Status(const SentTransaction&)> Noter::before_send() const {
  return [state = state_](const SentTransaction& sent) -> Status {
    std::lock_guard guard(state->lock);
    if (state->added) {
      TARN_TRY(update_note(state->note.id, sent, state->note.accepted));
      state->note.sent = sent;
      return {};
    }
    // Works on a copy and stores it back once add_note succeeds. After a failed write `added` is
    // still false, so another call adds the note instead of updating an id that was never stored.
    Note note = state->note;
    note.sent = sent;
    auto id = add_note(note);
    if (!id) return std::move(id).error();
    note.id = std::move(*id);
    state->note = std::move(note);
    state->added = true;
    return {};
  };
}

// With no note added there is nothing to mark, and that is a success. Memory takes the answer
// before the file does, so a later before_send passes `accepted` as true.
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

// noted() releases the mutex before the file work starts. A failure to forget is returned, while a
// failure to record is dropped: the transaction is settled all the same, and the answer says who
// settled it.
Result<bool> Noter::settled(const Landing& landing) const {
  std::optional<Note> note = noted();
  if (!note) return false;
  auto first = forget_note(note->id);
  if (!first) return std::move(first).error();
  if (*first) (void)record_landing(*note, landing);
  return *first;
}

std::optional<Note> Noter::noted() const {
  std::lock_guard guard(state_->lock);
  if (!state_->added) return std::nullopt;
  return state_->note;
}

Result<bool> record_landing(const Note& note, const Landing& landing) {
  if (!note.activity || landing.state != Landing::Landed) return false;
  const std::string signature = landing.signature.empty() ? note.sent.signature : landing.signature;
  if (signature.empty()) return false;
  // Held across both the search and the append, so two processes cannot both miss the line and
  // both write it.
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  const auto events = store::config_dir() / "swap-events.jsonl";
  auto earlier = store::read_private_file_if_exists(events, kMaxEventsReadBytes);
  // Matches the exact bytes with no space after the colon, so finding an earlier line depends on
  // the events being written as compact JSON.
  const std::string needle = "\"signature\":\"" + signature + "\"";
  if (earlier && *earlier && (*earlier)->find(needle) != std::string::npos) return false;
  const Activity& a = *note.activity;
  TARN_TRY(store::append_swap_event(signature, note.cluster.explorer_tx_url(signature), a.pay, a.recv, a.in_mint,
                                    a.out_mint, a.kind));
  return true;
}

std::filesystem::path landed_path() { return store::wallets_path().parent_path() / "outbound-landed.json"; }

namespace {

Result<std::vector<Note>> load_landed() {
  auto text = store::read_private_file_if_exists(landed_path(), 2 * kMaxNotesBytes);
  if (!text) return std::move(text).error();
  if (!*text) return std::vector<Note>{};
  return parse_notes(**text);
}

// A remembered landing is written as its note, the id it was found by in
// place of the noted one.
Status save_landed(std::vector<Note>& landed) {
  // A note expires strictly after its day: noted at 1,000, it is kept through 87,400 (1,000 +
  // 86,400) and dropped at 87,401.
  const std::uint64_t now = unix_now();
  std::erase_if(landed, [now](const Note& n) { return n.noted + kLandedKeptSeconds < now; });
  // The oldest go first: what is remembered is a convenience, never a guard.
  while (!landed.empty() && notes_text(landed).size() > kMaxNotesBytes) landed.erase(landed.begin());
  return store::write_private(landed_path(), notes_text(landed));
}

}  // namespace

// Replaces an earlier landing of the same holder and request, so take_landed has a single one to
// find. The day it is kept counts from `noted`, not from when the landing was seen.
Status remember_landed(const Note& note, const Landing& landing) {
  if (note.request.empty() || landing.state != Landing::Landed) return {};
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto landed = load_landed();
  // A record that cannot be read starts again: it only ever saves a second payment.
  std::vector<Note> kept = landed ? std::move(*landed) : std::vector<Note>{};
  Note found = note;
  if (!landing.signature.empty()) found.sent.signature = landing.signature;
  found.accepted = true;
  if (found.noted == 0) found.noted = unix_now();
  std::erase_if(kept, [&](const Note& n) { return n.holder == found.holder && n.request == found.request; });
  kept.push_back(std::move(found));
  return save_landed(kept);
}

Result<std::optional<Settled>> take_landed(std::string_view holder, std::string_view request) {
  if (request.empty()) return std::optional<Settled>();
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto landed = load_landed();
  if (!landed) return std::move(landed).error();
  const auto it = std::find_if(landed->begin(), landed->end(),
                               [&](const Note& n) { return n.holder == holder && n.request == request; });
  if (it == landed->end()) return std::optional<Settled>();
  // Copied before the erase, which invalidates `it`.
  Settled taken{*it, Landing{Landing::Landed, {}, it->sent.signature}, false};
  landed->erase(it);
  // The removal is saved before the landing is handed out. If the save fails, the caller gets the
  // error and not a landing that could be given out a second time.
  TARN_TRY(save_landed(*landed));
  // The age is tested on the copy because save_landed prunes what is still in the list, and this
  // note has already left it.
  if (taken.note.noted + kLandedKeptSeconds < unix_now()) return std::optional<Settled>();
  return std::optional<Settled>(std::move(taken));
}

// No store lock is held while await_landing waits, so others can add notes meanwhile. Notes are
// handled one after another, so their waits add up, and each ends in exactly one of the two lists.
Settling settle(const std::vector<Note>& notes, const NodeFor& node_for, const Wait& wait) {
  Settling out;
  for (const auto& note : notes) {
    const rpc::Rpc node = node_for(note);
    auto landing = await_landing(node, note.sent, wait.poll, kLandingMaxFailures, wait.sleep);
    if (!landing) {
      out.unknown.emplace_back(note, landing.error().text());
      continue;
    }
    if (!settles(*landing)) {
      out.unknown.emplace_back(note, landing_text(*landing));
      continue;
    }
    auto first = forget_note(note.id);
    // A failed forget_note counts as not first: the landing is still reported, but nothing is
    // recorded unless this call removed the note.
    Settled settled{note, *landing, first && *first};
    if (settled.first) {
      (void)record_landing(note, *landing);
      // Its request's window learns it when the request is launched again.
      if (!note.request.empty()) (void)remember_landed(note, *landing);
    }
    out.settled.push_back(std::move(settled));
  }
  return out;
}

// With nothing held, both lists come back empty and the node is not asked. A note left in
// `unknown` still holds the wallet, so a caller has to check that list before signing.
Result<Settling> settle_holding(const rpc::Rpc& node, std::string_view node_url, std::string_view wallet,
                                std::string_view nonce_account, const Wait& wait) {
  auto notes = load_notes();
  if (!notes) return std::move(notes).error();
  const auto held = holding(*notes, node_url, wallet, nonce_account);
  return settle(held, [&node](const Note&) { return node; }, wait);
}

}  // namespace tarn_core::outbound
