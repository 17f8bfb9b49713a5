#pragma once
// What the wallet handed to the network, remembered on disk ("outbound.json"
// beside the wallets file) from just before it leaves until the chain settles
// it: landed, failed on chain, or expired. Every window and agent task notes
// here, under the store lock and written whole, so a closed window, a closed
// sheet or a killed process forgets nothing, and a wallet signs nothing new
// while one of its transactions may still land.
//
//   outbound::Noter note(outbound::Note{.holder = "swap-page", .node = url, .wallet = address});
//   swap_run::run(..., note.before_send());        // noted before it leaves
//   auto open = outbound::settle_holding(node, url, address);  // before the next signing
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/cluster.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/landing.hpp"

namespace tarn_core::outbound {

// What a landed swap records in "swap-events.jsonl".
struct Activity {
  std::string kind;  // blank: "swap"
  std::string pay;
  std::string recv;
  std::string in_mint;
  std::string out_mint;

  bool operator==(const Activity&) const = default;
};

struct Note {
  std::string id;          // the note's own, made when it is added
  std::string holder;      // who noted it: kSwapPage, kSendPage, kStakingPage, kSigner, or agent_holder(task)
  std::string request;     // what the holder knows its request by (the signer's request), may be empty
  std::string node;        // the endpoint it was handed to: it is looked up there
  cluster::Cluster cluster;  // for the explorer link of a landed swap
  std::string wallet;      // the wallet that signed it
  std::uint64_t noted = 0;  // unix seconds
  // The node (or the swap service) named the transaction's own signature:
  // it does not keep the wallet from signing, but stays until it settles.
  bool accepted = false;
  SentTransaction sent;
  std::optional<Activity> activity;  // a swap's line, recorded once when it lands

  bool operator==(const Note&) const = default;
};

inline constexpr std::string_view kSwapPage = "swap-page";
inline constexpr std::string_view kSendPage = "send-page";
inline constexpr std::string_view kStakingPage = "staking-page";
inline constexpr std::string_view kSigner = "signer";
std::string agent_holder(std::string_view task_id);
// The task of an agent task's note; empty for other holders.
std::string agent_task_of(const Note& note);

// The most the record may hold: a note is a few hundred bytes, and a note
// leaves once the chain settles it.
inline constexpr std::size_t kMaxNotesBytes = 1u << 20;

std::filesystem::path notes_path();
std::string notes_text(const std::vector<Note>& notes);
// A record that cannot be read fails whole: it is never replaced, since it
// may hold a transaction not looked up yet.
Result<std::vector<Note>> parse_notes(std::string_view text);
Result<std::vector<Note>> load_notes();

// Adds the note with a fresh id, which it returns. A failure means the
// transaction must not leave.
Result<std::string> add_note(Note note);
// What is known of its transaction changed: the id learned after it left,
// or the node's answer naming its own signature.
Status update_note(std::string_view id, const SentTransaction& sent, bool accepted);
// Forgets the note: the chain settled it, or it surely never left. True for
// the one caller that removed it: only that one records the landing.
Result<bool> forget_note(std::string_view id);

// The notes that keep `wallet` from signing anything new through `node`:
// those whose outcome is not known. A note on a durable nonce holds only a
// transaction on that same nonce account.
std::vector<Note> holding(const std::vector<Note>& notes, std::string_view node, std::string_view wallet,
                          std::string_view nonce_account = {});

// Notes one run's transaction: the first call adds the note, a later one
// (the id learned) updates it. Copies share the note.
class Noter {
 public:
  explicit Noter(Note base);
  // For the runs' before-send step.
  std::function<Status(const SentTransaction&)> before_send() const;
  // The node or the service named the transaction's own signature.
  Status accepted(const SentTransaction& sent) const;
  // It surely never left (refused before it was handed over).
  Result<bool> forget() const;
  // The chain settled it: forgotten, and a landed swap recorded. True for
  // the one caller that settled it (a look-up elsewhere may have been first):
  // only that one tells the person it landed.
  Result<bool> settled(const Landing& landing) const;
  // The note as it was last written; nothing before the transaction was noted.
  std::optional<Note> noted() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A note the chain settled, and whether this caller was the one that
// removed it (and so records its landing).
struct Settled {
  Note note;
  Landing landing;
  bool first = false;
};

struct Settling {
  std::vector<Settled> settled;
  // Notes the chain could not decide yet, each with why.
  std::vector<std::pair<Note, std::string>> unknown;
};

// Looks each note up (await_landing: until its lifetime is over, and a
// bounded time more for a status that stays "processed"), forgets the ones
// the chain settled, and records the first landing of each landed swap.
// `node_for` gives the client for a note's endpoint.
using NodeFor = std::function<rpc::Rpc(const Note&)>;
Settling settle(const std::vector<Note>& notes, const NodeFor& node_for, const Wait& wait = {});

// Before `wallet` signs through `node`: its notes that hold it, settled
// first. A read failure of the record is an error: nothing is signed then.
Result<Settling> settle_holding(const rpc::Rpc& node, std::string_view node_url, std::string_view wallet,
                                std::string_view nonce_account = {}, const Wait& wait = {});

// A landed note's swap line, once per signature ("swap-events.jsonl").
// True when this call wrote it.
Result<bool> record_landing(const Note& note, const Landing& landing);

// The landing of a request (a note with `request` set) that its own window
// may not have shown: settled by another look-up, or by its own after the
// window closed. Kept in "outbound-landed.json" for a day after it was
// noted, so that the same request launched again ends as landed instead of
// paying again; the window that shows the landing takes it back.
inline constexpr std::uint64_t kLandedKeptSeconds = 24 * 3600;
std::filesystem::path landed_path();
Status remember_landed(const Note& note, const Landing& landing);
// The remembered landing of the holder's request, removed as it is taken.
Result<std::optional<Settled>> take_landed(std::string_view holder, std::string_view request);

}  // namespace tarn_core::outbound
