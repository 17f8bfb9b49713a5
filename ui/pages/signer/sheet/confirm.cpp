// The confirm sheet: what leaves and what arrives for one signing request,
// the password entry, Sign and Cancel.
#include "ui/pages/signer/sheet/confirm.hpp"

#include <algorithm>
#include <memory>

#include "ui/pages/signer/sheet/dapp_run.hpp"
#include "ui/pages/signer/sheet/deferred.hpp"
#include "ui/pages/signer/sheet/fee_model.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"
#include "ui/pages/signer/sheet/kinds/dapp.hpp"
#include "ui/pages/signer/sheet/review_paint.hpp"
#include "ui/pages/signer/sheet/parts.hpp"
#include "ui/pages/signer/sheet/sign_step.hpp"
#include "ui/dialogs/kit.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::pages::signer {

namespace {

// A dApp's sheet: the dApp's own block instead of chips, and every close answers it.
bool answers_through_file(RequestKind kind) { return kind_row(kind).run == RunWay::DappFile; }

// The arrow between two chips: a sign of direction, not worth the room the
// destination needs in the first view.
constexpr int kArrowPixels = 24;

void fill_flow(GtkWidget* flow, const std::vector<FlowPart>& parts,
               const std::vector<tarn_core::store::Contact>& contacts) {
  for (const auto& part : named_from_book(parts, contacts)) {
    switch (part.type) {
      case FlowPart::ChipPart: {
        const Chip& c = part.chip;
        gtk_box_append(GTK_BOX(flow), token_chip(c.caption, c.big, c.small, c.outgoing, c.icon_file, c.mint,
                                                 c.icon_name, c.token, c.address));
        break;
      }
      case FlowPart::ArrowPart: {
        GtkWidget* arrow = brand_image(part.arrow.icon, std::min(part.arrow.size, kArrowPixels), part.arrow.brand_file);
        gtk_widget_add_css_class(arrow, "mb-signer-arrow");
        gtk_widget_set_halign(arrow, GTK_ALIGN_CENTER);
        if (part.arrow.centre_vertically) gtk_widget_set_valign(arrow, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(flow), arrow);
        break;
      }
      case FlowPart::PillsPart: {
        // The pills go on to a second line rather than widen the window.
        GtkWidget* pills = gtk_flow_box_new();
        gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(pills), GTK_SELECTION_NONE);
        gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(pills), 8);
        gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(pills), 6);
        gtk_widget_add_css_class(pills, "mb-signer-pills");
        // Centred in cells of one width that share each line, not by centring
        // the box: a centred flow box is given the height of one line and
        // draws its second over what follows.
        gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(pills), TRUE);
        for (const auto& text : part.pills) {
          GtkWidget* pill = gtk_label_new(text.c_str());
          gtk_widget_add_css_class(pill, "mb-signer-pill");
          gtk_widget_set_halign(pill, GTK_ALIGN_CENTER);
          gtk_flow_box_insert(GTK_FLOW_BOX(pills), pill, -1);
          GtkWidget* cell = gtk_widget_get_parent(pill);
          gtk_widget_set_focusable(cell, FALSE);
        }
        gtk_box_append(GTK_BOX(flow), pills);
        break;
      }
      case FlowPart::MintLinePart: gtk_box_append(GTK_BOX(flow), mint_line(part.mint)); break;
    }
  }
}

}  // namespace

void redraw_flow(ConfirmSheet& sheet, const std::vector<FlowPart>& parts) {
  GtkWidget* flow = sheet.flow.get();
  while (GtkWidget* child = gtk_widget_get_first_child(flow)) gtk_box_remove(GTK_BOX(flow), child);
  fill_flow(flow, parts, sheet.ctx ? sheet.ctx->state->contacts.contacts : std::vector<tarn_core::store::Contact>{});
}

std::vector<GtkWidget*> add_details(ConfirmSheet& sheet, const std::vector<DetailRow>& rows) {
  auto values = append_detail_rows(sheet.details.get(), rows);
  gtk_widget_set_visible(sheet.details.get(), TRUE);
  return values;
}

void redo_details(ConfirmSheet& sheet, const Reviewed& reviewed) {
  if (!sheet.ctx) return;
  GtkWidget* details = sheet.details.get();
  while (GtkWidget* child = gtk_widget_get_first_child(details)) gtk_box_remove(GTK_BOX(details), child);
  append_detail_rows(details, request_details(sheet.request, sheet.record, sheet.ctx->state->contacts.contacts, &reviewed));
  gtk_widget_set_visible(details, gtk_widget_get_first_child(details) != nullptr);
}

void show_review_blocked(ConfirmSheet& sheet, bool plan_shown) {
  if (!plan_shown && !answers_through_file(sheet.kind)) {
    redraw_flow(sheet, blocked_flow(confirm_model(sheet.kind, sheet.request).flow));
  }
  // Nothing on the sheet can be signed: no password is asked for, and the
  // line under the greyed-out Sign says so.
  gtk_widget_set_visible(sheet.entry.get(), FALSE);
  gtk_label_set_text(GTK_LABEL(sheet.status.get()), lock_status(sheet.wallet, true).c_str());
}

GtkWidget* build_sign(const ctx::Ctx& ctx, const SignerRequest& request) {
  auto sheet = std::make_shared<ConfirmSheet>(ctx, request);
  ConfirmModel model = confirm_model(sheet->kind, request);
  GtkWindow* window = GTK_WINDOW(ctx.window.get());

  GtkWidget* card = signer_card(model.kicker.c_str());
  gtk_widget_set_valign(card, GTK_ALIGN_FILL);

  GtkWidget* flow = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_add_css_class(flow, "mb-signer-flow");
  GtkWidget* dapp_says = nullptr;
  if (answers_through_file(sheet->kind)) {
    dapp_says = fill_dapp_block(flow, request);
  } else {
    fill_flow(flow, model.flow, ctx.state->contacts.contacts);
  }

  sheet->record = active_record_in(ctx.state->store, request);
  sheet->wallet = signer_wallet(sheet->record);

  // Every value that changes what is signed, whole.
  GtkWidget* details = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_add_css_class(details, "mb-signer-details");
  append_detail_rows(details, request_details(request, sheet->record, ctx.state->contacts.contacts));
  gtk_widget_set_visible(details, gtk_widget_get_first_child(details) != nullptr);

  GtkWidget* entry = gtk_password_entry_new();
  gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
  g_object_set(entry, "placeholder-text", "Vault password", nullptr);
  gtk_widget_set_hexpand(entry, TRUE);
  gtk_widget_add_css_class(entry, "mb-signer-pass");
  field::name(entry, "Vault password");
  GtkWidget* password_error = dialogs::error_label();

  GtkWidget* lock_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(lock_row, GTK_ALIGN_CENTER);
  GtkWidget* lock = gtk_image_new_from_icon_name("changes-prevent-symbolic");
  gtk_image_set_pixel_size(GTK_IMAGE(lock), 14);
  gtk_widget_add_css_class(lock, "mb-signer-lock");
  GtkWidget* status = gtk_label_new(lock_status(sheet->wallet, false).c_str());
  gtk_widget_add_css_class(status, "mb-signer-secure");
  gtk_label_set_xalign(GTK_LABEL(status), 0);
  gtk_label_set_wrap(GTK_LABEL(status), TRUE);
  // Outcomes carry signatures and paths: they break anywhere, without a hyphen that would join them.
  gtk_label_set_wrap_mode(GTK_LABEL(status), PANGO_WRAP_WORD_CHAR);
  wrap::no_hyphens(status);
  gtk_box_append(GTK_BOX(lock_row), lock);
  gtk_box_append(GTK_BOX(lock_row), status);

  GtkWidget* sign = gtk_button_new_with_label(sign_label(sheet->wallet).c_str());
  gtk_widget_add_css_class(sign, "mb-primary");
  gtk_widget_set_sensitive(sign, FALSE);

  GtkWidget* fee_box = nullptr;
  if (model.fee_picker) {
    fee_box = fee_picker(sheet->kind, fee_units(sheet->kind, request), sheet->cells.fee_blocked,
                         sheet->cells.chosen_price, request, [weak = std::weak_ptr<ConfirmSheet>(sheet)] {
                           if (auto held = weak.lock(); held && held->fee_picked) held->fee_picked();
                         });
  }

  GtkWidget* ack = gtk_check_button_new_with_label(model.ack_label.c_str());
  wrap::check_label_wraps(GTK_CHECK_BUTTON(ack));
  gtk_widget_add_css_class(ack, "mb-signer-extra");
  gtk_widget_set_visible(ack, FALSE);

  GtkWidget* review = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_add_css_class(review, "mb-signer-review");
  GtkWidget* review_hint = gtk_label_new(model.review_hint.c_str());
  gtk_widget_add_css_class(review_hint, "mb-signer-hint");
  gtk_label_set_wrap(GTK_LABEL(review_hint), TRUE);
  gtk_label_set_xalign(GTK_LABEL(review_hint), 0);
  gtk_box_append(GTK_BOX(review), review_hint);

  GtkWidget* cancel = gtk_button_new_with_label("Cancel");
  gtk_widget_add_css_class(cancel, "mb-ghost");
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
  gtk_box_append(GTK_BOX(buttons), cancel);
  gtk_box_append(GTK_BOX(buttons), sign);

  // What the request does scrolls between the kicker and the unlock row, which
  // stay in view: the sheet opens at its top, and focusing the password
  // entry never scrolls the amount away.
  GtkWidget* body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_add_css_class(body, "mb-signer-body");
  gtk_box_append(GTK_BOX(body), flow);
  // A dApp sheet has no chips: the vault's reading of the request is what
  // leaves and where it goes, so it comes before the wallet's own rows.
  if (answers_through_file(sheet->kind)) {
    gtk_box_append(GTK_BOX(body), review);
    gtk_box_append(GTK_BOX(body), details);
  } else {
    gtk_box_append(GTK_BOX(body), details);
    gtk_box_append(GTK_BOX(body), review);
  }
  if (fee_box != nullptr) gtk_box_append(GTK_BOX(body), fee_box);
  // The dApp's words come after the vault's reading of them.
  if (dapp_says != nullptr) gtk_box_append(GTK_BOX(body), dapp_says);
  GtkWidget* body_scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(body_scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  // A bar that stays shows that there is more below the last line.
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(body_scroller), FALSE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(body_scroller), body);
  gtk_box_append(GTK_BOX(card), fitted_scroller(body_scroller));
  // The box follows the lines it acknowledges, in view whatever the body's
  // length; a taller window's room goes below it, above the unlock rows.
  gtk_box_append(GTK_BOX(card), ack);

  sheet->sign = gtk::share(sign);
  sheet->entry = gtk::share(entry);
  sheet->error = gtk::share(password_error);
  sheet->status = gtk::share(status);
  sheet->ack = gtk::share(ack);
  sheet->review_area = gtk::share(review);
  sheet->review_hint = gtk::share(review_hint);
  sheet->flow = gtk::share(flow);
  sheet->details = gtk::share(details);

  // The review of the request and the Sign step take over from here.
  sheet->start = sign_start(sheet->record.has_value(), sheet->kind);
  connect_sign_step(sheet);
  // A request refused as it was read has nothing to review: its refusal is its one line.
  if (sheet->start == SignStart::AfterReview && !unsupported_run(request)) start_review(sheet);

  if (!shows_password(sheet->wallet)) gtk_widget_set_visible(entry, FALSE);
  if (auto refusal = unsupported_run(request)) {
    // Refused before anything of it is read: one blocking line, no password, no Sign.
    ReviewPaint paint;
    paint.block = *refusal;
    paint_review(sheet, paint);
    gtk_widget_set_visible(entry, FALSE);
    gtk_label_set_text(GTK_LABEL(status), "Nothing was read or signed.");
  } else if (!sheet->record) {
    gtk_widget_set_visible(review_hint, FALSE);
    gtk_label_set_text(GTK_LABEL(status), no_wallet_text(request).c_str());
  }

  // Password, Sign and the status line stay at the bottom of the window.
  GtkWidget* unlock = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_vexpand(unlock, TRUE);
  gtk_widget_set_valign(unlock, GTK_ALIGN_END);
  gtk_box_append(GTK_BOX(unlock), entry);
  gtk_box_append(GTK_BOX(unlock), password_error);
  gtk_box_append(GTK_BOX(unlock), buttons);
  gtk_box_append(GTK_BOX(unlock), lock_row);
  gtk_box_append(GTK_BOX(card), unlock);

  GtkWidget* close = nullptr;
  // The body scrolls on its own: the card itself fits the window.
  GtkWidget* outer = sheet_shell(card, window, false, &close);
  // Cancel and the close button end the window; for a dApp request every
  // close answers it first (sheet/dapp_run.hpp).
  for (GtkWidget* button : {cancel, close}) {
    gtk::connect(button, "clicked", [window](GtkButton*) { gtk_window_close(window); });
  }
  if (answers_through_file(sheet->kind)) connect_dapp_close(ctx, request, GTK_LABEL(status), sheet->cells.answered);
  // The context keeps the closed window until the program ends: what was
  // typed in the password field goes as it closes (after the dApp's answer,
  // which may keep the window open).
  gtk::connect(window, "close-request", [entry = gtk::share(entry)](GtkWindow*) -> gboolean {
    dialogs::empty_secrets(entry.get());
    return FALSE;
  });
  // The sheet's handlers reach it weakly: this is its one owner. The context
  // keeps the window after it closes, so the sheet, and with it the request's
  // secrets and the context, is let go at the close.
  gtk::connect(window, "unrealize", [owner = sheet](GtkWidget*) mutable { owner.reset(); });
  schedule_focus(entry);
  return outer;
}

}  // namespace tarn_vault::pages::signer
