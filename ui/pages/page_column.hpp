#pragma once
// The layout the long pages share: a page box that scrolls a clamped column.
#include <gtk/gtk.h>

namespace tarn_vault::pages {

struct PageColumn {
  GtkWidget* page;               // the "mb-content" box the window shows
  GtkScrolledWindow* scroller;   // grows with the window, scrolls the column
  GtkWidget* column;             // where the page's rows go
};

// The column is at most clamp_width wide with `spacing` between rows and
// margins 24 (top), 32 (bottom), 24 (sides).
PageColumn scrolled_page_column(int clamp_width, int spacing);

}  // namespace tarn_vault::pages
