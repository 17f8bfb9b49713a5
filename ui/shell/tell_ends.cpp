#include "ui/shell/tell_ends.hpp"

#include <adwaita.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/i18n.hpp"
#include "core/outbound/words.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/dialogs/swap_confirm.hpp"
#include "ui/pages/swap/swap_model.hpp"
#include "ui/shell/startup_settle.hpp"

namespace tarn_vault::tell_ends {

namespace outbound = tarn_core::outbound;
namespace words = tarn_core::outbound::words;

namespace {

// A window closed while a worker ran shows nothing more.
bool on_screen(const ctx::Ctx& ctx) { return gtk_widget_get_visible(GTK_WIDGET(ctx.window.get())); }

constexpr const char* kWaitingKey = "tarn-ends-to-tell";
constexpr const char* kSetAside = "set-aside";
constexpr const char* kKeep = "keep";

// Ends marked told by this window while it did not show their wallet (it
// locked, or switched wallets, meanwhile): told when it shows it again.
std::vector<outbound::Note>& waiting(const ctx::Ctx& ctx) {
  GObject* window = G_OBJECT(ctx.window.get());
  auto* notes = static_cast<std::vector<outbound::Note>*>(g_object_get_data(window, kWaitingKey));
  if (notes == nullptr) {
    notes = new std::vector<outbound::Note>();
    g_object_set_data_full(window, kWaitingKey, notes,
                           [](gpointer data) { delete static_cast<std::vector<outbound::Note>*>(data); });
  }
  return *notes;
}

bool is_swap(const outbound::Note& note) {
  return note.activity && (note.activity->kind.empty() || note.activity->kind == pages::swap::kSwapKind);
}

void tell(const ctx::Ctx& ctx, const outbound::Note& note) {
  if (is_swap(note) && note.end == outbound::End::Landed) {
    const std::string& signature = outbound::shown_id(note);
    const outbound::Activity& a = *note.activity;
    dialogs::notify_swap(ctx, signature, pages::swap::swap_summary(a.pay, a.recv),
                         pages::swap::notification_id(pages::swap::kSwapKind, signature));
    dialogs::swap_landed(ctx, signature, a.pay, a.recv);
    return;
  }
  task::toast(ctx.toasts.get(), words::told_later(note));
}

// Tells those of the shown wallet; keeps the others for when it is shown.
void tell_shown(const ctx::Ctx& ctx, std::vector<outbound::Note> notes) {
  const std::optional<std::string> shown = ctx.active_address();
  std::vector<outbound::Note>& kept = waiting(ctx);
  for (auto& note : notes) {
    if (shown && note.wallet == *shown) {
      tell(ctx, note);
    } else {
      kept.push_back(std::move(note));
    }
  }
}

// The record cannot be read: named, and set aside only by the person's
// choice; closing the dialog keeps it as it is.
void name_damaged(const ctx::Ctx& ctx, const tarn_core::Error& error) {
  GtkWidget* dialog = adw_message_dialog_new(GTK_WINDOW(ctx.window.get()), nullptr, nullptr);
  auto* d = ADW_MESSAGE_DIALOG(dialog);
  adw_message_dialog_set_body(d, words::damaged_record(error.text()).c_str());
  adw_message_dialog_add_responses(d, kKeep, tarn_core::i18n::tr("Close"), kSetAside,
                                   words::set_aside_button().c_str(), nullptr);
  adw_message_dialog_set_response_appearance(d, kSetAside, ADW_RESPONSE_DESTRUCTIVE);
  adw_message_dialog_set_default_response(d, kKeep);
  adw_message_dialog_set_close_response(d, kKeep);
  gtk::connect(dialog, "response", [ctx](AdwMessageDialog*, const char* response) {
    if (std::string_view(response) != kSetAside) return;
    task::spawn([] { return outbound::set_record_aside(); },
                [ctx](tarn_core::Result<std::filesystem::path> aside) {
                  if (!aside) task::toast(ctx.toasts.get(), aside.error().text());
                });
  });
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

void tell_untold(const ctx::Ctx& ctx) {
  const std::optional<std::string> shown = ctx.active_address();
  if (!shown) return;
  std::vector<outbound::Note>& kept = waiting(ctx);
  std::vector<outbound::Note> now;
  std::erase_if(kept, [&](outbound::Note& note) {
    if (note.wallet != *shown) return false;
    now.push_back(std::move(note));
    return true;
  });
  for (const auto& note : now) tell(ctx, note);
  task::spawn([wallet = *shown] { return startup::take_untold(wallet); },
              [ctx](tarn_core::Result<std::vector<outbound::Note>> taken) {
                // A record that cannot be read is named at start and at Sign.
                if (taken && on_screen(ctx)) tell_shown(ctx, std::move(*taken));
              });
}

void install(const ctx::Ctx& ctx) {
  ctx.shell->tell_ends = [](const ctx::Ctx& c) { tell_untold(c); };
  // The wallet the window last began to show: a refresh of the same one
  // (the focus back, after a send) is no new showing; a page tells its own.
  auto shown = std::make_shared<std::optional<std::string>>();
  auto refresh = ctx.shell->refresh;
  ctx.shell->refresh = [refresh, shown](const ctx::Ctx& c) {
    if (refresh) refresh(c);
    const std::optional<std::string> active = c.active_address();
    if (active == *shown) return;
    *shown = active;
    if (active) tell_untold(c);
  };
  // Locked, it shows no wallet: the next unlock shows it again.
  gtk::connect(ctx.stack.get(), "notify::visible-child", [shown](GtkStack* stack, GParamSpec*) {
    if (g_strcmp0(gtk_stack_get_visible_child_name(stack), "main") != 0) shown->reset();
  });
}

void settle_at_start(const ctx::Ctx& ctx) {
  task::spawn([node = ctx.rpc()] { return startup::settle_open_notes(startup::through(node)); },
              [ctx](startup::StartSettled settled) {
                if (!on_screen(ctx)) return;
                if (settled.unreadable) {
                  if (outbound::is_damaged_record(*settled.unreadable)) name_damaged(ctx, *settled.unreadable);
                  return;
                }
                if (!ctx.state->session) return;
                if (settled.landed + settled.ended > 0) ctx.refresh();
                tell_untold(ctx);
              });
}

}  // namespace tarn_vault::tell_ends
