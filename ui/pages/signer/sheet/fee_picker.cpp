#include "ui/pages/signer/sheet/fee_picker.hpp"

#include <string>
#include <utility>
#include <vector>

#include "ui/pages/signer/sheet/fee_model.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::signer {

// The picker's widgets and what it writes: the price it picked goes into the
// sheet's own cell, which Sign reads.
struct FeePicker {
  GtkDropDown* drop = nullptr;
  GtkEditable* entry = nullptr;
  GtkLabel* info = nullptr;
  GtkLabel* warning = nullptr;
  std::vector<FeeChoice> choices;
  Cell fee_blocked;
  PriceCell chosen;
  std::uint32_t units = 0;
  RequestKind kind = RequestKind::Send;
  std::function<void()> picked;
  // Enter asked for the refusal of a custom price that is not typed yet.
  bool asked = false;
};

}  // namespace tarn_vault::pages::signer

// The fee box owns its picker as a typed field: nothing finds it by a name.
G_DECLARE_FINAL_TYPE(TarnFeeBox, tarn_fee_box, TARN, FEE_BOX, GtkBox)

struct _TarnFeeBox {
  GtkBox parent_instance;
  tarn_vault::pages::signer::FeePicker* picker;
};

G_DEFINE_TYPE(TarnFeeBox, tarn_fee_box, GTK_TYPE_BOX)

namespace {

void fee_box_finalize(GObject* self) {
  delete std::exchange(TARN_FEE_BOX(self)->picker, nullptr);
  G_OBJECT_CLASS(tarn_fee_box_parent_class)->finalize(self);
}

}  // namespace

static void tarn_fee_box_class_init(TarnFeeBoxClass* klass) { G_OBJECT_CLASS(klass)->finalize = fee_box_finalize; }

static void tarn_fee_box_init(TarnFeeBox* self) { self->picker = nullptr; }

namespace tarn_vault::pages::signer {

namespace {

constexpr int kLineChars = 42;

// The sheet's body scrolls: what the picker just showed below the part in
// view (the custom entry, its refusal) is scrolled up into it, once it has
// been laid out: a frame's ticks come before its layout, so the second tick
// reads the layout of what was shown.
void keep_in_view(GtkWidget* box) {
  gtk_widget_add_tick_callback(
      box,
      [](GtkWidget* w, GdkFrameClock*, gpointer data) -> gboolean {
        if (++*static_cast<int*>(data) < 2) return G_SOURCE_CONTINUE;
        auto* scroller = gtk_widget_get_ancestor(w, GTK_TYPE_SCROLLED_WINDOW);
        graphene_rect_t bounds;
        if (scroller == nullptr || !gtk_widget_compute_bounds(w, scroller, &bounds)) return G_SOURCE_REMOVE;
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
        const double page = gtk_adjustment_get_page_size(v);
        const double below = bounds.origin.y + bounds.size.height - page;
        if (below > 0) gtk_adjustment_set_value(v, gtk_adjustment_get_value(v) + below);
        return G_SOURCE_REMOVE;
      },
      new int(0), [](gpointer data) { delete static_cast<int*>(data); });
}

FeeState state_now(const FeePicker& p) {
  guint selected = gtk_drop_down_get_selected(p.drop);
  std::size_t position = selected == GTK_INVALID_LIST_POSITION ? p.choices.size() + 1 : selected;
  return fee_state(p.kind, p.units, p.choices, position, gtk_editable_get_text(p.entry));
}

void update(FeePicker& p) {
  const FeeState state = state_now(p);
  GtkWidget* entry = GTK_WIDGET(p.entry);
  gtk_widget_set_visible(entry, state.custom_visible);
  *p.chosen = state.chosen_micro;
  *p.fee_blocked = state.blocked;
  gtk_label_set_text(p.info, state.info.c_str());
  const bool shown = state.warning_visible || (p.asked && state.blocked);
  gtk_widget_remove_css_class(GTK_WIDGET(p.warning), "mb-signer-block");
  if (shown && state.warning_blocks) gtk_widget_add_css_class(GTK_WIDGET(p.warning), "mb-signer-block");
  // A refused custom price is the entry's own refusal: the entry is marked
  // and described by the line, as a form's field is.
  if (shown && state.custom_visible && state.warning_blocks) {
    const bool was_shown = gtk_widget_get_visible(GTK_WIDGET(p.warning));
    field::say_error(p.warning, entry, state.warning, false);
    if (!was_shown) keep_in_view(gtk_widget_get_parent(entry));
  } else {
    field::say_error(p.warning, nullptr, shown ? state.warning : "");
    gtk_widget_remove_css_class(entry, "error");
    gtk_accessible_reset_state(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_STATE_INVALID);
  }
  if (p.picked) p.picked();
}

// Chosen from the list, "Custom…" is there to be typed into: its entry takes
// the focus once the list has given it back to the drop-down, and comes
// into view.
void focus_custom_when_picked(FeePicker& p) {
  if (!gtk_widget_get_visible(GTK_WIDGET(p.entry))) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* entry = static_cast<GtkWidget*>(data);
        if (!gtk_widget_get_mapped(entry)) return G_SOURCE_REMOVE;
        gtk_widget_grab_focus(entry);
        keep_in_view(gtk_widget_get_parent(entry));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(p.entry), g_object_unref);
}

void on_selected(GObject*, GParamSpec*, gpointer data) {
  auto& p = *static_cast<FeePicker*>(data);
  p.asked = false;
  update(p);
  focus_custom_when_picked(p);
}
void on_changed(GtkEditable*, gpointer data) { update(*static_cast<FeePicker*>(data)); }

// Enter in the custom price: a price that is refused is said at the entry,
// also before anything is typed; one that is taken moves on, as Tab does.
void on_activate(GtkEntry* entry, gpointer data) {
  auto& p = *static_cast<FeePicker*>(data);
  if (state_now(p).blocked) {
    p.asked = true;
    update(p);
    keep_in_view(gtk_widget_get_parent(GTK_WIDGET(entry)));
    return;
  }
  if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(entry))) gtk_widget_child_focus(GTK_WIDGET(root), GTK_DIR_TAB_FORWARD);
}

GtkWidget* line(const char* css) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_widget_add_css_class(label, css);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kLineChars);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

}  // namespace

GtkWidget* fee_picker(RequestKind kind, std::uint32_t units, Cell fee_blocked, PriceCell chosen,
                      const SignerRequest& request, std::function<void()> picked) {
  auto* p = new FeePicker;
  p->picked = std::move(picked);
  p->chosen = std::move(chosen);
  p->kind = kind;
  p->units = units;
  p->fee_blocked = std::move(fee_blocked);
  p->choices = fee_choices(kind, request);

  // The handler state lives as long as the box.
  GtkWidget* box = GTK_WIDGET(g_object_new(tarn_fee_box_get_type(), "orientation", GTK_ORIENTATION_VERTICAL,
                                           "spacing", 4, nullptr));
  TARN_FEE_BOX(box)->picker = p;
  gtk_widget_add_css_class(box, "mb-signer-fee");

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* caption = gtk_label_new("Priority fee");
  gtk_widget_add_css_class(caption, "mb-signer-hint");
  gtk_label_set_xalign(GTK_LABEL(caption), 0);
  gtk_widget_set_hexpand(caption, TRUE);
  gtk_box_append(GTK_BOX(row), caption);

  std::vector<std::string> labels = fee_labels(p->choices);
  std::vector<const char*> c_labels;
  for (const auto& l : labels) c_labels.push_back(l.c_str());
  c_labels.push_back(nullptr);
  GtkWidget* drop = gtk_drop_down_new_from_strings(c_labels.data());
  gtk_widget_set_tooltip_text(drop, "Priority fee (µ-lamports per compute unit)");
  // The caption beside it is no name to a screen reader, which would read "GtkDropDown".
  field::name(drop, "Priority fee");
  gtk_drop_down_set_selected(GTK_DROP_DOWN(drop), static_cast<guint>(initial_fee_selection(kind, p->choices, request)));
  gtk_box_append(GTK_BOX(row), drop);
  gtk_box_append(GTK_BOX(box), row);

  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "µ-lamports per CU, e.g. 50000");
  gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_DIGITS);
  field::name(entry, "Custom priority fee");
  gtk_box_append(GTK_BOX(box), entry);

  GtkWidget* info = line("mb-signer-info");
  gtk_box_append(GTK_BOX(box), info);
  GtkWidget* warning = line("mb-signer-warn");
  gtk_widget_set_visible(warning, FALSE);
  gtk_box_append(GTK_BOX(box), warning);

  p->drop = GTK_DROP_DOWN(drop);
  p->entry = GTK_EDITABLE(entry);
  p->info = GTK_LABEL(info);
  p->warning = GTK_LABEL(warning);
  update(*p);
  g_signal_connect(drop, "notify::selected", G_CALLBACK(on_selected), p);
  // After the entry's own handlers, which take a refusal's style away on any change.
  g_signal_connect_after(entry, "changed", G_CALLBACK(on_changed), p);
  g_signal_connect(entry, "activate", G_CALLBACK(on_activate), p);
  return box;
}

std::int64_t picked_price(GtkWidget* fee_box) {
  if (fee_box == nullptr || !TARN_IS_FEE_BOX(fee_box)) return -1;
  const FeePicker* p = TARN_FEE_BOX(fee_box)->picker;
  return p ? *p->chosen : -1;
}

}  // namespace tarn_vault::pages::signer
