#pragma once
// layer: widget-free
// What one Sign hands to the network, noted in the one record of what left
// (core/outbound/settle.hpp) under the request's holder, and what it settles
// before it signs: nothing new leaves while a transaction of the wallet on
// the same network may still land, and a request launched again finds what
// became of its own earlier transaction before it pays again. Every end goes
// through the record's one settle. Widget-free: the sheet calls these on its
// workers, and tests call them without a display.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/cluster.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/settle.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"

namespace tarn_vault::pages::signer {

// Whose notes a person's Sign writes in the record of what left; an agent
// task's are its task's (outbound::agent_holder).
inline constexpr std::string_view kSignerHolder = "signer";

// What a request is known by when it is launched again: a digest of what it
// signs, as read into values (amounts as their value, "0.10" as "0.1";
// addresses as keys; a dApp's bytes), never of the launcher's spelling. How
// fast it is paid (the priority fee) and what is only shown (symbols, prices)
// are no part of it: the same payment launched with another fee is the same
// payment.
std::string request_fingerprint(const SignerRequest& request);

// Whose notes a Sign writes and looks for, and where its run sends.
struct Noting {
  std::string holder;   // kSignerHolder, or the agent task's holder
  std::string request;  // request_fingerprint
  std::string node;     // the endpoint's URL
  // The node's network (its genesis hash), learned on the worker before the
  // first look; empty until then.
  std::string network;
  tarn_core::cluster::Cluster cluster;
  std::string wallet;
  std::string nonce_account;  // the durable nonce the run signs on, if any
  // The activity line a landed transaction of the run writes, once; none for
  // a run of several transactions, whose sheet writes one line for them all.
  std::optional<tarn_core::outbound::Activity> activity;
  // What the sheet showed it pays, for the person's choice if it is not known.
  std::string paid;
  // What the run's layer keeps when it lands (runs/end_books.hpp).
  std::map<std::string, std::string> book;

  tarn_core::outbound::Note note() const;
};

// A person's request is held by the signer; an agent's by its task.
Noting noting_for(const SignerRequest& request, std::string node, tarn_core::cluster::Cluster cluster,
                  std::string wallet);

// Each transaction of one run in a note of its own; a later call for the
// same transaction (a swap's id learned once it left) updates its note.
// Copies share the notes.
class RunNotes {
 public:
  explicit RunNotes(tarn_core::outbound::Note base);
  BeforeSend before_send() const;
  std::vector<tarn_core::outbound::Noter> noters() const;
  // Each transaction's note as it was last written.
  std::vector<tarn_core::outbound::Note> noted() const;
  bool any() const { return !noters().empty(); }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// What the record holds before a Sign, read on a worker once the node's
// network is known (asked of `node` when `noting` does not say it): this
// request's own note that ended landed (told or not: the sheet shows it and
// signs nothing), or the notes to settle first (this request's own that are
// open, and every note that holds the wallet on that network). A record that
// cannot be read is an error (outbound::is_damaged_record tells a damaged one).
struct Earlier {
  std::string network;
  std::optional<tarn_core::outbound::Note> landed;
  std::vector<tarn_core::outbound::Note> to_settle;
};
tarn_core::Result<Earlier> earlier_notes(const tarn_core::rpc::Rpc& node, const Noting& noting);

// Those notes settled through the record's one settle, each looked up
// through `node` (an endpoint of their network).
struct EarlierSettled {
  std::optional<tarn_core::outbound::Note> own_landed;  // this request's, landed
  bool own_found = false;                               // some note of this request was there
  std::vector<std::pair<tarn_core::outbound::Note, std::string>> unknown;  // each with why
};
EarlierSettled settle_earlier(const tarn_core::rpc::Rpc& node, const Noting& noting,
                              const std::vector<tarn_core::outbound::Note>& notes,
                              const tarn_core::outbound::Wait& wait = {});

// The run's own transactions looked up and ended in the record; an end no
// window shows stays untold there for the next one.
struct RunSettled {
  std::optional<tarn_core::outbound::Settled> last;  // the last transaction's, when the chain settled it
  std::vector<tarn_core::outbound::Note> ended;      // every one the chain settled
  std::vector<std::pair<tarn_core::outbound::Note, std::string>> unknown;  // not known yet, each with why
};
RunSettled settle_run(const tarn_core::rpc::Rpc& node, const RunNotes& notes,
                      const tarn_core::outbound::Wait& wait = {});

// The run's last transaction went through the node, which named its own
// signature: its note no longer keeps the wallet from signing.
void mark_accepted(const RunNotes& notes);

// The sheet showed these ends to the person: no other window tells them again.
void mark_shown(const std::vector<tarn_core::outbound::Note>& notes);

// The person chose to go on without knowing: these notes hold the wallet no more.
tarn_core::Status let_go(const std::vector<std::pair<tarn_core::outbound::Note, std::string>>& unknown);

// Why Sign signs nothing yet and what the person may do: whether they landed
// is not known (the first one's reason, as the look-up words it), then the
// choice for each of them.
std::string not_known_text(const std::vector<std::pair<tarn_core::outbound::Note, std::string>>& unknown);
// The run's own transaction may have left: it is looked up first.
std::string looking_up_text();
// The chain settled the run's transaction without a landing, in the one
// wording of a landing, and Sign may sign again.
std::string not_landed_text(const tarn_core::outbound::Landing& landing, bool wallet_pays_fee);

}  // namespace tarn_vault::pages::signer
