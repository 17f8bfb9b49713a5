#pragma once
// The end of every signer run that builds or fetches its own transaction:
// the record of what left looked at first, the agent task's outcome, the
// activity event, the sheet, and the close.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "core/model/error.hpp"
#include "core/outbound/settle.hpp"
#include "ui/base/gobject.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/sheet/kinds.hpp"
#include "ui/pages/signer/sheet/noting.hpp"
#include "ui/session/ctx.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

// The texts a run hands to the activity event.
struct ActivityTexts {
  std::string kind;
  std::string pay;
  std::string recv;
  std::string in_mint;
  std::string out_mint;
};

tarn_core::outbound::Activity activity_of(const ActivityTexts& texts);

// What a completion keeps of the sheet: its own references, so a window
// closed while the worker runs leaves nothing dangling.
struct SheetHold {
  ctx::Ctx ctx;
  gtk::Ref<GtkWidget> status;
  gtk::Ref<GtkWidget> sign;
  std::string task_id;
};

struct Press;
using Go = std::function<void(const std::shared_ptr<Press>&)>;

// One press of Sign, from the first look at the record of what left to the
// sheet's last word. Main thread; the workers get copies of its parts.
struct Press {
  SheetHold hold;
  ActivityTexts activity;
  Noting noting;
  RunNotes notes;
  std::string signing_text;  // what the status line says while the run signs
  bool several = false;      // the run may send more than one transaction
  bool wallet_pays_fee = true;
  // How a run ends whose request's transaction landed before this press;
  // none: the sheet says so and signs nothing.
  std::function<void(const tarn_core::outbound::Note&)> landed_before = {};
  // What signs once the record allows it (look_before_signing's `go`).
  Go go = {};
};

// A press on this sheet for `wallet`: its notes are held by the request
// (an agent's by its task) on the sheet's node, say what the sheet showed
// it pays (`paid`) and what its layer keeps when one lands (`book`). A run
// of `several` transactions notes no activity line: its end writes one for
// them all.
std::shared_ptr<Press> make_press(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status,
                                  GtkWidget* sign, const ctx::Unlocked& wallet, ActivityTexts activity,
                                  bool several = false, std::string paid = {}, NoteBook book = {});

// Before anything is signed: this request's own earlier transactions and
// every one that holds the wallet on the node's network are settled on the
// chain (the status line says what it waits for). One of this request's
// that landed is shown, and nothing is signed; one not known yet refuses,
// Sign looks again, and the person may go on anyway; a damaged record is
// named, and only the person sets it aside; otherwise `go`.
void look_before_signing(const std::shared_ptr<Press>& press, Go go);

// Wraps a run's noting so that the status line says the wallet waits for
// the chain once the transaction is out.
BeforeSend announcing(const std::shared_ptr<Press>& press, BeforeSend noting);

// A landed run's end: the ends it showed are marked told, a run of several
// writes its one activity line and the task's outcome, and the sheet says
// so and closes.
void finish_landed(const Press& press, const std::string& result,
                   const std::vector<tarn_core::outbound::Note>& shown = {});

// A run whose transaction may have reached the network (its answer was lost,
// or the run ended in an error after it left): looked up on a worker until
// the chain settles it (the run has landed) or it is not known yet. Sign
// stays off meanwhile. `why` is shown first.
void look_up_run(const std::shared_ptr<Press>& press, const std::string& why);

// What a run's notes keep for their kind when one lands (the nonce book, the
// last mint), read from the run's activity; empty for the other kinds.
NoteBook note_book_for(RequestKind kind, const ctx::Unlocked& wallet, const ActivityTexts& activity);

// Main thread. The end of a run nothing of which is on its way any more:
// `result` is what landed (first line the signature, then the account it
// created) or why nothing did. The landed transaction's note wrote its
// activity line and the task's outcome at its end; the sheet says so and
// closes the window, or says that the task could not be updated. A failure
// keeps its text in the task, frees its claim and gives Sign back.
void finish(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const tarn_core::Result<std::string>& result,
            const std::string& task_id);

// A run that paid part of what it was asked to (or may have) and then
// failed. The agent task keeps its status with the outcome as its error and
// stays claimed, the landed part is logged under `signature` (when one
// landed), and Sign stays off: signing the same request again would pay again
// what was paid. The sheet stays open.
void finish_partial(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const std::string& signature,
                    const std::string& outcome, const ActivityTexts& activity, const std::string& task_id);

// A Sign that does not run: the status line says why, and Sign comes back.
void give_back(GtkLabel* status, GtkWidget* sign, const std::string& text);

// The one activity line of a run of several transactions (no note of it
// carries one).
void record_activity(const ctx::Ctx& ctx, const std::string& signature, const ActivityTexts& activity);

// A choice the person makes beside the status line (go on without knowing,
// set a damaged record aside): one button below it, gone once pressed or
// once the sheet looks again.
void offer_choice(GtkLabel* status, const std::string& label, std::function<void()> on_press);
void drop_choice(GtkLabel* status);

// The second line of a run's result: the account the run created, if any.
std::string address_line(std::string_view result);

// How long a confirmed sheet stays before the window closes.
inline constexpr unsigned kCloseAfterMs = 700;

}  // namespace tarn_vault::pages::signer
