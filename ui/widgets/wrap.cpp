#include "ui/widgets/wrap.hpp"

namespace tarn_vault::wrap {

void no_hyphens(GtkWidget* label) {
  PangoAttrList* had = gtk_label_get_attributes(GTK_LABEL(label));
  PangoAttrList* attrs = had ? pango_attr_list_copy(had) : pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
}

}  // namespace tarn_vault::wrap
