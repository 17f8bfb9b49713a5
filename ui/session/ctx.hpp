#pragma once
// The application context: a cheap handle that every page, dialog, signal
// handler and completion holds. Through it they reach the window, the toast
// overlay, the outer page stack, the one application state and what the
// shell does for them. Main thread only; never handed to a worker.
//
// The state is borrowed for the shortest time: read or change what is
// needed, then let go of it before calling another operation of the context,
// before anything that can re-enter GTK (a dialog, a page switch) and before
// starting a background task.
#include <adwaita.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/cluster.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/net/rpc_snapshot.hpp"
#include "core/store/store.hpp"
#include "ui/base/gobject.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::ctx {

struct AppState {
  tarn_core::rpc::Snapshot snapshot;  // the last one painted
  // The network the snapshot was read on: balances of another are not shown.
  tarn_core::cluster::Cluster snapshot_cluster;
  tarn_core::store::Settings settings;
  tarn_core::store::WalletStore store;
  tarn_core::store::ContactBook contacts;
  std::vector<tarn_core::rpc::Validator> validators;          // the staking page's
  std::vector<tarn_core::rpc::StakeAccount> stake_accounts;  // the staking page's
  std::optional<Session> session;
  // The wallets file as this window last read or wrote it: what `persist`
  // merges against, so that a wallet the command line added (or changed)
  // meanwhile is kept. None when the file could not be read.
  std::optional<tarn_core::store::WalletStore> store_on_disk;
  // The address book as this window last read or wrote it, for the same
  // merge: a contact another program added meanwhile is kept.
  std::optional<std::vector<tarn_core::store::Contact>> contacts_on_disk;
};

// A fresh state from the persisted files: the settings, the wallet store
// (empty when the file cannot be read, and then `store_on_disk` stays none)
// and the contacts; an empty snapshot, no session. Every window loads
// through here, so its first save has the merge bases. Why the wallets file
// could not be read goes to `wallets_error` when one is given.
AppState load_app_state(std::optional<tarn_core::Error>* wallets_error = nullptr);

class Ctx;

// What the wallet window's shell does for everyone holding the context:
// fetching a snapshot, painting it, rebuilding the wallet list. The window
// build sets them once every page exists; a signer window leaves them empty.
struct ShellHooks {
  std::function<void(const Ctx&)> refresh;
  std::function<void(const tarn_core::rpc::Snapshot&, const std::string& cluster)> paint;
  std::function<void(const Ctx&)> wallets_list;
  // Tells the ends of the shown wallet's transactions no window has told yet
  // (a swap's notification and dialog, a toast otherwise).
  std::function<void(const Ctx&)> tell_ends;
  // Pages that show data of the snapshot outside the shell (the Send page's
  // balance) and repaint when a new one has been painted.
  std::vector<std::function<void()>> repaint_listeners;
};

class Ctx {
 public:
  Ctx(gtk::Ref<AdwApplicationWindow> window, gtk::Ref<AdwToastOverlay> toasts, gtk::Ref<GtkStack> stack,
      std::shared_ptr<AppState> state);

  gtk::Ref<AdwApplicationWindow> window;
  gtk::Ref<AdwToastOverlay> toasts;
  gtk::Ref<GtkStack> stack;
  std::shared_ptr<AppState> state;
  // Empty in a signer window and while the window is being built.
  std::shared_ptr<ShellHooks> shell;

  // A client for the current settings and environment; clones of one cached
  // client (sharing its failover state) while the endpoint set is unchanged.
  tarn_core::rpc::Rpc rpc() const;
  std::optional<std::string> active_address() const;
  // A full copy of the active row, key included (wiped when dropped).
  std::optional<Unlocked> active_wallet() const;
  // The same for the unlocked row of this address, whichever is active.
  std::optional<Unlocked> unlocked_wallet(const std::string& address) const;
  // Writes the wallets, settings, contacts and desk contacts files. A wallet
  // or contact that another process (the command line, a signer window)
  // added to its file since it was loaded is kept: under the store lock the
  // file is read again and merged first. Every file is attempted; the first
  // failure is returned, so no caller can report success after a failed
  // write. A failure is "Could not save {file}." in the window's language,
  // then the library's words on the line after it.
  tarn_core::Status persist() const;
  // Writes the wallets file alone, merged in the same way: what adding a
  // wallet changes, so a failure leaves no other file half-written.
  tarn_core::Status persist_wallets() const;
  // Writes the settings file alone: what Save in Settings changes, so that
  // the window keeps new settings exactly when the file has them.
  tarn_core::Status persist_settings() const;
  // Writes the contacts files alone, merged as above: what adding a contact
  // changes, so a failure names the contacts file and no other.
  tarn_core::Status persist_contacts() const;
  // Ends the session (the keys are wiped), forgets the snapshot and shows the
  // lock page.
  void lock() const;

  // Snapshot refresh and painting, through the shell's hooks: without a
  // shell a refresh starts nothing and a snapshot is only kept. A snapshot
  // of another network than the settings' now (a switch in the header or
  // Save in Settings) is forgotten first, so nothing shows its balances
  // while this network's are read or cannot be.
  void refresh() const;
  void apply_snapshot(tarn_core::rpc::Snapshot snapshot) const;
  void refresh_wallets_list() const;
  // What a look-up ended that no window told yet, told through the shell:
  // a page tells its own ends and leaves the others' to this.
  void tell_untold() const;
  // `listener` runs after every snapshot painted, or forgotten, from now on.
  void on_repaint(std::function<void()> listener) const;
};

// The sentence a failed save begins with, without the library's words
// after it: what a toast shows.
std::string save_sentence(const tarn_core::Error& error);

// One press of Sign in a signer window holds the session of only the wallet
// the request signs with; when the hold goes, the session ends and its key is
// wiped. A run takes its own copy of the key, which ends with the run.
class SigningUnlock {
 public:
  explicit SigningUnlock(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
  SigningUnlock(SigningUnlock&&) = default;
  SigningUnlock& operator=(SigningUnlock&&) = delete;
  SigningUnlock(const SigningUnlock&) = delete;
  SigningUnlock& operator=(const SigningUnlock&) = delete;
  ~SigningUnlock();

 private:
  std::shared_ptr<AppState> state_;
};

// Installs signing_session(record, password) as the session; the error's
// text is what the sheet shows ("wrong password").
tarn_core::Result<SigningUnlock> unlock_for_signing(const Ctx& ctx,
                                                   const std::optional<tarn_core::store::WalletRecord>& record,
                                                   std::string_view password);

}  // namespace tarn_vault::ctx
