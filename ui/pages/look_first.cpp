#include "ui/pages/look_first.hpp"

#include <adwaita.h>

#include <utility>
#include <vector>

#include "core/model/i18n.hpp"
#include "core/outbound/words.hpp"
#include "ui/base/task.hpp"
#include "ui/dialogs/confirm_generic.hpp"

namespace tarn_vault::pages {

namespace outbound = tarn_core::outbound;
namespace words = tarn_core::outbound::words;
namespace i18n = tarn_core::i18n;

namespace {

// The form's button turned insensitive and lost the focus: the status line,
// which says what the form waits for, takes it. A label is named by its
// text, so a screen reader on it says each new sentence, the wait's end too.
void hold_focus(const LookFirst& look) {
  auto status = look.status.get();
  if (!status) return;
  GtkWidget* line = GTK_WIDGET(status.get());
  GtkRoot* root = gtk_widget_get_root(line);
  if (root == nullptr || !gtk_widget_get_mapped(line)) return;
  GtkWidget* focus = gtk_root_get_focus(root);
  if (focus != nullptr && gtk_widget_get_mapped(focus) && gtk_widget_is_sensitive(focus)) return;
  gtk_widget_set_focusable(line, TRUE);
  gtk_widget_grab_focus(line);
  // A selectable line selects all it says when focused; a person reads it, nothing is copied.
  if (gtk_label_get_selectable(status.get())) gtk_label_select_region(status.get(), 0, 0);
}

// The wait ended and the page goes on: the focus goes back where it was
// before the wait. Otherwise it stays on the status line, which says why not.
void give_focus_back(const LookFirst& look, const gtk::Weak<GtkWidget>& was) {
  auto status = look.status.get();
  if (!status) return;
  GtkWidget* line = GTK_WIDGET(status.get());
  GtkRoot* root = gtk_widget_get_root(line);
  if (root == nullptr || gtk_root_get_focus(root) != line) return;
  auto back = was.get();
  if (!back || back.get() == line || !gtk_widget_get_mapped(back.get()) || !gtk_widget_is_sensitive(back.get())) return;
  // Back in a text field, nothing is selected: typing goes on where it stopped.
  if (GTK_IS_TEXT(back.get())) {
    gtk_text_grab_focus_without_selecting(GTK_TEXT(back.get()));
  } else {
    gtk_widget_grab_focus(back.get());
  }
}

// Ends no window has told yet, told here: whoever marks one told tells it.
// The page tells its own; the shell tells those of other pages and windows
// (a swap another window left, settled by this look-up).
void tell_untold(const ctx::Ctx& ctx, const LookFirst& look, const Clearance& clearance) {
  for (const auto& note : clearance.untold) {
    if (clearance.landed && note.id == clearance.landed->id) continue;
    auto marked = outbound::mark_told(note.id);
    if (marked && *marked && look.tell) look.tell(note);
  }
  ctx.tell_untold();
}

bool alive(const ctx::Ctx& ctx, const LookFirst& look) {
  return !look.page.expired() && still_shown(ctx, look.asked.wallet, look.network);
}

// The person's choice where the chain cannot tell: the safe answer is the
// default; going on lets the transactions go and opens the review.
void offer_choice(const ctx::Ctx& ctx, const LookFirst& look, const std::vector<outbound::Note>& undecided) {
  std::string body;
  for (const auto& note : undecided) body += (body.empty() ? "" : "\n\n") + words::choice(note);
  GtkWidget* dialog = adw_message_dialog_new(GTK_WINDOW(ctx.window.get()), nullptr, nullptr);
  auto* d = ADW_MESSAGE_DIALOG(dialog);
  dialogs::set_unhyphenated_body(d, body);
  adw_message_dialog_add_responses(d, "cancel", i18n::tr("Cancel"), "go-on", words::go_on_button().c_str(), nullptr);
  adw_message_dialog_set_response_appearance(d, "go-on", ADW_RESPONSE_DESTRUCTIVE);
  adw_message_dialog_set_default_response(d, "cancel");
  adw_message_dialog_set_close_response(d, "cancel");
  dialogs::name_responses_once(d);
  gtk::connect(dialog, "response", [ctx, look, undecided](AdwMessageDialog*, const char* response) {
    if (std::string_view(response) != "go-on" || !alive(ctx, look)) return;
    if (auto gone = go_on(undecided); !gone) {
      look.say(gone.error().text());
      return;
    }
    look.say(words::let_go_done());
    look.go_on();
  });
  gtk_window_present(GTK_WINDOW(dialog));
}

// The record cannot be read: only the person sets it aside, and then the
// look-up starts over on the fresh record.
void offer_set_aside(const ctx::Ctx& ctx, const LookFirst& look, const std::string& text) {
  GtkWidget* dialog = adw_message_dialog_new(GTK_WINDOW(ctx.window.get()), nullptr, nullptr);
  auto* d = ADW_MESSAGE_DIALOG(dialog);
  dialogs::set_unhyphenated_body(d, text);
  adw_message_dialog_add_responses(d, "cancel", i18n::tr("Cancel"), "set-aside", words::set_aside_button().c_str(),
                                   nullptr);
  adw_message_dialog_set_response_appearance(d, "set-aside", ADW_RESPONSE_DESTRUCTIVE);
  adw_message_dialog_set_default_response(d, "cancel");
  adw_message_dialog_set_close_response(d, "cancel");
  dialogs::name_responses_once(d);
  gtk::connect(dialog, "response", [ctx, look](AdwMessageDialog*, const char* response) {
    if (std::string_view(response) != "set-aside" || !alive(ctx, look)) return;
    if (auto aside = outbound::set_record_aside(); !aside) {
      look.say(aside.error().text());
      return;
    }
    if (!look_up_first(ctx, look)) look.go_on();
  });
  gtk_window_present(GTK_WINDOW(dialog));
}

void answer_shown(const ctx::Ctx& ctx, const LookFirst& look, const Clearance& clearance) {
  switch (clearance.state) {
    case Clearance::Clear:
      tell_untold(ctx, look, clearance);
      look.go_on();
      return;
    case Clearance::OwnLanded: {
      auto marked = outbound::mark_told(clearance.landed->id);
      look.landed(*clearance.landed, marked && *marked);
      tell_untold(ctx, look, clearance);
      return;
    }
    case Clearance::Unknown:
      look.say(clearance.text);
      tell_untold(ctx, look, clearance);
      if (!clearance.undecided.empty()) offer_choice(ctx, look, clearance.undecided);
      return;
    case Clearance::Damaged:
      look.say(clearance.text);
      offer_set_aside(ctx, look, clearance.text);
      return;
  }
}

}  // namespace

std::string shown_network(const ctx::Ctx& ctx) {
  return std::string(ctx.state->settings.selected_cluster().name()) + " " + ctx.rpc().url();
}

bool still_shown(const ctx::Ctx& ctx, const std::string& wallet, const std::string& network) {
  return ctx.active_address() == wallet && shown_network(ctx) == network;
}

bool look_up_first(const ctx::Ctx& ctx, const LookFirst& look) {
  const LookUpDue due = look_up_due(look.node.url(), look.asked);
  if (!due.due) return false;
  gtk::Weak<GtkWidget> was;
  if (auto status = look.status.get()) {
    if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(status.get()))) was = gtk::Weak<GtkWidget>(gtk_root_get_focus(root));
  }
  look.wait(true);
  const std::string waiting = waiting_text(due);
  look.say(waiting.empty() ? std::string(i18n::tr("Checking\u2026")) : waiting);
  hold_focus(look);
  task::spawn([node = look.node, asked = look.asked] { return look_up(node, asked); },
              [ctx, look, was](Clearance clearance) {
                if (look.page.expired()) return;
                look.wait(false);
                // Locked, or another wallet or network shown meanwhile: the
                // answer is not this page's now, and the next press starts over.
                if (!still_shown(ctx, look.asked.wallet, look.network)) {
                  look.say("");
                  return;
                }
                if (clearance.state == Clearance::Clear) {
                  look.say("");
                  give_focus_back(look, was);
                }
                answer_shown(ctx, look, clearance);
              });
  return true;
}

void answer(const ctx::Ctx& ctx, const LookFirst& look, const Clearance& clearance) {
  if (clearance.state == Clearance::Clear || !alive(ctx, look)) return;
  answer_shown(ctx, look, clearance);
}

}  // namespace tarn_vault::pages
