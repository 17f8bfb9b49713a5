#pragma once
// The wallet window's keyboard beyond what GTK does by itself: the lock keys
// wherever a key can land, the sidebar as one Tab stop, and Page Up and Page
// Down for the page shown, and a focus that is never left on nothing.
#include <gtk/gtk.h>

namespace tarn_vault::window {

// The application's lock keys (Ctrl+L) lock from every dialog opened over
// `window` and from every popover list open in it (a drop-down's), each of
// which takes every key while it is open. A popover is closed as it locks;
// a dialog is closed by the lock itself.
void lock_keys_everywhere(GtkWindow* window, GtkApplication* app);

// From any row of the sidebar `list`, Tab goes on to the page (or back to the
// header bar) out of `scroller`, and the arrows move along the rows.
void one_tab_stop(GtkWidget* list, GtkWidget* scroller);

// Page Up and Page Down scroll the page `content` shows, wherever the focus
// is under `main_page`, unless the focused control has a use of its own
// for them.
void page_keys(GtkWidget* main_page, GtkStack* content);

// Each time `outer` shows its page "main" (after unlock), a focus that is
// nowhere on screen goes to the first control of the page `content` shows,
// so Tab and the window's keys work without a click.
void focus_on_return(GtkStack* outer, GtkStack* content);

}  // namespace tarn_vault::window
