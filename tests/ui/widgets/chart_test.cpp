// The allocation chart and the receive QR code, drawn into image surfaces.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/support.hpp"
#include "ui/widgets/donut.hpp"
#include "ui/widgets/qr.hpp"

namespace tarn_vault {
namespace {

struct Surface {
  cairo_surface_t* surface;
  cairo_t* cr;
  Surface(int w, int h)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr(cairo_create(surface)) {
    cairo_set_source_rgb(cr, 1, 0, 0);  // red marks what the drawing left alone
    cairo_paint(cr);
  }
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // 0xRRGGBB of one pixel.
  std::uint32_t at(int x, int y) {
    cairo_surface_flush(surface);
    auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<std::uint32_t*>(row)[x] & 0xffffff;
  }
};

std::uint32_t rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
  return c(r) << 16 | c(g) << 8 | c(b);
}

std::uint32_t rgb(const donut::Rgb& c) { return rgb(c.r, c.g, c.b); }

// Cairo keeps 8 bits per channel and may round either way.
::testing::AssertionResult near(std::uint32_t got, std::uint32_t want) {
  for (int shift : {0, 8, 16}) {
    int a = static_cast<int>(got >> shift & 0xff), b = static_cast<int>(want >> shift & 0xff);
    if (std::abs(a - b) > 1) return ::testing::AssertionFailure() << std::hex << got << " is not " << want;
  }
  return ::testing::AssertionSuccess();
}

// The pixel on the middle of the ring at an angle (radians, screen orientation).
std::uint32_t ring_pixel(Surface& s, double angle) {
  const double mid = (114.5 + 0.62 * 114.5) / 2;
  return s.at(static_cast<int>(122.5 + mid * std::cos(angle)), static_cast<int>(122.5 + mid * std::sin(angle)));
}

TEST(Donut, TinySlicesTakeNoAngleButKeepTheirColour) {
  std::vector<donut::Slice> slices = {{"A", 0, 50}, {"B", 0, 0.7}, {"C", 0, 49.3}};
  auto segs = donut::segments(slices);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].colour, 0u);
  EXPECT_DOUBLE_EQ(segs[0].start, -std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(segs[0].sweep, std::numbers::pi - donut::kGap);
  EXPECT_EQ(segs[1].colour, 2u);
  EXPECT_DOUBLE_EQ(segs[1].start, std::numbers::pi / 2);

  std::vector<donut::Slice> many(10, {"x", 0, 10});
  auto wrapped = donut::segments(many);
  ASSERT_EQ(wrapped.size(), 10u);
  EXPECT_EQ(wrapped[8].colour, 0u);
  EXPECT_EQ(wrapped[9].colour, 1u);
}

TEST(Donut, DrawsSegmentsClockwiseFromTheTop) {
  Surface s(donut::kChartSize, donut::kChartSize);
  donut::draw(s.cr, donut::kChartSize, donut::kChartSize, {{"A", 0, 25}, {"B", 0, 75}});
  const double half_pi = std::numbers::pi / 2;
  EXPECT_TRUE(near(ring_pixel(s, -half_pi + 0.4), rgb(donut::palette()[0])));  // just right of the top
  EXPECT_TRUE(near(ring_pixel(s, 0.3), rgb(donut::palette()[1])));  // past a quarter: B
  EXPECT_TRUE(near(ring_pixel(s, std::numbers::pi), rgb(donut::palette()[1])));
  EXPECT_TRUE(near(s.at(122, 122), rgb(0.067, 0.067, 0.075)));  // centre
  EXPECT_EQ(s.at(2, 2), 0xff0000u);                             // corner untouched
  // R = 114.5 and r = 70.99: pixels just inside the ring's edges are drawn, just outside are not.
  EXPECT_TRUE(near(s.at(122 - 113, 122), rgb(donut::palette()[1])));
  EXPECT_EQ(s.at(122 - 116, 122), 0xff0000u);
  EXPECT_TRUE(near(s.at(122 - 73, 122), rgb(donut::palette()[1])));
  EXPECT_TRUE(near(s.at(122 - 68, 122), rgb(0.067, 0.067, 0.075)));
}

TEST(Donut, NoPricedSliceDrawsTheFaintBand) {
  for (std::vector<donut::Slice> slices : {std::vector<donut::Slice>{}, {{"A", 0, 0}, {"B", 0, -4}}}) {
    Surface s(donut::kChartSize, donut::kChartSize);
    donut::draw(s.cr, donut::kChartSize, donut::kChartSize, slices);
    const std::uint32_t band = ring_pixel(s, 1.0);
    EXPECT_FALSE(near(band, rgb(0.078, 0.078, 0.11)));
    EXPECT_EQ(ring_pixel(s, 2.5), band);
    EXPECT_TRUE(near(s.at(122, 122), rgb(0.078, 0.078, 0.11)));  // the centre keeps the disc colour
  }
  // All slices positive but too small to draw: only the two discs.
  Surface s(donut::kChartSize, donut::kChartSize);
  donut::draw(s.cr, donut::kChartSize, donut::kChartSize, {{"A", 0, 0.5}, {"B", 0, 0.6}});
  EXPECT_TRUE(near(ring_pixel(s, 1.0), rgb(0.078, 0.078, 0.11)));
  EXPECT_TRUE(near(s.at(122, 122), rgb(0.067, 0.067, 0.075)));
}

TEST(Qr, EncodesAtLevelMInTheSmallestVersion) {
  auto address = qr::encode("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->size, 33u);  // 44 bytes at level M need version 4 (version 3 holds 42)
  EXPECT_FALSE(qr::encode(""));
  EXPECT_FALSE(qr::encode(std::string(5000, 'a')));
}

TEST(Qr, DrawnCodeDecodesToTheText) {
  const std::string text = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
  tarn_test::TempDir dir;
  // Wider than tall: the code sits at the left, sized by the height.
  Surface s(qr::kAreaSize + 100, qr::kAreaSize);
  qr::draw(s.cr, qr::kAreaSize + 100, qr::kAreaSize, text);
  EXPECT_TRUE(near(s.at(qr::kAreaSize + 50, 100), rgb(0.067, 0.067, 0.075)));
  // 33 modules and four light ones on each side fill the 220-pixel square.
  const double module = qr::kAreaSize / 41.0;
  const int finder = static_cast<int>(4.5 * module);
  EXPECT_TRUE(near(s.at(finder, qr::kAreaSize - finder), rgb(0.04, 0.04, 0.04)));  // the bottom-left finder's corner
  EXPECT_TRUE(near(s.at(2, 2), rgb(0.976, 0.976, 0.961)));                       // the quiet zone is light
  EXPECT_TRUE(near(s.at(static_cast<int>(2 * module), static_cast<int>(2 * module)), rgb(0.976, 0.976, 0.961)));
  const auto png = dir / "qr.png";
  ASSERT_EQ(cairo_surface_write_to_png(s.surface, png.c_str()), CAIRO_STATUS_SUCCESS);
  auto decoded = tarn_test::run_process({"zbarimg", "-q", "--raw", "--nodbus", png.string()});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.out, text + "\n");
}

TEST(Qr, EmptyTextDrawsOnlyTheBackground) {
  Surface s(qr::kAreaSize, qr::kAreaSize);
  qr::draw(s.cr, qr::kAreaSize, qr::kAreaSize, "");
  for (int p : {0, 12, 50, 110, 219}) EXPECT_TRUE(near(s.at(p, p), rgb(0.067, 0.067, 0.075))) << p;
}

}  // namespace
}  // namespace tarn_vault
