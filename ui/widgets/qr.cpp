#include "ui/widgets/qr.hpp"
#include "core/model/i18n.hpp"

#include <gtk/gtk.h>
#include <qrencode.h>

#include <algorithm>

#include "ui/widgets/field.hpp"

namespace tarn_vault::qr {

namespace {

// Scanners need four light modules around the code; a thinner border left
// captures of the window that phones and zbar could not read.
constexpr double kQuietModules = 4;

void draw_func(GtkDrawingArea*, cairo_t* cr, int w, int h, gpointer data) {
  const std::string text = **static_cast<SharedText*>(data);
  draw(cr, w, h, text);
}

}  // namespace

std::optional<Matrix> encode(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // Version 0 asks for the smallest version that holds the data; the
  // segment modes are chosen from the text.
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (code == nullptr) return std::nullopt;
  Matrix m;
  m.size = static_cast<std::size_t>(code->width);
  m.dark.resize(m.size * m.size);
  for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = (code->data[i] & 1) != 0;
  QRcode_free(code);
  return m;
}

void draw(cairo_t* cr, int w, int h, const std::string& text) {
  cairo_set_source_rgb(cr, 0.067, 0.067, 0.075);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  auto matrix = encode(text);
  if (!matrix) return;

  const double side = std::min(w, h);
  const double module = side / (static_cast<double>(matrix->size) + 2 * kQuietModules);
  const double border = kQuietModules * module;
  cairo_set_source_rgb(cr, 0.976, 0.976, 0.961);
  cairo_rectangle(cr, 0, 0, side, side);
  cairo_fill(cr);

  cairo_set_source_rgb(cr, 0.04, 0.04, 0.04);
  for (std::size_t y = 0; y < matrix->size; ++y)
    for (std::size_t x = 0; x < matrix->size; ++x)
      if (matrix->at(x, y)) cairo_rectangle(cr, border + x * module, border + y * module, module, module);
  cairo_fill(cr);
}

GtkWidget* drawing_area(SharedText text) {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area), kAreaSize);
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area), kAreaSize);
  field::name(area, tarn_core::i18n::tr("QR code of the receive address"));
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw_func, new SharedText(std::move(text)),
                                 [](gpointer data) { delete static_cast<SharedText*>(data); });
  return area;
}

}  // namespace tarn_vault::qr
