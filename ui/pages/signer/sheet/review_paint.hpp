#pragma once
// The confirm sheet's review on screen: the worker that collects it and the
// painter that shows its lines, the acknowledgement box and Sign's state.
#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "ui/pages/signer/sheet/confirm.hpp"
#include "ui/pages/signer/review/review_model.hpp"

namespace tarn_vault::pages::signer {

// A wrapping, start-aligned label at most 42 characters wide with the class.
GtkWidget* label_line(const std::string& text, const char* css_class);

// Paints a review into the sheet once: its lines, the box when it is needed,
// and Sign sensitive only when nothing blocks.
void paint_review(const std::shared_ptr<ConfirmSheet>& sheet, const ReviewPaint& paint);

// Starts the review of the sheet's request on a worker; its paint reaches the
// sheet if the sheet is still there. A worker that ends without a paint
// leaves a blocking line instead, so Sign never turns on by default.
void start_review(const std::shared_ptr<ConfirmSheet>& sheet);

// What the review worker runs (run_review of the sheet's request unless
// replaced); tests hold a review back or let its worker die. Main thread.
using ReviewBody = std::function<ReviewPaint(RequestKind, const tarn_core::store::WalletRecord&,
                                             const tarn_core::rpc::Rpc&)>;
void set_review_body(ReviewBody body);

}  // namespace tarn_vault::pages::signer
