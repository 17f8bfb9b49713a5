#include "ui/dialogs/airdrop.hpp"

#include <variant>

#include "core/model/format.hpp"
#include "ui/dialogs/airdrop_model.hpp"
#include "ui/base/task.hpp"

namespace tarn_vault::dialogs {

void airdrop(const ctx::Ctx& ctx) {
  const auto cluster = ctx.state->settings.selected_cluster();
  const auto address = ctx.active_address();
  if (auto refused = airdrop_refusal(cluster, address)) {
    task::toast(ctx.toasts.get(), *refused);
    return;
  }
  auto client = ctx.rpc();
  task::toast(ctx.toasts.get(), "Requesting 1 SOL airdrop\u2026");
  using Outcome = std::variant<std::string, std::string>;  // signature, or the error text
  task::spawn(
      [client = std::move(client), to = *address]() -> Outcome {
        auto signature = client.request_airdrop(to, kAirdropLamports);
        if (!signature) return Outcome(std::in_place_index<1>, signature.error().text());
        return Outcome(std::in_place_index<0>, std::move(signature).value());
      },
      [ctx](Outcome outcome) {
        if (outcome.index() == 1) {
          task::toast(ctx.toasts.get(), std::get<1>(outcome));
          return;
        }
        task::toast(ctx.toasts.get(), "Airdrop submitted: " + tarn_core::format::shorten_address(std::get<0>(outcome)));
        ctx.refresh();
      });
}

}  // namespace tarn_vault::dialogs
