#include "ui/session/ctx.hpp"

#include <utility>
#include <vector>

#include "core/model/i18n.hpp"
#include "core/store/lock.hpp"
#include "ui/session/endpoints.hpp"
#include "ui/session/wallet_merge.hpp"

namespace tarn_vault::ctx {

namespace store = tarn_core::store;

namespace {

// The window's own sentence, then the library's words on the line after it.
tarn_core::Error save_failed(const char* file, const tarn_core::Error& e) {
  return tarn_core::Error::message(tarn_core::i18n::said("Could not save {file}.", {{"{file}", file}}) + "\n" +
                                   e.text());
}

// The windows opened over `window`, also over one of them: a review that
// holds a copy of a key, a form with typed secrets.
std::vector<gtk::Ref<GtkWindow>> windows_over(GtkWindow* window) {
  std::vector<gtk::Ref<GtkWindow>> over;
  GListModel* tops = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
    auto* top = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
    for (GtkWindow* parent = gtk_window_get_transient_for(top); parent; parent = gtk_window_get_transient_for(parent)) {
      if (parent == window) {
        over.push_back(gtk::share(top));
        break;
      }
    }
    g_object_unref(top);
  }
  return over;
}

}  // namespace

AppState load_app_state(std::optional<tarn_core::Error>* wallets_error) {
  AppState state;
  state.settings = store::load_settings(store::settings_path());
  if (auto loaded = store::load_store(store::wallets_path())) {
    state.store = *loaded;
    state.store_on_disk = std::move(loaded).value();
  } else if (wallets_error) {
    *wallets_error = loaded.error();
  }
  state.contacts.contacts = store::load_contacts(store::contacts_path());
  state.contacts_on_disk = state.contacts.contacts;
  return state;
}

Ctx::Ctx(gtk::Ref<AdwApplicationWindow> window_, gtk::Ref<AdwToastOverlay> toasts_, gtk::Ref<GtkStack> stack_,
         std::shared_ptr<AppState> state_)
    : window(std::move(window_)),
      toasts(std::move(toasts_)),
      stack(std::move(stack_)),
      state(std::move(state_)),
      shell(std::make_shared<ShellHooks>()) {}

tarn_core::rpc::Rpc Ctx::rpc() const {
  const EndpointSet set = endpoint_set_from_env(state->settings);
  return cached_rpc(set);
}

std::optional<std::string> Ctx::active_address() const {
  if (!state->session) return std::nullopt;
  const Unlocked* row = state->session->active_row();
  if (!row) return std::nullopt;
  return row->address;
}

std::optional<Unlocked> Ctx::active_wallet() const {
  if (!state->session) return std::nullopt;
  const Unlocked* row = state->session->active_row();
  if (!row) return std::nullopt;
  return *row;
}

std::optional<Unlocked> Ctx::unlocked_wallet(const std::string& address) const {
  if (!state->session) return std::nullopt;
  for (const auto& row : state->session->unlocked) {
    if (row.address == address) return row;
  }
  return std::nullopt;
}

SigningUnlock::~SigningUnlock() {
  if (state_) state_->session.reset();
}

tarn_core::Result<SigningUnlock> unlock_for_signing(const Ctx& ctx,
                                                   const std::optional<store::WalletRecord>& record,
                                                   std::string_view password) {
  if (!record) return tarn_core::Error::message("No wallet in this vault");
  auto session = signing_session(*record, password);
  if (!session) return std::move(session).error();
  ctx.state->session = std::move(*session);  // an earlier session's keys are wiped
  return SigningUnlock(ctx.state);
}

namespace {

// The wallets file merged with what is on disk now; the caller holds the lock.
tarn_core::Status save_wallets(AppState& state, const store::WalletStore& mine,
                               const std::optional<store::WalletStore>& base) {
  store::WalletStore merged;
  // update_store reads the file afresh, refuses to write over a file it
  // cannot read, and writes only over the exact bytes the merge was made from.
  auto saved = store::update_store(store::wallets_path(), [&](store::WalletStore& disk) -> tarn_core::Status {
    merged = merge_wallets(mine, disk, base);
    disk = merged;
    return {};
  });
  if (!saved) return save_failed("wallets.json", saved.error());
  state.store = merged;
  state.store_on_disk = std::move(merged);
  return {};
}

// The address book merged with its file as it is now and written to both
// contacts files (a file with entries that cannot be read is left alone);
// the caller holds the lock.
tarn_core::Status save_contacts(AppState& state, const std::vector<store::Contact>& mine,
                                const std::optional<std::vector<store::Contact>>& base) {
  std::vector<store::Contact> merged;
  auto saved = store::update_contacts([&](std::vector<store::Contact>& disk) {
    merged = merge_contacts(mine, disk, base);
    disk = merged;
  });
  if (!saved) return save_failed("contacts.json", saved.error());
  state.contacts.contacts = merged;
  state.contacts_on_disk = std::move(merged);
  return {};
}

}  // namespace

tarn_core::Status Ctx::persist_wallets() const {
  const store::WalletStore mine = state->store;
  const std::optional<store::WalletStore> base = state->store_on_disk;
  auto held = store::StoreLock::take();
  if (!held) return save_failed("wallets.json", held.error());
  return save_wallets(*state, mine, base);
}

tarn_core::Status Ctx::persist() const {
  // Copies, so that nothing here holds the state while writing.
  const store::WalletStore mine = state->store;
  const std::optional<store::WalletStore> base = state->store_on_disk;
  const store::Settings settings = state->settings;
  const std::vector<store::Contact> contacts = state->contacts.contacts;
  const std::optional<std::vector<store::Contact>> contacts_base = state->contacts_on_disk;

  // One lock over all four files, so a command line or signer writing meanwhile
  // waits instead of interleaving with this save (update_store nests inside it).
  auto held = store::StoreLock::take();
  if (!held) return save_failed("wallets.json", held.error());

  std::optional<tarn_core::Error> first_failure;
  if (auto saved = save_wallets(*state, mine, base); !saved) first_failure = saved.error();
  // The other files are written even after a failure, each on its own.
  if (auto s = store::save_settings(store::settings_path(), settings); !s && !first_failure) {
    first_failure = save_failed("settings.json", s.error());
  }
  if (auto saved = save_contacts(*state, contacts, contacts_base); !saved && !first_failure) first_failure = saved.error();
  if (first_failure) return *first_failure;
  return {};
}

tarn_core::Status Ctx::persist_contacts() const {
  const std::vector<store::Contact> contacts = state->contacts.contacts;
  const std::optional<std::vector<store::Contact>> base = state->contacts_on_disk;
  auto held = store::StoreLock::take();
  if (!held) return save_failed("contacts.json", held.error());
  return save_contacts(*state, contacts, base);
}

tarn_core::Status Ctx::persist_settings() const {
  const store::Settings settings = state->settings;
  auto held = store::StoreLock::take();
  if (!held) return save_failed("settings.json", held.error());
  if (auto saved = store::save_settings(store::settings_path(), settings); !saved) {
    return save_failed("settings.json", saved.error());
  }
  return {};
}

std::string save_sentence(const tarn_core::Error& error) {
  const std::string& text = error.detail();
  return text.substr(0, text.find('\n'));
}

namespace {

void tell_listeners(const ShellHooks& shell) {
  // A copy: a listener may add another.
  const auto listeners = shell.repaint_listeners;
  for (const auto& listener : listeners) listener();
}

}  // namespace

void Ctx::tell_untold() const {
  if (shell && shell->tell_ends) shell->tell_ends(*this);
}

void Ctx::refresh() const {
  if (!state->snapshot.address.empty() && state->snapshot_cluster != state->settings.selected_cluster()) {
    state->snapshot = tarn_core::rpc::Snapshot{};
    tell_listeners(*shell);
  }
  if (shell->refresh) shell->refresh(*this);
}

void Ctx::apply_snapshot(tarn_core::rpc::Snapshot snapshot) const {
  // Copy what painting needs so the state is not held across GTK calls.
  const std::string cluster = state->settings.cluster;
  if (shell->paint) shell->paint(snapshot, cluster);
  state->snapshot = std::move(snapshot);
  // A refresh begun on another network was dropped when the switch began a
  // newer one: what arrives is of the network selected now.
  state->snapshot_cluster = state->settings.selected_cluster();
  refresh_wallets_list();
  tell_listeners(*shell);
}

void Ctx::refresh_wallets_list() const {
  if (shell->wallets_list) shell->wallets_list(*this);
}

void Ctx::on_repaint(std::function<void()> listener) const { shell->repaint_listeners.push_back(std::move(listener)); }

void Ctx::lock() const {
  // Closed as a press of Cancel would: a review can no longer be confirmed,
  // and its copy of the key goes with it.
  if (window) {
    for (const auto& open : windows_over(GTK_WINDOW(window.get()))) gtk_window_close(open.get());
    // One that refused to close goes anyway.
    for (const auto& open : windows_over(GTK_WINDOW(window.get()))) {
      if (gtk_widget_get_visible(GTK_WIDGET(open.get()))) gtk_window_destroy(open.get());
    }
  }
  state->session.reset();  // every row's key is wiped as it goes
  state->snapshot = tarn_core::rpc::Snapshot{};
  // A signer window's stack has no lock page.
  if (stack && gtk_stack_get_child_by_name(stack.get(), "lock")) gtk_stack_set_visible_child_name(stack.get(), "lock");
}

}  // namespace tarn_vault::ctx
