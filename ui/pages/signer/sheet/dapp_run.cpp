#include "ui/pages/signer/sheet/dapp_run.hpp"

#include "core/outbound/words.hpp"
#include "ui/base/task.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/dapp_model.hpp"
#include "ui/pages/signer/sheet/deferred.hpp"
#include "ui/pages/signer/sheet/dispatch.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
using nlohmann::json;

namespace {

// One signer window per process: whether its dApp worker is still out. A
// window closed meanwhile would answer nothing, or reject a transaction that
// was just sent.
bool in_flight = false;

ActivityTexts dapp_activity(const std::string& origin) { return {"dapp", origin, "dApp", "", ""}; }

// On the status line under Sign: a toast would cover Sign and Cancel.
void show(const ctx::Ctx&, GtkLabel* status, const std::string& text) { gtk_label_set_text(status, text.c_str()); }

struct Hold {
  ctx::Ctx ctx;
  gtk::Ref<GtkWidget> status;
  gtk::Ref<GtkWidget> sign;
  Cell answered;
  std::string origin;
  std::string result_path;
  bool send = false;
  RunNotes notes;
};

void complete(const Hold& h, const tc::Result<json>& result) {
  in_flight = false;
  GtkLabel* status = GTK_LABEL(h.status.get());
  if (!result) {
    show(h.ctx, status, result.error().text());
    gtk_widget_set_sensitive(h.sign.get(), TRUE);
    return;
  }
  const json& answer = *result;
  std::string signature;
  if (auto it = answer.find("signature"); it != answer.end() && it->is_string()) signature = it->get<std::string>();
  // A sent transaction's activity line is its note's, written at its landing.
  const bool sent = h.send && !signature.empty();
  const std::string& path = h.result_path;
  if (auto written = write_wc_answer(path, answer); !written) {
    const std::string why = "The answer could not be written to " + path + ": " + written.error().text();
    if (sent) {
      // Sent: a rejection now would be false, and signing again would send again.
      *h.answered = true;
      show(h.ctx, status, "Sent on Solana: " + signature + "\n" + why);
      return;
    }
    show(h.ctx, status, "Signed, but nothing reached the dApp. " + why);
    gtk_widget_set_sensitive(h.sign.get(), TRUE);
    return;
  }
  *h.answered = true;
  // What landed is told here: no other window tells it again.
  if (sent) mark_shown(h.notes.noted());
  const char* text = sent ? "Confirmed on Solana" : "Signed";
  show(h.ctx, status, text);
  schedule_close(GTK_WINDOW(h.ctx.window.get()), kDappCloseAfterMs);
}

void start(Hold hold, WcRun in, ctx::Unlocked wallet) {
  in_flight = true;
  // Read before `hold` moves into the completion: the two arguments are
  // built in no set order.
  tc::rpc::Rpc rpc = hold.ctx.rpc();
  task::spawn(
      [in = std::move(in), rpc = std::move(rpc), wallet = std::move(wallet)]() -> tc::Result<json> {
        // A worker that ended without an answer would keep the window from closing.
        try {
          return run_wc(in, rpc, wallet);
        } catch (const std::exception& e) {
          return tc::Error::message(std::string("The dApp request could not be signed: ") + e.what());
        }
      },
      [hold = std::move(hold)](tc::Result<json> result) { complete(hold, result); });
}

}  // namespace

bool dapp_run_in_flight() { return in_flight; }

void run_dapp(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, GtkWidget* sign,
              const Cell& answered, bool ack_given, ctx::Unlocked wallet) {
  if (!request.dapp || request.dapp->refusal) {
    gtk_label_set_text(status, request.dapp ? request.dapp->refusal->c_str() : "Missing WalletConnect request");
    gtk_widget_set_sensitive(sign, TRUE);
    return;
  }
  WcRun in{request.dapp, reload_active_record(request), ack_given};
  auto press = make_press(ctx, request, status, sign, wallet, dapp_activity(wc_origin(*in.plan)));
  Hold hold{ctx,
            gtk::share(GTK_WIDGET(status)),
            gtk::share(sign),
            answered,
            wc_origin(*in.plan),
            request.dapp_names.result_path,
            in.plan->send,
            press->notes};
  if (!in.plan->send) return start(std::move(hold), std::move(in), std::move(wallet));
  // A transaction that is sent waits for what the wallet sent before.
  in.before_send = announcing(press, press->notes.before_send());
  in.settle = [notes = press->notes, rpc = ctx.rpc()](bool answered) -> tc::Status {
    if (answered) mark_accepted(notes);
    const RunSettled settled = settle_run(rpc, notes);
    if (!settled.unknown.empty()) return tc::Error::message(tc::outbound::words::not_known(settled.unknown));
    if (settled.last && settled.last->landing.state != tc::outbound::Landing::Landed) {
      return tc::Error::message(tc::outbound::landing_text(settled.last->landing));
    }
    return {};
  };
  press->landed_before = [hold, in, wallet](const tc::outbound::Note&) mutable {
    in.landed_before = true;
    start(std::move(hold), std::move(in), std::move(wallet));
  };
  look_before_signing(press, [hold = std::move(hold), in = std::move(in), wallet = std::move(wallet)](
                                 const std::shared_ptr<Press>&) mutable {
    start(std::move(hold), std::move(in), std::move(wallet));
  });
}

void connect_dapp_close(const ctx::Ctx& ctx, const SignerRequest& request, GtkLabel* status, const Cell& answered) {
  GtkWindow* window = GTK_WINDOW(ctx.window.get());
  // The window holds the handler; the handler holds what it shows into.
  gtk::connect(window, "close-request",
               [status = gtk::share(GTK_WIDGET(status)), answered, request](GtkWindow*) -> gboolean {
                 auto say = [&](const std::string& text) { gtk_label_set_text(GTK_LABEL(status.get()), text.c_str()); };
                 if (in_flight) {
                   say("Signing is under way: its answer goes to the dApp before this window closes.");
                   return TRUE;
                 }
                 if (*answered) return FALSE;
                 *answered = true;
                 const std::string id = request.dapp ? request.dapp->id : std::string();
                 const std::string& path = request.dapp_names.result_path;
                 if (auto written = write_wc_answer(path, wc_rejection(id)); !written) {
                   say("The rejection could not be written to " + path + ": " + written.error().text() +
                       "\nClose again to leave without answering the dApp.");
                   return TRUE;
                 }
                 return FALSE;
               });
}

}  // namespace tarn_vault::pages::signer
