#include "core/hw/ledger.hpp"

#include <cerrno>
#include <cstdio>

#include "core/model/codec.hpp"
#include "core/keys/hd.hpp"
#include "core/model/text.hpp"

namespace tarn_core::ledger {

namespace {

using hwdev::Clock;

constexpr std::uint8_t kCla = 0xE0;
constexpr std::uint8_t kInsGetPubkey = 0x05;
constexpr std::uint8_t kInsSign = 0x06;
constexpr std::uint8_t kP2Extend = 0x01;
constexpr std::uint8_t kP2More = 0x02;
constexpr std::size_t kMaxApduData = 255;
constexpr std::uint8_t kTag = 0x05;
constexpr std::uint64_t kAddressTimeoutSecs = 20;
constexpr std::uint64_t kChunkTimeoutSecs = 15;
constexpr std::uint64_t kSignTimeoutSecs = 60;
constexpr auto kIdleNap = std::chrono::milliseconds(40);

Error fail(std::string text) { return Error::message(std::move(text)); }

Bytes apdu(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, std::span<const std::uint8_t> data) {
  Bytes out(5 + data.size());
  out[0] = kCla;
  out[1] = ins;
  out[2] = p1;
  out[3] = p2;
  out[4] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), out.begin() + 5);
  return out;
}

Result<hwdev::Fd> open_device(const std::string& device) {
  auto rw = hwdev::open_node(device);
  if (rw.fd) return std::move(rw.fd);
  // A node we may only read gives a clearer error than the read-write attempt.
  int err;
  auto probe = hwdev::open_node(device, true);
  if (!probe.fd) {
    err = probe.errnum;
  } else {
    auto again = hwdev::open_node(device);
    if (again.fd) return std::move(again.fd);
    err = again.errnum;
  }
  if (err == EACCES || err == EPERM) {
    return fail("Cannot open Ledger at " + device +
                ": permission denied. Install the TARN udev rules, then unplug and replug.");
  }
  return fail("Cannot open Ledger at " + device + ": " + hwdev::os_error_text(err));
}

}  // namespace

Result<Bytes> encode_derivation_path(std::string_view path) {
  auto indices = hd::parse_path(path);
  if (!indices) return std::move(indices).error();
  if (indices->empty() || indices->size() > 10) {
    return fail("Ledger derivation path must have 1–10 segments");
  }
  Bytes out{static_cast<std::uint8_t>(indices->size())};
  for (std::uint32_t i : *indices) {
    i |= 0x80000000u;
    out.push_back(static_cast<std::uint8_t>(i >> 24));
    out.push_back(static_cast<std::uint8_t>(i >> 16));
    out.push_back(static_cast<std::uint8_t>(i >> 8));
    out.push_back(static_cast<std::uint8_t>(i));
  }
  return out;
}

Result<Bytes> build_get_pubkey_apdu(std::string_view path, bool display) {
  auto encoded = encode_derivation_path(path);
  if (!encoded) return std::move(encoded).error();
  return apdu(kInsGetPubkey, display ? 0x01 : 0x00, 0x00, *encoded);
}

Bytes sign_apdu(std::span<const std::uint8_t> chunk, bool first, bool last) {
  std::uint8_t p2 = 0;
  if (!first) p2 |= kP2Extend;
  if (!last) p2 |= kP2More;
  return apdu(kInsSign, 0x01, p2, chunk.first(std::min(chunk.size(), kMaxApduData)));
}

Result<std::vector<Bytes>> build_sign_apdus(std::string_view path, std::span<const std::uint8_t> message) {
  auto encoded = encode_derivation_path(path);
  if (!encoded) return std::move(encoded).error();
  // One signer path, then the message; cut into commands of 255 bytes.
  Bytes payload{0x01};
  payload.insert(payload.end(), encoded->begin(), encoded->end());
  payload.insert(payload.end(), message.begin(), message.end());
  std::vector<Bytes> out;
  std::span<const std::uint8_t> rest(payload);
  bool first = true;
  do {
    auto chunk = rest.first(std::min(rest.size(), kMaxApduData));
    rest = rest.subspan(chunk.size());
    out.push_back(sign_apdu(chunk, first, rest.empty()));
    first = false;
  } while (!rest.empty());
  return out;
}

std::vector<Report> pack_hid_frames(std::span<const std::uint8_t> apdu_bytes) {
  std::vector<Report> out;
  std::size_t pos = 0;
  std::uint16_t seq = 0;
  do {
    Report r{};
    r[0] = 0x01;
    r[1] = 0x01;
    r[2] = kTag;
    r[3] = static_cast<std::uint8_t>(seq >> 8);
    r[4] = static_cast<std::uint8_t>(seq);
    std::size_t at = 5;
    if (seq == 0) {
      r[5] = static_cast<std::uint8_t>(apdu_bytes.size() >> 8);
      r[6] = static_cast<std::uint8_t>(apdu_bytes.size());
      at = 7;
    }
    std::size_t n = std::min(apdu_bytes.size() - pos, r.size() - at);
    std::copy_n(apdu_bytes.begin() + static_cast<std::ptrdiff_t>(pos), n, r.begin() + static_cast<std::ptrdiff_t>(at));
    pos += n;
    ++seq;
    out.push_back(r);
  } while (pos < apdu_bytes.size());
  return out;
}

Result<Bytes> unpack_hid_frames(std::span<const Report> reports) {
  if (reports.empty()) return fail("Ledger returned no HID frames");
  const Report& head = reports[0];
  if (head[2] != kTag) return fail("Ledger HID tag mismatch");
  std::size_t announced = (std::size_t{head[5]} << 8) | head[6];
  Bytes out(head.begin() + 7, head.end());
  for (const Report& r : reports.subspan(1)) {
    if (r[2] != kTag) return fail("Ledger HID continuation tag mismatch");
    out.insert(out.end(), r.begin() + 5, r.end());
  }
  if (out.size() >= announced) out.resize(announced);
  if (out.size() < 2) return fail("Ledger APDU truncated");
  return out;
}

Result<Bytes> split_status(std::span<const std::uint8_t> reply) {
  if (reply.size() < 2) return fail("Ledger APDU truncated");
  std::uint16_t sw = static_cast<std::uint16_t>((reply[reply.size() - 2] << 8) | reply[reply.size() - 1]);
  if (sw != 0x9000) return fail(status_message(sw));
  return Bytes(reply.begin(), reply.end() - 2);
}

std::string status_message(std::uint16_t status) {
  switch (status) {
    case 0x5515: return "Ledger is locked";
    case 0x6985: return "Rejected on the Ledger";
    case 0x6A82: return "Open the Solana app on the Ledger";
    case 0x6E00: return "Ledger CLA not supported — open the Solana app";
    case 0x6FAA: return "Ledger disconnected";
    default: {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%04X", status);
      return std::string("Ledger error 0x") + buf;
    }
  }
}

Result<Bytes> exchange(const std::string& device, std::span<const std::uint8_t> apdu_bytes,
                       std::uint64_t timeout_secs) {
  auto fd = open_device(device);
  if (!fd) return std::move(fd).error();
  const auto timeout = std::chrono::seconds(std::min<std::uint64_t>(timeout_secs, 86400 * 365));

  auto write_deadline = Clock::now() + timeout;
  for (const Report& r : pack_hid_frames(apdu_bytes)) {
    if (int err = hwdev::write_all(fd->get(), r, write_deadline)) {
      return fail("Ledger write failed: " + hwdev::os_error_text(err));
    }
  }

  const auto deadline = Clock::now() + timeout;
  std::vector<Report> received;
  std::size_t announced = 0;
  while (true) {
    if (Clock::now() > deadline) return fail("Ledger timed out — confirm on the device, Solana app open");
    Report buf{};
    auto got = hwdev::read_before(fd->get(), buf, deadline);
    if (got.n == -2) return fail("Ledger read failed: " + hwdev::os_error_text(got.errnum));
    if (got.n == -1) continue;
    if (got.n == 0) {
      // End of file: the node has nothing for us now; try again shortly.
      hwdev::nap_until(kIdleNap, deadline);
      continue;
    }
    if (got.n < 7) continue;
    if (received.empty()) announced = (std::size_t{buf[5]} << 8) | buf[6];
    received.push_back(buf);
    auto joined = unpack_hid_frames(received);
    if (joined) {
      if (joined->size() >= announced) return split_status(*joined);
    } else if (announced == 0) {
      return std::move(joined).error();
    }
  }
}

std::string model_label(std::uint16_t product, std::string_view hid_name) {
  const std::string lower = text::ascii_lower(hid_name);
  auto has = [&](std::string_view s) { return lower.find(s) != std::string::npos; };
  if (has("nano s plus") || product == 0x0005) return "Nano S Plus";
  if (has("nano x") || product == 0x0004) return "Nano X";
  if (has("nano s") || product == 0x0001) return "Nano S";
  if (has("stax")) return "Stax";
  if (has("flex")) return "Flex";
  if (!hid_name.empty()) return std::string(hid_name);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", product);
  return std::string("Ledger ") + buf;
}

Result<std::vector<LedgerDevice>> scan_devices(const hwdev::Platform& platform) {
  std::vector<LedgerDevice> out;
  for (const auto& [node, u] : hwdev::hidraw_entries(platform)) {
    if (u.vendor != kVendorId) continue;
    out.push_back({node, node, model_label(u.product, u.name), u.serial});
  }
  return out;
}

Result<std::string> resolve_device(std::string_view id, const hwdev::Platform& platform) {
  const std::string wanted = text::trim(id);
  if (hwdev::names_node(wanted)) return wanted;
  auto devices = scan_devices(platform);
  if (!devices) return std::move(devices).error();
  if (devices->empty()) return fail("Plug in a Ledger with the Solana app open");
  auto node = hwdev::pick_device(*devices, wanted);
  if (!node) return fail("No connected Ledger matches " + wanted);
  return *node;
}

Result<std::string> get_address(const std::string& device, std::string_view path, bool display) {
  auto cmd = build_get_pubkey_apdu(path, display);
  if (!cmd) return std::move(cmd).error();
  auto reply = exchange(device, *cmd, kAddressTimeoutSecs);
  if (!reply) return std::move(reply).error();
  if (reply->size() < 32) return fail("Ledger pubkey truncated");
  return codec::base58_encode(std::span(*reply).first(32));
}

Result<Signature> sign_message(const std::string& device, std::string_view path,
                               std::span<const std::uint8_t> message) {
  auto cmds = build_sign_apdus(path, message);
  if (!cmds) return std::move(cmds).error();
  Bytes last;
  for (std::size_t i = 0; i < cmds->size(); ++i) {
    bool final_cmd = i + 1 == cmds->size();
    auto reply = exchange(device, (*cmds)[i], final_cmd ? kSignTimeoutSecs : kChunkTimeoutSecs);
    if (!reply) return std::move(reply).error();
    if (final_cmd) last = std::move(*reply);
  }
  if (last.size() != 64) {
    return fail("Ledger signature length " + std::to_string(last.size()) + " (expected 64)");
  }
  Signature sig;
  std::copy(last.begin(), last.end(), sig.begin());
  return sig;
}

}  // namespace tarn_core::ledger
