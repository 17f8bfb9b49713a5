// Replies of hardware wallets and the sysfs files that describe them are
// untrusted: the Ledger HID reports and status word, the Trezor v1 packets and
// protobuf payloads, and HID uevent text. The first byte picks the reader.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "core/hw/hwdev.hpp"
#include "core/hw/ledger.hpp"
#include "core/hw/trezor_proto.hpp"

namespace {

// Cuts the input into 64-byte frames and pads the last with zeros: 130 bytes give three frames,
// the third with 2 input bytes and 62 zeros. Empty input gives no frames.
template <class Frame>
std::vector<Frame> frames_of(std::span<const std::uint8_t> data) {
  std::vector<Frame> out;
  for (std::size_t at = 0; at < data.size(); at += 64) {
    Frame f{};
    std::size_t n = std::min<std::size_t>(64, data.size() - at);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, f.begin());
    out.push_back(f);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  namespace ledger = tarn_core::ledger;
  namespace trezor = tarn_core::trezor;
  switch (data[0] % 5) {
    case 0: {
      auto frames = frames_of<ledger::Report>(rest);
      auto reply = ledger::unpack_hid_frames(frames);
      if (reply) {
        // A reply holds at least its two-byte status word. The first report spends 7 of its 64
        // bytes on headers and later ones 5, so three reports carry at most 57 + 2 * 59 = 175
        // bytes.
        if (reply->size() < 2 || reply->size() > 57 + 59 * (frames.size() - 1)) std::abort();
        auto body = ledger::split_status(*reply);
        if (body && body->size() != reply->size() - 2) std::abort();
      }
      break;
    }
    case 1: {
      auto packets = frames_of<trezor::Packet>(rest);
      auto msg = trezor::unpack_v1(packets);
      // The first packet has 9 header bytes and the others 1, so two packets carry at most 55 + 63
      // = 118.
      if (msg && msg->payload.size() > 55 + 63 * (packets.size() - 1)) std::abort();
      break;
    }
    case 2: {
      auto fields = trezor::proto_fields(rest);
      if (fields) {
        for (const auto& [n, v] : *fields) {
          if (auto* b = std::get_if<std::span<const std::uint8_t>>(&v)) {
            // Byte fields are views, not copies, so each must lie wholly inside the payload it was
            // parsed from.
            if (b->data() < rest.data() || b->data() + b->size() > rest.data() + rest.size()) std::abort();
          }
        }
      }
      (void)trezor::parse_failure(rest);
      (void)trezor::parse_solana_address(rest);
      (void)trezor::parse_solana_signature(rest);
      break;
    }
    case 3: {
      auto u = tarn_core::hwdev::parse_hid_uevent({reinterpret_cast<const char*>(rest.data()), rest.size()});
      (void)ledger::model_label(u.product, u.name);
      break;
    }
    case 4: {
      // What we frame comes back unchanged.
      auto back = ledger::unpack_hid_frames(ledger::pack_hid_frames(rest));
      // Only sizes that fit the 16-bit length and can hold a status word must come back; the
      // others are run just to see that nothing crashes.
      if (rest.size() >= 2 && rest.size() <= 0xFFFF && (!back || *back != std::vector(rest.begin(), rest.end()))) std::abort();
      // The first byte serves as the message type and also stays in the payload. An empty payload
      // must survive framing too.
      auto t = trezor::unpack_v1(trezor::pack_v1(rest.empty() ? 0 : rest[0], rest));
      if (!t || t->payload != std::vector(rest.begin(), rest.end())) std::abort();
      break;
    }
  }
  return 0;
}
