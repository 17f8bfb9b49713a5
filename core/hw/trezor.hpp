#pragma once
// Trezor devices: discovery through sysfs (the Trezor One over hidraw, newer
// models over usbfs), sessions with their calls, addresses and signing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/keys/hd.hpp"
#include "core/hw/hwdev.hpp"
#include "core/hw/trezor_proto.hpp"

namespace tarn_core::trezor {

inline constexpr std::string_view kDefaultPath = hd::kDefaultPath;

// The usbfs requests, as Linux publishes them.
namespace usbfs {
inline constexpr unsigned long kBulk = 0xC0185502;
inline constexpr unsigned long kClaimInterface = 0x8004550F;
inline constexpr unsigned long kReleaseInterface = 0x80045510;
inline constexpr unsigned long kDisconnectClaim = 0x8108551B;
inline constexpr unsigned kInterface = 0;
inline constexpr unsigned kEndpointOut = 0x01;
inline constexpr unsigned kEndpointIn = 0x81;
}  // namespace usbfs

struct TrezorDevice {
  std::string path;
  std::string hidraw;
  std::string model;
  std::string serial;
  std::string transport;  // "hid" or "webusb"
  bool operator==(const TrezorDevice&) const = default;
};

struct Features {
  bool bootloader = false;
  std::optional<bool> initialized;
  bool passphrase_on_device = false;
};

std::string model_from_ids(std::uint16_t vendor, std::uint16_t product, std::string_view text);
Result<std::vector<TrezorDevice>> scan_devices(
    const hwdev::Platform& platform = hwdev::host_platform());

// An open USB device node and the request function that drives it.
struct UsbHandle {
  int fd = -1;
  const hwdev::UsbIoctl* ioctl = nullptr;
};
// One bulk transfer of a 64-byte buffer; bytes moved, or the error text.
Result<std::size_t> usb_bulk(const UsbHandle& usb, unsigned endpoint, Packet& buffer, unsigned timeout_ms);

// One connection to one device, from open to release (destruction).
class Session {
 public:
  // The device: an existing absolute path as it is, else the listed device
  // whose path, hidraw or serial equals it, the first listed one when empty.
  static Result<Session> open(std::string_view device,
                              const hwdev::Platform& platform = hwdev::host_platform());
  ~Session();
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Result<Features> initialize();
  Result<Message> call(std::uint16_t type, std::span<const std::uint8_t> payload, std::uint64_t timeout_secs);

  bool usb() const { return usb_; }
  const std::string& node() const { return node_; }

 private:
  friend Status write_frames(Session& session, std::span<const Packet> packets);
  Session() = default;
  void release();
  Result<Message> read_reply(hwdev::Clock::time_point deadline);

  hwdev::Fd fd_;
  bool usb_ = false;
  hwdev::UsbIoctl ioctl_;
  std::string node_;
  bool passphrase_on_device_ = false;
};

Status write_frames(Session& session, std::span<const Packet> packets);

Result<std::string> get_address(std::string_view device, std::string_view path, bool display,
                                const hwdev::Platform& platform = hwdev::host_platform());
Result<Signature> sign_message(std::string_view device, std::string_view path,
                               std::span<const std::uint8_t> message,
                               const hwdev::Platform& platform = hwdev::host_platform());

}  // namespace tarn_core::trezor
