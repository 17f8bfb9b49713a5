/*
 * Sets up labels to break long words anywhere without a hyphen, both in check buttons and in a
 * closed expander, with one helper changing the Pango attributes for both.
 */
#include "ui/widgets/wrap.hpp"

#include "core/model/i18n.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::wrap {

void no_hyphens(GtkWidget* label) {
  PangoAttrList* had = gtk_label_get_attributes(GTK_LABEL(label));
  // The label owns the list it returns, so the new attribute goes into a copy. The label takes its
  // own reference when the copy is set, hence the unref below.
  PangoAttrList* attrs = had ? pango_attr_list_copy(had) : pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
}

void check_label_wraps(GtkCheckButton* button) {
  // GtkCheckButton has no getter for its label widget, so it is found among the children; the
  // button needs its text by then.
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(button)); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (!GTK_IS_LABEL(child)) continue;
    gtk_label_set_wrap(GTK_LABEL(child), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(child), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(GTK_LABEL(child), 0);
    gtk_widget_set_hexpand(child, TRUE);
    no_hyphens(child);
  }
}

GtkWidget* details(const std::string& words, GtkWidget** text) {
  GtkWidget* label = gtk_label_new(words.c_str());
  gtk_widget_add_css_class(label, "mb-muted");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  no_hyphens(label);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  GtkWidget* expander = gtk_expander_new(tarn_core::i18n::tr("Details"));
  // Its title is no name to a screen reader, which would read "GtkExpander".
  field::name(expander, tarn_core::i18n::tr("Details"));
  gtk_expander_set_child(GTK_EXPANDER(expander), label);
  // Borrowed: the expander owns the label.
  if (text != nullptr) *text = label;
  return expander;
}

}  // namespace tarn_vault::wrap
