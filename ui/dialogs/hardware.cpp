/*
 * Finds a connected hardware wallet, lets the user name it and choose a path, and stores the
 * address read from the device as a new wallet. connect_hardware scans, builds the form and ties a
 * shared HardwareDialog record to the window. A press of the button runs confirm_on_device, which
 * reads the address in a spawned task and passes the answer to add_wallet or show_failure. The
 * record can outlive its window while a request is pending, so its closed flag tells the answer
 * whether there is still a window to destroy.
 */
#include "ui/dialogs/hardware.hpp"

#include <memory>
#include <variant>

#include "core/model/i18n.hpp"
#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "core/store/wallet_ops.hpp"
#include "ui/dialogs/kit.hpp"
#include "ui/dialogs/hardware_model.hpp"
#include "ui/base/gobject.hpp"
#include "ui/base/task.hpp"
#include "ui/widgets/busy.hpp"
#include "ui/widgets/field.hpp"

namespace tarn_vault::dialogs {

using tarn_core::i18n::tr;

namespace store = tarn_core::store;

namespace {

// Shared by the window, which holds one owner, and by a running request, which holds another. The
// references in it and the window's hold on it form a cycle that the destroy handler has to break.
struct HardwareDialog {
  HardwareDialog(ctx::Ctx c, FoundHw d) : ctx(std::move(c)), device(std::move(d)) {}
  ctx::Ctx ctx;
  FoundHw device;
  // References: a device answer can come after the dialog was closed.
  gtk::Ref<GtkWindow> window;
  gtk::Ref<GtkEditable> name;
  gtk::Ref<GtkEditable> path;
  gtk::Ref<GtkWidget> button;
  gtk::Ref<GtkLabel> status;
  std::shared_ptr<busy::Form> form;
  bool closed = false;
};

// Shown twice on purpose: the status line may belong to a dialog that is already closed, while the
// toast goes to the application's own overlay.
void show_failure(const HardwareDialog& d, const std::string& text) {
  const std::string shown(tr(text));
  gtk_label_set_text(d.status.get(), shown.c_str());
  task::toast(d.ctx.toasts.get(), shown);
}

// Works on a copy of the store, so a wallet that add_hardware_wallet refuses changes nothing. It
// also runs when the dialog was closed during the request: the wallet is still added and
// announced, and only the destroy is skipped.
void add_wallet(const HardwareDialog& d, const std::string& name, const std::string& path, const std::string& address) {
  store::WalletStore copy = d.ctx.state->store;
  auto record = store::add_hardware_wallet(copy, name, address, plugin_name(d.device.kind), d.device.path, path);
  if (!record) return show_failure(d, record.error().text());
  // The new store has to be in place before persist, which is given no store of its own; the old
  // one is kept aside to be put back if saving fails.
  store::WalletStore previous = std::exchange(d.ctx.state->store, std::move(copy));
  if (auto saved = d.ctx.persist(); !saved) {
    d.ctx.state->store = std::move(previous);
    return show_failure(d, ctx::save_sentence(saved.error()));
  }
  d.ctx.refresh_wallets_list();
  task::toast(d.ctx.toasts.get(), d.device.model + " " + tarn_core::format::shorten_address(record->address));
  if (!d.closed) gtk_window_destroy(d.window.get());
}

void confirm_on_device(const std::shared_ptr<HardwareDialog>& d) {
  const std::string name = gtk_editable_get_text(d->name.get());
  // The device is asked for the path that is stored with its address.
  const std::string path = path_to_ask(d->device.kind, gtk_editable_get_text(d->path.get()));
  // Writes the resolved path back, so a trimmed or defaulted entry shows what the device is really
  // asked for.
  gtk_editable_set_text(d->path.get(), path.c_str());
  gtk_label_set_text(d->status.get(), tarn_core::i18n::said("Confirm the address on the {model}\u2026", {{"{model}", d->device.model}}).c_str());
  // One request at a time: a second press would add the wallet twice.
  d->form->start(tarn_core::i18n::said("Waiting for the {model}\u2026", {{"{model}", d->device.model}}));

  // The first callable blocks on the device, so it captures plain copies and no widgets. The
  // second holds the record, which keeps the widget references valid until the answer is handled.
  task::spawn(
      [kind = d->device.kind, device = d->device.path, path]() -> std::variant<std::string, std::string> {
        auto address = read_device_address(kind, device, path);
        // Index 0 is the address and index 1 the error text. Both alternatives are strings, so
        // only the index tells them apart, and construction has to name it.
        if (!address) return std::variant<std::string, std::string>(std::in_place_index<1>, address.error().text());
        return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(address).value());
      },
      [d, name, path](std::variant<std::string, std::string> outcome) {
        // Comes before either outcome, so that after a failure the form can be used for another
        // try.
        d->form->finish();
        if (outcome.index() == 1) return show_failure(*d, std::get<1>(outcome));
        add_wallet(*d, name, path, std::get<0>(outcome));
      });
}

}  // namespace

void connect_hardware(const ctx::Ctx& ctx) {
  const HwScan scan = scan_hardware();
  // Errors are shown even when devices were found: one family's scan can fail while the other
  // succeeds.
  for (const auto& error : scan.errors) task::toast(ctx.toasts.get(), error);
  if (scan.devices.empty()) {
    task::toast(ctx.toasts.get(), std::string(tr(kNoDeviceText)));
    return;
  }
  // The scan lists Ledgers first, so with one Ledger and two Trezors the dialog is for the Ledger
  // and its status line counts 3 devices.
  auto d = std::make_shared<HardwareDialog>(ctx, scan.devices.front());

  GtkWidget* column = dialog_column();
  gtk_box_append(GTK_BOX(column), wrapped_label(tr("Confirm the address on the device. The seed never leaves the "
                                                   "Ledger or Trezor."),
                                                "mb-muted"));
  GtkWidget* name = wallet_name_field(d->device.model.c_str());
  gtk_box_append(GTK_BOX(column), field::labelled(tr("Wallet name"), name));
  GtkWidget* path = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(path), tr("Derivation path"));
  gtk_editable_set_text(GTK_EDITABLE(path), std::string(default_path(d->device.kind)).c_str());
  gtk_box_append(GTK_BOX(column), field::labelled(tr("Derivation path"), path));
  GtkWidget* button = primary_button(tr("Confirm on device"));
  gtk_box_append(GTK_BOX(column), button);
  GtkWidget* status = wrapped_label(device_count_text(d->device.model, scan.devices.size()).c_str(), "mb-muted");
  gtk_box_append(GTK_BOX(column), status);

  d->window = gtk::share(modal_window(ctx, tr("Connect Hardware"), 380, 360, column));
  d->name = gtk::share(GTK_EDITABLE(name));
  d->path = gtk::share(GTK_EDITABLE(path));
  d->button = gtk::share(button);
  d->status = gtk::share(GTK_LABEL(status));
  d->form = std::make_shared<busy::Form>(GTK_BUTTON(button), std::vector<GtkWidget*>{name, path});
  // The window keeps the record until it is destroyed; a request still
  // running keeps it until its answer is handled.
  constexpr const char* kKey = "tarn-hardware-dialog";
  // The window's data slot owns a heap-allocated shared_ptr; clearing or replacing the slot runs
  // the deleter, which gives up that one owner.
  g_object_set_data_full(G_OBJECT(d->window.get()), kKey, new std::shared_ptr<HardwareDialog>(d),
                         [](gpointer p) { delete static_cast<std::shared_ptr<HardwareDialog>*>(p); });
  // The flag is set before the slot is cleared, because clearing it may free the record. A pending
  // request has its own owner and reads the flag later.
  gtk::connect(d->window.get(), "destroy", [kKey](GtkWidget* w) {
    if (auto* held = static_cast<std::shared_ptr<HardwareDialog>*>(g_object_get_data(G_OBJECT(w), kKey))) {
      (*held)->closed = true;
    }
    g_object_set_data(G_OBJECT(w), kKey, nullptr);
  });
  // The record refers to the button, so a strong capture in the button's own handler would keep
  // both alive for good.
  std::weak_ptr<HardwareDialog> weak = d;
  gtk::connect(button, "clicked", [weak](GtkButton*) {
    auto dialog = weak.lock();
    if (dialog && !dialog->form->running()) confirm_on_device(dialog);
  });
  submit_with(d->window.get(), button);
  gtk_window_present(d->window.get());
}

}  // namespace tarn_vault::dialogs
