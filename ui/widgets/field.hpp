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
// name from the menu button, and is not described by it as well (name a
// menu button after its icon and menu are set, which tie that again).
void name(GtkWidget* widget, const std::string& text);

// `text` as the name of `widget` and as its tooltip; not also as the
// description, which a screen reader would read after the name.
void name_with_tip(GtkWidget* widget, const std::string& text);

// A label that shows nothing is not there, also not to a screen reader,
// which would read an empty label by its class name.
void hide_when_empty(GtkLabel* label);

// The input in the error style, for assistive technologies too; with
// `take_focus`, also focused with its text selected, so the next keystroke
// replaces it. The style goes with the next change.
void show_error(GtkWidget* input, bool take_focus = true);

// `line` says `text` under `input`: the input is marked as with show_error
// and described by the line, so a screen reader reads the sentence with the
// field. An empty text hides the line and unties it from its field. A
// null `input` shows the sentence for the form as a whole.
void say_error(GtkLabel* line, GtkWidget* input, const std::string& text, bool take_focus = true);

// A sentence for say_error, appended under the caption and input of a
// `labelled` box; hidden while there is nothing to say.
GtkLabel* error_line(GtkWidget* field_box);

// A page's or a card's title, which a screen reader lists as a heading of
// `level` (1 for a page, 2 for a part of it).
GtkWidget* heading(const std::string& text, const char* css_class, int level);

// A label aligned to the start of its line, in `css_class` when one is given.
GtkWidget* left_label(const char* text, const char* css_class);

// Enter in `input` (an entry) presses `button`, the form's main button, when
// it can be pressed.
void submits(GtkWidget* input, GtkWidget* button);

// Enter in `input` (an entry) moves the focus on to `next`, as Tab would,
// and presses nothing: a form's later field is not refused before it is
// reached. Call it after anything that makes Enter press the form's button.
void moves_on(GtkWidget* input, GtkWidget* next);

// Each time `input` comes on screen (its page shown), it takes the focus:
// the page is there to be typed into. It waits for whatever the showing
// does with the focus first (a stack moves it onto the page).
void focus_when_shown(GtkWidget* input);

// Empties a password entry without telling the accessibility bus what it
// held: deleting its text would send all of it in one event. The entry gets
// a new buffer, and the old one, in the toolkit's secure memory, is wiped as
// it is freed.
void forget_password(GtkWidget* entry);

// Escape closes `window`, as it would a dialog.
void close_on_escape(GtkWindow* window);

}  // namespace tarn_vault::field
