#pragma once
// Wrapping labels that can show an address or a signature.
#include <gtk/gtk.h>

#include <string>

namespace tarn_vault::wrap {

// Such a word may break anywhere, but never with the hyphen Pango adds at a
// break inside a word: it would read as part of the address. Keeps the
// label's other attributes.
void no_hyphens(GtkWidget* label);

// A check button's label wraps at the width it is given instead of widening
// the window: an acknowledgement names amounts and mints at length.
void check_label_wraps(GtkCheckButton* button);

// "Details", closed, over `words` (the network's or a library's own) in a
// muted label that wraps anywhere and can be selected; `text` gets that label.
GtkWidget* details(const std::string& words, GtkWidget** text = nullptr);

}  // namespace tarn_vault::wrap
