#include "ui/dialogs/unlock.hpp"

#include "core/model/i18n.hpp"
#include "core/store/wallet_ops.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"

namespace tarn_vault::dialogs {

using tarn_core::i18n::tr;

namespace store = tarn_core::store;

namespace {

// What the store says is wrong with a damaged wallet, in the window's
// language: its own words are the catalog's, and the library's reason in
// brackets after them ("its key cannot be read (…)") stays as it is.
std::string damage_said(const std::string& how) {
  const std::size_t reason = how.find(" (");
  if (reason == std::string::npos) return std::string(tr(how));
  return std::string(tr(how.substr(0, reason))) + how.substr(reason);
}

// The window's own sentence, then the wallet's name, what is wrong with it
// and the remedy, read from the store's sentence (which the command line
// prints as it is) and said in the window's language.
std::string vault_refusal_said(const tarn_core::Error& error) {
  const std::string text = store::vault_failure_text(error);
  if (!store::is_damaged_wallet_text(text)) return std::string(tr(text));
  std::string said = tarn_core::i18n::said("The vault cannot be opened: a wallet in it is damaged.") + "\n";
  // "The wallet "<name>" is damaged: <how>. <advice>": the name is the
  // person's, so the last "\" is damaged: " ends it.
  constexpr std::string_view kStart = "The wallet \"";
  constexpr std::string_view kMiddle = "\" is damaged: ";
  const std::string advice = ". " + std::string(store::kRestoreAdvice);
  const std::size_t middle = text.rfind(kMiddle);
  if (middle == std::string::npos || middle < kStart.size() || text.size() < middle + kMiddle.size() + advice.size())
    return said + text;
  const std::string name = text.substr(kStart.size(), middle - kStart.size());
  const std::string how =
      text.substr(middle + kMiddle.size(), text.size() - advice.size() - (middle + kMiddle.size()));
  return said +
         tarn_core::i18n::said("The wallet \"{name}\" is damaged: {how}.", {{"{name}", name}, {"{how}", damage_said(how)}}) +
         " " + std::string(tr(store::kRestoreAdvice));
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
