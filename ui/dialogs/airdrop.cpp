#include "ui/dialogs/airdrop.hpp"

#include <variant>

#include "core/model/i18n.hpp"
#include "core/model/format.hpp"
#include "ui/dialogs/airdrop_model.hpp"
#include "ui/base/task.hpp"

namespace tarn_vault::dialogs {

using tarn_core::i18n::tr;

namespace {

// One request at a time (main thread only, one wallet window per process):
// a second "airdrop" while one runs would ask the faucet twice.
bool requesting = false;

}  // namespace

void airdrop(const ctx::Ctx& ctx, Report report) {
  if (!report) {
    report = [toasts = ctx.toasts](const std::string& line) { task::toast(toasts.get(), line); };
  }
  const auto cluster = ctx.state->settings.selected_cluster();
  const auto address = ctx.active_address();
  if (auto refused = airdrop_refusal(cluster, address)) {
    report(std::string(tr(*refused)));
    return;
  }
  if (requesting) {
    report(tr("An airdrop is already being requested\u2026"));
    return;
  }
  requesting = true;
  auto client = ctx.rpc();
  report(tr("Requesting 1 SOL airdrop\u2026"));
  using Outcome = std::variant<std::string, std::string>;  // signature, or the error text
  task::spawn(
      [client = std::move(client), to = *address]() -> Outcome {
        auto signature = client.request_airdrop(to, kAirdropLamports);
        if (!signature) return Outcome(std::in_place_index<1>, signature.error().text());
        return Outcome(std::in_place_index<0>, std::move(signature).value());
      },
      [ctx, report](Outcome outcome) {
        requesting = false;
        if (outcome.index() == 1) {
          report(std::get<1>(outcome));
          return;
        }
        report(std::string(tr("Airdrop submitted: ")) + tarn_core::format::shorten_address(std::get<0>(outcome)));
        ctx.refresh();
      });
}

}  // namespace tarn_vault::dialogs
