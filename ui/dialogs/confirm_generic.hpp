#pragma once
// A confirmation for one signing step: heading, its lines laid out as the
// send's review lays them out, a note, "Cancel" and a suggested confirm button. Confirming starts the step's worker once, with
// the current client; its completion runs on the main loop. The form that
// asked stays held from the dialog to the outcome, so no second one starts.
#include <adwaita.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/dialogs/send_confirm.hpp"
#include "ui/session/ctx.hpp"
#include "ui/widgets/busy.hpp"

namespace tarn_vault::dialogs {

struct ConfirmTask {
  // On the worker, with its own copies only.
  std::function<tarn_core::Result<std::string>(const tarn_core::rpc::Rpc&)> work;
  // On the main loop.
  std::function<void(const ctx::Ctx&, tarn_core::Result<std::string>)> done;
  // The form that asked, when there is one: held while the dialog is open,
  // showing `progress` while the step runs, and given back before `done`.
  std::shared_ptr<busy::Form> form = nullptr;
  std::string progress = {};
};

// Sets a message dialog's body to `text` shown as written, with no hyphen
// added where an address or signature wraps (it would read as part of it).
void set_unhyphenated_body(AdwMessageDialog* dialog, const std::string& text);

// The dialog's answer buttons read once to a screen reader: GTK names each
// by its text and by the label inside it, which says the same ("Cancel
// Cancel"); the label's name alone stays. The dialog's second, unshown
// layout of the same buttons is out of the tree. Call it after the
// responses are added.
void name_responses_once(AdwMessageDialog* dialog);

// A review's lines: names on the left, values on the right; an address is
// one unbroken monospace line that can be selected.
GtkWidget* review_grid(const std::vector<ReviewRow>& rows);

void confirm_generic(const ctx::Ctx& ctx, const std::string& heading, const std::vector<ReviewRow>& rows,
                     const std::string& note, const std::string& confirm_label, ConfirmTask task);

}  // namespace tarn_vault::dialogs
