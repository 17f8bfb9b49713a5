#pragma once
// The sheet's Sign button and what it noted as sent: the double-send guard of
// a person's request, held on the sheet's own record.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <gtk/gtk.h>

#include "core/outbound/landing.hpp"

namespace tarn_vault::pages::signer {

// A person's request has no agent task to keep what left for the network:
// its sheet keeps it, so that Sign looks the first transaction up before it
// signs again. Written by the worker before sending, read on the main thread.
struct NotedSend {
  std::mutex lock;
  std::optional<tarn_core::outbound::SentTransaction> sent;
};

struct SignButton {
  // A Sign button on which nothing has been noted yet, with a record of its
  // own: for a run that notes through its agent task, or a bare button. A
  // sheet passes its own record, or its guard forgets what it noted.
  explicit SignButton(GtkWidget* button) : widget(button), noted(std::make_shared<NotedSend>()) {}
  SignButton(GtkWidget* button, std::shared_ptr<NotedSend> noted_on_sheet)
      : widget(button), noted(std::move(noted_on_sheet)) {}
  GtkWidget* widget;
  std::shared_ptr<NotedSend> noted;
};

}  // namespace tarn_vault::pages::signer
