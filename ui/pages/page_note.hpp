#pragma once
// layer: widget-free
// What the Send and Staking pages share about a transaction they hand to the
// network: before a wallet signs anything new, its earlier transactions whose
// outcome is not known are looked up on the chain; what a run sends is noted
// in the one record (core/outbound/settle.hpp) before it leaves, and stays
// there until the chain settles it, so a page that is closed, or a window
// that is killed, forgets nothing. No GTK here.
//
//   PageNote note(kSendPage, request_key, node, cluster, wallet);
//   Clearance clear = note.clear(node);          // on a worker, before signing
//   auto sent = note.run([&](const BeforeSend& before) { return send_run::run(..., before); });
//   if (note.open()) ... note.settle(node) on a worker, later
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/cluster.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/settle.hpp"
#include "core/outbound/send_run.hpp"

namespace tarn_vault::pages {

// Whose notes the pages write in the record of what left.
inline constexpr std::string_view kSendPage = "send-page";
inline constexpr std::string_view kStakingPage = "staking-page";

// What the chain says of the wallet's earlier transactions, before anything
// new is signed.
struct Clearance {
  enum State {
    Clear,      // nothing of the wallet may still land: sign
    Unknown,    // something may still land and the chain has not told: sign nothing
    OwnLanded,  // this same request's earlier transaction landed: it is done, sign nothing
  } state = Clear;
  // Unknown: why each transaction could not be settled, one line each.
  std::string details;
  // OwnLanded: the landed transaction's signature, and whether this look-up
  // settled it (only then is its landing news to tell).
  std::string signature;
  bool first = false;
};

// The page's sentences about it, in the user's language. `button` names the
// button that looks again ("Review send").
std::string waiting_text();
std::string unknown_text(std::string_view button);

// A transaction the page handed over, settled by the chain.
struct PageSettled {
  tarn_core::outbound::Landing landing;
  std::string signature;
  bool first = false;  // this look-up settled it: only then is it told
};

// One page run's note: made on the main loop, used by the worker that signs
// and by the one that settles it later. Copies share the note.
class PageNote {
 public:
  // `request` is what the page knows this request by: an earlier transaction
  // of the same holder and request that landed is this request done.
  PageNote(std::string_view holder, std::string request, const tarn_core::rpc::Rpc& node,
           tarn_core::cluster::Cluster cluster, std::string wallet);

  // Whether the wallet has transactions through this node whose outcome is
  // not known (and so a look-up comes before signing). A record that cannot
  // be read counts as one: the look-up then says why. Reads a small file.
  bool must_wait() const;
  // On a worker, before signing: the holding transactions settled first.
  Clearance clear(const tarn_core::rpc::Rpc& node, const tarn_core::outbound::Wait& wait = {}) const;

  using Send = std::function<tarn_core::send_run::Outcome(const tarn_core::send_run::BeforeSend&)>;
  // On the worker: runs `send` with the note as its before-send step; an
  // answer naming the transaction's own signature marks it accepted, and one
  // it surely never left with forgets it.
  tarn_core::send_run::Outcome run(const Send& send, const tarn_core::rpc::Rpc& node) const;

  // The transaction still to settle: the node took it, or it may have left.
  std::optional<tarn_core::outbound::SentTransaction> open() const;
  // On a worker: waits for the chain, then settles the note.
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
