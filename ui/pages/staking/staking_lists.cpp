/*
 * Reads the wallet's stake accounts, the validators and the current epoch side by side, then
 * rebuilds a GTK list from what came back. read_lists touches no widget, so it can run on a
 * worker; show_lists takes its result and does all the widget work, so it belongs on the GTK
 * thread. The two lists fail separately: one that could not be read leaves a message in its place
 * while the other is still shown.
 */
#include "ui/pages/staking/staking_lists.hpp"

#include <algorithm>
#include <utility>

#include "core/model/i18n.hpp"
#include "core/net/parallel.hpp"
#include "ui/base/gobject.hpp"
#include "ui/pages/staking/staking_model.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/wrap.hpp"

namespace tarn_vault::pages::staking {

namespace i18n = tarn_core::i18n;
namespace rpc = tarn_core::rpc;

namespace {

// A list row that copies `value` into `target` when clicked.
GtkWidget* copy_row(const std::string& text, const std::string& value, GtkEntry* target) {
  GtkWidget* row = gtk_button_new_with_label(text.c_str());
  gtk_widget_add_css_class(row, "mb-ghost");
  // The row's text carries a shortened address, so the tooltip is where the full one can be read
  // before clicking.
  gtk_widget_set_tooltip_text(row, value.c_str());
  // A narrow window wraps a row rather than cutting off its state or amount.
  if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(row)); GTK_IS_LABEL(label)) {
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  }
  // The handler holds its own copy of the value but only a bare pointer to the entry, so the entry
  // must outlive the row.
  gtk::connect(row, "clicked", [value, target](GtkButton*) { gtk_editable_set_text(GTK_EDITABLE(target), value.c_str()); });
  return row;
}

// In place of a list that could not be read: why, with the words behind it.
// Long words (the node's texts) break anywhere, without a hyphen.
void append_failure(GtkBox* list, const FailureText& failure) {
  GtkWidget* line = field::left_label(failure.headline.c_str(), "mb-muted");
  gtk_label_set_wrap(GTK_LABEL(line), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(line), PANGO_WRAP_WORD_CHAR);
  wrap::no_hyphens(line);
  gtk_label_set_selectable(GTK_LABEL(line), TRUE);
  gtk_box_append(list, line);
  gtk_box_append(list, wrap::details(failure.details));
}

}  // namespace

Loaded read_lists(const rpc::Rpc& client, const std::string& address) {
  Loaded loaded;
  // The tasks write to separate members of `loaded` through references into this frame, so they
  // need no lock, but run_all has to finish them before `loaded` is returned.
  tarn_core::parallel::run_all(
      {[&] { loaded.validators = client.get_vote_accounts(); },
       [&] { loaded.stakes = client.get_stake_accounts(address); },
       [&] {
         // A failed epoch read is not reported: `epoch` stays empty and the stake rows fall back
         // to the node's own state word.
         if (auto info = client.get_epoch_info()) loaded.epoch = info->epoch;
       }},
      3);
  return loaded;
}

void show_lists(ctx::AppState& state, GtkBox* list, GtkEntry* vote, GtkEntry* account, Loaded loaded) {
  while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(list))) gtk_box_remove(list, child);
  if (!loaded.stakes) {
    append_failure(list, load_failure("stakes", loaded.stakes.error()));
  } else {
    const auto& stakes = *loaded.stakes;
    // Only a successful read replaces the accounts in the state; after a failure the earlier ones
    // stay. The state and the heading's count cover the whole list, while rows stop at
    // kMaxStakeRows.
    state.stake_accounts = stakes;
    gtk_box_append(list, field::heading(stakes_heading(stakes.size()), "mb-heading", 3));
    for (std::size_t i = 0; i < std::min(stakes.size(), kMaxStakeRows); ++i) {
      gtk_box_append(list, copy_row(stake_row(stakes[i], loaded.epoch), stakes[i].address, account));
    }
  }
  if (!loaded.validators) {
    append_failure(list, load_failure("validators", loaded.validators.error()));
    return;
  }
  const auto& validators = *loaded.validators;
  state.validators = validators;
  GtkWidget* heading = field::heading(i18n::tr("Top validators by stake"), "mb-heading", 3);
  gtk_widget_set_margin_top(heading, 8);
  gtk_box_append(list, heading);
  // The state keeps the node's full list in its order; the reordering and cutting happen on a
  // copy.
  for (const rpc::Validator& validator : shown_validators(validators)) {
    GtkWidget* row = copy_row(validator_row(validator), validator.vote_pubkey, vote);
    if (validator.delinquent) gtk_widget_add_css_class(row, "mb-delinquent");
    gtk_box_append(list, row);
  }
}

}  // namespace tarn_vault::pages::staking
