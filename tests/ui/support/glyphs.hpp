#pragma once
// Whether a text is drawn as typed: some fonts' contextual alternates draw
// the "x" of "1x3" as a multiplication sign, so an address read letter by
// letter would show a character it does not hold. The glyphs a layout shapes
// are compared, so what a person sees is what is checked.
#include <gtk/gtk.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/ui/support/main_loop.hpp"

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

// The glyph runs drawn under `node`, one vector per text node.
inline void text_runs(GskRenderNode* node, std::vector<std::vector<PangoGlyph>>& out) {
  if (node == nullptr) return;
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_TEXT_NODE: {
      guint n = 0;
      const PangoGlyphInfo* glyphs = gsk_text_node_get_glyphs(node, &n);
      std::vector<PangoGlyph> run;
      for (guint i = 0; i < n; ++i) run.push_back(glyphs[i].glyph);
      out.push_back(std::move(run));
      return;
    }
    case GSK_CONTAINER_NODE:
      for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
        text_runs(gsk_container_node_get_child(node, i), out);
      return;
    case GSK_TRANSFORM_NODE: return text_runs(gsk_transform_node_get_child(node), out);
    case GSK_CLIP_NODE: return text_runs(gsk_clip_node_get_child(node), out);
    case GSK_ROUNDED_CLIP_NODE: return text_runs(gsk_rounded_clip_node_get_child(node), out);
    case GSK_OPACITY_NODE: return text_runs(gsk_opacity_node_get_child(node), out);
    case GSK_COLOR_MATRIX_NODE: return text_runs(gsk_color_matrix_node_get_child(node), out);
    case GSK_DEBUG_NODE: return text_runs(gsk_debug_node_get_child(node), out);
    case GSK_SHADOW_NODE: return text_runs(gsk_shadow_node_get_child(node), out);
    default: return;
  }
}

// What the mapped `widget` (an entry's text, say) draws for kDigitXAddress,
// as it drew it: the "x" between digits has the plain "x"'s glyph.
inline bool widget_draws_as_typed(GtkWidget* widget) {
  // Laid out first: a page just shown has no size until its next frame.
  if (!iterate_until([&] { return gtk_widget_get_width(widget) > 0; })) return false;
  drain();
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), gtk_widget_get_width(widget),
                         gtk_widget_get_height(widget));
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  g_object_unref(paintable);
  std::vector<std::vector<PangoGlyph>> runs;
  text_runs(node, runs);
  if (node) gsk_render_node_unref(node);
  const std::string_view address = kDigitXAddress;
  for (const auto& run : runs) {
    // One glyph a character: the address's own run.
    if (run.size() != address.size()) continue;
    return run[address.find("Gx") + 1] == run[address.find("1x3") + 1];
  }
  return false;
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
