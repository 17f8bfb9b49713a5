// Draws the wallet's own brand mark, action glyphs and coin image with cairo
// at build time, so no image binary lives in the repository.
//   tarn-draw-assets <data folder>
// writes brand/mark-96.png, brand/actions/*.png and coins/solana.png. Each
// file is written to a temporary sibling and renamed, so two build trees
// drawing at once never leave a half-written image.
#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};
constexpr Rgb kViolet{0.545, 0.486, 0.969};
constexpr Rgb kDeepViolet{0.337, 0.259, 0.851};
constexpr Rgb kTeal{0.239, 0.910, 0.659};
constexpr Rgb kInk{0.051, 0.067, 0.090};
constexpr Rgb kWhite{1, 1, 1};

// Replaces the context's current source, including a gradient left there by an earlier fill.
void set(cairo_t* cr, Rgb c, double a = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Leaves a closed path for the caller to fill. Cairo's angles grow clockwise on screen because y
// points down, so the arcs run top right, bottom right, bottom left, top left. Each arc is joined
// to the one before by a straight line, which gives the sides without any line_to. The radius must
// not exceed half of the shorter side.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Without a new sub-path, a current point left by earlier drawing would be joined to the first
  // corner by a stray line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// A disc with a diagonal violet-to-teal gradient, the base of every glyph.
void gradient_disc(cairo_t* cr, double size, double inset) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, size, size);
  cairo_pattern_add_color_stop_rgb(g, 0, kViolet.r, kViolet.g, kViolet.b);
  cairo_pattern_add_color_stop_rgb(g, 1, kDeepViolet.r, kDeepViolet.g, kDeepViolet.b);
  // With size 48 and inset 1 the radius is 23, which leaves a one-pixel clear margin for the
  // smoothed edge.
  cairo_arc(cr, size / 2, size / 2, size / 2 - inset, 0, 2 * kPi);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  // The context took its own reference in cairo_set_source, so this drops only the one from
  // creation.
  cairo_pattern_destroy(g);
}

void stroke_style(cairo_t* cr, double width) {
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

// The mark: two peaks over a still lake, on a rounded violet tile.
void draw_mark(cairo_t* cr, double s) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, s, s);
  cairo_pattern_add_color_stop_rgb(g, 0, kViolet.r, kViolet.g, kViolet.b);
  cairo_pattern_add_color_stop_rgb(g, 1, kDeepViolet.r * 0.8, kDeepViolet.g * 0.8, kDeepViolet.b * 0.8);
  // At 96 pixels the tile starts at 3.84, is 88.32 wide and has corners of radius 21.12.
  rounded_rect(cr, s * 0.04, s * 0.04, s * 0.92, s * 0.92, s * 0.22);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);

  set(cr, kWhite);
  // The peaks stand at heights 0.26 and 0.34 with the dip at 0.46 between them; closing the path
  // draws the flat foot at 0.62.
  cairo_move_to(cr, s * 0.16, s * 0.62);
  cairo_line_to(cr, s * 0.40, s * 0.26);
  cairo_line_to(cr, s * 0.54, s * 0.46);
  cairo_line_to(cr, s * 0.64, s * 0.34);
  cairo_line_to(cr, s * 0.84, s * 0.62);
  cairo_close_path(cr);
  cairo_fill(cr);

  set(cr, kTeal);
  stroke_style(cr, s * 0.055);
  // The first line lies at 0.71 and spans 0.60 of the width; the second lies at 0.80 and spans
  // 0.44. Both are centred, since the inset is taken from either side, and one stroke after the
  // loop draws them together.
  for (int i = 0; i < 2; ++i) {
    const double y = s * (0.71 + 0.09 * i);
    const double inset = s * (0.20 + 0.08 * i);
    cairo_move_to(cr, inset, y);
    cairo_line_to(cr, s - inset, y);
  }
  cairo_stroke(cr);
}

void draw_send(cairo_t* cr, double s) {
  gradient_disc(cr, s, 1);
  set(cr, kWhite);
  stroke_style(cr, s * 0.09);
  cairo_move_to(cr, s * 0.33, s * 0.67);
  cairo_line_to(cr, s * 0.66, s * 0.34);
  // The head is one unbroken line, so its corner at (0.67, 0.33) gets a round join. The shaft ends
  // just beside that corner, and the single stroke merges the two.
  cairo_move_to(cr, s * 0.42, s * 0.33);
  cairo_line_to(cr, s * 0.67, s * 0.33);
  cairo_line_to(cr, s * 0.67, s * 0.58);
  cairo_stroke(cr);
}

// Two opposed arrows: the upper points right at height 0.40, the lower left at 0.62. Each head
// reaches 0.11 above and below its shaft, so moving a shaft means moving both of its head's ends
// too.
void draw_swap(cairo_t* cr, double s) {
  gradient_disc(cr, s, 1);
  set(cr, kWhite);
  stroke_style(cr, s * 0.08);
  cairo_move_to(cr, s * 0.28, s * 0.40);
  cairo_line_to(cr, s * 0.70, s * 0.40);
  cairo_move_to(cr, s * 0.58, s * 0.29);
  cairo_line_to(cr, s * 0.70, s * 0.40);
  cairo_line_to(cr, s * 0.58, s * 0.51);
  cairo_move_to(cr, s * 0.72, s * 0.62);
  cairo_line_to(cr, s * 0.30, s * 0.62);
  cairo_move_to(cr, s * 0.42, s * 0.51);
  cairo_line_to(cr, s * 0.30, s * 0.62);
  cairo_line_to(cr, s * 0.42, s * 0.73);
  cairo_stroke(cr);
}

// Three coins stacked: stake laid down.
void draw_stake(cairo_t* cr, double s) {
  gradient_disc(cr, s, 1);
  stroke_style(cr, s * 0.04);
  // Drawn from the bottom up, at heights 0.65, 0.53 and 0.41, so each coin covers part of the one
  // below. A coin is about 0.19 high and the step is 0.12, which is why they overlap.
  for (int i = 0; i < 3; ++i) {
    const double y = s * (0.65 - 0.12 * i);
    // The squash to 0.42 applies only while the path is built. Restoring brings back the plain
    // scale but keeps the path, so the outline is stroked with an even width instead of being
    // thinned at top and bottom.
    cairo_save(cr);
    cairo_translate(cr, s / 2, y);
    cairo_scale(cr, 1, 0.42);
    cairo_arc(cr, 0, 0, s * 0.23, 0, 2 * kPi);
    cairo_restore(cr);
    set(cr, kWhite);
    // The path is kept for the outline; the stroke then clears it, so the next coin is not joined
    // to this one.
    cairo_fill_preserve(cr);
    set(cr, kDeepViolet);
    cairo_stroke(cr);
  }
}

// A circular arrow around a coin: rent coming back.
void draw_reclaim(cairo_t* cr, double s) {
  gradient_disc(cr, s, 1);
  set(cr, kWhite);
  stroke_style(cr, s * 0.075);
  const double cx = s / 2, cy = s / 2, r = s * 0.23;
  // The arc runs clockwise from 45 degrees at the lower right, by way of the bottom, left and top,
  // to 306 degrees at the upper right. The gap of 99 degrees is on the right.
  const double from = kPi * 0.25, to = kPi * 1.70;
  cairo_arc(cr, cx, cy, r, from, to);
  cairo_stroke(cr);
  // The head points along the circle where the arc ends.
  const double ex = cx + r * std::cos(to), ey = cy + r * std::sin(to);
  // The derivative of (cos, sin) is the direction of travel and has length one, so the lengths
  // below are true distances. At 306 degrees it is about (0.81, 0.59), right and down.
  const double dx = -std::sin(to), dy = std::cos(to);
  const double len = s * 0.13, half = s * 0.10;
  // The tip lies 0.6 of the head's length past the arc's end and the base 0.4 behind it. That is
  // 0.052 of the size, more than the round cap's 0.0375, so the head covers the cap.
  const double tipx = ex + dx * len * 0.6, tipy = ey + dy * len * 0.6;
  cairo_move_to(cr, tipx, tipy);
  // (-dy, dx) is at right angles to the direction of travel; the base corners lie half a width to
  // either side along it.
  cairo_line_to(cr, tipx - dx * len - dy * half, tipy - dy * len + dx * half);
  cairo_line_to(cr, tipx - dx * len + dy * half, tipy - dy * len - dx * half);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, s * 0.07, 0, 2 * kPi);
  cairo_fill(cr);
}

// The SOL coin of the wallet: a dark disc with a gradient ring and the ticker.
void draw_sol_coin(cairo_t* cr, double s) {
  // The gradient rises from violet at the bottom left to teal at the top right.
  cairo_pattern_t* ring = cairo_pattern_create_linear(0, s, s, 0);
  cairo_pattern_add_color_stop_rgb(ring, 0, kViolet.r, kViolet.g, kViolet.b);
  cairo_pattern_add_color_stop_rgb(ring, 1, kTeal.r, kTeal.g, kTeal.b);
  cairo_arc(cr, s / 2, s / 2, s / 2 - 0.5, 0, 2 * kPi);
  cairo_set_source(cr, ring);
  cairo_fill(cr);
  cairo_pattern_destroy(ring);
  set(cr, kInk);
  // Covers all but the rim of the first disc: at 64 pixels the radii are 31.5 and 26.24, leaving a
  // ring about 5.3 wide.
  cairo_arc(cr, s / 2, s / 2, s * 0.41, 0, 2 * kPi);
  cairo_fill(cr);

  cairo_select_font_face(cr, "Inter", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, s * 0.27);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, "SOL", &ext);
  set(cr, kWhite);
  // Centres the inked box rather than the text origin. The bearings are the offset from origin to
  // box, with y_bearing negative for letters above the baseline, so subtracting them puts the box
  // in the middle whichever font was found.
  cairo_move_to(cr, s / 2 - ext.width / 2 - ext.x_bearing, s / 2 - ext.height / 2 - ext.y_bearing);
  cairo_show_text(cr, "SOL");
}

bool write_png(const fs::path& out, int size, const std::function<void(cairo_t*, double)>& draw) {
  std::error_code ec;
  fs::create_directories(out.parent_path(), ec);
  if (ec) {
    std::fprintf(stderr, "tarn-draw-assets: cannot create %s: %s\n", out.parent_path().c_str(), ec.message().c_str());
    return false;
  }
  // Cairo returns an error surface rather than null when creation fails; the drawing calls then do
  // nothing and the write below reports the status.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
  draw(cr, size);
  cairo_destroy(cr);
  // The same folder keeps the rename within one file system, and the process id keeps two runs
  // from sharing a temporary file.
  const fs::path tmp = out.string() + "." + std::to_string(::getpid()) + ".tmp";
  const cairo_status_t status = cairo_surface_write_to_png(surface, tmp.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "tarn-draw-assets: cannot write %s: %s\n", tmp.c_str(), cairo_status_to_string(status));
    fs::remove(tmp, ec);
    return false;
  }
  fs::rename(tmp, out, ec);
  if (ec) {
    std::fprintf(stderr, "tarn-draw-assets: cannot rename %s: %s\n", tmp.c_str(), ec.message().c_str());
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tarn-draw-assets <data folder>\n", stderr);
    return 2;
  }
  const fs::path data = argv[1];
  // "&=" does not short-circuit, so the remaining images are still drawn after one fails; a single
  // failure makes the exit status 1.
  bool ok = true;
  ok &= write_png(data / "brand/mark-96.png", 96, draw_mark);
  ok &= write_png(data / "brand/actions/send-glyph-48.png", 48, draw_send);
  ok &= write_png(data / "brand/actions/swap-glyph.png", 48, draw_swap);
  ok &= write_png(data / "brand/actions/stake-glyph-48.png", 48, draw_stake);
  ok &= write_png(data / "brand/actions/reclaim-glyph-48.png", 48, draw_reclaim);
  ok &= write_png(data / "coins/solana.png", 64, draw_sol_coin);
  return ok ? 0 : 1;
}
