#pragma once
// Whether a transaction that was handed to the network landed: after a send
// whose answer was lost the transaction may still be on its way, and signing
// the same request again could pay twice. Its signature is looked up until
// its lifetime has run out (the block height passes the last one its
// blockhash is valid for, or its durable nonce has moved on).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"

namespace tarn_core::outbound {

// What a signer keeps of a transaction before it hands it to the network.
struct SentTransaction {
  std::string signature;                // the first signature: the transaction's id
  std::string blockhash;                // its recent blockhash, or the nonce value it was signed against
  std::uint64_t last_valid_height = 0;  // the last block height that blockhash is valid for
  std::string nonce_account;            // set when signed against a durable nonce
  // An account the transaction creates (a nonce account, a mint): when a
  // lost answer is found landed, the run's result names it as a sent one does.
  std::string created;
  // When another party signs the first slot at execute, the id is unknown as
  // it leaves: the wallet's own signature in it and the wallet's address let
  // it be found among the wallet's transactions once its lifetime is over.
  std::string wallet_signature = {};
  std::string wallet = {};
  // The finalized slot just before it left: no landing of it is older, so a
  // search back through the wallet's history can stop below it. 0: unknown.
  std::uint64_t noted_slot = 0;
  // How far the look-ups got, kept with the note so that the next look goes
  // on from there: a flood of new transactions makes a search longer, never
  // endless.
  struct Place {
    // The finalized slot read once its lifetime was seen over: nothing of it
    // lands later. 0: not seen over yet.
    std::uint64_t lifetime_end_slot = 0;
    // The search of the wallet's history has looked at everything newer than
    // this signature (empty: nothing yet).
    std::string searched_before;

    bool operator==(const Place&) const = default;
  } place = {};

  bool operator==(const SentTransaction&) const = default;
};

// The signature, blockhash and nonce account of a signed wire transaction;
// the last valid height is the caller's. An unsigned first slot (all zero
// bytes) has no id to look up: an error.
Result<SentTransaction> sent_transaction(std::span<const std::uint8_t> wire, std::uint64_t last_valid_height,
                                         std::string nonce_account = {});

struct Landing {
  enum State {
    Landed,         // on chain and succeeded
    FailedOnChain,  // on chain, but its instructions failed: nothing moved but the fee
    Expired,        // not on chain, and it can no longer get there
    Pending,        // not seen yet, and it still may land
  } state = Pending;
  std::string detail;     // the chain's error for FailedOnChain
  std::string signature;  // the id it was seen by: the noted one, or the one found by the wallet's signature
};

// The one wording of a landing's state, in the user's language; the chain's
// error of a failed one goes in its place. A transaction another key paid
// for (a gasless swap) cost the wallet no fee when it failed.
std::string landing_text(const Landing& landing, bool wallet_pays_fee = true);

// A transaction noted without an id is looked for in the wallet's history,
// page by page back from the newest, until the search passes the slot it was
// noted at.
inline constexpr std::uint64_t kHistoryPageSize = 1000;  // the most a node gives per page
// Pages one look reads before it stops, its place kept for the next look.
inline constexpr std::uint64_t kMaxPagesPerLook = 100;

// One look: the signature's status (from the whole history; when the node
// fails that question, the transaction's own record answers), and when it is
// unknown, whether its lifetime is over. Only a status past "processed"
// counts: a processed transaction is Pending, as its block may still be
// dropped. A transaction with neither a last valid height nor a nonce
// account can never be declared expired. Not seen once its lifetime is over,
// it is Expired only on a node that keeps its blocks back to the noted slot.
//
// A transaction noted without an id stays Pending until its lifetime is
// over; the finalized slot then read ends the stretch it can be in. The
// wallet's history is read back from there (or from where an earlier look
// stopped, `sent.place`) until it passes the noted slot (a note without one:
// to the history's very start); of it only the transactions in that stretch
// are fetched: the one that carries the wallet's own signature is Landed or
// FailedOnChain. It is Expired only when the whole stretch was read, on a
// node that keeps its blocks back to the noted slot, and none of them
// carries it; a transaction there that is only "processed" keeps it
// Pending. A search the node cannot finish (a failed request, a history
// that ends above the noted slot) is an error: not known yet. `sent.place`
// keeps how far it got, failed or not.
Result<Landing> landing_now(const rpc::Rpc& rpc, SentTransaction& sent);

// Looks again every `poll` until the answer is no longer Pending. Gives up
// with an error (not known yet) after `max_failures` requests in a row have
// failed, after kUnsettledLooks looks that find it only "processed" once its
// lifetime is over or find its durable nonce still holding its value, at
// once for a search the node cannot finish, and at once for a transaction
// not seen whose lifetime cannot be told (it would be waited for for ever).
// Where the chain cannot tell, the person decides (outbound::let_go).
inline constexpr std::chrono::milliseconds kLandingPoll{2000};
inline constexpr unsigned kLandingMaxFailures = 15;
// A cluster finalizes a block within seconds, and a blockhash lives about a
// minute: a transaction still only "processed" this many looks after the end
// of its lifetime is on a node that does not say, and one whose nonce still
// holds after as long may wait for ever.
inline constexpr unsigned kUnsettledLooks = 30;
using Sleep = std::function<void(std::chrono::milliseconds)>;
// How a run waits for the chain: the poll and the sleep between looks.
struct Wait {
  std::chrono::milliseconds poll = kLandingPoll;
  Sleep sleep;
};
Result<Landing> await_landing(const rpc::Rpc& rpc, SentTransaction& sent, const Wait& wait = {},
                              unsigned max_failures = kLandingMaxFailures);

}  // namespace tarn_core::outbound
