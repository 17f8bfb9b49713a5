#pragma once
// What the wallet handed to the network, remembered on disk ("outbound.json"
// beside the wallets file) from just before it leaves until it reaches an
// end: landed, failed on chain, or expired. An ended note stays a day with
// its end and whether the person was told, so the same request launched
// again learns what became of it. Every window and agent task notes here,
// under the store lock and written whole, so a closed window, a closed sheet
// or a killed process forgets nothing, and a wallet signs nothing new on a
// network while one of its transactions there may still land.
//
//   outbound::Noter note(outbound::Note{.holder = "swap-page", .node = url, .wallet = address});
//   swap_run::run(..., note.before_send());                    // noted before it leaves
//   auto open = outbound::settle_holding(node, address);       // before the next signing (settle.hpp)
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

// How a note ended. A note let go by the person is still open: it is looked
// up and recorded if it lands, but holds nothing.
enum class End { Open, Landed, FailedOnChain, Expired };

struct Note {
  std::string id;       // the note's own, made when it is added
  std::string holder;   // who noted it, as its caller names itself (agent_holder(task) for an agent task)
  std::string request;  // what the holder knows its request by (the signer's request), may be empty
  std::string node;     // the endpoint it was handed to
  // The network it went to (its genesis hash): it holds the wallet there
  // whatever endpoint or spelling a window uses, and is looked up through
  // any endpoint of it. Empty only in notes of an earlier version.
  std::string network;
  cluster::Cluster cluster;  // for the explorer link
  std::string wallet;        // the wallet that signed it
  std::uint64_t noted = 0;   // unix seconds
  // The node (or the swap service) named the transaction's own signature:
  // it does not keep the wallet from signing, but stays until it settles.
  bool accepted = false;
  SentTransaction sent;
  std::optional<Activity> activity;  // a swap's line, recorded once when it lands
  // What it pays, in the words the person was shown ("0.1 SOL to …"): the
  // choice to go on without knowing names it.
  std::string paid;
  // What the holder's layer keeps when it lands (the nonce book, the last
  // mint): "kind" names it; read by the end hook (settle.hpp).
  std::map<std::string, std::string> book;

  End end = End::Open;
  std::string end_signature;  // the id it was seen by on chain
  std::string end_detail;     // the chain's error of a failed one
  std::uint64_t ended = 0;    // unix seconds
  bool told = false;          // a window showed the person its end
  // When the person chose to sign on without knowing (0: never): the note
  // no longer holds the wallet.
  std::uint64_t let_go = 0;

  bool operator==(const Note&) const = default;
};

std::string agent_holder(std::string_view task_id);
// The task of an agent task's note; empty for other holders.
std::string agent_task_of(const Note& note);
// The id a person can find it by: the transaction's, or the wallet's own signature in it.
const std::string& shown_id(const Note& note);
// The note's end as a landing.
Landing landing_of(const Note& note);

// The most the record may hold. Open notes are never dropped; ended ones
// (and ones let go) a day after, and the oldest first when it is full.
inline constexpr std::size_t kMaxNotesBytes = 1u << 20;
inline constexpr std::uint64_t kEndedKeptSeconds = 24 * 3600;

std::filesystem::path notes_path();
std::string notes_text(const std::vector<Note>& notes);
// A record that cannot be read fails whole (is_damaged_record): it is never
// replaced, since it may hold a transaction not looked up yet; only the
// person sets it aside.
Result<std::vector<Note>> parse_notes(std::string_view text);
Result<std::vector<Note>> load_notes();
bool is_damaged_record(const Error& error);
// Moves a damaged record aside (kept beside it, its name stamped with the
// time) so that the wallet can sign again; the path it now has.
Result<std::filesystem::path> set_record_aside();

// One reader and writer of a sent transaction, for the record and for the
// agent claims an earlier version kept.
void write_sent(nlohmann::ordered_json& entry, const SentTransaction& sent);
// `damaged` words a fault of the file it is read from.
Result<SentTransaction> read_sent(const nlohmann::json& entry, const std::function<Error(std::string_view)>& damaged);

// The record for a change, under the store lock the caller holds (an
// earlier version's separate landings read in), and its save: ended notes
// pruned, the size bounded.
Result<std::vector<Note>> load_for_change();
Status save_notes(std::vector<Note>& notes);

// Adds the note with a fresh id, which it returns. A failure means the
// transaction must not leave.
Result<std::string> add_note(Note note);
// What is known of its transaction changed: the id learned after it left,
// the node's answer naming its own signature, or how far a look-up got.
Status update_note(std::string_view id, const SentTransaction& sent, bool accepted);
// It surely never left (refused before it was handed over): forgotten.
Result<bool> forget_note(std::string_view id);
// The person chose to sign on without knowing whether it landed.
Status let_go(std::string_view id);
// Marks an ended note told; true for the one caller that marked it, which
// tells the person.
Result<bool> mark_told(std::string_view id);
// The note as the record holds it now.
Result<std::optional<Note>> find_note(std::string_view id);

// The network a node serves (its genesis hash), asked once per endpoint in
// a process.
Result<std::string> network_of(const rpc::Rpc& node);
// Known without asking: a node already asked in this process.
std::optional<std::string> known_network(std::string_view url);

// The notes that keep `wallet` from signing anything new on `network` (empty:
// on any network, for a caller that does not know it yet):
// open, not accepted, not let go. A note on a durable nonce does not hold a
// transaction on that same nonce account: only one of the two can land.
std::vector<Note> holding(const std::vector<Note>& notes, std::string_view network, std::string_view wallet,
                          std::string_view nonce_account = {});
// Landed, and not as the answer its own run showed: a lost answer found
// later. The same request launched again is that one, done; one whose run
// showed its landing is a new request when launched again.
bool landed_unseen_by_its_run(const Note& note);
// Ended notes of the wallet a window has not told yet.
std::vector<Note> untold(const std::vector<Note>& notes, std::string_view wallet);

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
  // The note as it was last written; nothing before the transaction was noted.
  std::optional<Note> noted() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tarn_core::outbound
