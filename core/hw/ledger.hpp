#pragma once
// Ledger devices over Linux hidraw: the HID report framing, the Solana
// application's commands, discovery through sysfs, addresses and signing.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/keys/hd.hpp"
#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/hw/hwdev.hpp"

namespace tarn_core::ledger {

using bytes::Bytes;
using Report = std::array<std::uint8_t, 64>;
using Signature = std::array<std::uint8_t, 64>;

inline constexpr std::uint16_t kVendorId = 0x2C97;
inline constexpr std::string_view kDefaultPath = hd::kLedgerDefaultPath;

struct LedgerDevice {
  std::string path;
  std::string hidraw;
  std::string model;
  std::string serial;
  bool operator==(const LedgerDevice&) const = default;
};

// Count byte, then every index hardened, big-endian.
Result<Bytes> encode_derivation_path(std::string_view path);
Result<Bytes> build_get_pubkey_apdu(std::string_view path, bool display);
Result<std::vector<Bytes>> build_sign_apdus(std::string_view path, std::span<const std::uint8_t> message);
// One signing command. The application reads P2 as flags: "more" (0x02)
// while further chunks follow, "extend" (0x01) on every chunk after the first.
Bytes sign_apdu(std::span<const std::uint8_t> chunk, bool first, bool last);

std::vector<Report> pack_hid_frames(std::span<const std::uint8_t> apdu);
Result<Bytes> unpack_hid_frames(std::span<const Report> reports);
Result<Bytes> split_status(std::span<const std::uint8_t> reply);
std::string status_message(std::uint16_t status);

// One command and its reply over the device node; the reply data without
// the status word.
Result<Bytes> exchange(const std::string& device, std::span<const std::uint8_t> apdu,
                       std::uint64_t timeout_secs);

std::string model_label(std::uint16_t product, std::string_view hid_name);
// Ledgers among the hidraw entries under <sysfs>/class/hidraw, in listing order.
Result<std::vector<LedgerDevice>> scan_devices(
    const hwdev::Platform& platform = hwdev::host_platform());

// The node of the Ledger an id names: an existing absolute path as it is, else the
// listed device whose path, hidraw or serial equals it, the first listed one
// for an empty id. An id that names no connected Ledger is an error.
Result<std::string> resolve_device(std::string_view id,
                                   const hwdev::Platform& platform = hwdev::host_platform());

Result<std::string> get_address(const std::string& device, std::string_view path, bool display);
Result<Signature> sign_message(const std::string& device, std::string_view path,
                               std::span<const std::uint8_t> message);

}  // namespace tarn_core::ledger
