// layer: widget-free
#include "ui/pages/signer/sheet/noting.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "ui/pages/signer/plans/mint_plan.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
namespace ob = tarn_core::outbound;

namespace {

// Each part with its length first, so that no two requests run together
// into the same bytes.
void digest_part(crypto_hash_sha256_state& state, std::string_view part) {
  const std::string length = std::to_string(part.size()) + ":";
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(length.data()), length.size());
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
}

void digest_bytes(crypto_hash_sha256_state& state, const tc::bytes::Bytes& bytes) {
  digest_part(state, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool same_transaction(const tc::outbound::SentTransaction& a, const tc::outbound::SentTransaction& b) {
  if (!a.wallet_signature.empty()) return a.wallet_signature == b.wallet_signature;
  return !a.signature.empty() && a.signature == b.signature;
}

// A note as a person can find it: its id, or the wallet's own signature in it.
std::string shown(const ob::Note& note) {
  const std::string& id = note.sent.signature.empty() ? note.sent.wallet_signature : note.sent.signature;
  return tc::format::shorten_address(id);
}

std::string listed(const std::vector<ob::Note>& notes) {
  std::string out;
  for (const auto& note : notes) out += (out.empty() ? "" : ", ") + shown(note);
  return out;
}

// This request's, signed by this wallet through this node.
bool own(const ob::Note& note, const Noting& noting) {
  return note.holder == noting.holder && note.request == noting.request && note.node == noting.node &&
         note.wallet == noting.wallet;
}

}  // namespace

std::string request_fingerprint(const SignerRequest& request) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  digest_part(state, "tarn-signer-request");
  digest_part(state, kind_name(request.kind));
  for (const auto& [name, value] : request.values) {
    digest_part(state, name);
    digest_part(state, value);
  }
  digest_part(state, request.mass_list);
  if (request.dapp) {
    digest_part(state, request.dapp->method);
    digest_bytes(state, request.dapp->message);
    for (const auto& wire : request.dapp->transactions) digest_bytes(state, wire);
  }
  // A given mint key makes the same mint each time; a fresh one another.
  if (request.mint && *request.mint && (*request.mint)->given_address) {
    digest_part(state, (*request.mint)->given_address->text());
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return tc::codec::base58_encode(std::span<const std::uint8_t>(digest.data(), 16));
}

ob::Note Noting::note() const {
  ob::Note note;
  note.holder = holder;
  note.request = request;
  note.node = node;
  note.cluster = cluster;
  note.wallet = wallet;
  note.activity = activity;
  return note;
}

Noting noting_for(const SignerRequest& request, std::string node, tc::cluster::Cluster cluster, std::string wallet) {
  Noting noting;
  noting.holder = request.agent_task.empty() ? std::string(kSignerHolder) : ob::agent_holder(request.agent_task);
  noting.request = request_fingerprint(request);
  noting.node = std::move(node);
  noting.cluster = std::move(cluster);
  noting.wallet = std::move(wallet);
  if (auto nonce = request.fee.durable_nonce.result(); nonce && *nonce) noting.nonce_account = (*nonce)->text();
  return noting;
}

struct RunNotes::State {
  std::mutex lock;
  ob::Note base;
  std::vector<ob::Noter> noters;
};

RunNotes::RunNotes(ob::Note base) : state_(std::make_shared<State>()) { state_->base = std::move(base); }

BeforeSend RunNotes::before_send() const {
  return [state = state_](const tc::outbound::SentTransaction& sent) -> tc::Status {
    std::lock_guard guard(state->lock);
    if (!state->noters.empty()) {
      const ob::Noter& last = state->noters.back();
      if (auto noted = last.noted(); noted && same_transaction(noted->sent, sent)) return last.before_send()(sent);
    }
    ob::Noter noter(state->base);
    TARN_TRY(noter.before_send()(sent));
    state->noters.push_back(std::move(noter));
    return {};
  };
}

std::vector<ob::Noter> RunNotes::noters() const {
  std::lock_guard guard(state_->lock);
  return state_->noters;
}

tc::Result<Earlier> earlier_notes(const Noting& noting) {
  Earlier earlier;
  auto notes = ob::load_notes();
  if (!notes) return std::move(notes).error();
  // The same request ended landed before: it is done, told now if it was not.
  for (const auto& note : *notes) {
    if (own(note, noting) && note.end == ob::End::Landed) {
      earlier.landed = ob::Settled{note, ob::landing_of(note), !note.told};
      return earlier;
    }
  }
  const auto network = ob::known_network(noting.node);
  const auto holding = ob::holding(*notes, network.value_or(std::string()), noting.wallet, noting.nonce_account);
  for (const auto& note : *notes) {
    if (note.end != ob::End::Open) continue;
    const bool holds = std::any_of(holding.begin(), holding.end(), [&](const ob::Note& h) { return h.id == note.id; });
    if (holds || own(note, noting)) earlier.to_settle.push_back(note);
  }
  return earlier;
}

EarlierSettled settle_earlier(const tc::rpc::Rpc& node, const Noting& noting, const std::vector<ob::Note>& notes,
                              const ob::Wait& wait) {
  EarlierSettled out;
  std::vector<ob::Note> others;
  for (const auto& note : notes) {
    if (!own(note, noting)) {
      others.push_back(note);
      continue;
    }
    out.own_found = true;
    auto settled = ob::settle_one(node, note, wait);
    if (!settled) {
      out.unknown.emplace_back(note, settled.error().text());
      continue;
    }
    if (settled->landing.state == ob::Landing::Landed) out.own_landed = *settled;
  }
  auto settled = ob::settle(others, [&node](const ob::Note&) { return node; }, wait);
  for (auto& unknown : settled.unknown) out.unknown.push_back(std::move(unknown));
  return out;
}

RunSettled settle_run(const tc::rpc::Rpc& node, const RunNotes& notes, const ob::Wait& wait) {
  RunSettled out;
  for (const ob::Noter& noter : notes.noters()) {
    auto note = noter.noted();
    if (!note) continue;
    out.last.reset();
    auto settled = ob::settle_one(node, *note, wait);
    if (!settled) {
      out.unknown.emplace_back(*note, settled.error().text());
      continue;
    }
    out.last = std::move(*settled);
  }
  return out;
}

void mark_accepted(const RunNotes& notes) {
  const auto noters = notes.noters();
  if (noters.empty()) return;
  if (auto note = noters.back().noted()) (void)noters.back().accepted(note->sent);
}

std::string waiting_text(const std::vector<ob::Note>& notes) {
  return tc::i18n::said(
      "Looking up on the chain what became of this wallet's earlier transaction ({transactions}); nothing new is "
      "signed until that is known…",
      {{"{transactions}", listed(notes)}});
}

std::string not_known_text(const std::vector<std::pair<ob::Note, std::string>>& unknown) {
  std::string text(tc::i18n::tr(
      "Nothing new is signed from this wallet until it is known whether its earlier transaction landed: press Sign "
      "to look again."));
  // The look-up's own sentence names the transaction and why it is not known.
  if (!unknown.empty() && !unknown.front().second.empty()) text += "\n" + unknown.front().second;
  return text;
}

std::string looking_up_text() {
  return std::string(tc::i18n::tr(
      "The transaction may have reached the network: it is looked up on the chain before anything is signed again…"));
}

std::string not_landed_text(const ob::Landing& landing, bool wallet_pays_fee) {
  return ob::landing_text(landing, wallet_pays_fee) + " " + std::string(tc::i18n::tr("Press Sign to sign again."));
}

std::string started_before_text(const std::string& signature) {
  return tc::i18n::said(
      "This request was started before, and its transaction {signature} landed; it is not signed again. Check "
      "History.",
      {{"{signature}", signature}});
}

}  // namespace tarn_vault::pages::signer
