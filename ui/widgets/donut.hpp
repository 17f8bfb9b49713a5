#pragma once
// The allocation chart: a donut of up to eight coloured segments, drawn with
// cairo from a shared slice list that painting replaces.
#include <cairo.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace tarn_vault::donut {

struct Slice {
  std::string label;
  double value = 0;    // USD; the chart does not draw from it
  double percent = 0;  // share of the total, 0 to 100
};

using SliceList = std::shared_ptr<std::vector<Slice>>;

struct Rgb {
  double r, g, b;
};

inline constexpr std::size_t kPaletteSize = 8;
const std::array<Rgb, kPaletteSize>& palette();

inline constexpr int kChartSize = 245;
// The angle left empty after each segment, in radians.
inline constexpr double kGap = 0.045;

struct Segment {
  std::size_t colour;  // palette index
  double start;        // radians, -pi/2 is the top
  double sweep;
};

// The segments a slice list draws, in order: slices too small to show after
// the gap take no angle but keep their colour index.
std::vector<Segment> segments(const std::vector<Slice>& slices);

// Paints the whole chart into a w x h area.
void draw(cairo_t* cr, int w, int h, const std::vector<Slice>& slices);

// The chart widget (245 x 245, class "mb-donut") drawing from `slices`.
GtkWidget* drawing_area(SliceList slices);

}  // namespace tarn_vault::donut
