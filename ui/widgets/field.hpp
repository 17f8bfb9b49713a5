#pragma once
// Form fields that say what they hold: a caption above the input, which a
// screen reader reads as the input's name, and errors shown on the field.
#include <gtk/gtk.h>

#include <string>

namespace tarn_vault::field {

// A vertical box with `caption` above `input`; the caption names the input
// for assistive technologies and focuses it when activated.
GtkWidget* labelled(const std::string& caption, GtkWidget* input);

// The accessible name of a widget that shows no text of its own (an icon
// button, a field whose caption is elsewhere, a picture). A drop-down's own
// button is named with it, here and by `labelled`; a menu button's takes its
// name from the menu button.
void name(GtkWidget* widget, const std::string& text);

// A label that shows nothing is not there, also not to a screen reader,
// which would read an empty label by its class name.
void hide_when_empty(GtkLabel* label);

// The input in the error style, for assistive technologies too; with
// `take_focus`, also focused with its text selected, so the next keystroke
// replaces it. The style goes with the next change.
void show_error(GtkWidget* input, bool take_focus = true);

// Enter in `input` (an entry) presses `button`, the form's main button, when
// it can be pressed.
void submits(GtkWidget* input, GtkWidget* button);

// Escape closes `window`, as it would a dialog.
void close_on_escape(GtkWindow* window);

}  // namespace tarn_vault::field
