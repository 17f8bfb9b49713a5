#pragma once
// The send confirmation: "Review send" shows what will happen; "Simulate and
// send" builds, signs, simulates and (only when the simulation passed) sends
// on a worker, then reports on the Send page's status label and in a toast.
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/model/cluster.hpp"
#include "ui/session/ctx.hpp"
#include "ui/base/gobject.hpp"
#include "ui/pages/send.hpp"
#include "ui/pages/send_model.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::dialogs {

// Moved along, never shared: the wallet copy's key is wiped when it goes.
struct SendRequest {
  std::string destination;
  std::string sender;
  pages::send::SendAsset asset;
  ctx::Unlocked wallet;
  tarn_core::cluster::Cluster cluster;
  std::uint64_t amount = 0;
  // The Send page's form and status, locked and written while the send runs.
  std::shared_ptr<pages::send::SendView> view;
};

void confirm_send(const ctx::Ctx& ctx, const std::string& destination, const std::string& amount_text,
                  const pages::send::SendAsset& asset, SendRequest request);

}  // namespace tarn_vault::dialogs
