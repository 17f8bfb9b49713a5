#pragma once
// The scrollable scaffold of the Activity and Assets pages: a kicker, a title
// and one card holding the given list.
#include <gtk/gtk.h>

#include <string_view>

namespace tarn_vault::pages::assets {

GtkWidget* page(std::string_view kicker, std::string_view title, GtkWidget* list);

}  // namespace tarn_vault::pages::assets
