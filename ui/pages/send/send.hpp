#pragma once
// The Send / Receive page: the asset picker, destination and amount of a
// send, and the active wallet's address and QR code for receiving.
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/base/gobject.hpp"
#include "ui/session/ctx.hpp"
#include "ui/pages/send/send_model.hpp"
#include "ui/widgets/busy.hpp"

namespace tarn_vault::pages::send {

// The Receive card shows the shell's address label and QR code, which the
// shell paints.
GtkWidget* build(const ctx::Ctx& ctx, GtkLabel* receive_label, GtkDrawingArea* qr_area);
// Shows the view "send" or "receive" of the page `build` gave.
void show_view(GtkWidget* page, const std::string& view);
// The keyboard focus on the first control of the view `page` shows, unless
// it is in that view already: after the page was opened from elsewhere, the
// focus would otherwise be left on what is no longer shown.
void focus_view(GtkWidget* page);

// Where the Send page shows how a send goes: the form, locked while a send
// runs, the status line, the signature of a send that was accepted (whole,
// selectable) and the node's own words under "Details". A send that landed
// empties the amount, so that sending it again is a choice.
struct SendView {
  std::shared_ptr<busy::Form> form;
  gtk::Ref<GtkLabel> status;
  gtk::Ref<GtkLabel> signature;
  gtk::Ref<GtkExpander> details;
  gtk::Ref<GtkLabel> details_text;
  gtk::Ref<GtkEntry> amount;
  // Counts the sends started: a look-up that ends after another send began
  // no longer speaks for what the status line shows.
  std::uint64_t runs = 0;

  // "Simulating…", the form locked until the send ends.
  void sending();
  // A sentence of the page's on the status line, the form as it is: what
  // the form waits for before the review, or what the look-up found.
  void said(const FailureText& text) const;
  void failed(std::string_view error_text) const;
  void told(const FailureText& text) const;
  // A send that "Review send" refused: the reason on the status line.
  void refused(std::string_view reason) const;
  void sent(const SentTexts& texts) const;
};

// Rebuilds the asset list and the picker from the state's snapshot. The row
// of `keep_mint`, when given and still listed, stays selected; otherwise the
// preset mint's row or the first.
void refill_assets(const ctx::AppState& state, GtkDropDown* picker, std::vector<SendAsset>& assets,
                   GtkLabel* balance, GtkEntry* amount, std::string_view keep_mint = {});
void sync_asset_labels(GtkDropDown* picker, const std::vector<SendAsset>& assets, GtkLabel* balance,
                       GtkEntry* amount);

// After a send the node accepted: the payee joins the address book and the
// sent ledger with what was sent.
void save_contact_from_send(const ctx::Ctx& ctx, std::string_view destination, const LedgerEntry& sent);

// Puts the active wallet's address on the clipboard; nothing while locked.
void copy_address(const ctx::Ctx& ctx);

}  // namespace tarn_vault::pages::send
