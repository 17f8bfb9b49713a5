#pragma once
// A page that holds only its title, standing in for a page not built yet.
#include <gtk/gtk.h>

#include <string_view>

namespace tarn_vault::pages {

GtkWidget* placeholder(std::string_view title);

}  // namespace tarn_vault::pages
