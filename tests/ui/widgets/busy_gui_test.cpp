// Work behind a progress label ("Saving…", "Encrypting…") on a window that
// keeps drawing: a spinner asks for a frame on every tick, and with software
// rendering on a loaded machine each frame takes longer than the frame
// interval, so the frame clock's source at redraw priority is ready again as
// soon as it has run. Anything queued below that priority never runs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/support/gtk_harness.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "ui/widgets/busy.hpp"

namespace tarn_vault {
namespace {

constexpr gulong kSlowFrameMicros = 40'000;  // more than twice a 60 Hz frame

struct BusyWindow {
  GtkWidget* window = nullptr;
  GtkWidget* button = nullptr;
  gulong slow = 0;
  guint overrun = 0;

  BusyWindow() {
    tarn_test::ui::init_gtk();
    window = gtk_window_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    button = gtk_button_new_with_label("Save");
    GtkWidget* spinner = gtk_spinner_new();
    gtk_spinner_start(GTK_SPINNER(spinner));
    // What the spinner's animation does when animations are on (the tests
    // turn them off): a new frame on every tick.
    gtk_widget_add_tick_callback(
        spinner, [](GtkWidget*, GdkFrameClock*, gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr,
        nullptr);
    gtk_box_append(GTK_BOX(box), spinner);
    gtk_box_append(GTK_BOX(box), button);
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_window_present(GTK_WINDOW(window));
    EXPECT_TRUE(tarn_test::ui::iterate_until([&] { return gtk_widget_get_mapped(button); }));
    slow = g_signal_connect(gtk_widget_get_frame_clock(window), "paint",
                            G_CALLBACK(+[](GdkFrameClock*, gpointer) { g_usleep(kSlowFrameMicros); }), nullptr);
    // A private X server paces frames itself; the overrunning frames a
    // compositor's pacing gives are this: redraw work that is always due.
    overrun = g_idle_add_full(
        GDK_PRIORITY_REDRAW,
        [](gpointer) -> gboolean {
          g_usleep(kSlowFrameMicros);
          return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr);
  }
  ~BusyWindow() {
    g_source_remove(overrun);
    g_signal_handler_disconnect(gtk_widget_get_frame_clock(window), slow);
    gtk_window_destroy(GTK_WINDOW(window));
    tarn_test::ui::drain();
  }
};

TEST(RunBlocking, FinishesWhileASpinnerKeepsTheFrameClockBusy) {
  BusyWindow w;
  auto form = std::make_shared<busy::Form>(GTK_BUTTON(w.button), std::vector<GtkWidget*>{});
  int runs = 0;
  std::string shown_while_running;
  busy::run_blocking(form, "Saving\u2026", [&] {
    ++runs;
    // The progress is on the button while the work runs.
    GtkWidget* label = tarn_test::ui::find_widget(w.button, [](GtkWidget* c) { return GTK_IS_LABEL(c); });
    if (label) shown_while_running = gtk_label_get_text(GTK_LABEL(label));
  });
  // A second press while it waits starts nothing more.
  busy::run_blocking(form, "Saving\u2026", [&] { ++runs; });
  EXPECT_FALSE(gtk_widget_get_sensitive(w.button));
  ASSERT_TRUE(tarn_test::ui::iterate_until([&] { return !form->running(); }, std::chrono::seconds(20)))
      << "the work never started under a busy frame clock";
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(shown_while_running, "Saving\u2026");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(w.button)), "Save");
  EXPECT_TRUE(gtk_widget_get_sensitive(w.button));
}

}  // namespace
}  // namespace tarn_vault
