// layer: widget-free
#include "ui/pages/page_note.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/outbound/words.hpp"

namespace tarn_vault::pages {

namespace outbound = tarn_core::outbound;
namespace send_run = tarn_core::send_run;
namespace words = tarn_core::outbound::words;
using outbound::End;
using outbound::Note;

namespace {

Clearance refused(const tarn_core::Error& error) {
  Clearance out;
  if (outbound::is_damaged_record(error)) {
    out.state = Clearance::Damaged;
    out.text = words::damaged_record(error.text());
    return out;
  }
  // The node could not be asked: nothing is known, and nothing to let go.
  out.state = Clearance::Unknown;
  out.text = error.text();
  return out;
}

bool same_request(const Note& note, const Asked& asked) {
  return !asked.request.empty() && note.holder == asked.holder && note.request == asked.request &&
         note.wallet == asked.wallet;
}

// This request landed, and not as the answer its own run showed: a lost
// answer found later, by this page or any other look-up. Told or not, it is
// done. On another network it is another request.
bool landed_before(const Note& note, const Asked& asked, std::string_view network) {
  return same_request(note, asked) && outbound::landed_unseen_by_its_run(note) &&
         (network.empty() || note.network.empty() || note.network == network);
}

std::vector<Note> untold_of(const std::vector<Note>& notes, const Asked& asked) {
  std::vector<Note> out = outbound::untold(notes, asked.wallet);
  std::erase_if(out, [&](const Note& n) { return n.holder != asked.holder; });
  return out;
}

}  // namespace

LookUpDue look_up_due(std::string_view node_url, const Asked& asked) {
  auto notes = outbound::load_notes();
  // The look-up says why it cannot be read.
  if (!notes) return LookUpDue{true, {}};
  const std::string network = outbound::known_network(node_url).value_or(std::string());
  LookUpDue due;
  due.held = outbound::holding(*notes, network, asked.wallet);
  due.due = !due.held.empty() || !untold_of(*notes, asked).empty() ||
            std::any_of(notes->begin(), notes->end(), [&](const Note& n) { return landed_before(n, asked, network); });
  return due;
}

Clearance look_up(const tarn_core::rpc::Rpc& node, const Asked& asked, const outbound::Wait& wait) {
  auto settling = outbound::settle_holding(node, asked.wallet, {}, wait);
  if (!settling) return refused(settling.error());
  // Asked once in this process: settle_holding has.
  auto network = outbound::network_of(node);
  if (!network) return refused(network.error());
  auto notes = outbound::load_notes();
  if (!notes) return refused(notes.error());
  Clearance out;
  out.untold = untold_of(*notes, asked);
  for (const auto& note : *notes) {
    if (landed_before(note, asked, *network) && (!out.landed || note.ended >= out.landed->ended)) out.landed = note;
  }
  // Ended here though the record could not keep it.
  for (const auto& settled : settling->settled) {
    if (!out.landed && landed_before(settled.note, asked, *network)) out.landed = settled.note;
  }
  if (out.landed) {
    out.state = Clearance::OwnLanded;
    out.text = words::already_landed(*out.landed);
    return out;
  }
  if (!settling->unknown.empty()) {
    out.state = Clearance::Unknown;
    out.text = words::not_known(settling->unknown);
    for (const auto& unknown : settling->unknown) out.undecided.push_back(unknown.first);
  }
  return out;
}

tarn_core::Status go_on(const std::vector<Note>& undecided) {
  for (const auto& note : undecided) TARN_TRY(outbound::let_go(note.id));
  return {};
}

std::string waiting_text(const LookUpDue& due) { return due.held.empty() ? std::string() : words::waiting(due.held); }

bool may_have_left(const send_run::Failure& failure, const tarn_core::rpc::Rpc& node) {
  if (failure.step != send_run::Step::Send) return false;
  const tarn_core::Error& error = failure.error;
  if (tarn_core::rpc::is_already_sent(error)) return false;
  if (error.kind() == tarn_core::error::Kind::Rpc || tarn_core::rpc::is_unconfirmed(error)) return true;
  // A refusal comes from the node that answered; an earlier one of the list
  // that did not answer may have taken the transaction.
  return node.endpoints().size() > 1;
}

struct PageNote::State {
  explicit State(outbound::Note base)
      : asked{base.holder, base.request, base.wallet}, node(base.node), noter(std::move(base)) {}
  Asked asked;
  std::string node;
  outbound::Noter noter;
  std::mutex lock;
  bool open = false;
};

PageNote::PageNote(std::string_view holder, std::string request, const tarn_core::rpc::Rpc& node,
                   tarn_core::cluster::Cluster cluster, std::string wallet, std::string paid) {
  outbound::Note base;
  base.holder = std::string(holder);
  base.request = std::move(request);
  base.node = node.url();
  base.cluster = std::move(cluster);
  base.wallet = std::move(wallet);
  base.paid = std::move(paid);
  state_ = std::make_shared<State>(std::move(base));
}

const Asked& PageNote::asked() const { return state_->asked; }

bool PageNote::must_wait() const { return look_up_due(state_->node, state_->asked).due; }

Clearance PageNote::clear(const tarn_core::rpc::Rpc& node, const outbound::Wait& wait) const {
  return look_up(node, state_->asked, wait);
}

send_run::Outcome PageNote::run(const Send& send, const tarn_core::rpc::Rpc& node) const {
  send_run::Outcome outcome = send(state_->noter.before_send());
  const std::optional<outbound::Note> noted = state_->noter.noted();
  bool open = false;
  if (outcome) {
    // Accepted, it no longer holds the wallet; it stays until the chain settles it.
    if (noted) (void)state_->noter.accepted(noted->sent);
    open = noted.has_value();
  } else if (may_have_left(outcome.failure(), node)) {
    open = noted.has_value();
  } else {
    (void)state_->noter.forget();
  }
  std::lock_guard guard(state_->lock);
  state_->open = open;
  return outcome;
}

std::optional<outbound::Note> PageNote::noted() const { return state_->noter.noted(); }

std::optional<outbound::SentTransaction> PageNote::open() const {
  {
    std::lock_guard guard(state_->lock);
    if (!state_->open) return std::nullopt;
  }
  auto noted = state_->noter.noted();
  if (!noted) return std::nullopt;
  return noted->sent;
}

tarn_core::Result<PageSettled> PageNote::settle(const tarn_core::rpc::Rpc& node, const outbound::Wait& wait) const {
  auto sent = open();
  auto noted = state_->noter.noted();
  if (!sent || !noted) return tarn_core::Error::message("nothing of this run is waiting for the chain");
  auto settled = outbound::settle_one(node, *noted, wait);
  if (!settled) return std::move(settled).error();
  {
    std::lock_guard guard(state_->lock);
    state_->open = false;
  }
  const std::string signature = settled->landing.signature.empty() ? sent->signature : settled->landing.signature;
  // The node took it and the page said so: its landing is no news to tell,
  // whether the page still shows it or not.
  if (settled->note.accepted && settled->landing.state == outbound::Landing::Landed) {
    (void)outbound::mark_told(settled->note.id);
  }
  return PageSettled{settled->landing, signature, settled->note};
}

}  // namespace tarn_vault::pages
