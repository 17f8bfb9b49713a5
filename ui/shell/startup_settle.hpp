#pragma once
// layer: widget-free
// What earlier runs handed to the network and the chain has not settled yet
// (a window closed or killed while a transaction was on its way): when the
// wallet window starts, every open note of the record is looked up on its
// own node, in the background, and settled once the chain decides. No GTK
// here.
#include <cstddef>

#include "core/net/rpc.hpp"
#include "core/outbound/settle.hpp"

namespace tarn_vault::startup {

// A client of the node the note was handed to alone, checked against its
// cluster's genesis (none for a custom node).
tarn_core::rpc::Rpc node_for(const tarn_core::outbound::Note& note);

struct StartSettled {
  std::size_t landed = 0;   // settled here, landed
  std::size_t ended = 0;    // settled here, failed on chain or expired
  std::size_t unknown = 0;  // the chain could not tell yet: they stay noted
  bool unreadable = false;  // the record could not be read: nothing was looked up
};

// Settles every open note. For each one this look-up settled first, the core
// has recorded a landed swap's line; an agent task's landed transaction makes
// the task done with its signature, and one that failed or expired records
// why and frees the task's claim, so that it can be signed again.
StartSettled settle_open_notes(const tarn_core::outbound::NodeFor& node = node_for,
                               const tarn_core::outbound::Wait& wait = {});

}  // namespace tarn_vault::startup
