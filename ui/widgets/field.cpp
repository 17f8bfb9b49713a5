#include "ui/widgets/field.hpp"

#include "ui/base/gobject.hpp"

namespace tarn_vault::field {

namespace {

// The button inside a drop-down is a control of its own to a screen reader,
// which reads its class name unless it is named too. A menu button's own
// button is labelled by the menu button already: a name of its own would be
// read after that one, the same words twice.
GtkWidget* inner_button(GtkWidget* widget) {
  if (!GTK_IS_DROP_DOWN(widget)) return nullptr;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (GTK_IS_TOGGLE_BUTTON(c)) return c;
  return nullptr;
}

}  // namespace

GtkWidget* labelled(const std::string& caption, GtkWidget* input) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* label = gtk_label_new(caption.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_widget_add_css_class(label, "mb-field-label");
  // Also makes the caption the input's accessible label. A name given
  // before would be read after the caption, the same words twice.
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), input);
  gtk_accessible_reset_property(GTK_ACCESSIBLE(input), GTK_ACCESSIBLE_PROPERTY_LABEL);
  if (GtkWidget* button = inner_button(input)) {
    gtk_accessible_reset_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL);
    gtk_accessible_update_relation(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label, nullptr, -1);
  }
  gtk_box_append(GTK_BOX(box), label);
  gtk_box_append(GTK_BOX(box), input);
  return box;
}

void name(GtkWidget* widget, const std::string& text) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
  if (GtkWidget* button = inner_button(widget))
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
  // GTK describes a menu button's own button by the menu button too: its
  // name would be read twice, once as the description.
  if (GTK_IS_MENU_BUTTON(widget)) {
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
      if (GTK_IS_TOGGLE_BUTTON(c)) gtk_accessible_reset_relation(GTK_ACCESSIBLE(c), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY);
  }
}

void name_with_tip(GtkWidget* widget, const std::string& text) {
  // GTK makes a tooltip the description.
  gtk_widget_set_tooltip_text(widget, text.c_str());
  gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
  name(widget, text);
}

void hide_when_empty(GtkLabel* label) {
  const auto follow = [](GtkLabel* l) {
    const char* text = gtk_label_get_text(l);
    gtk_widget_set_visible(GTK_WIDGET(l), text != nullptr && *text != '\0');
  };
  follow(label);
  gtk::connect(label, "notify::label", [follow](GtkLabel* l, GParamSpec*) { follow(l); });
}

void forget_password(GtkWidget* entry) {
  GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(entry));
  if (!GTK_IS_TEXT(text)) return;
  GtkEntryBuffer* fresh = gtk_password_entry_buffer_new();
  gtk_text_set_buffer(GTK_TEXT(text), fresh);
  g_object_unref(fresh);
}

void show_error(GtkWidget* input, bool take_focus) {
  gtk_widget_add_css_class(input, "error");
  gtk_accessible_update_state(GTK_ACCESSIBLE(input), GTK_ACCESSIBLE_STATE_INVALID, GTK_ACCESSIBLE_INVALID_TRUE, -1);
  if (take_focus) {
    // A form that is busy gives its fields back only after the check that
    // failed; an insensitive field takes no focus, so that waits until then.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<GtkWidget*>(data);
          if (gtk_widget_get_root(w) == nullptr) return G_SOURCE_REMOVE;
          // Focus that comes from outside the field selects its text (GTK's
          // select-on-focus), so the next keystroke replaces it.
          GtkRoot* root = gtk_widget_get_root(w);
          GtkWidget* focus = gtk_root_get_focus(root);
          if (focus != nullptr && (focus == w || gtk_widget_is_ancestor(focus, w))) gtk_root_set_focus(root, nullptr);
          gtk_widget_grab_focus(w);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(input), g_object_unref);
  }
  if (g_object_get_data(G_OBJECT(input), "tarn-error-watch") != nullptr) return;
  g_object_set_data(G_OBJECT(input), "tarn-error-watch", GINT_TO_POINTER(1));
  if (GTK_IS_EDITABLE(input)) {
    gtk::connect(input, "changed", [](GtkEditable* e) {
      gtk_widget_remove_css_class(GTK_WIDGET(e), "error");
      gtk_accessible_reset_state(GTK_ACCESSIBLE(e), GTK_ACCESSIBLE_STATE_INVALID);
    });
  } else if (GTK_IS_CHECK_BUTTON(input)) {
    gtk::connect(input, "toggled", [](GtkCheckButton* c) {
      gtk_widget_remove_css_class(GTK_WIDGET(c), "error");
      gtk_accessible_reset_state(GTK_ACCESSIBLE(c), GTK_ACCESSIBLE_STATE_INVALID);
    });
  }
}

namespace {
constexpr const char* kTiedKey = "tarn-error-field";

void untie(GtkLabel* line) {
  const auto* ref = static_cast<const gtk::Weak<GtkWidget>*>(g_object_get_data(G_OBJECT(line), kTiedKey));
  if (ref == nullptr) return;
  if (const gtk::Ref<GtkWidget> tied = ref->get()) {
    gtk_accessible_reset_relation(GTK_ACCESSIBLE(tied.get()), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY);
    gtk_accessible_reset_relation(GTK_ACCESSIBLE(tied.get()), GTK_ACCESSIBLE_RELATION_ERROR_MESSAGE);
  }
  g_object_set_data(G_OBJECT(line), kTiedKey, nullptr);
}
}  // namespace

void say_error(GtkLabel* line, GtkWidget* input, const std::string& text, bool take_focus) {
  untie(line);
  gtk_label_set_text(line, text.c_str());
  gtk_widget_set_visible(GTK_WIDGET(line), !text.empty());
  if (input == nullptr || text.empty()) return;
  show_error(input, take_focus);
  // A list of widgets, ended by null; the error message is one widget.
  gtk_accessible_update_relation(GTK_ACCESSIBLE(input), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY, line, nullptr, -1);
  gtk_accessible_update_relation(GTK_ACCESSIBLE(input), GTK_ACCESSIBLE_RELATION_ERROR_MESSAGE, line, -1);
  // Weak: the line and its field go with their form, in either order.
  g_object_set_data_full(G_OBJECT(line), kTiedKey, new gtk::Weak<GtkWidget>(input),
                         [](gpointer data) { delete static_cast<gtk::Weak<GtkWidget>*>(data); });
}

GtkLabel* error_line(GtkWidget* field_box) {
  GtkWidget* line = gtk_label_new("");
  gtk_label_set_wrap(GTK_LABEL(line), TRUE);
  gtk_label_set_xalign(GTK_LABEL(line), 0);
  gtk_widget_add_css_class(line, "mb-field-error");
  gtk_widget_set_visible(line, FALSE);
  gtk_box_append(GTK_BOX(field_box), line);
  return GTK_LABEL(line);
}

GtkWidget* heading(const std::string& text, const char* css_class, int level) {
  GtkWidget* label = GTK_WIDGET(
      g_object_new(GTK_TYPE_LABEL, "label", text.c_str(), "accessible-role", GTK_ACCESSIBLE_ROLE_HEADING, nullptr));
  gtk_accessible_update_property(GTK_ACCESSIBLE(label), GTK_ACCESSIBLE_PROPERTY_LEVEL, level, -1);
  if (css_class != nullptr) gtk_widget_add_css_class(label, css_class);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

GtkWidget* left_label(const char* text, const char* css_class) {
  GtkWidget* label = gtk_label_new(text);
  if (css_class != nullptr) gtk_widget_add_css_class(label, css_class);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

void submits(GtkWidget* input, GtkWidget* button) {
  // Weak: the button may go before the field does.
  gtk::connect(input, "activate", [target = gtk::Weak<GtkWidget>(button)](GtkWidget*) {
    const gtk::Ref<GtkWidget> pressed = target.get();
    if (pressed && gtk_widget_is_sensitive(pressed.get())) g_signal_emit_by_name(pressed.get(), "clicked");
  });
}

void moves_on(GtkWidget* input, GtkWidget* next) {
  g_object_set(input, "activates-default", FALSE, nullptr);
  // Weak: the next field may go before this one does.
  gtk::connect(input, "activate", [target = gtk::Weak<GtkWidget>(next)](GtkWidget*) {
    if (const gtk::Ref<GtkWidget> to = target.get()) gtk_widget_grab_focus(to.get());
  });
}

void focus_when_shown(GtkWidget* input) {
  gtk::connect(input, "map", [](GtkWidget* w) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* field = static_cast<GtkWidget*>(data);
          if (gtk_widget_get_mapped(field) && gtk_widget_is_sensitive(field)) gtk_widget_grab_focus(field);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(w), g_object_unref);
  });
}

void close_on_escape(GtkWindow* window) {
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, static_cast<GdkModifierType>(0)),
                       gtk_named_action_new("window.close")));
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

}  // namespace tarn_vault::field
