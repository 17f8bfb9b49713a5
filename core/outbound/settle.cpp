#include "core/outbound/settle.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "core/store/lock.hpp"
#include "core/store/side.hpp"

namespace tarn_core::outbound {

namespace {

struct Hook {
  std::mutex lock;
  EndHook hook;
};

Hook& end_hook() {
  static Hook hook;
  return hook;
}

std::uint64_t unix_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

End end_for(const Landing& landing) {
  switch (landing.state) {
    case Landing::Landed: return End::Landed;
    case Landing::FailedOnChain: return End::FailedOnChain;
    case Landing::Expired: return End::Expired;
    case Landing::Pending: break;
  }
  return End::Open;
}

// A swap's line is written once per signature: the record keeps every
// landing of the last day, and the same transaction lands only once.
bool line_written(const std::vector<Note>& notes, const std::string& signature) {
  return std::any_of(notes.begin(), notes.end(), [&](const Note& n) {
    return n.end == End::Landed && n.activity && n.end_signature == signature;
  });
}

}  // namespace

void set_end_hook(EndHook hook) {
  Hook& h = end_hook();
  std::lock_guard guard(h.lock);
  h.hook = std::move(hook);
}

Result<Settled> end_note(const Note& note, const Landing& landing) {
  if (landing.state == Landing::Pending) return Error::message("a transaction not settled has no end");
  Settled out{note, landing, false};
  {
    auto lock = store::StoreLock::take();
    if (!lock) return std::move(lock).error();
    auto notes = load_for_change();
    if (!notes) return std::move(notes).error();
    auto it = std::find_if(notes->begin(), notes->end(), [&](const Note& n) { return n.id == note.id; });
    if (it != notes->end() && it->end != End::Open) {
      out.note = *it;
      out.landing = landing_of(*it);
      return out;
    }
    // The note is written back even when the record lost it meanwhile (a
    // file deleted during the look-up): its end is still recorded.
    Note ended = it != notes->end() ? *it : note;
    ended.end = end_for(landing);
    ended.end_signature = landing.signature.empty() && landing.state != Landing::Expired ? ended.sent.signature
                                                                                        : landing.signature;
    ended.end_detail = landing.detail;
    ended.ended = unix_now();
    if (ended.end == End::Landed && ended.activity && !ended.end_signature.empty() &&
        !line_written(*notes, ended.end_signature)) {
      const Activity& a = *ended.activity;
      TARN_TRY(store::append_swap_event(ended.end_signature, ended.cluster.explorer_tx_url(ended.end_signature), a.pay,
                                        a.recv, a.in_mint, a.out_mint, a.kind));
    }
    if (it != notes->end()) {
      *it = ended;
    } else {
      notes->push_back(ended);
    }
    // The line above is written; a record that cannot be saved now loses
    // only the note's end, which the next look-up finds again.
    (void)save_notes(*notes);
    out.note = std::move(ended);
    out.landing.signature = out.note.end_signature;
    out.first = true;
  }
  EndHook hook;
  {
    Hook& h = end_hook();
    std::lock_guard guard(h.lock);
    hook = h.hook;
  }
  if (hook) hook(out.note);
  return out;
}

Result<Settled> settle_one(const rpc::Rpc& node, const Note& note, const Wait& wait) {
  SentTransaction sent = note.sent;
  auto landing = await_landing(node, sent, wait);
  if (!landing) {
    // How far it got is kept: the next look goes on from there.
    if (!(sent == note.sent)) (void)update_note(note.id, sent, note.accepted);
    return std::move(landing).error();
  }
  Note looked = note;
  looked.sent = sent;
  return end_note(looked, *landing);
}

Settling settle(const std::vector<Note>& notes, const NodeFor& node_for, const Wait& wait) {
  Settling out;
  for (const auto& note : notes) {
    auto settled = settle_one(node_for(note), note, wait);
    if (!settled) {
      out.unknown.emplace_back(note, settled.error().text());
      continue;
    }
    out.settled.push_back(std::move(*settled));
  }
  return out;
}

Result<Settling> settle_holding(const rpc::Rpc& node, std::string_view wallet, std::string_view nonce_account,
                                const Wait& wait) {
  auto network = network_of(node);
  if (!network) return std::move(network).error();
  auto notes = load_notes();
  if (!notes) return std::move(notes).error();
  const auto held = holding(*notes, *network, wallet, nonce_account);
  return settle(held, [&node](const Note&) { return node; }, wait);
}

}  // namespace tarn_core::outbound
