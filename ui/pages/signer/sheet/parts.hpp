#pragma once
// Pieces shared by the signer sheets: the outer shell with its close button,
// the card with its kicker, the token chips, the arrow and the mint line.
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "ui/pages/signer/sheet/details_model.hpp"
#include "ui/pages/signer/sheet/flow_model.hpp"

namespace tarn_vault::pages::signer {

// The outer box ("mb-signer-shell") holding the card under an overlay with
// the close button. With `scroll` a taller card scrolls; without, the window
// grows to the card's height. Either way the card never gets wider than the
// window.
GtkWidget* sheet_shell(GtkWidget* card, GtkWindow* window, bool scroll = true, GtkWidget** close_button = nullptr);

// `scroller` in a holder that asks for its content's whole height at the
// width it is given, and no more: in a window taller than the content the
// room left over goes elsewhere, never into a band inside the scroller. In a
// smaller window it shrinks and scrolls.
GtkWidget* fitted_scroller(GtkWidget* scroller);

// A sheet's card ("mb-card mb-signer-card", filling the window) with its
// centred kicker line as the first child; none for a null kicker (a sheet
// whose pages each have their own).
GtkWidget* signer_card(const char* kicker);
// The centred kicker line ("mb-signer-kicker") heading a card or a page.
GtkWidget* kicker_line(const char* text);

// `token`: the chip stands for a token, so it never shows the SOL coin.
// `address`: shown whole under the big line, which may then be empty.
GtkWidget* token_chip(const std::string& caption, const std::string& big, const std::string& small, bool outgoing,
                      const std::string& icon_file, const std::string& mint, const std::string& icon_name = {},
                      bool token = false, const std::string& address = {});
// The rows of values shown whole (details_model.hpp), appended to `box`.
// Returns each row's value label, in the rows' order.
std::vector<GtkWidget*> append_detail_rows(GtkWidget* box, const std::vector<DetailRow>& rows);
GtkWidget* mint_line(const std::string& mint);
// An icon replaced by a brand image when the file exists.
GtkWidget* brand_image(const std::string& icon, int size, const std::string& brand_file);

// A label that shows `secret`, named `name` for screen readers. A label
// names itself with its text, and one in a window tells the accessibility
// bus each new name: this one gets its text and then its fixed name before
// it joins a window, so the secret never goes out as a name. A screen reader
// still reads the words, as the label's text, when it asks for them.
GtkWidget* secret_label(std::string_view secret, const char* name);
// A label that showed a secret is emptied and hidden as its sheet closes,
// so the window, which may outlive the sheet, holds no copy of it.
void let_go_of_secret(GtkWidget* label);

}  // namespace tarn_vault::pages::signer
