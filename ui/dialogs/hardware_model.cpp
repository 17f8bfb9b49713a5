/*
 * Gives the dialog one set of calls for both device families, choosing the Ledger or Trezor code
 * by HwKind. A scan yields the kind and device path that read_device_address needs, and
 * path_to_ask supplies the derivation path, which the caller should both ask for and store.
 */
#include "ui/dialogs/hardware_model.hpp"

#include "core/model/i18n.hpp"
#include "core/hw/ledger.hpp"
#include "core/hw/trezor.hpp"
#include "core/model/text.hpp"

namespace tarn_vault::dialogs {

using tarn_core::i18n::tr;

// The two scans are independent: a failure leaves its text in errors and does not drop the other
// family's devices. Ledgers come first, which matters to a caller that takes the first entry.
HwScan scan_hardware(const tarn_core::hwdev::Platform& platform) {
  HwScan scan;
  if (auto ledgers = tarn_core::ledger::scan_devices(platform)) {
    for (const auto& d : *ledgers) scan.devices.push_back(FoundHw{HwKind::Ledger, d.path, d.model});
  } else {
    scan.errors.push_back(ledgers.error().text());
  }
  if (auto trezors = tarn_core::trezor::scan_devices(platform)) {
    for (const auto& d : *trezors) scan.devices.push_back(FoundHw{HwKind::Trezor, d.path, d.model});
  } else {
    scan.errors.push_back(trezors.error().text());
  }
  return scan;
}

// Anything that is not Trezor counts as Ledger, here and in the functions below, so a new HwKind
// needs its own case in each.
std::string_view plugin_name(HwKind kind) { return kind == HwKind::Trezor ? "trezor" : "ledger"; }

std::string_view default_path(HwKind kind) {
  return kind == HwKind::Trezor ? tarn_core::trezor::kDefaultPath : tarn_core::ledger::kDefaultPath;
}

std::string path_to_ask(HwKind kind, std::string_view typed) {
  std::string path = tarn_core::text::trim(typed);
  return path.empty() ? std::string(default_path(kind)) : path;
}

// For example, the model "Trezor Safe 3" with a count of 2 reads "Trezor Safe 3 · 2 devices" in
// English. Singular and plural are separate templates, each with its own translation.
std::string device_count_text(const std::string& model, std::size_t count) {
  const std::string devices =
      tarn_core::i18n::said(count == 1 ? "{count} device" : "{count} devices", {{"{count}", std::to_string(count)}});
  return model + " \u00b7 " + devices;
}

tarn_core::Result<std::string> read_device_address(HwKind kind, const std::string& device, const std::string& path,
                                                   const tarn_core::hwdev::Platform& platform) {
  if (kind == HwKind::Trezor) return tarn_core::trezor::get_address(device, path, true, platform);
  return tarn_core::ledger::get_address(device, path, true);
}

}  // namespace tarn_vault::dialogs
