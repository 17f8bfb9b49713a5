// layer: widget-free
#include "ui/pages/page_note.hpp"

#include <mutex>
#include <utility>

#include "core/model/i18n.hpp"

namespace tarn_vault::pages {

namespace outbound = tarn_core::outbound;
namespace send_run = tarn_core::send_run;
using tarn_core::i18n::said;

std::string waiting_text() {
  return said("Looking up an earlier transaction of this wallet on the chain before signing anything new\u2026");
}

std::string unknown_text(std::string_view button) {
  return said("Nothing new was signed: an earlier transaction of this wallet may still land, and the chain has not "
              "told yet whether it did. Press {button} to look again.",
              {{"{button}", button}});
}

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
  State(outbound::Note base) : noter(base), holder(std::move(base.holder)), request(std::move(base.request)),
                               node(std::move(base.node)), wallet(std::move(base.wallet)) {}
  outbound::Noter noter;
  std::string holder;
  std::string request;
  std::string node;
  std::string wallet;
  std::mutex lock;
  bool open = false;
};

PageNote::PageNote(std::string_view holder, std::string request, const tarn_core::rpc::Rpc& node,
                   tarn_core::cluster::Cluster cluster, std::string wallet) {
  outbound::Note base;
  base.holder = std::string(holder);
  base.request = std::move(request);
  base.node = node.url();
  base.cluster = std::move(cluster);
  base.wallet = std::move(wallet);
  state_ = std::make_shared<State>(std::move(base));
}

bool PageNote::must_wait() const {
  auto notes = outbound::load_notes();
  const auto network = outbound::known_network(state_->node);
  return !notes || !outbound::holding(*notes, network.value_or(std::string()), state_->wallet).empty();
}

Clearance PageNote::clear(const tarn_core::rpc::Rpc& node, const outbound::Wait& wait) const {
  auto settling = outbound::settle_holding(node, state_->wallet, {}, wait);
  if (!settling) return Clearance{Clearance::Unknown, settling.error().text(), {}, false};
  for (const auto& settled : settling->settled) {
    if (settled.landing.state != outbound::Landing::Landed || settled.note.holder != state_->holder ||
        settled.note.request != state_->request) {
      continue;
    }
    const std::string& found = settled.landing.signature;
    return Clearance{Clearance::OwnLanded, {}, found.empty() ? settled.note.sent.signature : found, settled.first};
  }
  if (settling->unknown.empty()) return Clearance{};
  std::string details;
  for (const auto& unknown : settling->unknown) {
    if (!details.empty()) details += '\n';
    details += unknown.second;
  }
  return Clearance{Clearance::Unknown, std::move(details), {}, false};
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
  return PageSettled{settled->landing, signature, settled->first};
}

}  // namespace tarn_vault::pages
