#include "ui/pages/settings/settings.hpp"

#include <adwaita.h>

#include <memory>

#include "core/model/i18n.hpp"
#include "core/model/text.hpp"
#include "core/net/service_hosts.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/shown_cluster.hpp"
#include "ui/pages/page_column.hpp"
#include "ui/pages/settings/settings_model.hpp"
#include "ui/base/task.hpp"
#include "ui/widgets/busy.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::settings {

namespace {

using tarn_core::i18n::tr;

GtkWidget* label(const std::string& text, const char* css_class, bool wrap) {
  GtkWidget* l = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_label_set_wrap(GTK_LABEL(l), wrap);
  if (css_class) gtk_widget_add_css_class(l, css_class);
  return l;
}

GtkWidget* entry(const std::string& placeholder, const std::string& text) {
  GtkWidget* e = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(e), placeholder.c_str());
  gtk_editable_set_text(GTK_EDITABLE(e), text.c_str());
  gtk_widget_set_hexpand(e, TRUE);
  return e;
}

GtkWidget* key_field(const std::string& placeholder, const std::string& text) {
  GtkWidget* e = gtk_password_entry_new();
  gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(e), TRUE);
  g_object_set(e, "placeholder-text", placeholder.c_str(), nullptr);
  gtk_editable_set_text(GTK_EDITABLE(e), text.c_str());
  gtk_widget_set_hexpand(e, TRUE);
  return e;
}

GtkWidget* button(const char* text, const char* css_class) {
  GtkWidget* b = gtk_button_new_with_label(tr(text));
  gtk_widget_add_css_class(b, css_class);
  return b;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// The page's lines on the cluster and the endpoint in use, as they are now.
struct Current {
  gtk::Ref<GtkLabel> intro;
  gtk::Ref<GtkLabel> cluster;
  gtk::Ref<GtkLabel> endpoint;
};

// How the network is chosen. Once another cluster is picked in the header,
// "Custom" leaves its list, and only Save here brings the custom node back.
std::string intro_text(const tarn_core::store::Settings& settings) {
  const std::string portal(tarn_core::service_hosts::kSwapPortal);
  const std::string how = !settings.custom_rpc.empty() && settings.cluster != "Custom"
                              ? tarn_core::i18n::said("Use the header cluster switch. Save brings the custom node "
                                                      "{url} back.",
                                                      {{"{url}", settings.custom_rpc}})
                              : std::string(tr("Use the header cluster switch."));
  return how + " " +
         tarn_core::i18n::said("Jupiter Swap V2 is mainnet-only. A free API key from {portal} is optional but "
                               "recommended (paste it into the Jupiter API key field below, then Save).",
                               {{"{portal}", portal}});
}

void show_current(const ctx::Ctx& ctx, const Current& current) {
  gtk_label_set_text(current.intro.get(), intro_text(ctx.state->settings).c_str());
  const std::string cluster = paint::shown_cluster(ctx.state->settings.selected_cluster().name());
  gtk_label_set_text(current.cluster.get(), (std::string(tr("Cluster: ")) + cluster).c_str());
  gtk_label_set_text(current.endpoint.get(), (std::string(tr("Active RPC: ")) + ctx.rpc().active_label()).c_str());
}

struct Fields {
  GtkEditable* custom_rpc;
  GtkEditable* fallbacks;
  GtkEditable* slippage;
  GtkEditable* jupiter_key;
  GtkEditable* coingecko_key;
  // Under the Custom RPC field: why a typed endpoint was not taken.
  GtkLabel* custom_refusal;
  // Under Save: why a save was not taken, where the person looks, and not
  // in a toast over the buttons below it.
  GtkLabel* save_refusal;
};

// The fields as the settings in use hold them, so none shows a value that is
// not what the wallet uses.
void show_in_use(const tarn_core::store::Settings& settings, const Fields& f) {
  gtk_editable_set_text(f.custom_rpc, settings.custom_rpc.c_str());
  gtk_editable_set_text(f.fallbacks, joined(settings.rpc_fallbacks).c_str());
  gtk_editable_set_text(f.slippage, std::to_string(settings.slippage_bps).c_str());
}

void show_refusal(const Fields& f, const std::string& text) {
  gtk_label_set_text(f.custom_refusal, text.c_str());
  gtk_widget_set_visible(GTK_WIDGET(f.custom_refusal), !text.empty());
}

// Each Save says its own outcome: the last one's refusal goes.
void clear_refusals(const Fields& f) {
  show_refusal(f, "");
  field::say_error(f.save_refusal, nullptr, "");
}

void save(const ctx::Ctx& ctx, const Fields& f, const Current& current, const ShowCluster& show_cluster) {
  const Form form{gtk_editable_get_text(f.custom_rpc), gtk_editable_get_text(f.fallbacks),
                  gtk_editable_get_text(f.slippage), gtk_editable_get_text(f.jupiter_key),
                  gtk_editable_get_text(f.coingecko_key)};
  auto applied = apply_form(ctx.state->settings, form);
  if (!applied) {
    if (applied.error().detail() == kCustomRpcRefusal) {
      show_refusal(f, refused_endpoint_line(form.custom_rpc));
      gtk_editable_set_text(f.custom_rpc, ctx.state->settings.custom_rpc.c_str());
      return;
    }
    field::say_error(f.save_refusal, nullptr, std::string(tr(applied.error().text())));
    return;
  }
  show_refusal(f, "");
  tarn_core::store::Settings previous = std::exchange(ctx.state->settings, std::move(applied).value());
  // Only the settings file: the window moves to what Save asked exactly when
  // the file has it, and stays as it was when it could not be written.
  if (auto saved = ctx.persist_settings(); !saved) {
    ctx.state->settings = std::move(previous);
    field::say_error(f.save_refusal, nullptr,
                     ctx::save_sentence(saved.error()) + " " + std::string(tr("The settings stay as they were.")));
    return;
  }
  // The header's selector follows a cluster that Save changed to Custom.
  const std::string cluster = ctx.state->settings.cluster;
  if (cluster != previous.cluster && show_cluster) show_cluster(cluster);
  show_in_use(ctx.state->settings, f);
  show_current(ctx, current);
  task::toast(ctx.toasts.get(), tr("Settings saved"));
  ctx.refresh();
}

void check_endpoints(const ctx::Ctx& ctx, GtkWidget* check, GtkLabel* endpoint_label) {
  gtk_widget_set_sensitive(check, FALSE);
  gtk_label_set_text(endpoint_label, tr("Checking\u2026"));
  task::spawn([client = ctx.rpc()] { return health_report(client.health(), client.active_label()); },
              [button = gtk::share(check), shown = gtk::share(endpoint_label)](std::string report) {
                gtk_label_set_text(shown.get(), report.c_str());
                gtk_widget_set_sensitive(button.get(), TRUE);
              });
}

void show_about(GtkWidget* from) {
  GtkRoot* root = gtk_widget_get_root(from);
  if (!GTK_IS_WINDOW(root)) return;
  GtkApplication* app = gtk_window_get_application(GTK_WINDOW(root));
  if (app) g_action_group_activate_action(G_ACTION_GROUP(app), "about", nullptr);
}

}  // namespace

GtkWidget* build(const ctx::Ctx& ctx, GtkDropDown* cluster_selector, ShowCluster show_cluster) {
  const tarn_core::store::Settings settings = ctx.state->settings;
  const std::string portal(tarn_core::service_hosts::kSwapPortal);

  // The card is taller than a small window; it scrolls rather than
  // making the window grow past the screen.
  const PageColumn layout = scrolled_page_column(640, 14);
  GtkWidget* page = layout.page;
  GtkWidget* column = layout.column;
  gtk_scrolled_window_set_policy(layout.scroller, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);

  gtk_box_append(GTK_BOX(column), field::heading(tr("Settings"), "mb-page-title", 2));
  GtkWidget* intro = label("", "mb-muted", true);
  gtk_box_append(GTK_BOX(column), intro);
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_add_css_class(card, "mb-card");
  gtk_box_append(GTK_BOX(column), card);

  GtkWidget* cluster_line = label("", nullptr, true);
  gtk_box_append(GTK_BOX(card), cluster_line);
  GtkWidget* custom = entry(tr("Custom RPC URL (optional)"), settings.custom_rpc);
  gtk_box_append(GTK_BOX(card), field::labelled(tr("Custom RPC URL"), custom));
  GtkWidget* custom_refusal = label("", "mb-field-error", true);
  gtk_label_set_wrap_mode(GTK_LABEL(custom_refusal), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(custom_refusal), TRUE);
  gtk_widget_set_visible(custom_refusal, FALSE);
  gtk_box_append(GTK_BOX(card), custom_refusal);
  GtkWidget* fallbacks = entry(tr("Fallback RPCs, in order (https://\u2026, comma-separated)"),
                               joined(settings.rpc_fallbacks));
  gtk_widget_set_tooltip_text(fallbacks, tr("Tried in order when the main RPC is down. Must be the same cluster (the "
                                            "vault checks the genesis hash). https only."));
  gtk_box_append(GTK_BOX(card), field::labelled(tr("Fallback RPCs"), fallbacks));
  GtkWidget* check = button(tr("Check RPCs"), "mb-ghost");
  gtk_widget_set_halign(check, GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(card), check);
  GtkWidget* endpoint = label("", "mb-muted", true);
  gtk_label_set_selectable(GTK_LABEL(endpoint), TRUE);
  gtk_box_append(GTK_BOX(card), endpoint);
  GtkWidget* slippage = entry(tr("Jupiter slippage bps (0 = auto / V2 ultra)"), std::to_string(settings.slippage_bps));
  gtk_box_append(GTK_BOX(card), field::labelled(tr("Swap slippage, in basis points (0 = automatic)"), slippage));
  GtkWidget* jupiter = key_field(tr("Jupiter API key (optional, free at ") + portal + ")", settings.jupiter_api_key);
  gtk_box_append(GTK_BOX(card), field::labelled(tr("Jupiter API key"), jupiter));
  GtkWidget* coingecko = key_field(tr("CoinGecko API key (optional demo/pro)"), settings.coingecko_api_key);
  gtk_box_append(GTK_BOX(card), field::labelled(tr("CoinGecko API key"), coingecko));
  GtkWidget* save_button = button(tr("Save"), "mb-primary");
  gtk_box_append(GTK_BOX(card), save_button);
  GtkWidget* save_refusal = label("", "mb-field-error", true);
  gtk_label_set_wrap_mode(GTK_LABEL(save_refusal), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(save_refusal), TRUE);
  gtk_widget_set_visible(save_refusal, FALSE);
  gtk_box_append(GTK_BOX(card), save_refusal);
  GtkWidget* lock = button(tr("Lock vault"), "mb-ghost");
  gtk_box_append(GTK_BOX(card), lock);
  GtkWidget* about = button(tr("About TARN Wallet"), "mb-ghost");
  gtk_box_append(GTK_BOX(card), about);

  // The lines follow the settings: shown current whenever the page is shown,
  // after Save and after a switch in the header.
  const Current current{gtk::share(GTK_LABEL(intro)), gtk::share(GTK_LABEL(cluster_line)),
                        gtk::share(GTK_LABEL(endpoint))};
  show_current(ctx, current);
  gtk::connect(page, "map", [ctx, current](GtkWidget*) { show_current(ctx, current); });
  if (cluster_selector) {
    gtk::connect(cluster_selector, "notify::selected", [ctx, current](GtkDropDown*, GParamSpec*) {
      show_current(ctx, current);
    }, G_CONNECT_AFTER);
  }

  // The fields are children of the page, which owns these handlers.
  const Fields fields{GTK_EDITABLE(custom),  GTK_EDITABLE(fallbacks), GTK_EDITABLE(slippage),
                      GTK_EDITABLE(jupiter), GTK_EDITABLE(coingecko), GTK_LABEL(custom_refusal),
                      GTK_LABEL(save_refusal)};
  // A save waits for the store lock when another program holds it: the
  // button says so, and cannot be pressed again meanwhile.
  auto saving = std::make_shared<busy::Form>(
      GTK_BUTTON(save_button), std::vector<GtkWidget*>{custom, fallbacks, slippage, jupiter, coingecko});
  gtk::connect(save_button, "clicked", [ctx, fields, current, saving, show_cluster](GtkButton*) {
    if (saving->running()) return;
    // The last refusal was about the last Save; this one says its own.
    clear_refusals(fields);
    busy::run_blocking(saving, tr("Saving\u2026"),
                       [ctx, fields, current, show_cluster] { save(ctx, fields, current, show_cluster); });
  });
  for (GtkWidget* input : {custom, fallbacks, slippage, jupiter, coingecko}) field::submits(input, save_button);
  GtkLabel* endpoint_label = GTK_LABEL(endpoint);
  gtk::connect(check, "clicked", [ctx, endpoint_label](GtkButton* b) {
    check_endpoints(ctx, GTK_WIDGET(b), endpoint_label);
  });
  gtk::connect(lock, "clicked", [ctx](GtkButton*) { ctx.lock(); });
  gtk::connect(about, "clicked", [](GtkButton* b) { show_about(GTK_WIDGET(b)); });
  return page;
}

}  // namespace tarn_vault::pages::settings
