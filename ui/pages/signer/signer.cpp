// The signer window's entry: which sheet the request asks for.
#include "ui/pages/signer/signer.hpp"

#include "ui/pages/signer/sheet/confirm.hpp"
#include "ui/pages/signer/sheet/keys_model.hpp"
#include "ui/pages/signer/sheet/manage.hpp"
#include "ui/pages/signer/sheet/reveal.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::pages::signer {

namespace {

struct WindowSize {
  int width, height;
};
// The confirm sheet is laid out to show what leaves and where it goes at its
// default size; the other sheets have a form to fill in.
constexpr WindowSize kConfirmSize{340, 440};
constexpr WindowSize kFormSize{360, 560};
constexpr WindowSize kFormLeast{340, 480};

}  // namespace

void size_window(GtkWindow* window, Sheet sheet) {
  const WindowSize size = sheet == Sheet::Confirm ? kConfirmSize : kFormSize;
  const WindowSize least = sheet == Sheet::Confirm ? kConfirmSize : kFormLeast;
  gtk_window_set_default_size(window, size.width, size.height);
  gtk_window_set_resizable(window, TRUE);
  gtk_widget_set_size_request(GTK_WIDGET(window), least.width, least.height);
}

GtkWidget* build(const ctx::Ctx& ctx, const SignerRequest& request) {
  // A window for one request, closed like a dialog; a dApp request is
  // answered on every close.
  field::close_on_escape(GTK_WINDOW(ctx.window.get()));
  switch (request.sheet) {
    case Sheet::Reveal: return build_reveal(ctx, request);
    case Sheet::Create: return build_create(ctx);
    case Sheet::Import: return build_import(ctx);
    case Sheet::Confirm: break;
  }
  return build_sign(ctx, request);
}

}  // namespace tarn_vault::pages::signer
