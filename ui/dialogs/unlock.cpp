#include "ui/dialogs/unlock.hpp"

#include "core/model/i18n.hpp"
#include "core/store/wallet_ops.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"

namespace tarn_vault::dialogs {

using tarn_core::i18n::tr;

namespace store = tarn_core::store;

namespace {

// The window's own sentence; a damaged wallet's name and what is wrong with
// it follow in the store's words, which the command line prints as they are.
std::string vault_refusal_said(const tarn_core::Error& error) {
  const std::string text = store::vault_failure_text(error);
  if (!store::is_damaged_wallet_text(text)) return std::string(tr(text));
  return tarn_core::i18n::said("The vault cannot be opened: a wallet in it is damaged.") + "\n" + text;
}

}  // namespace

std::optional<UnlockRefusal> try_unlock(const ctx::Ctx& ctx, std::string_view password) {
  const store::WalletStore copy = ctx.state->store;
  auto planned = plan_session(copy, password, preferred_wallet(copy));
  if (!planned) {
    // The lock page asks for nothing but the password: a wrong one is just
    // that, said as the window's other refusals are.
    if (planned.error().kind() == tarn_core::error::Kind::WrongPassword) {
      return UnlockRefusal{std::string(tr(kWrongPassword)), true};
    }
    return UnlockRefusal{vault_refusal_said(planned.error())};
  }
  std::vector<ctx::Unlocked> rows;
  rows.reserve(planned->size());
  for (auto& r : *planned) rows.push_back(ctx::unlocked_row(r.record, std::move(r.keypair)));
  if (auto failed = finish_session(ctx, std::move(rows))) return UnlockRefusal{std::string(tr(*failed))};
  return std::nullopt;
}

std::optional<std::string> finish_session(const ctx::Ctx& ctx, std::vector<ctx::Unlocked> rows) {
  if (rows.empty()) return "no wallets on disk";
  const std::string preferred = preferred_wallet(ctx.state->store);
  std::vector<RowKey> keys;
  for (const auto& r : rows) keys.push_back(RowKey{r.id, r.address});
  const std::size_t active = active_index(keys, preferred);
  ctx.state->session = ctx::Session{std::move(rows), active};  // the old rows wipe their keys
  if (signer_mode()) return std::nullopt;
  if (ctx.stack) gtk_stack_set_visible_child_name(ctx.stack.get(), "main");
  ctx.refresh_wallets_list();
  ctx.refresh();
  task::toast(ctx.toasts.get(), tr("Unlocked"));
  return std::nullopt;
}

std::optional<std::string> require_vault_password(const ctx::Ctx& ctx, std::string_view password) {
  const store::WalletStore copy = ctx.state->store;
  return vault_password_problem(copy, password);
}

void on_ack_toggled(GtkCheckButton* check, GtkWidget* controlled) {
  gtk_widget_set_sensitive(controlled, gtk_check_button_get_active(check));
}

void connect_ack(GtkCheckButton* check, GtkWidget* controlled) {
  // The check belongs to the same dialog as the button; the reference keeps
  // the button valid for as long as the handler can run.
  gtk::connect(check, "toggled", [button = gtk::share(controlled)](GtkCheckButton* c) {
    on_ack_toggled(c, button.get());
  });
}

}  // namespace tarn_vault::dialogs
