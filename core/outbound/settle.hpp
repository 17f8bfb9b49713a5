#pragma once
// How a note reaches its end, in one place: the chain's last word applied
// under the store lock (the swap's History line first, once per signature,
// then the note's end), and what other layers keep at an end (an agent
// task's book and claim, the nonce book, the last mint) done by the one hook
// the program installs, whoever settles it.
//
//   auto settling = outbound::settle_holding(node, network, wallet);   // before signing anything new
//   if (!settling->unknown.empty()) ... the person decides (let_go)
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/landing.hpp"
#include "core/outbound/record.hpp"

namespace tarn_core::outbound {

// A note the chain ended, as the record now holds it, and whether this
// caller was the one that ended it.
struct Settled {
  Note note;
  Landing landing;
  bool first = false;
};

// Applies the chain's last word (not Pending) to the note: a landed swap's
// History line first, then its end. A note ended before keeps its end
// (first: false). The end hook runs for the first.
Result<Settled> end_note(const Note& note, const Landing& landing);

// What the program does at every note's end, once, whoever ended it.
using EndHook = std::function<void(const Note&)>;
void set_end_hook(EndHook hook);

// Looks the note up (await_landing) and ends it when the chain tells; how
// far the look got is kept in the note either way. An error: not known yet.
Result<Settled> settle_one(const rpc::Rpc& node, const Note& note, const Wait& wait = {});

struct Settling {
  std::vector<Settled> settled;
  // Notes the chain could not decide yet, each with why.
  std::vector<std::pair<Note, std::string>> unknown;
};

using NodeFor = std::function<rpc::Rpc(const Note&)>;
Settling settle(const std::vector<Note>& notes, const NodeFor& node_for, const Wait& wait = {});

// Before `wallet` signs through `node`: its notes on the node's network that
// hold it, settled first. A failure to read the record, or to learn the
// node's network, is an error: nothing is signed then.
Result<Settling> settle_holding(const rpc::Rpc& node, std::string_view wallet, std::string_view nonce_account = {},
                                const Wait& wait = {});

}  // namespace tarn_core::outbound
