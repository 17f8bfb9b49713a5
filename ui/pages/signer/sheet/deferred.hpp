#pragma once
// The one-shot main-loop actions every signer sheet uses. Each holds a strong
// reference to what it touches until it has run once.
#include <string_view>

#include <gtk/gtk.h>

namespace tarn_vault::pages::signer {

// Puts the text on the default display's clipboard; nothing without a display.
void copy_text(std::string_view text);

void schedule_focus(GtkWidget* widget);
// The entry takes the focus when it is empty, else the other widget does.
void schedule_focus_first_empty(GtkEntry* entry, GtkWidget* other);
// Empties the clipboard after the delay, whatever it holds by then.
void schedule_clipboard_wipe(unsigned seconds);
void schedule_close(GtkWindow* window, unsigned milliseconds);
// Scrolls the nearest scroller around the widget, over the next frames, until
// the widget's last line is in view (its first, when it is taller than the
// view): text just set reaches its height only at a later layout.
void bring_into_view(GtkWidget* widget);
void schedule_close_seconds(GtkWindow* window, unsigned seconds);

}  // namespace tarn_vault::pages::signer
