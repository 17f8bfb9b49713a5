#pragma once
// layer: widget-free
// What the Send, Staking and Swap pages share about a transaction they hand
// to the network: before a wallet signs anything new, its earlier
// transactions that may still land on this network are looked up on the
// chain, and the record says what became of this same request before; what
// a run sends is noted in the one record (core/outbound/settle.hpp) before
// it leaves, and stays there until the chain settles it, so a page that is
// closed, or a window that is killed, forgets nothing. No GTK here: the
// pages' widgets for it are in look_first.
//
//   const Asked asked{kSendPage, request_key, wallet};
//   if (look_up_due(node.url(), asked).due) ... look_up(node, asked) on a worker
//   PageNote note(kSendPage, request_key, node, cluster, wallet, paid);
//   auto sent = note.run([&](const BeforeSend& before) { return send_run::run(..., before); });
//   if (note.open()) ... note.settle(node) on a worker, later
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/cluster.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/settle.hpp"
#include "core/outbound/send_run.hpp"

namespace tarn_vault::pages {

// Whose notes the pages write in the record of what left.
inline constexpr std::string_view kSendPage = "send-page";
inline constexpr std::string_view kStakingPage = "staking-page";

// A page's request: whose notes it reads (the page's holder name), what
// the page knows it by (its parsed values), and the wallet that signs it.
struct Asked {
  std::string holder;
  std::string request;
  std::string wallet;
};

// What the chain and the record say before anything new is signed.
struct Clearance {
  enum State {
    Clear,      // nothing of the wallet may still land here: sign
    Unknown,    // something may still land and the chain has not told: the person decides
    OwnLanded,  // this same request landed before: it is done, nothing is signed
    Damaged,    // the record cannot be read: nothing is signed until the person sets it aside
  } state = Clear;
  // What the page says; empty when clear.
  std::string text;
  // Unknown: the notes the person may let go (each shown by words::choice);
  // none when the look-up itself failed (the node could not be asked).
  std::vector<tarn_core::outbound::Note> undecided;
  // OwnLanded: the note of the request that landed.
  std::optional<tarn_core::outbound::Note> landed;
  // Ended notes of the page's holder and wallet that no window has told
  // the person of yet, as the record holds them after this look-up.
  std::vector<tarn_core::outbound::Note> untold;
};

// Whether a look-up comes before the review, read from the record alone:
// notes that hold the wallet (on the node's network, when this process
// knows it already; on any network before), an end of this same request,
// an end of the holder's not told yet, or a record that cannot be read.
struct LookUpDue {
  bool due = false;
  std::vector<tarn_core::outbound::Note> held;  // what the page says it waits for
};
LookUpDue look_up_due(std::string_view node_url, const Asked& asked);

// On a worker, before signing: the notes that hold the wallet on the node's
// network settled first, then the record read for this request's end.
Clearance look_up(const tarn_core::rpc::Rpc& node, const Asked& asked, const tarn_core::outbound::Wait& wait = {});

// The person chose to sign on without knowing: none of them holds the
// wallet any longer, and each is still looked up and recorded if it lands.
tarn_core::Status go_on(const std::vector<tarn_core::outbound::Note>& undecided);

// The page's sentence for a look-up: what it waits for ("" when nothing holds).
std::string waiting_text(const LookUpDue& due);

// A transaction the page handed over, settled by the chain.
struct PageSettled {
  tarn_core::outbound::Landing landing;
  std::string signature;
  tarn_core::outbound::Note note;  // as the record holds it now: told by whoever marks it (mark_told)
};

// One page run's note: made on the main loop, used by the worker that signs
// and by the one that settles it later. Copies share the note.
class PageNote {
 public:
  // `request` is what the page knows this request by; `paid` what it pays,
  // in the words the review showed ("0.1 SOL to …").
  PageNote(std::string_view holder, std::string request, const tarn_core::rpc::Rpc& node,
           tarn_core::cluster::Cluster cluster, std::string wallet, std::string paid = {});

  const Asked& asked() const;
  // Whether a look-up comes before signing (look_up_due).
  bool must_wait() const;
  // On a worker, before signing (look_up).
  Clearance clear(const tarn_core::rpc::Rpc& node, const tarn_core::outbound::Wait& wait = {}) const;

  using Send = std::function<tarn_core::send_run::Outcome(const tarn_core::send_run::BeforeSend&)>;
  // On the worker: runs `send` with the note as its before-send step; an
  // answer naming the transaction's own signature marks it accepted, and one
  // it surely never left with forgets it.
  tarn_core::send_run::Outcome run(const Send& send, const tarn_core::rpc::Rpc& node) const;

  // The note as it was last written; nothing before the transaction was noted.
  std::optional<tarn_core::outbound::Note> noted() const;
  // The transaction still to settle: the node took it, or it may have left.
  std::optional<tarn_core::outbound::SentTransaction> open() const;
  // On a worker: waits for the chain, then settles the note. The landing of
  // one the node took is told already (the page showed it sent).
  tarn_core::Result<PageSettled> settle(const tarn_core::rpc::Rpc& node,
                                        const tarn_core::outbound::Wait& wait = {}) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Whether a run that stopped at sending may have handed its transaction
// over: a lost or unreadable answer, or a refusal by one node of a list
// whose earlier node may have taken it. Bytes the node already had paid
// nothing new.
bool may_have_left(const tarn_core::send_run::Failure& failure, const tarn_core::rpc::Rpc& node);

}  // namespace tarn_vault::pages
