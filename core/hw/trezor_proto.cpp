/*
 * Translates between Solana requests and the 64-byte packets a Trezor exchanges, with no device
 * access of its own. Going out, a path and message become protobuf fields, which pack_v1 splits
 * into packets; coming back, unpack_v1 joins packets into a typed message and proto_fields splits
 * its payload for the parse functions. Parsed byte fields are views into the payload, so the
 * payload must outlive them, and the parse functions copy out what they return.
 */
#include "core/hw/trezor_proto.hpp"

#include <algorithm>

#include "core/keys/hd.hpp"
#include "core/model/text.hpp"

namespace tarn_core::trezor {

namespace {

Error fail(std::string text) { return Error::message(std::move(text)); }

// A packet has 64 bytes. The first spends 9 on its marks, type and length, later ones only 1 on
// the leading '?'.
constexpr std::size_t kFirstRoom = 55;
constexpr std::size_t kNextRoom = 63;

// Field number and wire type share one varint: field 2 with wire type 2 gives 0x12.
void write_key(Bytes& out, std::uint32_t field, std::uint8_t wire) {
  write_varint(out, (std::uint64_t{field} << 3) | wire);
}

// Keeps valid UTF-8 and puts U+FFFD in place of each invalid sequence.
std::string lossy_utf8(std::span<const std::uint8_t> b) {
  std::string out;
  std::size_t i = 0;
  while (i < b.size()) {
    std::uint8_t c = b[i];
    // The lead byte only proposes a length, and valid_utf8 judges the candidate. On failure a
    // single byte is skipped, so a good character right after a bad byte survives, and three stray
    // bytes give three replacement marks.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len > 0 && i + len <= b.size()) {
      std::string_view cand(reinterpret_cast<const char*>(b.data() + i), len);
      if (text::valid_utf8(cand)) {
        out.append(cand);
        i += len;
        continue;
      }
    }
    out.append("\xEF\xBF\xBD");
    ++i;
  }
  return out;
}

// A field with the right number but another wire type is passed over. The pointer leads into the
// vector, so it is valid only while that vector lives.
const std::span<const std::uint8_t>* first_bytes(const std::vector<ProtoField>& fields, std::uint32_t number) {
  for (const auto& [n, v] : fields) {
    if (n == number) {
      if (auto* b = std::get_if<std::span<const std::uint8_t>>(&v)) return b;
    }
  }
  return nullptr;
}

// Both Solana requests open with the path as the repeated varint field 1.
Result<Bytes> address_n_fields(std::string_view path) {
  auto n = encode_address_n(path);
  if (!n) return std::move(n).error();
  Bytes out;
  for (std::uint32_t i : *n) {
    write_key(out, 1, 0);
    write_varint(out, i);
  }
  return out;
}

}  // namespace

Result<std::vector<std::uint32_t>> encode_address_n(std::string_view path) {
  auto indices = hd::parse_path(path);
  if (!indices) return std::move(indices).error();
  if (indices->empty() || indices->size() > 10) {
    return fail("Trezor derivation path must have 1–10 segments");
  }
  // Every segment is hardened whether or not the path marks it: 44 becomes 0x8000002C, and an
  // index with the top bit already set stays the same.
  for (auto& i : *indices) i |= 0x80000000u;
  return std::move(*indices);
}

// Seven bits per byte, lowest first, with the top bit set while more follow. 300 is written as
// 0xAC 0x02, and zero still takes one byte.
void write_varint(Bytes& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

Result<Bytes> encode_solana_get_address(std::string_view path, bool display) {
  auto out = address_n_fields(path);
  if (!out) return out;
  // An absent protobuf bool reads as false, so the field is written only to ask for display.
  if (display) {
    write_key(*out, 2, 0);
    write_varint(*out, 1);
  }
  return out;
}

Result<Bytes> encode_solana_sign_tx(std::string_view path, std::span<const std::uint8_t> message) {
  auto out = address_n_fields(path);
  if (!out) return out;
  write_key(*out, 2, 2);
  write_varint(*out, message.size());
  out->insert(out->end(), message.begin(), message.end());
  return out;
}

Bytes encode_passphrase_ack(bool on_device) {
  // 0x18 0x01 is field 3 with value 1, the on-device choice; 0x0A 0x00 is field 1 with length
  // zero.
  if (on_device) return Bytes{0x18, 0x01};
  return Bytes{0x0A, 0x00};
}

// An empty payload still yields one packet, which the button acknowledgement relies on. A payload
// of 200 bytes takes four, holding 55, 63, 63 and 19 bytes, with the last one padded by zeros.
std::vector<Packet> pack_v1(std::uint16_t type, std::span<const std::uint8_t> payload) {
  std::vector<Packet> out;
  Packet first{};
  first[0] = '?';
  first[1] = '#';
  first[2] = '#';
  first[3] = static_cast<std::uint8_t>(type >> 8);
  first[4] = static_cast<std::uint8_t>(type);
  const auto len = static_cast<std::uint32_t>(payload.size());
  first[5] = static_cast<std::uint8_t>(len >> 24);
  first[6] = static_cast<std::uint8_t>(len >> 16);
  first[7] = static_cast<std::uint8_t>(len >> 8);
  first[8] = static_cast<std::uint8_t>(len);
  std::size_t n = std::min(payload.size(), kFirstRoom);
  std::copy_n(payload.begin(), n, first.begin() + 9);
  out.push_back(first);
  std::size_t pos = n;
  while (pos < payload.size()) {
    Packet p{};
    p[0] = '?';
    std::size_t m = std::min(payload.size() - pos, kNextRoom);
    std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(pos), m, p.begin() + 1);
    pos += m;
    out.push_back(p);
  }
  return out;
}

Result<Message> unpack_v1(std::span<const Packet> packets) {
  if (packets.empty()) return fail("Trezor returned no HID frames");
  const Packet& head = packets[0];
  if (head[0] != '?' || head[1] != '#' || head[2] != '#') {
    return fail("Trezor protocol mismatch — quit Trezor Suite, or this firmware needs Suite (v2)");
  }
  Message m;
  m.type = static_cast<std::uint16_t>((head[3] << 8) | head[4]);
  std::uint64_t announced = (std::uint64_t{head[5]} << 24) | (std::uint64_t{head[6]} << 16) |
                            (std::uint64_t{head[7]} << 8) | head[8];
  m.payload.assign(head.begin() + 9, head.end());
  for (const Packet& p : packets.subspan(1)) {
    if (p[0] != '?') return fail("Trezor HID continuation tag mismatch");
    m.payload.insert(m.payload.end(), p.begin() + 1, p.end());
  }
  // The padding of the last packet was copied along with the data, and the announced length is
  // what cuts it off.
  if (m.payload.size() >= announced) m.payload.resize(static_cast<std::size_t>(announced));
  return m;
}

// Returns the value and the number of bytes it took, by which the caller moves its position.
Result<std::pair<std::uint64_t, std::size_t>> read_varint(std::span<const std::uint8_t> data, std::size_t pos) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    // Testing pos first keeps the unsigned subtraction from wrapping.
    if (pos > data.size() || i >= data.size() - pos) return fail("Trezor protobuf truncated");
    std::uint8_t b = data[pos + i];
    // Nine bytes hold 63 bits, so the tenth can add only the top bit and must be the last.
    if (i == 9) {
      if (b & 0x80) return fail("Trezor protobuf varint overflow");
      value |= std::uint64_t{b & 0x01u} << 63;
      return std::pair{value, i + 1};
    }
    value |= std::uint64_t{b & 0x7Fu} << (7 * i);
    if (!(b & 0x80)) return std::pair{value, i + 1};
  }
  return fail("Trezor protobuf varint overflow");
}

// Keeps fields in their order of arrival, repeats included. One malformed field fails the whole
// payload.
Result<std::vector<ProtoField>> proto_fields(std::span<const std::uint8_t> payload) {
  std::vector<ProtoField> out;
  std::size_t pos = 0;
  while (pos < payload.size()) {
    auto key = read_varint(payload, pos);
    if (!key) return std::move(key).error();
    pos += key->second;
    const auto number = static_cast<std::uint32_t>(key->first >> 3);
    switch (key->first & 7) {
      case 0: {
        auto v = read_varint(payload, pos);
        if (!v) return std::move(v).error();
        pos += v->second;
        out.emplace_back(number, v->first);
        break;
      }
      case 2: {
        auto len = read_varint(payload, pos);
        if (!len) return std::move(len).error();
        pos += len->second;
        // The length is compared with what is left rather than added to pos, because a huge value
        // could wrap the sum and pass.
        if (len->first > payload.size() - pos) return fail("Trezor protobuf truncated");
        const auto n = static_cast<std::size_t>(len->first);
        out.emplace_back(number, payload.subspan(pos, n));
        pos += n;
        break;
      }
      case 1:
        // Fixed-width values are stepped over unread; the empty entry records just that the field
        // was there.
        out.emplace_back(number, Fixed{});
        pos += 8;
        break;
      case 5:
        out.emplace_back(number, Fixed{});
        pos += 4;
        break;
      default:
        return fail("Trezor protobuf wire type");
    }
  }
  return out;
}

Result<std::string> parse_solana_address(std::span<const std::uint8_t> payload) {
  auto fields = proto_fields(payload);
  if (!fields) return std::move(fields).error();
  auto* b = first_bytes(*fields, 1);
  if (!b) return fail("Trezor did not return a Solana address");
  std::string_view s(reinterpret_cast<const char*>(b->data()), b->size());
  if (!text::valid_utf8(s)) return fail("Trezor address was not UTF-8");
  return std::string(s);
}

Result<Signature> parse_solana_signature(std::span<const std::uint8_t> payload) {
  auto fields = proto_fields(payload);
  if (!fields) return std::move(fields).error();
  auto* b = first_bytes(*fields, 1);
  if (!b) return fail("Trezor did not return a signature");
  // The size must be checked before the copy, which writes into a fixed array of 64 bytes.
  if (b->size() != 64) {
    return fail("Trezor signature length " + std::to_string(b->size()) + " (expected 64)");
  }
  Signature sig;
  std::copy(b->begin(), b->end(), sig.begin());
  return sig;
}

// The device's own text wins over the code, and the code is translated only when that text is
// missing or empty. If a field repeats, the last one counts, unlike in first_bytes.
std::string parse_failure(std::span<const std::uint8_t> payload) {
  auto fields = proto_fields(payload);
  if (!fields) return "Trezor error 0";
  std::uint64_t code = 0;
  std::string message;
  for (const auto& [n, v] : *fields) {
    if (n == 1) {
      if (auto* x = std::get_if<std::uint64_t>(&v)) code = *x;
    } else if (n == 2) {
      if (auto* b = std::get_if<std::span<const std::uint8_t>>(&v)) message = lossy_utf8(*b);
    }
  }
  if (!message.empty()) return "Trezor: " + message;
  switch (code) {
    case 4: return "Rejected on the Trezor";
    case 5:
    case 6:
    case 7: return "Unlock the Trezor — enter PIN on the device";
    case 11: return "Trezor has no seed — set it up in Trezor Suite first";
    case 15: return "Trezor is busy — quit Trezor Suite and try again";
    default: return "Trezor error " + std::to_string(code);
  }
}

}  // namespace tarn_core::trezor
