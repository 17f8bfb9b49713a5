// A reflowing row among other controls, stepped through with Tab and
// Shift+Tab as GtkWindow's move-focus does: a part with nothing to focus (a
// chart, a text) is passed over, and the focus never stays put.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/support/gtk_harness.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "ui/widgets/reflow.hpp"

namespace tarn_vault {
namespace {

std::string focused_label(GtkWindow* window) {
  GtkWidget* focus = gtk_window_get_focus(window);
  return focus && GTK_IS_BUTTON(focus) ? gtk_button_get_label(GTK_BUTTON(focus)) : "?";
}

GtkWidget* buttons(std::initializer_list<const char*> labels) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  for (const char* text : labels) gtk_box_append(GTK_BOX(box), gtk_button_new_with_label(text));
  return box;
}

TEST(Reflow, TabAndShiftTabPassEveryControlOnceAndGoOn) {
  tarn_test::ui::init_gtk();
  GtkWidget* window = gtk_window_new();
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_box_append(GTK_BOX(column), buttons({"Before"}));
  // Parts without a control at either end and between the ones with.
  GtkWidget* row = reflow::row(10, 8);
  reflow::append(row, gtk_label_new("Text"));
  reflow::append(row, buttons({"Refresh", "Copy"}));
  reflow::append(row, gtk_drawing_area_new());
  reflow::append(row, buttons({"Use"}));
  reflow::append(row, gtk_label_new("Chart"));
  gtk_box_append(GTK_BOX(column), row);
  gtk_box_append(GTK_BOX(column), buttons({"After"}));
  gtk_window_set_child(GTK_WINDOW(window), column);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(tarn_test::ui::iterate_until([&] { return gtk_widget_get_mapped(column); }));
  tarn_test::ui::drain();

  const std::vector<std::string> order = {"Before", "Refresh", "Copy", "Use", "After"};
  for (GtkDirectionType direction : {GTK_DIR_TAB_FORWARD, GTK_DIR_TAB_BACKWARD}) {
    SCOPED_TRACE(direction == GTK_DIR_TAB_FORWARD ? "Tab" : "Shift+Tab");
    const bool back = direction == GTK_DIR_TAB_BACKWARD;
    gtk_widget_grab_focus(gtk_widget_get_first_child(gtk_widget_get_first_child(column)));
    if (back) gtk_widget_grab_focus(gtk_widget_get_first_child(gtk_widget_get_last_child(column)));
    std::vector<std::string> seen = {focused_label(GTK_WINDOW(window))};
    for (std::size_t step = 1; step < order.size(); ++step) {
      ASSERT_TRUE(gtk_widget_child_focus(window, direction));
      seen.push_back(focused_label(GTK_WINDOW(window)));
    }
    std::vector<std::string> expected = order;
    if (back) expected.assign(order.rbegin(), order.rend());
    EXPECT_EQ(seen, expected);
  }
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace tarn_vault
