#pragma once
// Libadwaita 1.2 has no breakpoints: a row whose parts go on in a line while
// they fit and wrap under each other in a narrow window.
#include <gtk/gtk.h>

namespace tarn_vault::reflow {

// An empty row with `spacing` between parts, across and down.
GtkWidget* row(int column_spacing, int row_spacing);

// Appends `part`; a part that expands takes the line's spare width.
void append(GtkWidget* row, GtkWidget* part);

// Every part of `row` takes the widest part's width, so a line of them reads
// as a set of equals (cards, buttons); as many go in a line as fit.
void make_even(GtkWidget* row);

}  // namespace tarn_vault::reflow
