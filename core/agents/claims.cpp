/*
 * Keeps a list on disk of the agent tasks a run was started for, so that a second run finds the
 * first. A run begins with claim_run, which adds the task under the store lock or hands back the
 * earlier claim with the newest transaction noted for it. When that note ends, record_note_end
 * passes the outcome to the task book and, if nothing was paid, drops the claim through
 * release_run. Each save first prunes against the task book when that can be read, so claims of
 * closed tasks fall away without a call of their own.
 */
#include "core/agents/claims.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "core/agents/check.hpp"
#include "core/model/jsonio.hpp"
#include "core/store/lock.hpp"
#include "core/store/paths.hpp"

namespace tarn_core::agents {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Also handed to outbound::read_sent, so that faults it finds in an entry carry the same wording.
Error damaged(std::string_view why) {
  return Error::message("The record of started agent tasks is damaged (" + std::string(why) + ")");
}

Result<std::string> text_member(const json& entry, const char* key, bool required) {
  const auto it = entry.find(key);
  if (it == entry.end()) {
    if (required) return damaged(std::string("\"") + key + "\" is missing");
    return std::string();
  }
  // A member of the wrong type fails even when it is optional; only its absence is forgiven.
  if (!it->is_string()) return damaged(std::string("\"") + key + "\" is not a text");
  return it->get<std::string>();
}

Result<std::uint64_t> number_member(const json& entry, const char* key) {
  const auto it = entry.find(key);
  // A missing number reads as 0, the value RunClaim uses for an unknown claim time.
  if (it == entry.end()) return std::uint64_t{0};
  if (!it->is_number_unsigned()) return damaged(std::string("\"") + key + "\" is not a whole number");
  return it->get<std::uint64_t>();
}

Result<RunClaim> claim_from(const json& entry) {
  RunClaim claim;
  if (entry.is_string()) {
    claim.task_id = entry.get<std::string>();
    return claim;
  }
  if (!entry.is_object()) return damaged("an entry is neither a task id nor a claim");
  auto task = text_member(entry, "task", true);
  auto claimed = number_member(entry, "claimed");
  if (!task) return std::move(task).error();
  if (!claimed) return std::move(claimed).error();
  claim.task_id = std::move(*task);
  claim.claimed = *claimed;
  // The blockhash marks an entry that carries its own transaction; without it the claim is
  // complete here.
  if (!entry.contains("blockhash")) return claim;
  if (!entry.contains("last_valid_height")) return damaged("\"last_valid_height\" is missing");
  auto sent = outbound::read_sent(entry, damaged);
  if (!sent) return std::move(sent).error();
  claim.sent = std::move(*sent);
  return claim;
}

// A record that cannot be read is never replaced: it may hold a send that
// has not been looked up yet.
Result<std::vector<RunClaim>> load_claims() {
  auto text = store::read_private_file_if_exists(run_claims_path(), kMaxRunClaimReadBytes);
  if (!text) return std::move(text).error();
  // No file means no claims yet. A file that is there but empty still goes to the parser.
  if (!*text) return std::vector<RunClaim>{};
  return parse_run_claims(**text);
}

// The task book as it stands, or nothing when it cannot be read: claims are
// then kept, since what they guard cannot be seen.
std::optional<TaskBook> readable_tasks() {
  auto text = store::read_private_file_if_exists(tasks_path(), kMaxTaskFileReadBytes);
  if (!text) return std::nullopt;
  // A missing file gives an empty book, not "unreadable": pruning then drops every claim but the
  // kept one.
  if (!*text) return TaskBook{};
  auto book = parse_tasks(**text);
  if (!book) return std::nullopt;
  // Changes this copy only. A task whose time has run out thus counts as closed even if the file
  // still shows it open.
  expire_and_prune(*book, now());
  return std::move(*book);
}

// The claim of `keep` stays whatever the book says: it is the one being changed.
Status save_claims(std::vector<RunClaim>& claims, std::string_view keep = {}) {
  if (auto book = readable_tasks()) prune_run_claims(claims, *book, keep);
  const std::string text = run_claims_text(claims);
  // Measured after pruning, and before anything is written, so a refusal leaves the old file in
  // place. The limit is 1,048,576 bytes, while reading allows 16 times that: a 3 MB file still
  // loads, and saves once pruning brings it under the limit.
  if (text.size() > kMaxRunClaimBytes) {
    return Error::message("Too many agent tasks are being signed at once; finish or cancel some first");
  }
  return store::write_private(run_claims_path(), text);
}

std::vector<RunClaim>::iterator find(std::vector<RunClaim>& claims, std::string_view task_id) {
  return std::find_if(claims.begin(), claims.end(), [&](const RunClaim& c) { return c.task_id == task_id; });
}

// The claim as a run reads it: its task's newest note in the record stands
// over what an earlier version kept in the claim. A record that cannot be
// read fails the claim: what it may hold is not known.
Result<RunClaim> as_read(RunClaim claim) {
  auto notes = outbound::load_notes();
  if (!notes) return std::move(notes).error();
  const std::string holder = outbound::agent_holder(claim.task_id);
  // Searched from the back, so that of two notes for the same task the later one in the list wins.
  // With no note, the claim keeps what it held.
  const auto newest = std::find_if(notes->rbegin(), notes->rend(), [&](const outbound::Note& n) { return n.holder == holder; });
  if (newest != notes->rend()) claim.sent = newest->sent;
  return claim;
}

}  // namespace

std::filesystem::path run_claims_path() { return store::wallets_path().parent_path() / "agent-runs.json"; }

std::string run_claims_text(const std::vector<RunClaim>& claims) {
  ordered_json list = ordered_json::array();
  for (const auto& claim : claims) {
    ordered_json entry;
    // Each claim is written as an object, whatever form it was read in: a bare "abc" comes back as
    // a task "abc" with claimed 0.
    entry["task"] = claim.task_id;
    entry["claimed"] = claim.claimed;
    if (claim.sent) outbound::write_sent(entry, *claim.sent);
    list.push_back(std::move(entry));
  }
  return jsonio::compact(list) + "\n";
}

Result<std::vector<RunClaim>> parse_run_claims(std::string_view text) {
  // The record is this wallet's own list; the duplicate-key check walks every
  // earlier element at each object's end, which a long list cannot afford.
  auto doc = jsonio::parse(text, jsonio::Duplicates::LastWins);
  if (!doc) return damaged(doc.error().text());
  if (!doc->is_array()) return damaged("it is not a list");
  std::vector<RunClaim> claims;
  for (const auto& entry : *doc) {
    auto claim = claim_from(entry);
    // One bad entry fails the whole list. A shortened list could be saved back, and the lost
    // claim's task would look free.
    if (!claim) return std::move(claim).error();
    claims.push_back(std::move(*claim));
  }
  return claims;
}

void prune_run_claims(std::vector<RunClaim>& claims, const TaskBook& book, std::string_view keep) {
  std::set<std::string, std::less<>> open;
  for (const auto& task : book.tasks) {
    if (is_open(task.status)) open.insert(task.id);
  }
  // With A open, B done, C not in the book and `keep` set to C, the claims of A and C stay and B's
  // goes.
  std::erase_if(claims, [&](const RunClaim& c) { return c.task_id != keep && !open.contains(c.task_id); });
}

Result<std::optional<RunClaim>> claim_run(std::string_view task_id) {
  // Taken before the list is read and held past the save; otherwise two windows could both find
  // the task free.
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto claims = load_claims();
  if (!claims) return std::move(claims).error();
  if (auto it = find(*claims, task_id); it != claims->end()) {
    auto earlier = as_read(*it);
    if (!earlier) return std::move(earlier).error();
    return std::optional<RunClaim>(std::move(*earlier));
  }
  claims->push_back(RunClaim{std::string(task_id), now(), std::nullopt});
  // The task is passed as `keep` because the book on disk may not show it as open, and pruning
  // would then drop the claim just added.
  TARN_TRY(save_claims(*claims, task_id));
  return std::optional<RunClaim>();
}

Status move_claim_to_record(std::string_view task_id, const outbound::Note& base) {
  auto claims = load_claims();
  if (!claims) return std::move(claims).error();
  auto it = find(*claims, task_id);
  // A claim without a transaction has nothing to move, so a repeated call ends here.
  if (it == claims->end() || !it->sent) return {};
  auto notes = outbound::load_notes();
  if (!notes) return std::move(notes).error();
  outbound::Note note = base;
  note.holder = outbound::agent_holder(task_id);
  note.sent = *it->sent;
  if (note.sent.wallet.empty()) note.sent.wallet = note.wallet;
  // Moved once already by a run that stopped before the claim was rewritten.
  const bool in_record = std::any_of(notes->begin(), notes->end(), [&](const outbound::Note& n) {
    // The signature alone is not enough, as it may be empty when another party signs first; the
    // blockhash and the wallet's own signature then tell two sends apart.
    return n.holder == note.holder && n.sent.blockhash == note.sent.blockhash &&
           n.sent.signature == note.sent.signature && n.sent.wallet_signature == note.sent.wallet_signature;
  });
  if (!in_record) {
    // The note is added before the claim is cleared. A stop in between leaves the transaction in
    // both places, which the check above recognises next time; the other order could lose it.
    auto added = outbound::add_note(std::move(note));
    if (!added) return std::move(added).error();
  }
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  // Read again under the lock, since the first read was made without it: saving that older list
  // would undo claims added or released meanwhile.
  auto now_claims = load_claims();
  if (!now_claims) return std::move(now_claims).error();
  // Only the transaction is dropped. The claim stays, so the task still counts as started.
  if (auto again = find(*now_claims, task_id); again != now_claims->end()) again->sent.reset();
  return save_claims(*now_claims, task_id);
}

void record_note_end(const outbound::Note& note) {
  const std::string task = outbound::agent_task_of(note);
  if (task.empty()) return;
  // The claim is not released after a payment. If recording fails, the task stays open in the book
  // and its claim still blocks another run; if it succeeds, the task is Done and a later save
  // prunes the claim.
  if (note.end == outbound::End::Landed) {
    (void)record_result(task, RunOutcome::signed_with(outbound::shown_id(note), note.sent.created));
    return;
  }
  // An open note has no outcome yet, so the claim must stand. For the other ends the error is
  // recorded first and the claim released after, even if the recording failed.
  if (note.end == outbound::End::Open) return;
  (void)record_result(task, RunOutcome::failed(outbound::landing_text(outbound::landing_of(note))));
  (void)release_run(task);
}

Status release_run(std::string_view task_id) {
  auto lock = store::StoreLock::take();
  if (!lock) return std::move(lock).error();
  auto claims = load_claims();
  if (!claims) return std::move(claims).error();
  // Releasing a task that has no claim is no error; the list is pruned and written all the same.
  std::erase_if(*claims, [&](const RunClaim& c) { return c.task_id == task_id; });
  return save_claims(*claims);
}

}  // namespace tarn_core::agents
