#pragma once
// "Look up first, then go on", as the Send, Staking and Swap pages do it
// before a review: what of the wallet may still land on this network is
// looked up on a worker (page_note's look_up) while the form waits, and the
// answer is shown only while the window shows the same wallet on the same
// network. Clear: the page goes on. This same request landed before: the
// page shows it, and nothing is signed. Not known: the sentence, and the
// person's choice to go on, which lets those transactions go. A damaged
// record: named, and set aside only by the person's choice. An end of the
// page's own that no window has told yet is told here, once.
//
// While the form waits its button cannot be used: the keyboard focus goes to
// the page's status line, whose words a screen reader says, and comes back
// to where it was when the page goes on.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "core/net/rpc.hpp"
#include "core/outbound/record.hpp"
#include "ui/base/gobject.hpp"
#include "ui/pages/page_note.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages {

// The network the window shows: the cluster picked and its endpoint.
std::string shown_network(const ctx::Ctx& ctx);
// Whether the window still shows `wallet` on `network` (shown_network): an
// answer that comes later is painted only then.
bool still_shown(const ctx::Ctx& ctx, const std::string& wallet, const std::string& network);

struct LookFirst {
  Asked asked;
  // The page's node when the review was asked for: the network looked up,
  // as the window showed it then (shown_network).
  tarn_core::rpc::Rpc node;
  std::string network;
  // The page's shared data: nothing is done for a page that has gone.
  std::weak_ptr<void> page = {};
  // The page's status line, which holds the keyboard focus while the form
  // waits; none: the focus is the form's business.
  gtk::Weak<GtkLabel> status = gtk::Weak<GtkLabel>();
  // The form waits (true) or is free again (false).
  std::function<void(bool)> wait = {};
  // A sentence on the page's status line; "" clears it.
  std::function<void(const std::string&)> say = {};
  // Nothing holds the wallet: the review opens.
  std::function<void()> go_on = {};
  // This same request landed before: shown as its outcome. `news`: no window
  // had told it, and this one now does.
  std::function<void(const tarn_core::outbound::Note&, bool news)> landed = {};
  // An end of the page's own that no window had told yet.
  std::function<void(const tarn_core::outbound::Note&)> tell = {};
};

// Looks up first and answers later when the record says a look-up is due
// (true); false: nothing is due, and the page goes on itself.
bool look_up_first(const ctx::Ctx& ctx, const LookFirst& look);

// Shows an answer the page got on its own worker (the look-up again after
// the confirmation), as look_up_first's. A clear one does nothing.
void answer(const ctx::Ctx& ctx, const LookFirst& look, const Clearance& clearance);

}  // namespace tarn_vault::pages
