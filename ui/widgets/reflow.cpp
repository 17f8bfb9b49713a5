#include "ui/widgets/reflow.hpp"

// GtkFlowBox takes a part as reached by Tab even when nothing in it takes
// focus (a chart, a text): the focus stays where it was, and Tab never gets
// past the box. It is not derivable, so a holder around it steps through the
// parts in order, as a box does, and moves on when none takes the focus.
G_DECLARE_FINAL_TYPE(TarnReflow, tarn_reflow, TARN, REFLOW, GtkWidget)

struct _TarnReflow {
  GtkWidget parent_instance;
};

G_DEFINE_TYPE(TarnReflow, tarn_reflow, GTK_TYPE_WIDGET)

namespace {

gboolean reflow_focus(GtkWidget* self, GtkDirectionType direction) {
  GtkWidget* box = gtk_widget_get_first_child(self);
  if (box == nullptr) return FALSE;
  const bool back = direction == GTK_DIR_TAB_BACKWARD || direction == GTK_DIR_UP || direction == GTK_DIR_LEFT;
  GtkWidget* part = gtk_widget_get_focus_child(box);
  if (part == nullptr) part = back ? gtk_widget_get_last_child(box) : gtk_widget_get_first_child(box);
  for (; part; part = back ? gtk_widget_get_prev_sibling(part) : gtk_widget_get_next_sibling(part)) {
    if (gtk_widget_child_focus(part, direction)) return TRUE;
  }
  return FALSE;
}

void reflow_dispose(GObject* self) {
  if (GtkWidget* box = gtk_widget_get_first_child(GTK_WIDGET(self))) gtk_widget_unparent(box);
  G_OBJECT_CLASS(tarn_reflow_parent_class)->dispose(self);
}

}  // namespace

static void tarn_reflow_class_init(TarnReflowClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = reflow_dispose;
  GTK_WIDGET_CLASS(klass)->focus = reflow_focus;
  gtk_widget_class_set_layout_manager_type(GTK_WIDGET_CLASS(klass), GTK_TYPE_BIN_LAYOUT);
}

static void tarn_reflow_init(TarnReflow*) {}

namespace tarn_vault::reflow {

namespace {

GtkFlowBox* box_of(GtkWidget* row) { return GTK_FLOW_BOX(gtk_widget_get_first_child(row)); }

}  // namespace

GtkWidget* row(int column_spacing, int row_spacing) {
  GtkWidget* holder = GTK_WIDGET(g_object_new(tarn_reflow_get_type(), nullptr));
  // Layout, not a grid of choices: a screen reader reads the parts as they are.
  GtkWidget* box = GTK_WIDGET(g_object_new(GTK_TYPE_FLOW_BOX, "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr));
  gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(box), GTK_SELECTION_NONE);
  gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(box), FALSE);
  gtk_flow_box_set_min_children_per_line(GTK_FLOW_BOX(box), 1);
  gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(box), column_spacing);
  gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(box), row_spacing);
  gtk_widget_add_css_class(box, "mb-reflow");
  gtk_widget_set_parent(box, holder);
  return holder;
}

void append(GtkWidget* row, GtkWidget* part) {
  GtkFlowBox* box = box_of(row);
  // The holder is layout only: no focus stop, no highlight, no grid cell.
  GtkWidget* holder =
      GTK_WIDGET(g_object_new(GTK_TYPE_FLOW_BOX_CHILD, "accessible-role", GTK_ACCESSIBLE_ROLE_GENERIC, nullptr));
  gtk_flow_box_child_set_child(GTK_FLOW_BOX_CHILD(holder), part);
  gtk_flow_box_append(box, holder);
  gtk_widget_set_focusable(holder, FALSE);
  gtk_widget_set_hexpand(holder, gtk_widget_get_hexpand(part));
  // The box spreads a wide line's spare width over as many columns as a line
  // may hold (seven unless told): with that many parts a line ends at the
  // row's right edge, not short of it.
  guint parts = 0;
  for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(box)); c; c = gtk_widget_get_next_sibling(c)) ++parts;
  gtk_flow_box_set_max_children_per_line(box, parts);
}

void make_even(GtkWidget* row) { gtk_flow_box_set_homogeneous(box_of(row), TRUE); }

}  // namespace tarn_vault::reflow
