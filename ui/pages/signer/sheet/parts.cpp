#include "ui/pages/signer/sheet/parts.hpp"

#include <algorithm>
#include <filesystem>

#include <adwaita.h>

#include "core/model/bytes.hpp"
#include "core/model/format.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/paths.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::pages::signer {

namespace {

// Small enough that what leaves and where it goes share the first view.
constexpr int kCoinPixels = 32;
constexpr int kCardSpacing = 8;

void on_close_clicked(GtkButton*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

// The content a fitted scroller scrolls: its viewport's child.
GtkWidget* scrolled_content(GtkWidget* scroller) {
  GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
  if (child != nullptr && GTK_IS_VIEWPORT(child)) child = gtk_viewport_get_child(GTK_VIEWPORT(child));
  return child;
}

GtkSizeRequestMode fitted_request_mode(GtkWidget*) { return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

// GTK 4.8's scroller measures its child's height without a width, which
// for wrapped lines is the height of one long line each: asked for at the
// width it will get, the content's height is what it needs, no less.
void fitted_measure(GtkWidget* bin, GtkOrientation orientation, int for_size, int* minimum, int* natural,
                    int* minimum_baseline, int* natural_baseline) {
  GtkWidget* scroller = gtk_widget_get_first_child(bin);
  *minimum = *natural = 0;
  *minimum_baseline = *natural_baseline = -1;
  if (scroller == nullptr) return;
  gtk_widget_measure(scroller, orientation, for_size, minimum, natural, nullptr, nullptr);
  GtkWidget* content = scrolled_content(scroller);
  if (orientation != GTK_ORIENTATION_VERTICAL || for_size < 0 || content == nullptr) return;
  int content_minimum = 0, content_natural = 0;
  gtk_widget_measure(content, GTK_ORIENTATION_VERTICAL, for_size, &content_minimum, &content_natural, nullptr, nullptr);
  *natural = std::max(*minimum, content_natural);
}

void fitted_allocate(GtkWidget* bin, int width, int height, int baseline) {
  if (GtkWidget* scroller = gtk_widget_get_first_child(bin)) gtk_widget_allocate(scroller, width, height, baseline, nullptr);
}

}  // namespace

GtkWidget* fitted_scroller(GtkWidget* scroller) {
  gtk_widget_set_vexpand(scroller, FALSE);
  GtkWidget* bin = adw_bin_new();
  gtk_widget_set_layout_manager(bin, gtk_custom_layout_new(fitted_request_mode, fitted_measure, fitted_allocate));
  adw_bin_set_child(ADW_BIN(bin), scroller);
  gtk_widget_set_vexpand(bin, FALSE);
  return bin;
}

GtkWidget* kicker_line(const char* text) {
  GtkWidget* label = gtk_label_new(text);
  gtk_widget_add_css_class(label, "mb-signer-kicker");
  gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
  return label;
}

GtkWidget* signer_card(const char* kicker) {
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, kCardSpacing);
  gtk_widget_add_css_class(card, "mb-card");
  gtk_widget_add_css_class(card, "mb-signer-card");
  gtk_widget_set_hexpand(card, TRUE);
  gtk_widget_set_vexpand(card, TRUE);
  if (kicker != nullptr) gtk_box_append(GTK_BOX(card), kicker_line(kicker));
  return card;
}

GtkWidget* sheet_shell(GtkWidget* card, GtkWindow* window, bool scroll, GtkWidget** close_button) {
  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(outer, "mb-signer-shell");
  gtk_widget_set_hexpand(outer, TRUE);
  gtk_widget_set_vexpand(outer, TRUE);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_widget_set_hexpand(overlay, TRUE);
  gtk_widget_set_vexpand(overlay, TRUE);
  gtk_overlay_set_child(GTK_OVERLAY(overlay), card);

  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_add_css_class(close, "flat");
  gtk_widget_add_css_class(close, "circular");
  gtk_widget_add_css_class(close, "mb-signer-close");
  gtk_widget_set_tooltip_text(close, "Close");
  field::name(close, "Close");
  gtk_widget_set_halign(close, GTK_ALIGN_END);
  gtk_widget_set_valign(close, GTK_ALIGN_START);
  gtk_widget_set_margin_top(close, 6);
  gtk_widget_set_margin_end(close, 6);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), close);
  if (close_button != nullptr) {
    *close_button = close;
  } else {
    // The window outlives its own button.
    g_signal_connect(close, "clicked", G_CALLBACK(on_close_clicked), window);
  }

  // A scroller also stands between the card and a parent that would measure
  // the card's width for a fixed height: wrapped lines then ask for a width
  // beyond the window's. Without scrolling it passes the card's height on.
  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 scroll ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_widget_set_hexpand(scroller, TRUE);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), overlay);
  gtk_box_append(GTK_BOX(outer), scroller);
  return outer;
}

GtkWidget* brand_image(const std::string& icon, int size, const std::string& brand_file) {
  GtkWidget* image = nullptr;
  if (auto path = paths::brand_asset(brand_file)) {
    image = gtk_image_new_from_file(path->c_str());
  } else {
    image = gtk_image_new_from_icon_name(icon.c_str());
  }
  gtk_image_set_pixel_size(GTK_IMAGE(image), size);
  return image;
}

GtkWidget* token_chip(const std::string& caption, const std::string& big, const std::string& small, bool outgoing,
                      const std::string& icon_file, const std::string& mint, const std::string& icon_name,
                      bool token, const std::string& address) {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_hexpand(column, TRUE);
  GtkWidget* caption_line = gtk_label_new(caption.c_str());
  gtk_widget_add_css_class(caption_line, outgoing ? "mb-signer-dir-out" : "mb-signer-dir-in");
  gtk_widget_set_halign(caption_line, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(column), caption_line);

  GtkWidget* chip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_add_css_class(chip, "mb-signer-chip");
  gtk_widget_add_css_class(chip, outgoing ? "mb-signer-chip-out" : "mb-signer-chip-in");
  gtk_widget_set_hexpand(chip, TRUE);
  gtk_widget_set_valign(chip, GTK_ALIGN_CENTER);

  GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_set_halign(inner, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(inner, TRUE);

  auto coin = paths::coin_asset("solana.png");
  std::optional<std::string> coin_path;
  if (coin) coin_path = coin->string();
  Chip shown;
  shown.caption = caption;
  shown.big = big;
  shown.small = small;
  shown.outgoing = outgoing;
  shown.icon_file = icon_file;
  shown.mint = mint;
  shown.icon_name = icon_name;
  shown.token = token;
  auto chosen = chip_image(shown, coin_path,
                           [](const std::string& p) { return std::filesystem::is_regular_file(p); });
  GtkWidget* image = chosen.kind == ChipImage::Generic ? gtk_image_new_from_icon_name("image-x-generic-symbolic")
                     : chosen.kind == ChipImage::Icon  ? gtk_image_new_from_icon_name(chosen.path.c_str())
                                                       : gtk_image_new_from_file(chosen.path.c_str());
  gtk_image_set_pixel_size(GTK_IMAGE(image), kCoinPixels);
  gtk_widget_add_css_class(image, "mb-signer-token-icon");
  gtk_box_append(GTK_BOX(inner), image);

  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
  gtk_widget_set_halign(texts, GTK_ALIGN_START);
  gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
  if (!big.empty() || address.empty()) {
    GtkWidget* amount = gtk_label_new(big.c_str());
    gtk_widget_add_css_class(amount, "mb-signer-amt");
    gtk_label_set_xalign(GTK_LABEL(amount), 0);
    // An amount is never cut: a long one wraps, and an address among them
    // without a hyphen that would read as part of it.
    gtk_label_set_wrap(GTK_LABEL(amount), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(amount), PANGO_WRAP_WORD_CHAR);
    wrap::no_hyphens(amount);
    gtk_box_append(GTK_BOX(texts), amount);
  }
  if (!address.empty()) {
    // Whole, on as many lines as it needs, selectable so it can be compared,
    // and no stop for Tab (the review rebuilds the chips).
    GtkWidget* whole = gtk_label_new(address.c_str());
    gtk_widget_add_css_class(whole, "monospace");
    gtk_widget_add_css_class(whole, "mb-signer-chip-addr");
    gtk_label_set_xalign(GTK_LABEL(whole), 0);
    gtk_label_set_wrap(GTK_LABEL(whole), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(whole), PANGO_WRAP_WORD_CHAR);
    wrap::no_hyphens(whole);
    gtk_label_set_selectable(GTK_LABEL(whole), TRUE);
    gtk_widget_set_focusable(whole, FALSE);
    gtk_box_append(GTK_BOX(texts), whole);
  }
  if (!small.empty()) {
    GtkWidget* symbol = gtk_label_new(small.c_str());
    gtk_widget_add_css_class(symbol, "mb-signer-sym");
    gtk_label_set_xalign(GTK_LABEL(symbol), 0);
    // A line such as "Reading the stake account on chain…" would widen the window.
    gtk_label_set_wrap(GTK_LABEL(symbol), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(symbol), PANGO_WRAP_WORD_CHAR);
    wrap::no_hyphens(symbol);
    gtk_box_append(GTK_BOX(texts), symbol);
  }
  gtk_box_append(GTK_BOX(inner), texts);
  gtk_box_append(GTK_BOX(chip), inner);
  gtk_box_append(GTK_BOX(column), chip);
  return column;
}

GtkWidget* mint_line(const std::string& mint) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_add_css_class(row, "mb-signer-mint");
  gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
  GtkWidget* kicker = gtk_label_new("MINT");
  gtk_widget_add_css_class(kicker, "mb-signer-mint-kicker");
  gtk_box_append(GTK_BOX(row), kicker);
  GtkWidget* address = gtk_label_new(tarn_core::format::shorten_address(mint).c_str());
  gtk_widget_add_css_class(address, "monospace");
  gtk_widget_add_css_class(address, "mb-signer-mint-addr");
  gtk_label_set_selectable(GTK_LABEL(address), TRUE);
  // Selectable with the pointer, not a stop for Tab: the review rebuilds the
  // chips, and a focused line taken away under GTK leaves it a dangling focus.
  gtk_widget_set_focusable(address, FALSE);
  gtk_widget_set_tooltip_text(address, mint.c_str());
  gtk_box_append(GTK_BOX(row), address);
  return row;
}

std::vector<GtkWidget*> append_detail_rows(GtkWidget* box, const std::vector<DetailRow>& rows) {
  std::vector<GtkWidget*> values;
  for (const auto& row : rows) {
    GtkWidget* entry = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
    gtk_widget_add_css_class(entry, "mb-signer-detail");
    GtkWidget* caption = gtk_label_new(row.caption.c_str());
    gtk_widget_add_css_class(caption, "mb-signer-mint-kicker");
    gtk_label_set_xalign(GTK_LABEL(caption), 0);
    gtk_box_append(GTK_BOX(entry), caption);
    if (!row.title.empty()) {
      GtkWidget* title = gtk_label_new(row.title.c_str());
      gtk_widget_add_css_class(title, "mb-signer-detail-title");
      gtk_label_set_xalign(GTK_LABEL(title), 0);
      gtk_label_set_wrap(GTK_LABEL(title), TRUE);
      gtk_label_set_wrap_mode(GTK_LABEL(title), PANGO_WRAP_WORD_CHAR);
      wrap::no_hyphens(title);
      gtk_box_append(GTK_BOX(entry), title);
    }
    // Whole, on as many lines as it needs, and selectable so it can be compared.
    GtkWidget* value = gtk_label_new(row.value.c_str());
    gtk_widget_add_css_class(value, row.address ? "mb-signer-detail-addr" : "mb-signer-detail-value");
    if (row.address) gtk_widget_add_css_class(value, "monospace");
    gtk_label_set_xalign(GTK_LABEL(value), 0);
    gtk_label_set_wrap(GTK_LABEL(value), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(value), PANGO_WRAP_WORD_CHAR);
    wrap::no_hyphens(value);
    gtk_label_set_selectable(GTK_LABEL(value), TRUE);
    gtk_widget_set_focusable(value, FALSE);
    gtk_box_append(GTK_BOX(entry), value);
    gtk_box_append(GTK_BOX(box), entry);
    values.push_back(value);
  }
  return values;
}

GtkWidget* secret_label(std::string_view secret, const char* name) {
  std::string text(secret);  // the label needs a terminated copy
  GtkWidget* label = gtk_label_new(text.c_str());
  tarn_core::bytes::wipe(text);
  gtk_accessible_update_property(GTK_ACCESSIBLE(label), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
  return label;
}

void let_go_of_secret(GtkWidget* label) {
  // Hidden first, so an empty line is never drawn.
  gtk_widget_set_visible(label, FALSE);
  gtk_label_set_text(GTK_LABEL(label), "");
}

}  // namespace tarn_vault::pages::signer
