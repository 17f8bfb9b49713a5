#pragma once
// layer: widget-free
// What earlier runs handed to the network and the chain has not settled yet
// (a window closed or killed while a transaction was on its way): when the
// wallet window starts, every open note of the record is looked up, in the
// background, and ended once the chain decides; then each wallet's ends not
// told yet are told once, by the first window that shows the wallet. No GTK
// here.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/settle.hpp"

namespace tarn_vault::startup {

// A client of the node the note was handed to alone, checked against its
// cluster's genesis (none for a custom node).
tarn_core::rpc::Rpc node_for(const tarn_core::outbound::Note& note);

// The window's own node for a note of the network it serves, whatever
// endpoint or spelling the note went through; the note's own node for any
// other (and for a note of an earlier version, which names no network). The
// window node's network is asked once, when the first note needs it.
tarn_core::outbound::NodeFor through(const tarn_core::rpc::Rpc& window_node);

struct StartSettled {
  std::size_t landed = 0;   // settled here, landed
  std::size_t ended = 0;    // settled here, failed on chain or expired
  std::size_t unknown = 0;  // the chain could not tell yet: they stay noted
  // The record could not be read: nothing was looked up, and the window
  // names it (outbound::is_damaged_record).
  std::optional<tarn_core::Error> unreadable;
};

// Settles every open note, those the person let go too. Every look-up is
// bounded (the core gives up with "not known yet"), so this returns. What
// a note's end keeps in other layers is the end hook's (settle.hpp).
StartSettled settle_open_notes(const tarn_core::outbound::NodeFor& node = node_for,
                               const tarn_core::outbound::Wait& wait = {});

// The ends of `wallet` no window has told yet, each marked told here: the
// caller tells every one it gets, and no other caller gets it.
tarn_core::Result<std::vector<tarn_core::outbound::Note>> take_untold(std::string_view wallet);

}  // namespace tarn_vault::startup
