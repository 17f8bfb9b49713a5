/*
 * Builds the widgets for a Jupiter swap and ties their handlers to one shared Page. Filling the
 * pickers turns the last snapshot into two token lists, and a picker's row is an index into the
 * list of its side. A change of token or amount goes through drop_quote, which raises a generation
 * counter, so an answer still under way no longer matches and is ignored. get_quote checks the
 * input, asks for an order through task::spawn, and turns on Review only for an answer that can be
 * reviewed. The guard flag keeps fills from being corrected midway.
 */
#include "ui/pages/swap/swap.hpp"

#include <adwaita.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "core/model/programs.hpp"
#include "core/net/service_hosts.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/pages/page_column.hpp"
#include "ui/pages/swap/swap_page.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::pages::swap {

namespace i18n = tarn_core::i18n;
namespace jupiter = tarn_core::jupiter;

namespace {

constexpr const char* kReceiveNone = "You receive \u2014";
// The routers by the names people know them, each once, as the swap check trusts them.
std::string details_intro() {
  std::vector<std::string_view> names;
  for (const auto& router : tarn_core::programs::kSwapRouters) {
    if (std::find(names.begin(), names.end(), router.name) == names.end()) names.push_back(router.name);
  }
  std::string listed;
  for (const auto name : names) listed += (listed.empty() ? "" : ", ") + std::string(name);
  return i18n::said("Quotes use Jupiter Swap V2 ({routers}). Mainnet only.", {{"{routers}", listed}});
}

using field::left_label;

GtkWidget* ghost_button(const char* text) {
  GtkWidget* b = gtk_button_new_with_label(text);
  gtk_widget_add_css_class(b, "mb-ghost");
  return b;
}

void set_model(GtkDropDown* picker, const std::vector<std::string>& rows) {
  std::vector<const char*> ptrs;
  for (const auto& r : rows) ptrs.push_back(r.c_str());
  // gtk_string_list_new reads up to a null pointer, so the array must end with one. It copies the
  // strings, so the rows need to live only through that call.
  ptrs.push_back(nullptr);
  GtkStringList* model = gtk_string_list_new(ptrs.data());
  gtk_drop_down_set_model(picker, G_LIST_MODEL(model));
  // The picker took its own reference to the model; this gives back the one from
  // gtk_string_list_new.
  g_object_unref(model);
}

// Whether the last snapshot is the active wallet's; after a switch whose
// refresh failed it is still the last wallet's.
bool of_active_wallet(const ctx::Ctx& ctx) {
  // No active wallet, or an empty address, counts as no match; otherwise an empty active address
  // would equal an empty snapshot address.
  const std::optional<std::string> active = ctx.active_address();
  return active && !active->empty() && *active == ctx.state->snapshot.address;
}

// What of a snapshot the pickers show: the wallet and its balances, and
// whether that wallet is the active one.
std::string snapshot_key(const ctx::Ctx& ctx) {
  const tarn_core::rpc::Snapshot& snap = ctx.state->snapshot;
  // The key begins with "active" or "other" because a wallet switch can change that answer while
  // the snapshot stays the same. For wallet W with 1500 lamports and 20 raw units of token M it
  // reads "active W 1500 M=20".
  std::string key = (of_active_wallet(ctx) ? "active " : "other ") + snap.address + " " + std::to_string(snap.lamports);
  for (const auto& t : snap.tokens) key += " " + t.mint + "=" + t.amount_raw;
  return key;
}

// Rebuilds both lists from the snapshot and goes back to the preset or default tokens.
// refill_if_stale puts the user's choice back afterwards; the refresh button calls this directly
// and does not.
void fill_pickers(Page& page) {
  page.filled_from = snapshot_key(page.ctx);
  Filled f = fill(page.ctx.state->snapshot, presets_from_env(), of_active_wallet(page.ctx));
  // New models and rows send notify::selected while the two pickers may briefly name the same
  // token. With the guard up, keep_tokens_apart leaves them be; the handlers still set the label
  // and drop the quote.
  page.guard = true;
  // The lists change first, so the pickers' handlers read the new rows.
  page.pay = f.lists.pay;
  page.receive = f.lists.receive;
  set_model(page.pay_picker, pay_rows(page.pay));
  set_model(page.receive_picker, receive_rows(page.receive));
  if (!page.pay.empty()) gtk_drop_down_set_selected(page.pay_picker, static_cast<guint>(f.pay_row));
  if (!page.receive.empty()) gtk_drop_down_set_selected(page.receive_picker, static_cast<guint>(f.receive_row));
  page.guard = false;
  if (f.amount) gtk_editable_set_text(GTK_EDITABLE(page.amount), f.amount->c_str());
  // Called outright because a picker that stays on the same row sends no notify, yet its balance
  // may be new. The same goes for dropping the quote.
  update_balance_label(page.balance, page.pay, gtk_drop_down_get_selected(page.pay_picker));
  drop_quote(page);
}

// The balances of a newer snapshot, with the tokens and the amount the user
// chose kept where the new lists still have them.
void refill_if_stale(Page& page) {
  // An unchanged key leaves the page alone, so a repaint without new balances does not cost the
  // user a quote.
  if (snapshot_key(page.ctx) == page.filled_from) return;
  const Asset* pay = selected(page.pay, page.pay_picker);
  const Asset* receive = selected(page.receive, page.receive_picker);
  // The mints are copied because fill_pickers replaces both lists, which leaves the two Asset
  // pointers dangling. Row numbers would not do either: a token may sit at another index in the
  // new list.
  const std::string pay_mint = pay ? pay->mint : std::string();
  const std::string receive_mint = receive ? receive->mint : std::string();
  const std::string amount = gtk_editable_get_text(GTK_EDITABLE(page.amount));
  fill_pickers(page);
  page.guard = true;
  if (auto row = row_of(page.pay, pay_mint)) gtk_drop_down_set_selected(page.pay_picker, static_cast<guint>(*row));
  if (auto row = row_of(page.receive, receive_mint)) {
    gtk_drop_down_set_selected(page.receive_picker, static_cast<guint>(*row));
  }
  page.guard = false;
  // Put back after the fill, which may have written the preset amount over the user's.
  gtk_editable_set_text(GTK_EDITABLE(page.amount), amount.c_str());
  update_balance_label(page.balance, page.pay, gtk_drop_down_get_selected(page.pay_picker));
  drop_quote(page);
}

// Both pickers on the same token: the receive picker moves to another one.
void keep_tokens_apart(Page& page, const char* message) {
  if (page.guard) return;
  const Asset* pay = selected(page.pay, page.pay_picker);
  const Asset* receive = selected(page.receive, page.receive_picker);
  if (!pay || !receive || pay->mint != receive->mint) return;
  // Moving the receive picker sends its own notify, whose handler calls this function again; the
  // guard makes that inner call return at once.
  page.guard = true;
  if (auto other = first_other(page.receive, pay->mint)) {
    gtk_drop_down_set_selected(page.receive_picker, static_cast<guint>(*other));
  }
  page.guard = false;
  task::toast(page.ctx.toasts.get(), message);
}

void flip(Page& page) {
  const Asset* pay = selected(page.pay, page.pay_picker);
  const Asset* receive = selected(page.receive, page.receive_picker);
  if (!pay || !receive) return;
  const std::string pay_mint = pay->mint;
  const std::string receive_mint = receive->mint;
  if (auto row = row_of(page.pay, receive_mint)) gtk_drop_down_set_selected(page.pay_picker, static_cast<guint>(*row));
  if (auto row = row_of(page.receive, pay_mint)) {
    gtk_drop_down_set_selected(page.receive_picker, static_cast<guint>(*row));
  }
}

// Writes the balance in the token's display units, not raw ones. With unknown decimals or balance
// the entry is left as it is.
void max(Page& page) {
  const Asset* pay = selected(page.pay, page.pay_picker);
  if (pay && pay->decimals && pay->balance_known) {
    gtk_editable_set_text(GTK_EDITABLE(page.amount),
                          tarn_core::format::format_ui_amount(pay->amount_raw, *pay->decimals).c_str());
  }
}

jupiter::Client swap_client(const ctx::Ctx& ctx, std::optional<std::uint16_t>& slippage) {
  const auto& settings = ctx.state->settings;
  // slippage is an output. A setting of 0 leaves it empty, so the request carries no value of the
  // user's; 50 is passed on as 50.
  slippage.reset();
  if (settings.slippage_bps != 0) slippage = settings.slippage_bps;
  return jupiter::Client::from_env_or(settings.jupiter_api_key);
}

// One order request at a time: the button holds until its answer.
void set_quoting(Page& page, bool quoting) {
  page.quoting = quoting;
  gtk_widget_set_sensitive(page.quote_button, !quoting);
  gtk_button_set_label(GTK_BUTTON(page.quote_button), quoting ? i18n::tr("Getting quote\u2026") : i18n::tr("Get quote"));
}

void get_quote(const std::shared_ptr<Page>& page) {
  if (page->quoting) return;
  const ctx::Ctx& ctx = page->ctx;
  const std::optional<std::string> taker = ctx.active_address();
  const Asset* pay = selected(page->pay, page->pay_picker);
  const Asset* receive = selected(page->receive, page->receive_picker);
  // The pickers may give null. check_quote turns that into an error, and the later dereferences of
  // taker and receive rely on its success.
  auto key = check_quote(on_mainnet(ctx), taker.has_value(), pay, receive,
                         gtk_editable_get_text(GTK_EDITABLE(page->amount)));
  if (!key) {
    task::toast(ctx.toasts.get(), key.error().text());
    return;
  }
  std::optional<std::uint16_t> slippage;
  jupiter::Client client = swap_client(ctx, slippage);
  gtk_label_set_text(page->details, i18n::tr("Fetching Jupiter V2 order\u2026"));
  gtk_widget_set_sensitive(page->review, FALSE);
  set_quoting(*page, true);
  // Ties the answer to this moment. If it is asked at generation 7 and an edit to the amount makes
  // it 8, the answer finds the two unequal and is ignored.
  const std::uint64_t generation = page->generation;
  const std::string symbol = receive->symbol;
  // A strong pointer here would keep the page data alive after its widgets are gone, until the
  // service answered.
  std::weak_ptr<Page> weak = page;
  task::spawn(
      [client = std::move(client), node = ctx.rpc(), key = *key, taker = *taker, slippage,
       decimals = receive->decimals]() { return ask_quote(client, node, key, taker, slippage, decimals); },
      [weak, generation, key = *key, symbol](tarn_core::Result<Quoted> answer) {
        auto page = weak.lock();
        if (!page) return;
        // Released before the generation test. After an ignored answer the button would otherwise
        // stay off, since drop_quote does not turn it on.
        set_quoting(*page, false);
        // The tokens or amount changed while the service answered.
        if (page->generation != generation) return;
        if (!answer) {
          // The sentence, with the words behind it under it; the toast only
          // draws the eye to it.
          const std::string text = answer.error().text();
          gtk_label_set_text(page->details, text.c_str());
          // quote_refused puts a newline between its sentence and the cause. A text without one is
          // toasted whole, as find then gives npos.
          task::toast(page->ctx.toasts.get(), text.substr(0, text.find('\n')));
          gtk_widget_set_sensitive(page->review, FALSE);
          return;
        }
        const QuoteView view = quote_view(*answer, symbol);
        gtk_label_set_text(page->receive_label, view.receive.c_str());
        page->quote_details = view.details;
        gtk_label_set_text(page->details, view.details.c_str());
        gtk_widget_set_sensitive(page->review, view.reviewable && !page->looking && !page->running);
        if (view.toast) task::toast(page->ctx.toasts.get(), *view.toast);
        // reviewable is true only when shown holds a value, so it can be dereferenced. The order
        // is moved out here, which is why the view is made first.
        if (view.reviewable) page->quote = Quote{key, std::move(answer->order), answer->out_decimals, *answer->shown};
      });
}

}  // namespace

// The pointer leads into the list and holds until that list is changed. An empty picker gives
// GTK_INVALID_LIST_POSITION, the largest guint, which lies beyond the list and so gives null.
const Asset* selected(const std::vector<Asset>& list, GtkDropDown* picker) {
  const guint row = gtk_drop_down_get_selected(picker);
  return row < list.size() ? &list[row] : nullptr;
}

void drop_quote(Page& page) {
  // Raised even when there is no quote, because a request may be under way whose answer must no
  // longer count.
  ++page.generation;
  page.quote.reset();
  gtk_widget_set_sensitive(page.review, FALSE);
  gtk_label_set_text(page.receive_label, i18n::tr(kReceiveNone));
  page.quote_details = details_intro();
  gtk_label_set_text(page.details, page.quote_details.c_str());
}

bool on_mainnet(const ctx::Ctx& ctx) {
  return ctx.state->settings.selected_cluster().kind == tarn_core::cluster::Cluster::Kind::Mainnet;
}

// An empty text brings back what quote_details last stored: the quote's lines, or the intro after
// a drop.
void say(Page& page, const std::string& text) {
  gtk_label_set_text(page.details, (text.empty() ? page.quote_details : text).c_str());
}

void settle_review(Page& page) {
  gtk_widget_set_sensitive(page.review, page.quote.has_value() && !page.running && !page.looking);
}

void update_balance_label(GtkLabel* label, const std::vector<Asset>& pay, std::size_t selected_row) {
  if (selected_row < pay.size()) gtk_label_set_text(label, balance_text(pay[selected_row]).c_str());
}

GtkWidget* build(const ctx::Ctx& ctx) {
  auto page = std::make_shared<Page>(ctx);

  const PageColumn layout = scrolled_page_column(520, 14);
  GtkWidget* column = layout.column;
  gtk_box_append(GTK_BOX(column), left_label("JUPITER SWAP V2", "mb-hero-kicker"));
  gtk_box_append(GTK_BOX(column), field::heading(i18n::tr("Swap"), "mb-page-title", 2));
  GtkWidget* refresh = ghost_button(i18n::tr("Refresh tokens"));
  gtk_box_append(GTK_BOX(column), refresh);

  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_add_css_class(card, "mb-card");
  gtk_box_append(GTK_BOX(column), card);
  gtk_box_append(GTK_BOX(card), left_label(i18n::tr("You pay"), "mb-muted"));
  GtkWidget* pay_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  const char* first_pay[] = {"SOL", nullptr};
  page->pay_picker = GTK_DROP_DOWN(gtk_drop_down_new_from_strings(first_pay));
  gtk_widget_set_hexpand(GTK_WIDGET(page->pay_picker), TRUE);
  field::name(GTK_WIDGET(page->pay_picker), i18n::tr("You pay"));
  gtk_box_append(GTK_BOX(pay_row), GTK_WIDGET(page->pay_picker));
  page->amount = GTK_ENTRY(gtk_entry_new());
  gtk_entry_set_placeholder_text(page->amount, "0.0");
  field::name(GTK_WIDGET(page->amount), i18n::tr("Amount to pay"));
  gtk_box_append(GTK_BOX(pay_row), GTK_WIDGET(page->amount));
  GtkWidget* max_button = ghost_button(i18n::tr("Max"));
  gtk_box_append(GTK_BOX(pay_row), max_button);
  gtk_box_append(GTK_BOX(card), pay_row);
  page->balance = GTK_LABEL(left_label(i18n::tr("Balance: \u2014"), "mb-muted"));
  gtk_box_append(GTK_BOX(card), GTK_WIDGET(page->balance));
  GtkWidget* flip_button = ghost_button(i18n::tr("\u2195 Flip"));
  gtk_box_append(GTK_BOX(card), flip_button);
  gtk_box_append(GTK_BOX(card), left_label(i18n::tr("You receive"), "mb-muted"));
  GtkWidget* receive_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  const char* first_receive[] = {"USDC", nullptr};
  page->receive_picker = GTK_DROP_DOWN(gtk_drop_down_new_from_strings(first_receive));
  gtk_widget_set_hexpand(GTK_WIDGET(page->receive_picker), TRUE);
  field::name(GTK_WIDGET(page->receive_picker), i18n::tr("You receive"));
  gtk_box_append(GTK_BOX(receive_row), GTK_WIDGET(page->receive_picker));
  gtk_box_append(GTK_BOX(card), receive_row);
  page->receive_label = GTK_LABEL(left_label(i18n::tr(kReceiveNone), "mb-heading"));
  gtk_label_set_wrap(page->receive_label, TRUE);
  gtk_box_append(GTK_BOX(card), GTK_WIDGET(page->receive_label));
  page->quote_button = ghost_button(i18n::tr("Get quote"));
  gtk_box_append(GTK_BOX(card), page->quote_button);
  page->details = GTK_LABEL(left_label(details_intro().c_str(), "mb-muted"));
  gtk_label_set_wrap(page->details, TRUE);
  // Service texts can carry long words (addresses, codes).
  gtk_label_set_wrap_mode(page->details, PANGO_WRAP_WORD_CHAR);
  wrap::no_hyphens(GTK_WIDGET(page->details));
  gtk_box_append(GTK_BOX(card), GTK_WIDGET(page->details));
  page->review = gtk_button_new_with_label(i18n::tr("Review swap"));
  gtk_widget_add_css_class(page->review, "mb-primary");
  gtk_widget_set_sensitive(page->review, FALSE);
  gtk_box_append(GTK_BOX(card), page->review);

  const std::string hint = std::string(i18n::tr("Mainnet. Optional free API key: Settings \u2192 Jupiter, from ")) +
                           std::string(tarn_core::service_hosts::kSwapPortal) +
                           i18n::tr(". Keyless works at a low rate limit.");
  GtkWidget* hint_label = left_label(hint.c_str(), "mb-muted");
  gtk_label_set_wrap(GTK_LABEL(hint_label), TRUE);
  gtk_box_append(GTK_BOX(column), hint_label);

  // The handlers belong to the page's widgets and hold the shared page data.
  gtk::connect(refresh, "clicked", [page](GtkButton*) { fill_pickers(*page); });
  gtk::connect(page->pay_picker, "notify::selected", [page](GtkDropDown*, GParamSpec*) {
    update_balance_label(page->balance, page->pay, gtk_drop_down_get_selected(page->pay_picker));
    drop_quote(*page);
    keep_tokens_apart(*page, i18n::tr("Pick two different tokens"));
  });
  gtk::connect(page->receive_picker, "notify::selected", [page](GtkDropDown*, GParamSpec*) {
    drop_quote(*page);
    keep_tokens_apart(*page, i18n::tr("Can't swap a token for itself"));
  });
  gtk::connect(page->amount, "changed", [page](GtkEditable*) { drop_quote(*page); });
  gtk::connect(max_button, "clicked", [page](GtkButton*) { max(*page); });
  gtk::connect(flip_button, "clicked", [page](GtkButton*) { flip(*page); });
  gtk::connect(page->quote_button, "clicked", [page](GtkButton*) { get_quote(page); });
  gtk::connect(page->review, "clicked", [page](GtkButton*) { review(page); });

  // The first fill waits until the widgets exist, as fill_pickers and drop_quote write to the
  // labels, the entry and the Review button.
  fill_pickers(*page);
  // Shown, and while shown, the page lists the balances of the last snapshot.
  gtk::connect(layout.page, "map", [page](GtkWidget*) { refill_if_stale(*page); });
  {
    // The repaint callback must not own the page. The lock is tested before root is touched, and a
    // page that is not mapped waits for its next map.
    std::weak_ptr<Page> weak = page;
    GtkWidget* root = layout.page;
    ctx.on_repaint([weak, root] {
      auto p = weak.lock();
      if (p && gtk_widget_get_mapped(root)) refill_if_stale(*p);
    });
  }
  return layout.page;
}

}  // namespace tarn_vault::pages::swap
