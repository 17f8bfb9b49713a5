// layer: widget-free
#include "ui/pages/signer/sheet/noting.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "core/model/codec.hpp"
#include "core/model/i18n.hpp"
#include "core/outbound/words.hpp"
#include "ui/pages/signer/plans/mint_plan.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
namespace ob = tarn_core::outbound;

namespace {

// Each part with its length first, so that no two requests run together
// into the same bytes.
class Digest {
 public:
  Digest() { crypto_hash_sha256_init(&state_); }
  void part(std::string_view text) {
    // The parts "ab" and "c" are hashed as "2:ab1:c", while "a" and "bc" are hashed as "1:a2:bc".
    const std::string length = std::to_string(text.size()) + ":";
    crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(length.data()), length.size());
    crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  void bytes(const tc::bytes::Bytes& b) { part(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())); }
  void number(std::uint64_t n) { part(std::to_string(n)); }
  void key(const std::optional<tc::tx::PublicKey>& k) { part(k ? k->text() : "-"); }
  // An amount as its value: "0.10" and "0.1" are one amount.
  void amount(const ExactDecimal& a) {
    if (!a.units) return part("past 64 bits");
    std::uint64_t units = *a.units;
    std::uint8_t scale = a.scale;
    // "0.10" arrives as units 10 at scale 2 and leaves as 1 at scale 1, the same as "0.1". The
    // scale test comes first so that a whole 100 at scale 0 keeps its zeros, and so that zero
    // units stop once the scale runs out.
    while (scale > 0 && units % 10 == 0) {
      units /= 10;
      --scale;
    }
    number(units);
    number(scale);
  }
  void asset(const AssetName& a) { part(a.native ? "SOL" : (a.mint ? a.mint->text() : "-")); }
  // A value the request could not be read into is never signed; its
  // refusal stands for it.
  template <class T, class Each>
  void parsed(const Parsed<T>& p, Each each) {
    // The first part differs between a refusal and a value, so the text of one cannot be taken for
    // the other.
    if (!p) return part("refused: " + p.refusal);
    part("value");
    each(*p);
  }
  std::string done() {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state_, digest.data());
    // Only the first 16 of the 32 digest bytes are kept, which makes a shorter id. The hash state
    // is finished by now, so a Digest gives one result and takes no more parts.
    return tc::codec::base58_encode(std::span<const std::uint8_t>(digest.data(), 16));
  }

 private:
  crypto_hash_sha256_state state_{};
};

void holder_of(Digest& d, const MintHolder& h) {
  d.number(static_cast<std::uint64_t>(h.kind));
  if (h.kind == MintHolder::Key) d.part(h.key.text());
}

void mint_values(Digest& d, const SignerRequest& request) {
  const auto plan = mint_plan(request);
  if (!plan) return d.part("refused: " + plan.error().text());
  const MintPlan& m = *plan;
  d.number(static_cast<std::uint64_t>(m.action));
  d.key(m.mint);
  d.part(m.name);
  d.part(m.symbol);
  d.part(m.uri);
  for (const auto& [key, value] : m.fields) {
    d.part(key);
    d.part(value);
  }
  d.part(m.program.text());
  d.number(m.decimals);
  d.amount(m.supply);
  d.number(m.supply_raw);
  d.number(m.fee_bps);
  d.number(m.fee_max);
  // Going through 16 unsigned bits gives a negative rate a fixed number of its own: -5 is hashed
  // as 65531.
  d.number(static_cast<std::uint64_t>(static_cast<std::uint16_t>(m.interest_rate)));
  for (const bool flag : {m.close_authority, m.permanent_delegate, m.non_transferable, m.default_frozen}) {
    d.number(flag ? 1 : 0);
  }
  for (const MintHolder* h : {&m.mint_authority, &m.freeze_authority, &m.update_authority, &m.fee_config_authority,
                              &m.fee_withdraw_authority}) {
    holder_of(d, *h);
  }
  // A given mint key makes the same mint each time.
  d.key(m.given_address);
}

// What a request of its kind signs, as read into values.
void kind_values(Digest& d, const SignerRequest& request) {
  switch (request.kind) {
    case RequestKind::Send: {
      const SendValues& s = request.send;
      d.parsed(s.destination, [&](const tc::tx::PublicKey& k) { d.part(k.text()); });
      d.parsed(s.asset, [&](const AssetName& a) { d.asset(a); });
      d.parsed(s.amount, [&](const ExactDecimal& a) { d.amount(a); });
      d.part(s.memo);
      return;
    }
    case RequestKind::Swap: {
      const SwapAsk& s = request.swap;
      d.parsed(s.in, [&](const AssetName& a) { d.asset(a); });
      d.parsed(s.out, [&](const AssetName& a) { d.asset(a); });
      d.parsed(s.amount, [&](const ExactDecimal& a) { d.amount(a); });
      return;
    }
    case RequestKind::Stake:
      return d.parsed(request.stake, [&](const StakeInputs& s) {
        d.number(static_cast<std::uint64_t>(s.action));
        d.key(s.stake_account);
        d.number(s.lamports);
        d.key(s.vote_account);
      });
    case RequestKind::Nonce:
      return d.parsed(request.nonce, [&](const NonceInputs& n) {
        d.number(static_cast<std::uint64_t>(n.action));
        d.key(n.account);
        // A missing amount is hashed as a word, which no written number can equal.
        d.part(n.lamports ? std::to_string(*n.lamports) : "all");
      });
    case RequestKind::Burn:
      return d.parsed(request.burn, [&](const BurnInputs& b) {
        d.part(b.mint.text());
        d.key(b.program);
        d.key(b.account);
        d.number(b.amount);
      });
    case RequestKind::Reclaim:
      return d.parsed(request.reclaim, [&](const std::vector<ReclaimRow>& rows) {
        for (const auto& row : rows) {
          d.part(row.account.text());
          d.part(row.program.text());
          d.key(row.mint);
          d.number(row.amount);
          d.number(row.withheld);
        }
      });
    case RequestKind::Mass:
      return d.parsed(request.mass, [&](const MassPlan& m) {
        // The count goes first so that the end of the address list is fixed before the amount
        // follows. The order of the addresses counts too: the same list reordered is another
        // request.
        d.number(m.list.addresses.size());
        for (const auto& to : m.list.addresses) d.part(to.text());
        d.amount(m.amount);
        d.part(m.native ? "SOL" : "token");
        d.key(m.mint);
      });
    case RequestKind::Dapp: {
      if (!request.dapp) return d.part("-");
      const DappPlan& p = *request.dapp;
      d.part(p.method);
      d.number(static_cast<std::uint64_t>(p.asks));
      d.number(p.send ? 1 : 0);
      d.bytes(p.message);
      d.number(p.transactions.size());
      for (const auto& wire : p.transactions) d.bytes(wire);
      return;
    }
    case RequestKind::Mint: return mint_values(d, request);
    // Nothing is added here, so two requests of this kind differ only by their agent task and
    // durable nonce.
    case RequestKind::Bot: return;
  }
}

// The wallet's own signature decides when `a` has one, because the transaction's signature may be
// learned only after it left. Two empty signatures are not a match, or unrelated transactions
// would share a note.
bool same_transaction(const ob::SentTransaction& a, const ob::SentTransaction& b) {
  if (!a.wallet_signature.empty()) return a.wallet_signature == b.wallet_signature;
  return !a.signature.empty() && a.signature == b.signature;
}

// On the same network: a note of an earlier version names none.
bool same_network(const ob::Note& note, const std::string& network) {
  // An unknown network on either side counts as the same, so a note without one is still found
  // rather than passed over.
  return note.network.empty() || network.empty() || note.network == network;
}

// This request's, signed by this wallet on this network.
bool own(const ob::Note& note, const Noting& noting) {
  return note.holder == noting.holder && note.request == noting.request && note.wallet == noting.wallet &&
         same_network(note, noting.network);
}

}  // namespace

// The parts and their order are the identity of a request. Changing either, or the leading tag,
// gives the same request a new fingerprint, and notes already in the record no longer match it, so
// its earlier payment would not be recognised as its own.
std::string request_fingerprint(const SignerRequest& request) {
  Digest d;
  d.part("tarn-signer-request/2");
  d.part(kind_name(request.kind));
  d.part(request.agent_task);
  d.parsed(request.fee.durable_nonce, [&](const std::optional<tc::tx::PublicKey>& nonce) { d.key(nonce); });
  kind_values(d, request);
  return d.done();
}

// nonce_account is not copied into the note; earlier_notes uses it to find which notes hold the
// wallet.
ob::Note Noting::note() const {
  ob::Note note;
  note.holder = holder;
  note.request = request;
  note.node = node;
  note.network = network;
  note.cluster = cluster;
  note.wallet = wallet;
  note.activity = activity;
  note.paid = paid;
  note.book = book;
  return note;
}

// Leaves network, activity, paid and book empty for the caller to fill. An empty network makes
// earlier_notes ask the node for it.
Noting noting_for(const SignerRequest& request, std::string node, tc::cluster::Cluster cluster, std::string wallet) {
  Noting noting;
  noting.holder = request.agent_task.empty() ? std::string(kSignerHolder) : ob::agent_holder(request.agent_task);
  noting.request = request_fingerprint(request);
  noting.node = std::move(node);
  noting.cluster = std::move(cluster);
  noting.wallet = std::move(wallet);
  // Two tests: the field was read without refusal, and it names an account. In both other cases
  // nonce_account stays empty.
  if (auto nonce = request.fee.durable_nonce.result(); nonce && *nonce) noting.nonce_account = (*nonce)->text();
  return noting;
}

// Shared by each copy of a RunNotes and by the callbacks it hands out. `base` is set once at
// construction; `noters` grows during the run and is read and written under the lock.
struct RunNotes::State {
  std::mutex lock;
  ob::Note base;
  std::vector<ob::Noter> noters;
};

RunNotes::RunNotes(ob::Note base) : state_(std::make_shared<State>()) { state_->base = std::move(base); }

BeforeSend RunNotes::before_send() const {
  // The callback holds the state itself, so it stays valid after the RunNotes it came from is
  // gone.
  return [state = state_](const tc::outbound::SentTransaction& sent) -> tc::Status {
    std::lock_guard guard(state->lock);
    if (!state->noters.empty()) {
      const ob::Noter& last = state->noters.back();
      // Only the latest note is compared, so an update must come before the next transaction is
      // noted. A match writes through the same noter again and adds no second note.
      if (auto noted = last.noted(); noted && same_transaction(noted->sent, sent)) return last.before_send()(sent);
    }
    ob::Noter noter(state->base);
    // The note is written before the noter is kept. If writing fails, the error goes back to the
    // sender and the run does not list a note that was not made.
    TARN_TRY(noter.before_send()(sent));
    state->noters.push_back(std::move(noter));
    return {};
  };
}

// Returns a copy so that callers can go through the notes, and wait on the chain for them, without
// holding the lock that before_send needs.
std::vector<ob::Noter> RunNotes::noters() const {
  std::lock_guard guard(state_->lock);
  return state_->noters;
}

std::vector<ob::Note> RunNotes::noted() const {
  std::vector<ob::Note> out;
  for (const auto& noter : noters()) {
    if (auto note = noter.noted()) out.push_back(std::move(*note));
  }
  return out;
}

// Works in a fixed order: the network, then a landing of this same request, then the notes still
// open. A failure to learn the network or to load the record is returned as an error, so it cannot
// pass for an empty record.
tc::Result<Earlier> earlier_notes(const tc::rpc::Rpc& node, const Noting& noting) {
  Earlier earlier;
  earlier.network = noting.network;
  if (earlier.network.empty()) {
    auto network = ob::network_of(node);
    if (!network) return std::move(network).error();
    earlier.network = std::move(*network);
  }
  Noting on = noting;
  // own() accepts any network when this one is empty, so it is filled in before the notes are
  // compared.
  on.network = earlier.network;
  auto notes = ob::load_notes();
  if (!notes) return std::move(notes).error();
  // The same request landed before, its answer lost to the run that sent
  // it: it is done, and nothing is signed.
  for (const auto& note : *notes) {
    // The whole record is searched for a landing before any open note is considered. When one is
    // found, to_settle stays empty, since nothing will be signed that would have to wait.
    if (own(note, on) && ob::landed_unseen_by_its_run(note)) {
      earlier.landed = note;
      return earlier;
    }
  }
  // These may belong to other requests: what matters is that they hold this wallet on this
  // network, not who wrote them.
  const auto holding = ob::holding(*notes, earlier.network, noting.wallet, noting.nonce_account);
  for (const auto& note : *notes) {
    if (note.end != ob::End::Open) continue;
    const bool holds = std::any_of(holding.begin(), holding.end(), [&](const ob::Note& h) { return h.id == note.id; });
    // Its own note the person let go is not waited for again.
    if (holds || (own(note, on) && note.let_go == 0)) earlier.to_settle.push_back(note);
  }
  return earlier;
}

// Settles every note it is given but reports landings only for this request; others are settled
// just to free the wallet. If several of its own landed, the first is kept.
EarlierSettled settle_earlier(const tc::rpc::Rpc& node, const Noting& noting, const std::vector<ob::Note>& notes,
                              const ob::Wait& wait) {
  EarlierSettled out;
  const auto settling = ob::settle(notes, [&node](const ob::Note&) { return node; }, wait);
  for (const auto& settled : settling.settled) {
    if (!own(settled.note, noting)) continue;
    out.own_found = true;
    if (settled.landing.state == ob::Landing::Landed && !out.own_landed) out.own_landed = settled.note;
  }
  for (const auto& [note, why] : settling.unknown) {
    if (own(note, noting)) out.own_found = true;
    // Added whoever the note belongs to, because another request's unknown transaction can hold
    // the wallet just as well.
    out.unknown.emplace_back(note, why);
  }
  return out;
}

RunSettled settle_run(const tc::rpc::Rpc& node, const RunNotes& notes, const ob::Wait& wait) {
  RunSettled out;
  for (const ob::Noter& noter : notes.noters()) {
    auto note = noter.noted();
    if (!note) continue;
    // Cleared on each turn so that `last` speaks only for the final noted transaction. If A
    // settles and B stays unknown, `ended` has A, `unknown` has B and `last` is empty, instead of
    // passing A's result off as the end of the run.
    out.last.reset();
    auto settled = ob::settle_one(node, *note, wait);
    if (!settled) {
      out.unknown.emplace_back(*note, settled.error().text());
      continue;
    }
    out.ended.push_back(settled->note);
    out.last = std::move(*settled);
  }
  return out;
}

void mark_accepted(const RunNotes& notes) {
  const auto noters = notes.noters();
  if (noters.empty()) return;
  // Only the last transaction is marked. The result is dropped, so a failed write is not reported
  // to the caller.
  if (auto note = noters.back().noted()) (void)noters.back().accepted(note->sent);
}

void mark_shown(const std::vector<ob::Note>& notes) {
  for (const auto& note : notes) (void)ob::mark_told(note.id);
}

tc::Status let_go(const std::vector<std::pair<ob::Note, std::string>>& unknown) {
  // Stops at the first failure and returns it; notes before it are already let go and stay so.
  for (const auto& [note, why] : unknown) TARN_TRY(ob::let_go(note.id));
  return {};
}

// The reason is worded once for the whole list, then each note adds its own paragraph with its
// choice.
std::string not_known_text(const std::vector<std::pair<ob::Note, std::string>>& unknown) {
  std::string text = ob::words::not_known(unknown);
  for (const auto& [note, why] : unknown) text += "\n\n" + ob::words::choice(note);
  return text;
}

std::string looking_up_text() {
  return std::string(tc::i18n::tr(
      "The transaction may have reached the network: it is looked up on the chain before anything is signed again…"));
}

// Ends by inviting another Sign, so it is meant only for a landing the chain has settled, not for
// one still unknown; not_known_text covers that case.
std::string not_landed_text(const ob::Landing& landing, bool wallet_pays_fee) {
  return ob::landing_text(landing, wallet_pays_fee) + " " + std::string(tc::i18n::tr("Press Sign to sign again."));
}

}  // namespace tarn_vault::pages::signer
