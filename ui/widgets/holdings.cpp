#include "ui/widgets/holdings.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/i18n.hpp"
#include "core/model/format.hpp"
#include "core/model/tokens.hpp"
#include "ui/widgets/holdings_model.hpp"

// A row of the holdings table that the keyboard reaches as a whole: a box
// with children never takes the focus itself, so Tab would pass the table by
// and leave it below the fold of a small window.
G_DECLARE_FINAL_TYPE(TarnTableRow, tarn_table_row, TARN, TABLE_ROW, GtkBox)

struct _TarnTableRow {
  GtkBox parent_instance;
};

G_DEFINE_TYPE(TarnTableRow, tarn_table_row, GTK_TYPE_BOX)

namespace {

gboolean table_row_focus(GtkWidget* self, GtkDirectionType) {
  if (!gtk_widget_get_focusable(self) || gtk_widget_is_focus(self)) return FALSE;
  return gtk_widget_grab_focus(self);
}

}  // namespace

static void tarn_table_row_class_init(TarnTableRowClass* klass) { GTK_WIDGET_CLASS(klass)->focus = table_row_focus; }

static void tarn_table_row_init(TarnTableRow*) {}

namespace tarn_vault::holdings {

using tarn_core::i18n::tr;

namespace {

constexpr int kCoinWidth = 120;
constexpr int kPriceWidth = 88;
// The figures are set to the right of their columns: a column wider than
// its widest figure keeps it apart from the one before ("▼ -12.50%" leaves
// a gap after the price).
constexpr int kChangeWidth = 90;
constexpr int kHoldWidth = 112;
// Before the holdings column, in the header as in the rows: a holding wider
// than its column ("762181.941500001 SOL") still keeps apart from the
// change before it.
constexpr int kHoldGap = 12;
constexpr int kIconPixels = 28;

void clear(GtkBox* box) {
  while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(box))) gtk_box_remove(box, child);
}

GtkWidget* label(const std::string& text, float xalign, std::initializer_list<const char*> classes,
                 GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_LABEL) {
  GtkWidget* l = GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "label", text.c_str(), "accessible-role", role, nullptr));
  gtk_label_set_xalign(GTK_LABEL(l), xalign);
  for (const char* c : classes) gtk_widget_add_css_class(l, c);
  return l;
}

void read_as(GtkWidget* widget, const std::string& words) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, words.c_str(), -1);
}

// A row of the list's table, as a screen reader reads it: by `words`, not by
// its class name. A coin's row takes the focus.
GtkWidget* table_row(int spacing, const std::string& words, bool focusable = false) {
  GtkWidget* row = GTK_WIDGET(g_object_new(tarn_table_row_get_type(), "orientation", GTK_ORIENTATION_HORIZONTAL,
                                           "spacing", spacing, "accessible-role", GTK_ACCESSIBLE_ROLE_ROW,
                                           "focusable", focusable, nullptr));
  read_as(row, words);
  return row;
}

GtkWidget* header_row(GtkSizeGroup* holdings_column) {
  struct Column {
    const char* title;
    float xalign;
    int width;
    bool expand;
  } columns[] = {{"Coin", 0, kCoinWidth, true},
                 {"Price", 1, kPriceWidth, false},
                 {"24h", 1, kChangeWidth, false},
                 {"Holdings", 1, kHoldWidth, false}};
  std::string words;
  for (const auto& c : columns) words += (words.empty() ? "" : ", ") + std::string(tr(c.title));
  GtkWidget* row = table_row(0, words);
  gtk_widget_add_css_class(row, "mb-cg-head");
  for (const auto& c : columns) {
    GtkWidget* l = label(tr(c.title), c.xalign, {"mb-cg-th"}, GTK_ACCESSIBLE_ROLE_COLUMN_HEADER);
    gtk_widget_set_size_request(l, c.width, -1);
    gtk_widget_set_hexpand(l, c.expand);
    gtk_box_append(GTK_BOX(row), l);
    if (std::string_view(c.title) == "Holdings") {
      gtk_widget_set_margin_start(l, kHoldGap);
      gtk_size_group_add_widget(holdings_column, l);
    }
  }
  return row;
}

GtkWidget* group_head(const std::vector<tarn_core::coingecko::Holding>& holdings) {
  const bool any_price =
      std::any_of(holdings.begin(), holdings.end(), [](const auto& h) { return h.price_usd > 0; });
  const std::string total = any_price ? tarn_core::format::format_usd(tarn_core::coingecko::total_usd(holdings)) : "—";
  GtkWidget* row = table_row(10, std::string(tr("Assets")) + ", " + total);
  gtk_widget_add_css_class(row, "mb-group-head");
  // Lined up with the rows' cells inside the list's card.
  gtk_widget_set_margin_start(row, 16);
  gtk_widget_set_margin_end(row, 16);
  gtk_widget_set_margin_top(row, 8);
  GtkWidget* title = label(tr("Assets"), 0, {"mb-group-title"}, GTK_ACCESSIBLE_ROLE_ROW_HEADER);
  gtk_widget_set_hexpand(title, TRUE);
  gtk_box_append(GTK_BOX(row), title);
  gtk_box_append(GTK_BOX(row), label(total, 1, {"mb-group-sum"}, GTK_ACCESSIBLE_ROLE_CELL));
  return row;
}

bool readable(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

GtkWidget* coin_cell(const tarn_core::coingecko::Holding& h, const std::optional<std::filesystem::path>& sol_image) {
  GtkWidget* cell = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_HORIZONTAL, "spacing", 10,
                                            "accessible-role", GTK_ACCESSIBLE_ROLE_CELL, nullptr));
  read_as(cell, h.name + " " + h.symbol);
  gtk_widget_add_css_class(cell, "mb-cg-coin");
  gtk_widget_set_hexpand(cell, TRUE);
  gtk_widget_set_size_request(cell, kCoinWidth, -1);
  gtk_widget_set_valign(cell, GTK_ALIGN_CENTER);

  // The coin's name is beside it: the picture is decoration.
  GtkWidget* icon = GTK_WIDGET(g_object_new(GTK_TYPE_IMAGE, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION,
                                            "icon-name", "image-x-generic-symbolic", nullptr));
  gtk_widget_add_css_class(icon, "mb-coin-icon");
  gtk_image_set_pixel_size(GTK_IMAGE(icon), kIconPixels);
  // SOL has its own image in the data folder, downloaded icons or not.
  std::optional<std::filesystem::path> image = h.icon_path;
  if (h.gecko_id == "solana" && h.mint == tarn_core::tokens::kWrappedSolMint) {
    if (sol_image) image = sol_image;
  }
  if (image && readable(*image)) gtk_image_set_from_file(GTK_IMAGE(icon), image->c_str());
  gtk_box_append(GTK_BOX(cell), icon);

  GtkWidget* names = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
  gtk_widget_set_hexpand(names, TRUE);
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* name = label(h.name, 0, {"mb-coin-name"});
  gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
  gtk_box_append(GTK_BOX(line), name);
  gtk_box_append(GTK_BOX(line), label(h.symbol, 0, {"mb-cg-ticker"}));
  gtk_box_append(GTK_BOX(names), line);
  gtk_box_append(GTK_BOX(cell), names);
  return cell;
}

GtkWidget* holding_row(const tarn_core::coingecko::Holding& h, const std::optional<std::filesystem::path>& sol_image,
                       GtkSizeGroup* holdings_column) {
  GtkWidget* row = table_row(0, row_words(h), true);
  gtk_widget_add_css_class(row, "mb-cg-row");
  gtk_widget_set_hexpand(row, TRUE);
  gtk_box_append(GTK_BOX(row), coin_cell(h, sol_image));

  GtkWidget* price = label(price_text(h.price_usd), 1, {"mb-cg-td", "mb-cg-price"}, GTK_ACCESSIBLE_ROLE_CELL);
  gtk_widget_set_size_request(price, kPriceWidth, -1);
  gtk_box_append(GTK_BOX(row), price);

  Styled change = change_cell(h.change_24h);
  GtkWidget* chg = label(change.text, 1, {"mb-cg-td", "mb-cg-chg"}, GTK_ACCESSIBLE_ROLE_CELL);
  gtk_widget_add_css_class(chg, std::string(change.css_class).c_str());
  speak(GTK_LABEL(chg), change);
  gtk_widget_set_size_request(chg, kChangeWidth, -1);
  gtk_box_append(GTK_BOX(row), chg);

  GtkWidget* hold = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL, "spacing", 1,
                                            "accessible-role", GTK_ACCESSIBLE_ROLE_CELL, nullptr));
  gtk_widget_set_size_request(hold, kHoldWidth, -1);
  gtk_widget_set_halign(hold, GTK_ALIGN_END);
  gtk_widget_set_margin_start(hold, kHoldGap);
  // As wide as the widest holding and its heading, so the columns before it
  // stay under their headings.
  gtk_size_group_add_widget(holdings_column, hold);
  const std::string value = value_text(h);
  const std::string amount = h.ui_amount + " " + h.symbol;
  read_as(hold, value + ", " + amount);
  gtk_box_append(GTK_BOX(hold), label(value, 1, {"mb-cg-td", "mb-cg-hold"}));
  gtk_box_append(GTK_BOX(hold), label(amount, 1, {"mb-cg-sub"}));
  gtk_box_append(GTK_BOX(row), hold);
  return row;
}

}  // namespace

GtkWidget* table() {
  GtkWidget* table = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL,
                                             "accessible-role", GTK_ACCESSIBLE_ROLE_TABLE, nullptr));
  read_as(table, tr("Holdings"));
  return table;
}

void speak(GtkLabel* label, const Styled& styled) {
  const std::string& words = styled.spoken.empty() ? styled.text : styled.spoken;
  gtk_accessible_update_property(GTK_ACCESSIBLE(label), GTK_ACCESSIBLE_PROPERTY_LABEL, words.c_str(), -1);
}

void fill_list(GtkBox* list, const std::vector<tarn_core::coingecko::Holding>& holdings,
               const std::optional<std::filesystem::path>& sol_image) {
  clear(list);
  if (holdings.empty()) {
    gtk_box_append(list, label(tr("No coins yet. Unlock a wallet and refresh."), 0, {"mb-muted"}));
    return;
  }
  // Each widget in the group holds it.
  GtkSizeGroup* holdings_column = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
  gtk_box_append(list, header_row(holdings_column));
  gtk_box_append(list, group_head(holdings));
  for (const auto& h : holdings) gtk_box_append(list, holding_row(h, sol_image, holdings_column));
  g_object_unref(holdings_column);
}

}  // namespace tarn_vault::holdings
