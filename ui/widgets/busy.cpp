#include "ui/widgets/busy.hpp"

#include <memory>
#include <utility>

namespace tarn_vault::busy {

Form::Form(GtkButton* button, std::vector<GtkWidget*> fields) : button_(button) {
  for (GtkWidget* f : fields) fields_.emplace_back(f);
  if (const char* label = gtk_button_get_label(button)) label_ = label;
}

void Form::hold() {
  const bool held_already = std::exchange(running_, true);
  auto button = button_.get();
  if (!button) return;
  // A focused text field that turns insensitive never hears that it lost the
  // focus; it is taken from it first.
  if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(button.get()))) {
    GtkWidget* focus = gtk_root_get_focus(root);
    // A start after a hold (a confirmed review) finds the focus taken already.
    if (!held_already) focus_ = gtk::Weak<GtkWidget>(focus);
    for (const auto& weak : fields_) {
      auto f = weak.get();
      if (focus != nullptr && f && (focus == f.get() || gtk_widget_is_ancestor(focus, f.get()))) {
        gtk_root_set_focus(root, nullptr);
        break;
      }
    }
  }
  gtk_widget_set_sensitive(GTK_WIDGET(button.get()), FALSE);
  for (const auto& weak : fields_) {
    if (auto f = weak.get()) gtk_widget_set_sensitive(f.get(), FALSE);
  }
}

void Form::start(const std::string& progress) {
  hold();
  auto button = button_.get();
  if (!button) return;
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
  GtkWidget* spinner = gtk_spinner_new();
  gtk_spinner_start(GTK_SPINNER(spinner));
  gtk_box_append(GTK_BOX(row), spinner);
  gtk_box_append(GTK_BOX(row), gtk_label_new(progress.c_str()));
  gtk_button_set_child(button.get(), row);
}

void Form::finish() {
  running_ = false;
  auto button = button_.get();
  // A closed dialog's widgets are disposed: nothing to give back.
  if (!button || gtk_widget_get_root(GTK_WIDGET(button.get())) == nullptr) return;
  gtk_button_set_label(button.get(), label_.c_str());
  gtk_widget_set_sensitive(GTK_WIDGET(button.get()), TRUE);
  for (const auto& weak : fields_) {
    if (auto f = weak.get()) gtk_widget_set_sensitive(f.get(), TRUE);
  }
  give_focus_back();
}

void Form::give_focus_back() {
  const gtk::Ref<GtkWidget> was = std::exchange(focus_, gtk::Weak<GtkWidget>()).get();
  auto button = button_.get();
  GtkRoot* root = button ? gtk_widget_get_root(GTK_WIDGET(button.get())) : nullptr;
  if (!was || root == nullptr || gtk_widget_get_root(was.get()) != root) return;
  // Focus the user moved meanwhile stays where it went.
  GtkWidget* now = gtk_root_get_focus(root);
  if (now != nullptr && now != was.get() && gtk_widget_get_mapped(now) && gtk_widget_is_sensitive(now)) return;
  if (!gtk_widget_get_mapped(was.get()) || !gtk_widget_is_sensitive(was.get())) return;
  // Back in a text field, the caret is where it was and nothing is selected,
  // so typing goes on where it stopped.
  if (GTK_IS_TEXT(was.get())) gtk_text_grab_focus_without_selecting(GTK_TEXT(was.get()));
  else gtk_widget_grab_focus(was.get());
}

namespace {

using Work = std::shared_ptr<std::function<void()>>;

// A frame that takes longer than the frame interval (software rendering on a
// loaded machine, a spinner asking for the next one) leaves the frame clock's
// sources always ready: an idle source below them would never run. Default
// priority comes before the next frame.
void run_soon(Work work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (**static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

// A window that is not drawn (minimised, on a frozen clock) paints no frame:
// the work does not wait for one longer than this.
constexpr guint kFrameWaitMs = 500;

// Work waiting for a frame; whichever comes first, the drawn frame or the
// wait's end, starts it once and calls the other off.
struct Pending {
  std::function<void()> work;
  gtk::Ref<GdkFrameClock> clock;
  gulong painted = 0;
  guint waited = 0;
};

void start(Pending& p) {
  if (!p.work) return;
  // A window closed meanwhile may have taken its clock's handlers with it.
  if (const gulong painted = std::exchange(p.painted, 0);
      painted != 0 && g_signal_handler_is_connected(p.clock.get(), painted)) {
    g_signal_handler_disconnect(p.clock.get(), painted);
  }
  if (p.waited != 0) g_source_remove(std::exchange(p.waited, 0));
  run_soon(std::make_shared<std::function<void()>>(std::exchange(p.work, nullptr)));
}

}  // namespace

void after_next_frame(GtkWidget* widget, std::function<void()> work) {
  GdkFrameClock* clock = gtk_widget_get_mapped(widget) ? gtk_widget_get_frame_clock(widget) : nullptr;
  if (clock == nullptr) return run_soon(std::make_shared<std::function<void()>>(std::move(work)));
  auto pending = std::make_shared<Pending>();
  pending->work = std::move(work);
  pending->clock = gtk::share(clock);
  // The paint has to finish before the main loop blocks.
  pending->painted = gtk::connect(clock, "after-paint", [weak = std::weak_ptr<Pending>(pending)](GdkFrameClock*) {
    if (auto p = weak.lock()) start(*p);
  });
  pending->waited = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFrameWaitMs,
      [](gpointer data) -> gboolean {
        Pending& p = **static_cast<std::shared_ptr<Pending>*>(data);
        p.waited = 0;  // ends by returning
        start(p);
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Pending>(pending), [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
}

void run_blocking(const std::shared_ptr<Form>& form, const std::string& progress, std::function<void()> work) {
  if (form->running()) return;
  auto button = form->button();
  if (!button) return;
  form->start(progress);
  after_next_frame(GTK_WIDGET(button.get()), [form, work = std::move(work)] {
    // Closed meanwhile: its fields are gone.
    auto button = form->button();
    if (button && gtk_widget_get_root(GTK_WIDGET(button.get())) != nullptr) work();
    form->finish();
  });
}

}  // namespace tarn_vault::busy
