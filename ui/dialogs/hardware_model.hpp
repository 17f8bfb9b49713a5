#pragma once
// What the connect-hardware dialog finds and asks, without widgets.
#include <string>
#include <string_view>
#include <vector>

#include "core/hw/hwdev.hpp"
#include "core/model/error.hpp"

namespace tarn_vault::dialogs {

enum class HwKind { Ledger, Trezor };

struct FoundHw {
  HwKind kind = HwKind::Ledger;
  std::string path;
  std::string model;
};

// Every Ledger in scan order, then every Trezor; a scan that fails adds its
// error text and the other scan still runs.
struct HwScan {
  std::vector<FoundHw> devices;
  std::vector<std::string> errors;
};
HwScan scan_hardware(const tarn_core::hwdev::Platform& platform = tarn_core::hwdev::host_platform());

inline constexpr std::string_view kNoDeviceText =
    "Plug in a Ledger (Solana app open) or a Trezor Safe 3 / T. Quit Trezor Suite if it has the device.";

// "ledger" or "trezor": the stored key type of the family.
std::string_view plugin_name(HwKind kind);
std::string_view default_path(HwKind kind);
// The path the device is asked for: the typed one trimmed, or the family's
// default for a blank entry, so the stored path is the path the address came from.
std::string path_to_ask(HwKind kind, std::string_view typed);
// "{model} · {n} device(s)"
std::string device_count_text(const std::string& model, std::size_t count);

// The address at `path`, shown on the device for confirmation. Blocks.
tarn_core::Result<std::string> read_device_address(
    HwKind kind, const std::string& device, const std::string& path,
    const tarn_core::hwdev::Platform& platform = tarn_core::hwdev::host_platform());

}  // namespace tarn_vault::dialogs
