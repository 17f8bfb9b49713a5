#pragma once
// The receive QR code: the address encoded with libqrencode and drawn with
// cairo, light border included, from a shared text that painting replaces.
#include <cairo.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace tarn_vault::qr {

using SharedText = std::shared_ptr<std::string>;

inline constexpr int kAreaSize = 220;

// Square module matrix, row-major, true for dark.
struct Matrix {
  std::size_t size = 0;
  std::vector<bool> dark;
  bool at(std::size_t x, std::size_t y) const { return dark[y * size + x]; }
};

// Error-correction level M, the smallest version that holds the bytes;
// nothing when the text is empty or too long.
std::optional<Matrix> encode(const std::string& text);

// Paints a w x h area: the dark background, and the code when there is one.
void draw(cairo_t* cr, int w, int h, const std::string& text);

// The drawing area (220 x 220) drawing `text` on every draw.
GtkWidget* drawing_area(SharedText text);

}  // namespace tarn_vault::qr
