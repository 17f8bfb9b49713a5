#pragma once
// Wrapping labels that can show an address or a signature.
#include <gtk/gtk.h>

namespace tarn_vault::wrap {

// Such a word may break anywhere, but never with the hyphen Pango adds at a
// break inside a word: it would read as part of the address. Keeps the
// label's other attributes.
void no_hyphens(GtkWidget* label);

}  // namespace tarn_vault::wrap
