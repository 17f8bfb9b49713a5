#include "ui/shell/keys.hpp"

#include "ui/base/gobject.hpp"

namespace tarn_vault::window {

namespace {

constexpr const char* kLockKeysKey = "tarn-lock-keys";
constexpr const char* kLockWatchKey = "tarn-lock-watch";

// Whether `top` was opened over `window`, or over one of its dialogs.
bool opened_over(GtkWindow* top, GtkWindow* window) {
  for (GtkWindow* parent = gtk_window_get_transient_for(top); parent; parent = gtk_window_get_transient_for(parent)) {
    if (parent == window) return true;
  }
  return false;
}

using WeakApp = gtk::Weak<GtkApplication>;

// Lock, from the widget the keys landed on: a popover list closes first.
gboolean lock_from(GtkWidget* widget, GVariant*, gpointer data) {
  // A window of the application (About) has the application's keys already.
  if (GTK_IS_WINDOW(widget) && gtk_window_get_application(GTK_WINDOW(widget)) != nullptr) return FALSE;
  const gtk::Ref<GtkApplication> application = static_cast<WeakApp*>(data)->get();
  if (!application) return FALSE;
  if (GTK_IS_POPOVER(widget)) {
    // The focus goes back to what opened the list before the page is left:
    // the page gives the focus back to where it was, never to an item of a
    // list that is closed.
    GtkWidget* opener = gtk_widget_get_parent(widget);
    gtk_popover_popdown(GTK_POPOVER(widget));
    if (opener != nullptr) gtk_widget_grab_focus(opener);
    // The list had the keyboard: the lock waits until this key is handled
    // and the list's surface is gone, so the lock page's field takes the
    // focus in a window that has the keyboard back, as from any page.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          if (const gtk::Ref<GtkApplication> app = static_cast<WeakApp*>(data)->get())
            g_action_group_activate_action(G_ACTION_GROUP(app.get()), "lock", nullptr);
          return G_SOURCE_REMOVE;
        },
        new WeakApp(application.get()), [](gpointer data) { delete static_cast<WeakApp*>(data); });
    return TRUE;
  }
  g_action_group_activate_action(G_ACTION_GROUP(application.get()), "lock", nullptr);
  return TRUE;
}

// The application's lock keys on one widget that takes every key while it is
// shown (a modal dialog, a popover), once.
void arm_lock_keys(GtkWidget* widget, GtkApplication* app) {
  if (g_object_get_data(G_OBJECT(widget), kLockKeysKey) != nullptr) return;
  g_object_set_data(G_OBJECT(widget), kLockKeysKey, GINT_TO_POINTER(1));
  GtkEventController* keys = gtk_shortcut_controller_new();
  // Ahead of the focused field, which would keep a key it has a use for.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  gchar** accels = gtk_application_get_accels_for_action(app, "app.lock");
  for (gchar** accel = accels; accel && *accel; ++accel) {
    GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(*accel);
    if (trigger == nullptr) continue;
    GtkShortcutAction* lock =
        gtk_callback_action_new(lock_from, new WeakApp(app), [](gpointer data) { delete static_cast<WeakApp*>(data); });
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys), gtk_shortcut_new(trigger, lock));
  }
  g_strfreev(accels);
  gtk_widget_add_controller(widget, keys);
}

// A modal dialog takes every key while it is open, the application's
// accelerators included, and the menu's Lock sits behind it: each dialog
// opened over `window` answers the lock keys itself (Lock closes it).
void lock_keys_on_dialogs(GtkWindow* window, GtkApplication* app) {
  const auto arm = [weak_window = gtk::Weak<GtkWindow>(window), weak_app = WeakApp(app)](GtkWindow* top) {
    const gtk::Ref<GtkWindow> main_window = weak_window.get();
    const gtk::Ref<GtkApplication> application = weak_app.get();
    if (main_window && application && opened_over(top, main_window.get()))
      arm_lock_keys(GTK_WIDGET(top), application.get());
  };
  // A dialog joins the toplevels as it is made, before it has its parent.
  GListModel* tops = gtk_window_get_toplevels();
  const gulong id = gtk::connect(tops, "items-changed", [arm](GListModel* list, guint position, guint, guint added) {
    for (guint i = position; i < position + added; ++i) {
      auto* top = static_cast<GtkWindow*>(g_list_model_get_item(list, i));
      arm(top);
      gtk::connect(top, "notify::transient-for", [arm](GtkWindow* w, GParamSpec*) { arm(w); });
      g_object_unref(top);
    }
  });
  // The watch ends with the window.
  g_object_set_data_full(G_OBJECT(window), kLockWatchKey, new gtk::Connection(tops, id),
                         [](gpointer data) { delete static_cast<gtk::Connection*>(data); });
}

// An open popover (a drop-down's list) is a surface of its own: its keys go
// to it and never reach the window or the application's accelerators. The
// focus moves into it as it opens, before any key can come.
void lock_keys_on_popovers(GtkWindow* window, GtkApplication* app) {
  gtk::connect(window, "notify::focus-widget", [weak_app = WeakApp(app)](GtkWindow* w, GParamSpec*) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(w));
    GtkWidget* popover = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) : nullptr;
    if (popover == nullptr) return;
    if (const gtk::Ref<GtkApplication> application = weak_app.get()) arm_lock_keys(popover, application.get());
  });
}

// The outermost scrolled window under `widget`: the page's own.
GtkScrolledWindow* page_scroller(GtkWidget* widget) {
  if (GTK_IS_SCROLLED_WINDOW(widget)) return GTK_SCROLLED_WINDOW(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkScrolledWindow* found = page_scroller(c)) return found;
  }
  return nullptr;
}

// Whether the focused widget has a use of its own for Page Up and Page Down:
// a list moves along its rows, a text view and a spin button by a page.
bool pages_itself(GtkWidget* focus) {
  for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w)) {
    if (GTK_IS_LIST_BOX(w) || GTK_IS_TEXT_VIEW(w) || GTK_IS_SPIN_BUTTON(w) || GTK_IS_LIST_VIEW(w) ||
        GTK_IS_GRID_VIEW(w) || GTK_IS_COLUMN_VIEW(w) || GTK_IS_SCALE(w))
      return true;
  }
  return false;
}

}  // namespace

void lock_keys_everywhere(GtkWindow* window, GtkApplication* app) {
  lock_keys_on_dialogs(window, app);
  lock_keys_on_popovers(window, app);
}

void one_tab_stop(GtkWidget* list, GtkWidget* scroller) {
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  gtk::connect(keys, "key-pressed",
               [scroller](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state) -> gboolean {
                 if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_KP_Tab && keyval != GDK_KEY_ISO_Left_Tab) return FALSE;
                 if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) return FALSE;
                 const bool back = keyval == GDK_KEY_ISO_Left_Tab || (state & GDK_SHIFT_MASK);
                 // The scrolled window's own way out of itself (its Ctrl+Tab).
                 g_signal_emit_by_name(scroller, "move-focus-out", back ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD);
                 return TRUE;
               });
  gtk_widget_add_controller(list, keys);
}

// A selectable label (an address) would take Page Up and Page Down to move
// its caret, and the header bar has no use for them.
void page_keys(GtkWidget* main_page, GtkStack* content) {
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  gtk::connect(keys, "key-pressed",
               [content = gtk::Weak<GtkStack>(content)](GtkEventControllerKey* controller, guint keyval, guint,
                                                         GdkModifierType state) -> gboolean {
                 const bool up = keyval == GDK_KEY_Page_Up || keyval == GDK_KEY_KP_Page_Up;
                 const bool down = keyval == GDK_KEY_Page_Down || keyval == GDK_KEY_KP_Page_Down;
                 if ((!up && !down) || (state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
                 GtkWidget* self = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
                 GtkRoot* root = gtk_widget_get_root(self);
                 if (root == nullptr || pages_itself(gtk_root_get_focus(root))) return FALSE;
                 const gtk::Ref<GtkStack> stack = content.get();
                 GtkWidget* page = stack ? gtk_stack_get_visible_child(stack.get()) : nullptr;
                 GtkScrolledWindow* scroller = page ? page_scroller(page) : nullptr;
                 if (scroller == nullptr) return FALSE;
                 gboolean scrolled = FALSE;
                 g_signal_emit_by_name(scroller, "scroll-child", up ? GTK_SCROLL_PAGE_BACKWARD : GTK_SCROLL_PAGE_FORWARD,
                                       FALSE, &scrolled);
                 return TRUE;
               });
  gtk_widget_add_controller(main_page, keys);
}

void focus_on_return(GtkStack* outer, GtkStack* content) {
  gtk::connect(outer, "notify::visible-child", [content = gtk::Weak<GtkStack>(content)](GtkStack* stack, GParamSpec*) {
    if (g_strcmp0(gtk_stack_get_visible_child_name(stack), "main") != 0) return;
    // Once the stack has given the page back the focus it had when it was
    // left, which may be a widget that is gone from the screen since.
    auto* held = new gtk::Weak<GtkStack>(content);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          const gtk::Ref<GtkStack> pages = static_cast<gtk::Weak<GtkStack>*>(data)->get();
          GtkRoot* root = pages ? gtk_widget_get_root(GTK_WIDGET(pages.get())) : nullptr;
          if (root == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(pages.get()))) return G_SOURCE_REMOVE;
          GtkWidget* focus = gtk_root_get_focus(root);
          if (focus != nullptr && gtk_widget_get_mapped(focus)) return G_SOURCE_REMOVE;
          if (GtkWidget* page = gtk_stack_get_visible_child(pages.get())) gtk_widget_child_focus(page, GTK_DIR_TAB_FORWARD);
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<gtk::Weak<GtkStack>*>(data); });
  });
}

}  // namespace tarn_vault::window
