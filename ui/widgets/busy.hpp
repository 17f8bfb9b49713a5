#pragma once
// A form whose action takes a while (a send, an airdrop, saving a wallet):
// while it runs, its button shows a spinner and what is happening, and the
// button and the form's fields cannot be used, so a second press cannot
// start the action again.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/base/gobject.hpp"

namespace tarn_vault::busy {

// It holds its widgets weakly: the button's own handler keeps the form, so
// a strong hold would keep the dialog's fields (and what was typed in them)
// alive after the dialog is closed.
class Form {
 public:
  Form(GtkButton* button, std::vector<GtkWidget*> fields);

  bool running() const { return running_; }
  // Empty once the button is gone.
  gtk::Ref<GtkButton> button() const { return button_.get(); }
  // The button and the fields turn insensitive (while a confirmation is
  // open, say), without a word on the button.
  void hold();
  // Held, and the button shows a spinner and `progress` ("Sending…").
  void start(const std::string& progress);
  // Back as before the start, the keyboard focus where it was when the form
  // was held, unless it has gone somewhere else meanwhile or that widget
  // can no longer take it. A form whose window was closed meanwhile is left
  // alone.
  void finish();

 private:
  void give_focus_back();

  gtk::Weak<GtkButton> button_;
  std::vector<gtk::Weak<GtkWidget>> fields_;
  gtk::Weak<GtkWidget> focus_;
  std::string label_;
  bool running_ = false;
};

// For work that blocks the main loop: the form shows `progress`, then
// `work` runs once that is on screen, then the form is given back. A press
// while it is running does nothing; so does work whose window was closed
// before it could start.
void run_blocking(const std::shared_ptr<Form>& form, const std::string& progress, std::function<void()> work);

// Runs `work` on the main thread once the next frame of `widget`'s window
// has been drawn, so progress shown just before is on screen while the work
// blocks the main loop (the vault's key derivation, a store write waiting
// for the store lock). It runs before the frame after, however long frames
// take; without a frame within half a second, or for an unmapped widget, it
// runs without one.
void after_next_frame(GtkWidget* widget, std::function<void()> work);

}  // namespace tarn_vault::busy
