#pragma once
// Whether a text is drawn as typed: some fonts' contextual alternates draw
// the "x" of "1x3" as a multiplication sign, so an address read letter by
// letter would show a character it does not hold. The glyphs a layout shapes
// are compared, so what a person sees is what is checked.
#include <gtk/gtk.h>

#include <optional>
#include <string_view>

namespace tarn_test::ui {

// An address with a digit-x-digit ("1x3") and a plain "x" ("Gx").
inline constexpr const char* kDigitXAddress = "9ZNoagf7WwfDGx1x3MF9W7gGKa6Z4xGJr3BjgGPA7cTX";

// The glyph drawn for the character at byte `index` of the layout's text.
inline std::optional<PangoGlyph> glyph_at(PangoLayout* layout, int index) {
  std::optional<PangoGlyph> found;
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    if (run == nullptr) continue;
    for (int g = 0; g < run->glyphs->num_glyphs; ++g) {
      if (run->item->offset + run->glyphs->log_clusters[g] == index) found = run->glyphs->glyphs[g].glyph;
    }
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  return found;
}

// In `layout`, the "x" between two digits of kDigitXAddress has the same
// glyph as the plain "x" of the same address. False when the layout does not
// show the address.
inline bool x_drawn_as_typed(PangoLayout* layout) {
  const std::string_view text = pango_layout_get_text(layout);
  const std::string_view address = kDigitXAddress;
  const auto at = text.find(address);
  if (at == std::string_view::npos) return false;
  const auto plain = static_cast<int>(at + address.find("Gx") + 1);
  const auto between_digits = static_cast<int>(at + address.find("1x3") + 1);
  const auto a = glyph_at(layout, plain), b = glyph_at(layout, between_digits);
  return a && b && *a == *b;
}

// What `widget` draws the address as, with its own style (font and features).
inline bool widget_draws_as_typed(GtkWidget* widget) {
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, kDigitXAddress);
  const bool same = x_drawn_as_typed(layout);
  g_object_unref(layout);
  return same;
}

// The check means something: `widget`'s font, with its default features,
// does draw "1x3" with a multiplication sign.
inline bool font_alternates_x(GtkWidget* widget) {
  PangoLayout* layout = pango_layout_new(gtk_widget_get_pango_context(widget));
  pango_layout_set_text(layout, kDigitXAddress, -1);
  const bool same = x_drawn_as_typed(layout);
  g_object_unref(layout);
  return !same;
}

}  // namespace tarn_test::ui
