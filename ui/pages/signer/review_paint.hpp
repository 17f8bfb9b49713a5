#pragma once
// The confirm sheet's review on screen: the worker that collects it and the
// painter that shows its lines, the acknowledgement box and Sign's state.
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "ui/pages/signer/confirm.hpp"
#include "ui/pages/signer/review.hpp"

namespace tarn_vault::pages::signer {

// A wrapping, start-aligned label at most 42 characters wide with the class.
GtkWidget* label_line(const std::string& text, const char* css_class);

// Paints a review into the sheet once: its lines, the box when it is needed,
// and Sign sensitive only when nothing blocks.
void paint_review(const std::shared_ptr<ConfirmSheet>& sheet, const ReviewPaint& paint);

// Starts the review of the sheet's request on a worker; its paint reaches the
// sheet if the sheet is still there.
void start_review(const std::shared_ptr<ConfirmSheet>& sheet);

}  // namespace tarn_vault::pages::signer
