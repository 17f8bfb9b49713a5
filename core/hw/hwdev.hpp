#pragma once
// What the Ledger and Trezor drivers share: where the devices are found
// (sysfs, /dev, the usbfs request function), reading HID uevent files, and
// device nodes that are opened non-blocking and read against a deadline.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_core::hwdev {

// The usbfs request function: the kernel's ioctl unless a caller hands in
// another (tests put a device model behind it). -1 with errno on failure.
using UsbIoctl = std::function<int(int fd, unsigned long request, void* arg)>;

// Where a driver looks for devices. The defaults are the running system.
struct Platform {
  std::filesystem::path sysfs_root = "/sys";
  std::filesystem::path dev_root = "/dev";
  UsbIoctl usb_ioctl;
};

// The running system. Test builds let whole programs find device models
// under the folders named by TARN_TEST_SYSFS_ROOT and TARN_TEST_DEV_ROOT.
Platform host_platform();

// Whether a device id is itself a device node to open: an absolute path to
// something that exists. A relative text is a serial or a name, never a
// file of the working directory.
bool names_node(std::string_view id);

// The node of the device an id picks among those a scan listed: the first
// for an empty id, else the first whose path, hidraw name or serial equals
// it. Nothing when none does: another device must never sign in its place.
template <class Device>
std::optional<std::string> pick_device(const std::vector<Device>& devices, std::string_view id) {
  if (devices.empty()) return std::nullopt;
  if (id.empty()) return devices.front().path;
  for (const auto& d : devices) {
    if (d.path == id || d.hidraw == id || d.serial == id) return d.path;
  }
  return std::nullopt;
}

// The fields of a hidraw entry's device/uevent that the drivers read.
struct HidUevent {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::string name;
  std::string serial;
};
HidUevent parse_hid_uevent(std::string_view text);

// The hidraw entries under <sysfs>/class/hidraw whose uevent can be read, in
// listing order, with their node under the platform's /dev.
struct HidrawEntry {
  std::string node;
  HidUevent uevent;
};
std::vector<HidrawEntry> hidraw_entries(const Platform& platform);

// A hexadecimal number of at most 16 bits after dropping leading "0000"
// groups ("00002C97" -> 0x2C97); nothing when it is not one.
std::optional<std::uint16_t> parse_hex16(std::string_view text);

// A small sysfs file as text, nothing when it cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& path);
// Entry names of a folder in the order the listing gives them; empty when
// the folder cannot be read.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

// "<C library text> (os error N)".
std::string os_error_text(int errnum);

using Clock = std::chrono::steady_clock;

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// Opens a device node non-blocking (close-on-exec, never as a controlling
// terminal). On failure the errno of the attempt.
struct OpenResult {
  Fd fd;
  int errnum = 0;
};
OpenResult open_node(const std::string& path, bool read_only = false);

// Writes all bytes before the deadline, waiting with poll while the node is
// full. 0, or the errno of the failure (ETIMEDOUT when the deadline passed).
int write_all(int fd, std::span<const std::uint8_t> data, Clock::time_point deadline);

// One read of up to out.size() bytes, waiting with poll until data comes or
// the deadline passes. Bytes read (0 for end of file), -1 when nothing came
// before the deadline, or -2 with errnum set on a read error.
struct ReadOutcome {
  long n = -1;
  int errnum = 0;
};
ReadOutcome read_before(int fd, std::span<std::uint8_t> out, Clock::time_point deadline);

// Sleeps for the given time, but never past the deadline.
void nap_until(std::chrono::milliseconds ms, Clock::time_point deadline);

}  // namespace tarn_core::hwdev
