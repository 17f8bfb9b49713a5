#include "ui/widgets/reflow.hpp"

namespace tarn_vault::reflow {

GtkWidget* row(int column_spacing, int row_spacing) {
  GtkWidget* box = gtk_flow_box_new();
  gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(box), GTK_SELECTION_NONE);
  gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(box), FALSE);
  gtk_flow_box_set_min_children_per_line(GTK_FLOW_BOX(box), 1);
  gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(box), column_spacing);
  gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(box), row_spacing);
  gtk_widget_add_css_class(box, "mb-reflow");
  return box;
}

void append(GtkWidget* row, GtkWidget* part) {
  gtk_flow_box_append(GTK_FLOW_BOX(row), part);
  // The holder is layout only: no focus stop, no highlight.
  GtkWidget* holder = gtk_widget_get_parent(part);
  gtk_widget_set_focusable(holder, FALSE);
  gtk_widget_set_hexpand(holder, gtk_widget_get_hexpand(part));
  // The box spreads a wide line's spare width over as many columns as a line
  // may hold (seven unless told): with that many parts a line ends at the
  // row's right edge, not short of it.
  guint parts = 0;
  for (GtkWidget* c = gtk_widget_get_first_child(row); c; c = gtk_widget_get_next_sibling(c)) ++parts;
  gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(row), parts);
}

}  // namespace tarn_vault::reflow
