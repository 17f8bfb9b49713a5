#include "ui/pages/dashboard.hpp"

#include <adwaita.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model/i18n.hpp"
#include "core/store/settings.hpp"
#include "ui/base/app_id.hpp"
#include "ui/base/shown_cluster.hpp"
#include "ui/pages/send/send.hpp"
#include "ui/widgets/busy.hpp"
#include "ui/widgets/donut.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/holdings.hpp"
#include "ui/widgets/reflow.hpp"
#include "ui/base/task.hpp"

namespace tarn_vault::pages::dashboard {

namespace {

using tarn_core::i18n::tr;

GtkWidget* label(const char* text, const char* css_class) {
  GtkWidget* l = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  if (css_class) gtk_widget_add_css_class(l, css_class);
  return l;
}

// Tab onto a selectable label selects all of it (GTK's select-on-focus),
// which paints a banner or an address as one highlight: focus leaves its
// text as it is, while a click and a drag still select.
void keep_unselected_on_focus(GtkWidget* label) {
  GtkEventController* focus = gtk_event_controller_focus_new();
  gtk::connect(focus, "enter", [](GtkEventControllerFocus* controller) {
    GtkWidget* l = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    // The label selects after taking the focus; this runs before the next frame.
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
          auto* shown = GTK_LABEL(data);
          int start = 0, end = 0;
          const bool all = gtk_label_get_selection_bounds(shown, &start, &end) && start == 0 &&
                           end == static_cast<int>(g_utf8_strlen(gtk_label_get_text(shown), -1));
          if (all && gtk_widget_has_focus(GTK_WIDGET(shown))) gtk_label_select_region(shown, 0, 0);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(l), g_object_unref);
  });
  gtk_widget_add_controller(label, focus);
}

GtkWidget* button(const char* text, const char* css_class) {
  GtkWidget* b = gtk_button_new_with_label(text);
  gtk_widget_add_css_class(b, css_class);
  return b;
}

template <class T>
gtk::Ref<T> keep(GtkWidget* widget) {
  return gtk::share(reinterpret_cast<T*>(widget));
}

GtkWidget* hero_card(const ctx::Ctx& ctx, Widgets& shell) {
  // The chart goes under the rest in a narrow window.
  GtkWidget* hero = reflow::row(28, 20);
  gtk_widget_add_css_class(hero, "mb-hero-card");
  gtk_widget_set_hexpand(hero, TRUE);

  // The brand beside the figures says nothing a screen reader should read.
  GtkWidget* mark = GTK_WIDGET(g_object_new(GTK_TYPE_IMAGE, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION,
                                            "icon-name", app::kAppId, nullptr));
  gtk_image_set_pixel_size(GTK_IMAGE(mark), 96);
  gtk_widget_add_css_class(mark, "mb-hero-mark");
  gtk_widget_set_valign(mark, GTK_ALIGN_CENTER);
  // The mark stays beside the figures; the chart goes beside them or under.
  GtkWidget* identity = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 28);
  gtk_widget_set_hexpand(identity, TRUE);
  gtk_box_append(GTK_BOX(identity), mark);

  GtkWidget* centre = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_add_css_class(centre, "mb-hero-center");
  gtk_widget_set_hexpand(centre, TRUE);
  gtk_widget_set_valign(centre, GTK_ALIGN_CENTER);

  GtkWidget* kicker_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  GtkWidget* kicker = label(tr("Wallet"), "mb-hero-kicker");
  gtk_widget_set_hexpand(kicker, TRUE);
  const std::string cluster = paint::shown_cluster(ctx.state->settings.cluster);
  GtkWidget* chip = label(cluster.c_str(), "mb-chip");
  gtk_box_append(GTK_BOX(kicker_row), kicker);
  gtk_box_append(GTK_BOX(kicker_row), chip);
  gtk_box_append(GTK_BOX(centre), kicker_row);

  GtkWidget* balance = label("—", "mb-hero-value");
  gtk_label_set_wrap(GTK_LABEL(balance), TRUE);
  // Only a figure too wide for a small window breaks, rather than hold it wide.
  gtk_label_set_wrap_mode(GTK_LABEL(balance), PANGO_WRAP_WORD_CHAR);
  GtkWidget* change = label(tr("Live prices from CoinGecko"), "mb-hero-change");
  GtkWidget* summary = label(tr("Unlock a wallet to load holdings"), "mb-hero-sub");
  GtkWidget* address = label("", "mb-mono");
  gtk_label_set_selectable(GTK_LABEL(address), TRUE);
  keep_unselected_on_focus(address);
  GtkWidget* info = label("", "mb-muted");
  for (GtkWidget* w : {balance, change, summary, address, info}) gtk_box_append(GTK_BOX(centre), w);
  // Before the first refresh there is no address and no line on the chain.
  for (GtkWidget* w : {change, address, info}) field::hide_when_empty(GTK_LABEL(w));

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_margin_top(buttons, 8);
  GtkWidget* refresh = button(tr("Refresh"), "mb-ghost");
  GtkWidget* copy = button(tr("Copy address"), "mb-ghost");
  // Held while a refresh runs: a second press would only start another.
  shell.refresh_form = std::make_shared<busy::Form>(GTK_BUTTON(refresh), std::vector<GtkWidget*>{});
  gtk::connect(refresh, "clicked", [ctx, form = shell.refresh_form](GtkButton*) {
    if (form->running()) return;
    ctx.refresh();
  });
  gtk::connect(copy, "clicked", [ctx](GtkButton*) { copy_active_address(ctx); });
  gtk_box_append(GTK_BOX(buttons), refresh);
  gtk_box_append(GTK_BOX(buttons), copy);
  gtk_box_append(GTK_BOX(centre), buttons);
  gtk_box_append(GTK_BOX(identity), centre);
  reflow::append(hero, identity);

  GtkWidget* chart_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  // Beside the figures the chart takes the card's right end.
  gtk_widget_set_halign(chart_box, GTK_ALIGN_END);
  gtk_widget_set_valign(chart_box, GTK_ALIGN_CENTER);
  shell.slices = std::make_shared<std::vector<donut::Slice>>();
  GtkWidget* chart = donut::drawing_area(shell.slices);
  GtkWidget* legend = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_valign(legend, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(chart_box), chart);
  gtk_box_append(GTK_BOX(chart_box), legend);
  reflow::append(hero, chart_box);

  shell.balance_label = keep<GtkLabel>(balance);
  shell.summary_label = keep<GtkLabel>(summary);
  shell.address_label = keep<GtkLabel>(address);
  shell.cluster_chip = keep<GtkLabel>(chip);
  shell.info_label = keep<GtkLabel>(info);
  shell.change_label = keep<GtkLabel>(change);
  shell.donut = keep<GtkDrawingArea>(chart);
  shell.legend = keep<GtkBox>(legend);
  return hero;
}

// Side by side while they fit; a narrow window puts them under each other
// instead of being held as wide as all of them.
GtkWidget* even_row(int spacing) {
  GtkWidget* row = reflow::row(spacing, spacing);
  reflow::make_even(row);
  return row;
}

GtkWidget* quick_actions(GtkStack* content) {
  GtkWidget* row = even_row(10);
  struct Action {
    const char* text;
    const char* css_class;
    const char* page;
    const char* view;  // of the Send / Receive page, or null
  } actions[] = {{"Send", "mb-primary", "send", "send"},
                 {"Receive", "mb-ghost", "send", "receive"},
                 {"Swap", "mb-teal", "swap", nullptr},
                 {"Stake", "mb-ghost", "staking", nullptr}};
  for (const auto& a : actions) {
    GtkWidget* b = button(tr(a.text), a.css_class);
    gtk::connect(b, "clicked", [stack = gtk::share(content), page = std::string(a.page),
                                view = std::string(a.view ? a.view : "")](GtkButton*) {
      GtkWidget* target = gtk_stack_get_child_by_name(stack.get(), page.c_str());
      if (!view.empty()) send::show_view(target, view);
      gtk_stack_set_visible_child_name(stack.get(), page.c_str());
      // The button pressed is gone from the screen; the keyboard goes on in
      // the view it opened.
      if (!view.empty()) send::focus_view(target);
    });
    gtk_widget_set_hexpand(b, TRUE);
    reflow::append(row, b);
  }
  return row;
}

}  // namespace

QuietMetric quiet_metric(std::string_view title) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_add_css_class(box, "mb-quiet");
  gtk_box_append(GTK_BOX(box), label(std::string(title).c_str(), "mb-group-title"));
  GtkWidget* value = label("—", "mb-stat-value");
  gtk_box_append(GTK_BOX(box), value);
  return {box, GTK_LABEL(value)};
}

GtkWidget* build(const ctx::Ctx& ctx, GtkStack* content, Widgets& shell) {
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(page, "mb-content");
  gtk_widget_add_css_class(page, "mb-dash");
  GtkWidget* scroller = gtk_scrolled_window_new();
  // The page reflows to the width it gets rather than scroll sideways.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scroller, TRUE);
  GtkWidget* clamp = adw_clamp_new();
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 1360);
  adw_clamp_set_tightening_threshold(ADW_CLAMP(clamp), 880);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 22);
  gtk_widget_set_margin_top(column, 12);
  gtk_widget_set_margin_bottom(column, 32);
  gtk_widget_set_margin_start(column, 8);
  gtk_widget_set_margin_end(column, 8);
  GtkWidget* notice = label("", "mb-notice");
  gtk_label_set_wrap(GTK_LABEL(notice), TRUE);
  gtk_label_set_selectable(GTK_LABEL(notice), TRUE);
  keep_unselected_on_focus(notice);
  gtk_widget_set_visible(notice, FALSE);
  shell.notice_label = keep<GtkLabel>(notice);
  // Details go right under the notice they explain, and both with it.
  GtkWidget* notice_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  g_object_bind_property(notice, "visible", notice_box, "visible", G_BINDING_SYNC_CREATE);
  gtk_box_append(GTK_BOX(notice_box), notice);
  gtk_box_append(GTK_BOX(column), notice_box);
  GtkWidget* details_text = label("", "mb-muted");
  gtk_label_set_wrap(GTK_LABEL(details_text), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(details_text), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(details_text), TRUE);
  GtkWidget* details = gtk_expander_new(tr("Details"));
  // Its title is no name to a screen reader, which would read "GtkExpander".
  field::name(details, tr("Details"));
  gtk_expander_set_child(GTK_EXPANDER(details), details_text);
  gtk_widget_set_visible(details, FALSE);
  shell.notice_details = keep<GtkExpander>(details);
  shell.notice_details_text = keep<GtkLabel>(details_text);
  gtk_box_append(GTK_BOX(notice_box), details);
  gtk_box_append(GTK_BOX(column), hero_card(ctx, shell));

  GtkWidget* metrics = even_row(12);
  gtk::Ref<GtkLabel>* targets[] = {&shell.sol_metric, &shell.tokens_metric, &shell.market_metric};
  const char* titles[] = {"SOL balance", "Tokens", "Market 24h"};
  for (int i = 0; i < 3; ++i) {
    QuietMetric m = quiet_metric(tr(titles[i]));
    *targets[i] = gtk::share(m.value);
    gtk_widget_set_hexpand(m.box, TRUE);
    reflow::append(metrics, m.box);
  }
  gtk_box_append(GTK_BOX(column), metrics);
  gtk_box_append(GTK_BOX(column), quick_actions(content));

  GtkWidget* section = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  GtkWidget* holdings_title = label(tr("Holdings"), "mb-section-title");
  gtk_widget_set_hexpand(holdings_title, TRUE);
  gtk_box_append(GTK_BOX(section), holdings_title);
  gtk_box_append(GTK_BOX(column), section);

  GtkWidget* holdings = holdings::table();
  gtk_widget_add_css_class(holdings, "mb-asset-list");
  gtk_box_append(GTK_BOX(column), holdings);
  shell.holdings_list = keep<GtkBox>(holdings);

  GtkWidget* activity = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  GtkWidget* assets = holdings::table();
  gtk_widget_add_css_class(assets, "mb-asset-list");
  shell.activity_list = keep<GtkBox>(activity);
  shell.assets_list = keep<GtkBox>(assets);

  adw_clamp_set_child(ADW_CLAMP(clamp), column);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), clamp);
  gtk_box_append(GTK_BOX(page), scroller);
  return page;
}

void copy_active_address(const ctx::Ctx& ctx) {
  auto address = ctx.active_address();
  GdkDisplay* display = gdk_display_get_default();
  if (!address || display == nullptr) return;
  gdk_clipboard_set_text(gdk_display_get_clipboard(display), address->c_str());
  task::toast(ctx.toasts.get(), tr("Address copied"));
}

}  // namespace tarn_vault::pages::dashboard
