#pragma once
// Turning the vault password into an unlocked session, and the password rule
// for new software wallets. Main thread; each call takes its own short
// borrows of the state.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/store/wallets.hpp"
#include "ui/session/ctx.hpp"
#include "ui/dialogs/unlock_model.hpp"

namespace tarn_vault::dialogs {

// What the lock page says of a password that opens nothing.
inline constexpr const char* kWrongPassword = "Wrong password.";

// Why the vault stayed shut, in the window's language, and whether the
// password itself was wrong (only then is the field marked).
struct UnlockRefusal {
  std::string text;
  bool wrong_password = false;
};

// Nothing on success, else why not. Replaces the session; in the wallet
// window also shows the main page, rebuilds the wallet list, refreshes and
// toasts "Unlocked".
std::optional<UnlockRefusal> try_unlock(const ctx::Ctx& ctx, std::string_view password);
std::optional<std::string> require_vault_password(const ctx::Ctx& ctx, std::string_view password);
std::optional<std::string> finish_session(const ctx::Ctx& ctx, std::vector<ctx::Unlocked> rows);

// `controlled` is sensitive exactly while `check` is active.
void on_ack_toggled(GtkCheckButton* check, GtkWidget* controlled);
void connect_ack(GtkCheckButton* check, GtkWidget* controlled);

}  // namespace tarn_vault::dialogs
