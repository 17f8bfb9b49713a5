#include "ui/pages/signer/sheet/review_paint.hpp"

#include <atomic>

#include "ui/base/task.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"
#include "ui/pages/signer/sheet/reading_model.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::pages::signer {

namespace {

constexpr int kLineChars = 42;

bool watch_only(const ConfirmSheet& sheet) { return sheet.wallet.kind == SignerWallet::Watch; }

ReviewBody& review_body() {
  static ReviewBody body;
  return body;
}

// Rides along with the worker's function and ends with it: a worker that
// ended without handing over a paint (it threw, or never ran) has the sheet
// painted with a blocking line from the main loop.
struct ReviewWatch {
  std::weak_ptr<ConfirmSheet> sheet;
  std::atomic<bool> delivered{false};

  ~ReviewWatch() {
    if (delivered) return;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          if (auto s = static_cast<std::weak_ptr<ConfirmSheet>*>(data)->lock(); s && s->ctx) {
            paint_review(s, failed_review("its worker stopped"));
          }
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<ConfirmSheet>(sheet), [](gpointer data) { delete static_cast<std::weak_ptr<ConfirmSheet>*>(data); });
  }
};

void on_ack_toggled(ConfirmSheet& sheet, bool active) {
  *sheet.cells.ack_given = active;
  if (!*sheet.cells.review_blocked) gtk_widget_set_sensitive(sheet.sign.get(), active);
}

}  // namespace

GtkWidget* label_line(const std::string& text, const char* css_class) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_widget_add_css_class(label, css_class);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  // Review lines carry addresses: a hyphen at a break would read as part of one.
  wrap::no_hyphens(label);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kLineChars);
  gtk_widget_set_halign(label, GTK_ALIGN_FILL);
  return label;
}

void paint_review(const std::shared_ptr<ConfirmSheet>& sheet, const ReviewPaint& paint) {
  GtkBox* area = GTK_BOX(sheet->review_area.get());
  gtk_widget_set_visible(sheet->review_hint.get(), FALSE);
  sheet->reviewed = paint.reviewed;
  const KindRow& row = kind_row(sheet->kind);
  const bool plan_shown = row.show_reviewed && row.show_reviewed(*sheet, paint.reviewed);
  // Lines as a person reads them: no rule codes, SOL rather than lamports.
  auto add = [area, &paint](const std::string& line, const char* css) {
    gtk_box_append(area, label_line(person_line(line), css));
    if (auto words = paint.details.find(line); words != paint.details.end()) {
      GtkWidget* text = nullptr;
      gtk_box_append(area, wrap::details(words->second, &text));
      gtk_label_set_max_width_chars(GTK_LABEL(text), kLineChars);
    }
  };
  if (paint.block) {
    add(*paint.block, "mb-signer-block");
    *sheet->cells.review_blocked = true;
    if (!watch_only(*sheet)) gtk_widget_set_sensitive(sheet->sign.get(), FALSE);
    show_review_blocked(*sheet, plan_shown);
  }
  for (const auto& line : paint.risks) add(line, "mb-signer-risk");
  for (const auto& line : paint.warnings) add(line, "mb-signer-warn");
  for (const auto& line : paint.infos) add(line, "mb-signer-info");
  if (paint.needs_ack) {
    *sheet->cells.ack_needed = true;
    if (!paint.ack_label.empty()) {
      gtk_check_button_set_label(GTK_CHECK_BUTTON(sheet->ack.get()), paint.ack_label.c_str());
      wrap::check_label_wraps(GTK_CHECK_BUTTON(sheet->ack.get()));
    }
    // A blocked sheet signs nothing: there is nothing to acknowledge.
    gtk_widget_set_visible(sheet->ack.get(), !paint.block);
    // The box belongs to the sheet: the handler holds the sheet weakly.
    std::weak_ptr<ConfirmSheet> weak = sheet;
    gtk::connect(sheet->ack.get(), "toggled", [weak](GtkCheckButton* box) {
      if (auto s = weak.lock()) on_ack_toggled(*s, gtk_check_button_get_active(box));
    });
  } else if (!*sheet->cells.review_blocked && !watch_only(*sheet)) {
    gtk_widget_set_sensitive(sheet->sign.get(), TRUE);
  }
}

void start_review(const std::shared_ptr<ConfirmSheet>& sheet) {
  if (!sheet->record || !sheet->ctx) return;
  std::weak_ptr<ConfirmSheet> weak = sheet;
  auto watch = std::make_shared<ReviewWatch>();
  watch->sheet = weak;
  ReviewBody body = review_body();
  if (!body) {
    // The dashboard's market service prices the request for a USD cap.
    const auto& settings = sheet->ctx->state->settings;
    body = [request = sheet->request, market = tarn_core::coingecko::Client::make(settings.coingecko_api_key),
            swap = swap_service(settings.jupiter_api_key, settings.slippage_bps)](
               RequestKind kind, const tarn_core::store::WalletRecord& record, const tarn_core::rpc::Rpc& rpc) {
      return run_review(*kind_row(kind).review, record, rpc, request, market, swap);
    };
  }
  task::spawn(
      [kind = sheet->kind, record = *sheet->record, rpc = sheet->ctx->rpc(), body = std::move(body), watch] {
        ReviewPaint paint = body(kind, record, rpc);
        watch->delivered = true;
        return paint;
      },
      [weak](ReviewPaint paint) {
        if (auto s = weak.lock(); s && s->ctx) paint_review(s, paint);
      });
}

void set_review_body(ReviewBody body) { review_body() = std::move(body); }

}  // namespace tarn_vault::pages::signer
