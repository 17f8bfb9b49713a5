#pragma once
// layer: widget-free
// What one Sign hands to the network, noted in the one record of what left
// (core/outbound/settle.hpp) under the request's holder, and what it settles
// before it signs: nothing new leaves while a transaction of the wallet may
// still land, and a request launched again finds its own earlier
// transaction before it pays again. Widget-free: the sheet calls these on
// its workers, and tests call them without a display.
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

// What a request is known by when it is launched again: a digest of its
// kind, every value it was read with, the list and the dApp request it names
// as they were read, and the address of a new mint's given key.
std::string request_fingerprint(const SignerRequest& request);

// Whose notes a Sign writes and looks for, and where its run sends.
struct Noting {
  std::string holder;   // outbound::kSigner, or the agent task's holder
  std::string request;  // request_fingerprint
  std::string node;     // the endpoint's URL
  tarn_core::cluster::Cluster cluster;
  std::string wallet;
  std::string nonce_account;  // the durable nonce the run signs on, if any
  // The activity line a landed transaction of the run writes, once; none for
  // a run of several transactions, whose sheet writes one line for them all.
  std::optional<tarn_core::outbound::Activity> activity;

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
  bool any() const { return !noters().empty(); }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// What the record holds before a Sign: this request's landing that a
// look-up remembered because its window could not show it, or the notes to
// settle first (this request's own on this node, and the wallet's whose
// outcome is not known).
struct Earlier {
  std::optional<tarn_core::outbound::Settled> landed;
  std::vector<tarn_core::outbound::Note> to_settle;
};
tarn_core::Result<Earlier> earlier_notes(const Noting& noting);

// Those notes looked up on the chain: the chain's last word forgets each
// one, and a landed swap's line is written once.
struct EarlierSettled {
  std::optional<tarn_core::outbound::Settled> own_landed;  // this request's, landed
  bool own_found = false;                                  // some note of this request was there
  std::vector<std::pair<tarn_core::outbound::Note, std::string>> unknown;  // each with why
};
EarlierSettled settle_earlier(const tarn_core::rpc::Rpc& node, const Noting& noting,
                              const std::vector<tarn_core::outbound::Note>& notes,
                              const tarn_core::outbound::Wait& wait = {});

// The run's own transactions looked up and ended in the record; an end no
// window shows stays untold there for the next one.
struct RunSettled {
  std::optional<tarn_core::outbound::Settled> last;  // the last transaction's, when the chain settled it
  std::vector<std::pair<tarn_core::outbound::Note, std::string>> unknown;  // not known yet, each with why
};
RunSettled settle_run(const tarn_core::rpc::Rpc& node, const RunNotes& notes,
                      const tarn_core::outbound::Wait& wait = {});

// The run's last transaction went through the node, which named its own
// signature: its note no longer keeps the wallet from signing.
void mark_accepted(const RunNotes& notes);

// What Sign waits for while the notes are looked up.
std::string waiting_text(const std::vector<tarn_core::outbound::Note>& notes);
// Why Sign signs nothing yet: whether they landed is not known (the first
// one's reason, as the look-up words it).
std::string not_known_text(const std::vector<std::pair<tarn_core::outbound::Note, std::string>>& unknown);
// The run's own transaction may have left: it is looked up first.
std::string looking_up_text();
// The chain settled the run's transaction without a landing, in the one
// wording of a landing, and Sign may sign again.
std::string not_landed_text(const tarn_core::outbound::Landing& landing, bool wallet_pays_fee);
// A request of several transactions, one of which landed: never paid twice.
std::string started_before_text(const std::string& signature);

}  // namespace tarn_vault::pages::signer
