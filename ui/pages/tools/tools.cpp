#include "ui/pages/tools/tools.hpp"

#include <adwaita.h>
#include <nlohmann/json.hpp>

#include <string>

#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/refresh_failure.hpp"
#include "ui/pages/page_column.hpp"
#include "ui/pages/tools/tools_model.hpp"
#include "ui/base/task.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::tools {

namespace i18n = tarn_core::i18n;

namespace {

using field::left_label;

// The page box, its clamp and the column every tool page shares.
GtkWidget* page_column(int clamp_width, GtkWidget** page) {
  *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(*page, "mb-content");
  GtkWidget* clamp = adw_clamp_new();
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), clamp_width);
  gtk_box_append(GTK_BOX(*page), clamp);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(column, 24);
  gtk_widget_set_margin_bottom(column, 24);
  gtk_widget_set_margin_start(column, 24);
  gtk_widget_set_margin_end(column, 24);
  adw_clamp_set_child(ADW_CLAMP(clamp), column);
  return column;
}

// The address book's two fields, each with the line under it that says why
// what is typed there is refused.
struct ContactForm {
  GtkEditable* name;
  GtkLabel* name_error;
  GtkEditable* address;
  GtkLabel* address_error;
};

void add_contact(const ctx::Ctx& ctx, const ContactForm& form, GtkBox* list) {
  const char* name = gtk_editable_get_text(form.name);
  const char* address = gtk_editable_get_text(form.address);
  const auto refusal = tools::contact_refusal(name, address);
  // Said at the field it is about, which takes the focus; the other's line goes.
  field::say_error(form.name_error, GTK_WIDGET(form.name), refusal && refusal->at_name ? refusal->text : "");
  field::say_error(form.address_error, GTK_WIDGET(form.address), refusal && !refusal->at_name ? refusal->text : "");
  auto contact = tools::manual_contact(name, address);
  if (!contact) return;
  ctx.state->contacts.contacts.push_back(std::move(*contact));
  auto saved = ctx.persist_contacts();
  gtk_editable_set_text(form.name, "");
  gtk_editable_set_text(form.address, "");
  redraw_contacts(ctx, list);
  // The contact stays in the list either way; a failed write is said.
  task::toast(ctx.toasts.get(), saved ? std::string(tarn_core::i18n::tr("Contact saved"))
                                      : tarn_core::i18n::tr("Contact kept, but not saved: ") +
                                            ctx::save_sentence(saved.error()));
}

void lookup(const ctx::Ctx& ctx, GtkEditable* entry, GtkTextView* output) {
  const std::string signature = gtk_editable_get_text(entry);
  if (!tarn_core::format::looks_like_signature(signature)) {
    task::toast(ctx.toasts.get(), tarn_core::i18n::tr("Paste a transaction signature"));
    return;
  }
  auto rpc = ctx.rpc();
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(output);
  gtk_text_buffer_set_text(buffer, tarn_core::i18n::tr("Fetching\u2026"), -1);
  task::spawn([rpc = std::move(rpc), signature]() { return rpc.get_transaction(signature); },
              [ctx, buffer = gtk::share(buffer)](tarn_core::Result<nlohmann::json> result) {
                if (!result) {
                  // Told as the dashboard tells it, the network's words after a blank line.
                  const paint::RefreshFailure failure = paint::refresh_failure(result.error());
                  const std::string text = failure.headline + "\n\n" + failure.details;
                  gtk_text_buffer_set_text(buffer.get(), text.c_str(), -1);
                  task::toast(ctx.toasts.get(), failure.headline);
                  return;
                }
                const std::string text = explorer_text(*result);
                gtk_text_buffer_set_text(buffer.get(), text.c_str(), -1);
              });
}

}  // namespace

GtkWidget* address_book(const ctx::Ctx& ctx) {
  // Every send adds its payee: the book grows, and the page scrolls rather
  // than make the window taller.
  const PageColumn layout = scrolled_page_column(720, 12);
  GtkWidget* page = layout.page;
  GtkWidget* column = layout.column;
  gtk_box_append(GTK_BOX(column), field::heading(tarn_core::i18n::tr("Address book"), "mb-page-title", 2));
  GtkWidget* name = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(name), i18n::tr("Name"));
  // Captions that stay in view once the fields hold text; they also name
  // the fields for a screen reader.
  GtkWidget* name_box = field::labelled(i18n::tr("Contact name"), name);
  GtkLabel* name_error = field::error_line(name_box);
  gtk_box_append(GTK_BOX(column), name_box);
  GtkWidget* address = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(address), i18n::tr("Solana address"));
  GtkWidget* address_box = field::labelled(i18n::tr("Contact's Solana address"), address);
  GtkLabel* address_error = field::error_line(address_box);
  gtk_box_append(GTK_BOX(column), address_box);
  GtkWidget* add = gtk_button_new_with_label(i18n::tr("Add contact"));
  gtk_widget_add_css_class(add, "mb-primary");
  gtk_box_append(GTK_BOX(column), add);
  GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_box_append(GTK_BOX(column), list);
  redraw_contacts(ctx, GTK_BOX(list));
  // A send or a save since the page was last seen may have changed the book.
  gtk::connect(page, "map", [ctx, list = GTK_BOX(list)](GtkWidget*) { redraw_contacts(ctx, list); });

  // The entries and the list are children of the page, like the button.
  const ContactForm form{GTK_EDITABLE(name), name_error, GTK_EDITABLE(address), address_error};
  gtk::connect(add, "clicked", [ctx, form, list = GTK_BOX(list)](GtkButton*) { add_contact(ctx, form, list); });
  // Enter in the name goes on to the address, as Tab does; the address adds.
  field::submits(address, add);
  field::moves_on(name, address);
  return page;
}

void redraw_contacts(const ctx::Ctx& ctx, GtkBox* list) {
  while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(list))) gtk_box_remove(list, child);
  const std::vector<tarn_core::store::Contact> contacts = ctx.state->contacts.contacts;
  if (contacts.empty()) {
    gtk_box_append(list, left_label(tarn_core::i18n::tr("No contacts yet."), "mb-muted"));
    return;
  }
  for (const auto& c : contacts) {
    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_add_css_class(card, "mb-card");
    gtk_box_append(GTK_BOX(card), field::heading(card_title(c), "mb-heading", 3));
    GtkWidget* addr = left_label(c.address.c_str(), "mb-mono");
    gtk_label_set_selectable(GTK_LABEL(addr), TRUE);
    gtk_box_append(GTK_BOX(card), addr);
    gtk_box_append(list, card);
  }
}

GtkWidget* explorer(const ctx::Ctx& ctx) {
  GtkWidget* page = nullptr;
  GtkWidget* column = page_column(820, &page);
  gtk_box_append(GTK_BOX(column), field::heading(tarn_core::i18n::tr("Explorer"), "mb-page-title", 2));
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), i18n::tr("Paste a signature"));
  gtk_widget_set_hexpand(entry, TRUE);
  GtkWidget* button = gtk_button_new_with_label(i18n::tr("Lookup"));
  gtk_widget_add_css_class(button, "mb-primary");
  gtk_widget_set_valign(button, GTK_ALIGN_END);
  // The caption stays in view once the field holds text; the button beside
  // the field keeps the page within a small window's height.
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* captioned = field::labelled(i18n::tr("Transaction signature"), entry);
  gtk_widget_set_hexpand(captioned, TRUE);
  gtk_box_append(GTK_BOX(row), captioned);
  gtk_box_append(GTK_BOX(row), button);
  gtk_box_append(GTK_BOX(column), row);
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 160);
  // The text wraps: it never needs scrolling sideways.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_widget_add_css_class(scroller, "mb-card");
  GtkWidget* output = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(output), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(output), GTK_WRAP_WORD_CHAR);
  gtk_widget_add_css_class(output, "mb-mono");
  field::name(output, i18n::tr("Transaction details"));
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), output);
  gtk_box_append(GTK_BOX(column), scroller);

  gtk::connect(button, "clicked", [ctx, entry = GTK_EDITABLE(entry), output = GTK_TEXT_VIEW(output)](GtkButton*) {
    lookup(ctx, entry, output);
  });
  field::submits(entry, button);
  return page;
}

}  // namespace tarn_vault::pages::tools
