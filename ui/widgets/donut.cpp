/*
 * Draws the allocation chart as a ring of coloured arcs around a dark centre. The widget holds a
 * shared pointer to the slice list, and each paint reads the list as it then stands, turns
 * percentages into angles and fills the arcs over a backing disc. Changing the list repaints
 * nothing by itself: the widget has to be queued for drawing.
 */
#include "ui/widgets/donut.hpp"
#include "core/model/i18n.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <numbers>

#include "ui/widgets/field.hpp"

namespace tarn_vault::donut {

namespace {

constexpr double kTau = 2 * std::numbers::pi;
constexpr double kInnerRatio = 0.62;
constexpr double kMargin = 8;
constexpr Rgb kDisc{0.078, 0.078, 0.11};
constexpr Rgb kCentre{0.067, 0.067, 0.075};
constexpr double kEmptyBandAlpha = 0.18;

// The inner arc runs backwards, so the path closes into a band; with both arcs in one direction,
// cairo's default winding rule would fill a full ring's hole too.
void ring(cairo_t* cr, double cx, double cy, double outer, double inner, double from, double to) {
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, outer, from, to);
  cairo_arc_negative(cr, cx, cy, inner, to, from);
  cairo_close_path(cr);
}

void disc(cairo_t* cr, double cx, double cy, double radius, const Rgb& c) {
  cairo_new_path(cr);
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_arc(cr, cx, cy, radius, 0, kTau);
  cairo_fill(cr);
}

void draw_func(GtkDrawingArea*, cairo_t* cr, int w, int h, gpointer data) {
  auto* slices = static_cast<SliceList*>(data);
  const std::vector<Slice> copy = **slices;
  draw(cr, w, h, copy);
}

}  // namespace

const std::array<Rgb, kPaletteSize>& palette() {
  static constexpr std::array<Rgb, kPaletteSize> colours = {{
      {0.545, 0.486, 0.969},
      {0.243, 0.91, 0.659},
      {0.961, 0.757, 0.424},
      {0.357, 0.753, 0.922},
      {0.941, 0.443, 0.647},
      {0.655, 0.545, 0.98},
      {0.204, 0.827, 0.6},
      {0.976, 0.451, 0.086},
  }};
  return colours;
}

std::vector<Segment> segments(const std::vector<Slice>& slices) {
  std::vector<Segment> out;
  double angle = -std::numbers::pi / 2;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    // The gap comes out of the slice's own share: 50 percent sweeps 3.142 - 0.045 = 3.097 radians,
    // and the next slice starts exactly half a turn on.
    double sweep = std::max(slices[i].percent, 0.0) / 100.0 * kTau - kGap;
    // Drops shares up to about 0.72 percent, and NaN as well, which `sweep <= 0` would let
    // through.
    if (!(sweep > 0)) continue;
    out.push_back({i % kPaletteSize, angle, sweep});
    angle += sweep + kGap;
  }
  return out;
}

void draw(cairo_t* cr, int w, int h, const std::vector<Slice>& slices) {
  const double cx = w / 2.0, cy = h / 2.0;
  // At 245 x 245 the outer radius is 114.5 and the inner about 71.
  const double outer = std::min(cx, cy) - kMargin;
  const double inner = kInnerRatio * outer;
  disc(cr, cx, cy, outer, kDisc);

  const bool any = std::any_of(slices.begin(), slices.end(), [](const Slice& s) { return s.percent > 0; });
  if (!any) {
    const Rgb& band = palette()[0];
    cairo_set_source_rgba(cr, band.r, band.g, band.b, kEmptyBandAlpha);
    ring(cr, cx, cy, outer, inner, 0, kTau);
    cairo_fill(cr);
    return;
  }
  for (const Segment& seg : segments(slices)) {
    const Rgb& c = palette()[seg.colour];
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    ring(cr, cx, cy, outer, inner, seg.start, seg.start + seg.sweep);
    cairo_fill(cr);
  }
  // One pixel short of the band, so a thin line of the backing disc shows between them.
  disc(cr, cx, cy, inner - 1, kCentre);
}

GtkWidget* drawing_area(SliceList slices) {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area), kChartSize);
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area), kChartSize);
  gtk_widget_set_hexpand(area, FALSE);
  gtk_widget_add_css_class(area, "mb-donut");
  // The legend beside it gives the shares in words.
  field::name(area, tarn_core::i18n::tr("Allocation chart"));
  // The area owns this heap-held pointer and deletes it along with the draw function, so the list
  // outlives every paint.
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw_func, new SliceList(std::move(slices)),
                                 [](gpointer data) { delete static_cast<SliceList*>(data); });
  return area;
}

}  // namespace tarn_vault::donut
