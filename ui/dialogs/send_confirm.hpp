#pragma once
// The send confirmation: "Review send" shows what will happen; "Simulate and
// send" builds, signs, simulates and (only when the simulation passed) sends
// on a worker, then reports on the Send page's status label and in a toast.
#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "core/model/cluster.hpp"
#include "ui/session/ctx.hpp"
#include "ui/base/gobject.hpp"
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
  gtk::Ref<GtkLabel> status;
};

void confirm_send(const ctx::Ctx& ctx, const std::string& destination, const std::string& amount_text,
                  const std::string& symbol, SendRequest request);

}  // namespace tarn_vault::dialogs
