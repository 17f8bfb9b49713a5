#pragma once
// The end of every signer run that builds or fetches its own transaction:
// the record of what left looked at first, the agent task's outcome, the
// activity event, the sheet, and the close.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
  Bookkeeping keep;
};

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
  // none: as a landed run.
  std::function<void(const tarn_core::outbound::Settled&)> landed_before = {};
};

// A press on this sheet for `wallet`: its notes are held by the request
// (an agent's by its task) on the sheet's node. A run of `several`
// transactions notes no activity line: its end writes one for them all.
std::shared_ptr<Press> make_press(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status,
                                  GtkWidget* sign, const ctx::Unlocked& wallet, ActivityTexts activity,
                                  Bookkeeping keep = {}, bool several = false);

// Before anything is signed: this request's own earlier transactions and the
// wallet's whose outcome is not known are settled on the chain (the status
// line says what it waits for). One of this request's that landed is its
// success; one not known yet refuses, and Sign looks again; otherwise `go`.
using Go = std::function<void(const std::shared_ptr<Press>&)>;
void look_before_signing(const std::shared_ptr<Press>& press, Go go);

// A landed run's end: the request's remembered landing is taken back and
// the run finishes as landed.
void finish_landed(const Press& press, const std::string& result);

// A run whose transaction may have reached the network (its answer was lost,
// or the run ended in an error after it left): looked up on a worker until
// the chain settles it (the run has landed) or it is not known yet. Sign
// stays off meanwhile. `why` is shown first.
void look_up_run(const std::shared_ptr<Press>& press, const std::string& why);

// What a landed run keeps beside its task, read from its result (the
// signature, then the account it created): a new nonce account goes into the
// nonce book, a new mint into the last-mint file. A run that answered and a
// lost answer found landed keep the same. Both files are conveniences: a
// failure to write them changes nothing sent. Empty for the other kinds.
Bookkeeping bookkeeping_for(RequestKind kind, const ctx::Unlocked& wallet, const ActivityTexts& activity);

// Main thread. The end of a run nothing of which is on its way any more:
// `result` is what landed (first line the signature, then the account it
// created) or why nothing did. A landing keeps the books (`keep`), makes the
// agent task done, writes its activity line once, says so and closes the
// window; a failure frees the task's claim and gives Sign back.
void finish(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const tarn_core::Result<std::string>& result,
            const ActivityTexts& activity, const std::string& task_id, const Bookkeeping& keep = {});

// A run that paid part of what it was asked to (or may have) and then
// failed. The agent task keeps its status with the outcome as its error and
// stays claimed, the landed part is logged under `signature` (when one
// landed), and Sign stays off: signing the same request again would pay again
// what was paid. The sheet stays open.
void finish_partial(const ctx::Ctx& ctx, GtkLabel* status, GtkWidget* sign, const std::string& signature,
                    const std::string& outcome, const ActivityTexts& activity, const std::string& task_id);

// A Sign that does not run: the status line says why, and Sign comes back.
void give_back(GtkLabel* status, GtkWidget* sign, const std::string& text);

// The activity line of a landed signature, once however many paths find it.
void record_activity(const ctx::Ctx& ctx, const std::string& signature, const ActivityTexts& activity);

// The second line of a run's result: the account the run created, if any.
std::string address_line(std::string_view result);

// How long a confirmed sheet stays before the window closes.
inline constexpr unsigned kCloseAfterMs = 700;

}  // namespace tarn_vault::pages::signer
