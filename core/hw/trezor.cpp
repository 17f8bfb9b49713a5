/*
 * Finds Trezors through sysfs, opens one and exchanges protocol messages with it over hidraw or
 * usbfs bulk transfers. get_address and sign_message each open a Session, run initialize, then
 * make one further call, and the connection closes when the Session is destroyed. A call writes
 * the packed request and gathers reply packets until the announced length is covered, answering
 * button and passphrase requests along the way under one deadline. The Session holds the
 * descriptor, the transport flag and the passphrase choice; initialize has to run first because it
 * checks the device's state and sets that choice for later calls.
 */
#include "core/hw/trezor.hpp"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/model/text.hpp"

namespace tarn_core::trezor {

namespace {

using hwdev::Clock;

// The request numbers carry the size of their argument, so these checks stop the build where the
// kernel's structures are laid out differently. In kDisconnectClaim, for instance, the 0x108 in
// the upper half is the 264 bytes asserted below.
static_assert(usbfs::kBulk == USBDEVFS_BULK);
static_assert(usbfs::kClaimInterface == USBDEVFS_CLAIMINTERFACE);
static_assert(usbfs::kReleaseInterface == USBDEVFS_RELEASEINTERFACE);
static_assert(usbfs::kDisconnectClaim == USBDEVFS_DISCONNECT_CLAIM);
static_assert(sizeof(usbdevfs_disconnect_claim) == 264);

constexpr std::uint16_t kOneVendor = 0x534C;
constexpr std::uint16_t kOneProduct = 0x0001;
constexpr std::uint16_t kUsbVendor = 0x1209;
constexpr std::uint16_t kBootloaderProduct = 0x53C0;
constexpr std::uint16_t kFirmwareProduct = 0x53C1;
constexpr std::uint64_t kInitTimeoutSecs = 8;
constexpr std::uint64_t kShowTimeoutSecs = 90;
constexpr std::uint64_t kAddressTimeoutSecs = 20;
constexpr std::uint64_t kSignTimeoutSecs = 180;
constexpr unsigned kWriteTimeoutMs = 800;
// Bounds for one USB read. The floor keeps the timeout from reaching 0, which usbfs takes as no
// limit, and the ceiling brings the loop back to its deadline check at least about four times a
// second.
constexpr long kMinReadMs = 50;
constexpr long kMaxReadMs = 250;
constexpr auto kIdleNap = std::chrono::milliseconds(40);

constexpr std::string_view kTimeoutText =
    "Trezor timed out — confirm on the device, quit Trezor Suite if it is open";
constexpr std::string_view kPlugInText =
    "Plug in a Trezor Safe 3 / T, unlock it, and quit Trezor Suite if it has the device";

Error fail(std::string_view text) { return Error::message(std::string(text)); }

int kernel_ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }

int do_ioctl(const hwdev::UsbIoctl* fn, int fd, unsigned long request, void* arg) {
  int r;
  do {
    // A request function supplied by the platform takes the place of the kernel call. Either one
    // must set errno on failure, since the retry after a signal and the callers' error texts
    // depend on it.
    r = (fn && *fn) ? (*fn)(fd, request, arg) : kernel_ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

std::optional<std::uint32_t> parse_dec_u32(std::string_view t) {
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps v within 32 bits before the next multiplication, so a long
    // digit string cannot wrap the 64-bit total. 4294967295 passes and 4294967296 is refused.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// A missing file and a blank one both give an empty string; ok tells them apart for callers that
// need the file to exist.
std::string trimmed_file(const std::filesystem::path& p, bool* ok = nullptr) {
  auto t = hwdev::read_small_file(p);
  if (ok) *ok = t.has_value();
  return t ? text::trim(*t) : std::string();
}

std::string three_digits(std::uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03u", n);
  return buf;
}

}  // namespace

// The order of the tests decides the label. Bootloader mode comes before any name, specific model
// names come before the vendor fallback, and an unrecognised name is returned as given. With no
// name at all, ids 0x1209 and 0x53C1 give "Trezor 1209:53c1".
std::string model_from_ids(std::uint16_t vendor, std::uint16_t product, std::string_view given) {
  const std::string t = text::ascii_lower(given);
  auto has = [&](std::string_view s) { return t.find(s) != std::string::npos; };
  if (product == kBootloaderProduct) return "Trezor (bootloader)";
  if (has("safe 7")) return "Trezor Safe 7";
  if (has("safe 5")) return "Trezor Safe 5";
  if (has("safe 3") || has("safe3")) return "Trezor Safe 3";
  if (has("model t") || t == "trezor t") return "Trezor T";
  if (vendor == kOneVendor) return "Trezor One";
  if (vendor == kUsbVendor && has("trezor t")) return "Trezor T";
  if (has("trezor one")) return "Trezor One";
  if (!given.empty()) return std::string(given);
  char buf[32];
  std::snprintf(buf, sizeof buf, "Trezor %04x:%04x", vendor, product);
  return buf;
}

Result<std::vector<TrezorDevice>> scan_devices(const hwdev::Platform& platform) {
  std::vector<TrezorDevice> out;
  for (const auto& [node, u] : hwdev::hidraw_entries(platform)) {
    if (u.vendor != kOneVendor || u.product != kOneProduct) continue;
    out.push_back({node, node, model_from_ids(u.vendor, u.product, u.name), u.serial, "hid"});
  }

  const auto usb_dir = platform.sysfs_root / "bus" / "usb" / "devices";
  for (const std::string& name : hwdev::list_dir(usb_dir)) {
    const auto dir = usb_dir / name;
    auto vendor_text = hwdev::read_small_file(dir / "idVendor");
    auto product_text = hwdev::read_small_file(dir / "idProduct");
    // Entries for USB interfaces sit in the same directory without these id files, so they are
    // skipped here rather than treated as an error.
    if (!vendor_text || !product_text) continue;
    auto vendor = hwdev::parse_hex16(text::trim(*vendor_text));
    auto product = hwdev::parse_hex16(text::trim(*product_text));
    if (!vendor || !product || *vendor != kUsbVendor) continue;
    if (*product != kBootloaderProduct && *product != kFirmwareProduct) continue;
    bool bus_ok = false, dev_ok = false;
    auto bus = parse_dec_u32(trimmed_file(dir / "busnum", &bus_ok));
    auto dev = parse_dec_u32(trimmed_file(dir / "devnum", &dev_ok));
    // The node's path is built from these two numbers, so a device lacking either one is left out
    // of the list. Zero is refused too, as Linux counts both from 1.
    if (!bus_ok || !dev_ok || !bus || !dev || *bus == 0 || *dev == 0) continue;
    std::string product_name = trimmed_file(dir / "product");
    std::string serial = trimmed_file(dir / "serial");
    // usbfs names nodes with three-digit numbers: bus 1, device 7 becomes bus/usb/001/007 under
    // the device root.
    std::string node = (platform.dev_root / "bus" / "usb" / three_digits(*bus) / three_digits(*dev)).string();
    out.push_back({node, node, model_from_ids(*vendor, *product, product_name), serial, "webusb"});
  }
  return out;
}

Result<std::size_t> usb_bulk(const UsbHandle& usb, unsigned endpoint, Packet& buffer, unsigned timeout_ms) {
  usbdevfs_bulktransfer xfer{};
  xfer.ep = endpoint;
  xfer.len = static_cast<unsigned>(buffer.size());
  xfer.timeout = timeout_ms;
  xfer.data = buffer.data();
  int r = do_ioctl(usb.ioctl, usb.fd, usbfs::kBulk, &xfer);
  // errno has to be read before anything else can change it. Its text is also what read_reply
  // examines to tell a timeout from a real failure.
  if (r < 0) return Error::message(hwdev::os_error_text(errno));
  return static_cast<std::size_t>(r);
}

Result<Session> Session::open(std::string_view device, const hwdev::Platform& platform) {
  const std::string wanted = text::trim(device);
  std::string node;
  // A text that names a node skips the scan, so it is opened even if sysfs does not list it. Other
  // texts, the empty one included, are matched against the scan result.
  if (hwdev::names_node(wanted)) {
    node = wanted;
  } else {
    auto devices = scan_devices(platform);
    if (!devices) return std::move(devices).error();
    if (devices->empty()) return fail(kPlugInText);
    auto picked = hwdev::pick_device(*devices, wanted);
    if (!picked) return fail("No connected Trezor matches " + wanted);
    node = std::move(*picked);
  }

  Session s;
  s.node_ = node;
  s.ioctl_ = platform.usb_ioctl;
  auto opened = hwdev::open_node(node);
  // The path alone selects the transport: anything under /bus/usb/ is driven by bulk transfers,
  // anything else is read and written as hidraw.
  if (node.find("/bus/usb/") != std::string::npos) {
    if (!opened.fd) {
      return fail("Cannot open Trezor at " + node + ": " + hwdev::os_error_text(opened.errnum) +
                  ". Install the TARN udev rules and unplug/replug, and quit Trezor Suite.");
    }
    s.fd_ = std::move(opened.fd);
    s.usb_ = true;
    unsigned iface = usbfs::kInterface;
    // A plain claim fails while a kernel driver or another program holds the interface. The second
    // request detaches the holder where the kernel allows it; its result is ignored because the
    // repeated claim decides.
    if (do_ioctl(&s.ioctl_, s.fd_.get(), usbfs::kClaimInterface, &iface) < 0) {
      usbdevfs_disconnect_claim dc{};
      dc.interface = usbfs::kInterface;
      (void)do_ioctl(&s.ioctl_, s.fd_.get(), usbfs::kDisconnectClaim, &dc);
      iface = usbfs::kInterface;
      if (do_ioctl(&s.ioctl_, s.fd_.get(), usbfs::kClaimInterface, &iface) < 0) {
        // usb_ is already set, so the destructor would try to release an interface that was not
        // claimed. Closing the descriptor first turns release() into a no-op.
        s.fd_.reset();
        return fail("Trezor is in use — quit Trezor Suite / Bridge and try again");
      }
    }
    return s;
  }
  if (!opened.fd) {
    // A hidraw node gets one immediate second attempt, and the error reported is that of the
    // second.
    opened = hwdev::open_node(node);
    if (!opened.fd) return fail("Cannot open Trezor at " + node + ": " + hwdev::os_error_text(opened.errnum));
  }
  s.fd_ = std::move(opened.fd);
  return s;
}

Session::~Session() { release(); }

// The destructor of the source still runs release(), so this relies on moving fd_ leaving the
// source without a descriptor; otherwise the interface would be given up under the new owner.
Session::Session(Session&& other) noexcept
    : fd_(std::move(other.fd_)),
      usb_(other.usb_),
      ioctl_(std::move(other.ioctl_)),
      node_(std::move(other.node_)),
      passphrase_on_device_(other.passphrase_on_device_) {}

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    // The connection held so far must be given up before its descriptor and request function are
    // overwritten. The self-assignment test above keeps that from closing the very session being
    // moved.
    release();
    fd_ = std::move(other.fd_);
    usb_ = other.usb_;
    ioctl_ = std::move(other.ioctl_);
    node_ = std::move(other.node_);
    passphrase_on_device_ = other.passphrase_on_device_;
  }
  return *this;
}

void Session::release() {
  if (!fd_) return;
  if (usb_) {
    // Releasing the interface needs the open descriptor, so it comes before the close. A failure
    // is ignored because the close follows regardless.
    unsigned iface = usbfs::kInterface;
    (void)do_ioctl(&ioctl_, fd_.get(), usbfs::kReleaseInterface, &iface);
  }
  fd_.reset();
}

Status write_frames(Session& session, std::span<const Packet> packets) {
  for (const Packet& p : packets) {
    if (session.usb_) {
      // The transfer structure takes a writable buffer, while the packets are const, hence the
      // copy.
      Packet copy = p;
      auto r = usb_bulk({session.fd_.get(), &session.ioctl_}, usbfs::kEndpointOut, copy, kWriteTimeoutMs);
      if (!r) return fail("Trezor write failed: " + r.error().detail());
    } else {
      // Each packet gets its own 800 ms, so a long message may take longer than that in total.
      auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
      if (int err = hwdev::write_all(session.fd_.get(), p, deadline)) {
        return fail("Trezor write failed: " + hwdev::os_error_text(err));
      }
    }
  }
  return {};
}

// Collects one whole message. Timeouts and short or stray packets send the loop round again, and
// the deadline check at its top is what ends the wait.
Result<Message> Session::read_reply(Clock::time_point deadline) {
  if (Clock::now() > deadline) return fail(kTimeoutText);
  std::vector<Packet> packets;
  std::uint64_t announced = 0;
  while (true) {
    if (Clock::now() > deadline) return fail(kTimeoutText);
    std::array<std::uint8_t, 80> buf{};
    std::size_t got = 0;
    if (usb_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // The time left can be zero or negative by now, and a negative value cast to unsigned would
      // become a huge timeout. With 3000 ms left the wait is 250 ms; with 10 ms left it is 50 ms,
      // slightly past the deadline.
      auto wait = static_cast<unsigned>(std::clamp<long long>(left, kMinReadMs, kMaxReadMs));
      Packet p{};
      auto r = usb_bulk({fd_.get(), &ioctl_}, usbfs::kEndpointIn, p, wait);
      if (!r) {
        const std::string& t = r.error().detail();
        // A quiet USB device shows up as a failed transfer, recognised by the error text alone;
        // 110 is ETIMEDOUT on Linux. A change to the wording of hwdev::os_error_text could make an
        // ordinary wait end as a read failure.
        if (t.find("timeout") != std::string::npos || t.find("110") != std::string::npos) continue;
        return fail("Trezor read failed: " + t);
      }
      got = std::min(*r, p.size());
      std::copy_n(p.begin(), got, buf.begin());
      if (got == 0) continue;
    } else {
      auto r = hwdev::read_before(fd_.get(), buf, deadline);
      if (r.n == -2) return fail("Trezor read failed: " + hwdev::os_error_text(r.errnum));
      if (r.n == -1) continue;
      if (r.n == 0) {
        hwdev::nap_until(kIdleNap, deadline);
        continue;
      }
      got = static_cast<std::size_t>(r.n);
    }
    std::span<const std::uint8_t> data(buf.data(), got);
    // hidraw may hand over the report number 0 in front of the packet.
    if (data.size() >= 2 && data[0] == 0x00 && data[1] == '?') data = data.subspan(1);
    if (data.size() < 3) continue;
    Packet p{};
    std::copy_n(data.begin(), std::min(data.size(), p.size()), p.begin());
    if (packets.empty()) {
      // Until a header packet arrives everything else is dropped, so continuation packets left
      // over from an earlier exchange cannot start a message.
      if (p[0] != '?' || p[1] != '#' || p[2] != '#') continue;
      announced = (std::uint64_t{p[5]} << 24) | (std::uint64_t{p[6]} << 16) | (std::uint64_t{p[7]} << 8) | p[8];
    }
    packets.push_back(p);
    // The first packet carries 55 payload bytes and each later one 63, which makes 63 per packet
    // less 8. For 100 announced bytes one packet gives 55, so reading goes on; two give 118 and
    // the message is complete.
    if (63 * packets.size() - 8 >= announced) return unpack_v1(packets);
  }
}

Result<Message> Session::call(std::uint16_t type, std::span<const std::uint8_t> payload, std::uint64_t timeout_secs) {
  TARN_TRY(write_frames(*this, pack_v1(type, payload)));
  // One deadline covers the whole exchange, so button and passphrase steps do not extend it. The
  // cap of a year keeps a huge timeout from overflowing the clock arithmetic.
  const auto deadline = Clock::now() + std::chrono::seconds(std::min<std::uint64_t>(timeout_secs, 86400 * 365));
  while (true) {
    auto reply = read_reply(deadline);
    if (!reply) return reply;
    switch (reply->type) {
      case msg::kFailure: return fail(parse_failure(reply->payload));
      case msg::kPinMatrixRequest: return fail(kPinText);
      case msg::kButtonRequest:
        // The device sends its real answer only after this acknowledgement, so the loop goes back
        // to reading; the user's confirmation happens during that wait.
        TARN_TRY(write_frames(*this, pack_v1(msg::kButtonAck, {})));
        continue;
      case msg::kPassphraseRequest:
        // The answer uses the choice stored by initialize; before that has succeeded it is false.
        TARN_TRY(write_frames(*this, pack_v1(msg::kPassphraseAck, encode_passphrase_ack(passphrase_on_device_))));
        continue;
      default: return reply;
    }
  }
}

Result<Features> Session::initialize() {
  auto reply = call(msg::kInitialize, {}, kInitTimeoutSecs);
  if (!reply) return std::move(reply).error();
  if (reply->type != msg::kFeatures) return fail("Trezor did not return Features — unlock it and try again");
  Features f;
  auto fields = proto_fields(reply->payload);
  if (fields) {
    for (const auto& [n, v] : *fields) {
      // Features are picked by field number, and a field of another wire type is passed over even
      // when its number matches.
      auto* x = std::get_if<std::uint64_t>(&v);
      if (!x) continue;
      if (n == 5) f.bootloader = *x != 0;
      else if (n == 12) f.initialized = *x != 0;
      else if (n == 36) f.passphrase_on_device = *x != 0;
    }
  }
  if (f.bootloader) return fail("Trezor is in bootloader — open the wallet firmware");
  // Only an explicit false stops here. When the device leaves the field out, the optional is
  // empty, which does not equal false, and the session goes on.
  if (f.initialized == false) return fail("Trezor has no seed — set it up in Trezor Suite first");
  passphrase_on_device_ = f.passphrase_on_device;
  return f;
}

Result<std::string> get_address(std::string_view device, std::string_view path, bool display,
                                const hwdev::Platform& platform) {
  auto session = Session::open(device, platform);
  if (!session) return std::move(session).error();
  auto features = session->initialize();
  if (!features) return std::move(features).error();
  auto payload = encode_solana_get_address(path, display);
  if (!payload) return std::move(payload).error();
  // Showing the address waits for a person to look at the screen, so it gets 90 seconds instead of
  // 20.
  auto reply = session->call(msg::kSolanaGetAddress, *payload, display ? kShowTimeoutSecs : kAddressTimeoutSecs);
  if (!reply) return std::move(reply).error();
  if (reply->type != msg::kSolanaAddress) return fail("Trezor unexpected message " + std::to_string(reply->type));
  return parse_solana_address(reply->payload);
}

Result<Signature> sign_message(std::string_view device, std::string_view path,
                               std::span<const std::uint8_t> message, const hwdev::Platform& platform) {
  auto session = Session::open(device, platform);
  if (!session) return std::move(session).error();
  auto features = session->initialize();
  if (!features) return std::move(features).error();
  auto payload = encode_solana_sign_tx(path, message);
  if (!payload) return std::move(payload).error();
  auto reply = session->call(msg::kSolanaSignTx, *payload, kSignTimeoutSecs);
  if (!reply) return std::move(reply).error();
  // Failure replies have already become errors inside call, so this catches a valid message of
  // some other type before its fields are read as a signature.
  if (reply->type != msg::kSolanaTxSignature) return fail("Trezor unexpected message " + std::to_string(reply->type));
  return parse_solana_signature(reply->payload);
}

}  // namespace tarn_core::trezor
