#pragma once
// The Trezor wire protocol, version 1: 64-byte packets, the protobuf fields
// the driver reads and writes, and the Solana requests and replies.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"

namespace tarn_core::trezor {

using bytes::Bytes;
using Packet = std::array<std::uint8_t, 64>;
using Signature = std::array<std::uint8_t, 64>;

namespace msg {
inline constexpr std::uint16_t kInitialize = 0;
inline constexpr std::uint16_t kFailure = 3;
inline constexpr std::uint16_t kFeatures = 17;
inline constexpr std::uint16_t kPinMatrixRequest = 18;
inline constexpr std::uint16_t kButtonRequest = 26;
inline constexpr std::uint16_t kButtonAck = 27;
inline constexpr std::uint16_t kPassphraseRequest = 41;
inline constexpr std::uint16_t kPassphraseAck = 42;
inline constexpr std::uint16_t kSolanaGetAddress = 902;
inline constexpr std::uint16_t kSolanaAddress = 903;
inline constexpr std::uint16_t kSolanaSignTx = 904;
inline constexpr std::uint16_t kSolanaTxSignature = 905;
}  // namespace msg

// One decoded field value: a varint, a view of a length-delimited field's
// bytes (valid while the payload lives), or a fixed field read over.
struct Fixed {
  bool operator==(const Fixed&) const = default;
};
using ProtoVal = std::variant<std::uint64_t, std::span<const std::uint8_t>, Fixed>;
using ProtoField = std::pair<std::uint32_t, ProtoVal>;

struct Message {
  std::uint16_t type = 0;
  Bytes payload;
};

Result<std::vector<std::uint32_t>> encode_address_n(std::string_view path);
Result<Bytes> encode_solana_get_address(std::string_view path, bool display);
Result<Bytes> encode_solana_sign_tx(std::string_view path, std::span<const std::uint8_t> message);
// The answer to a PassphraseRequest: entered on the device, or empty.
Bytes encode_passphrase_ack(bool on_device);

std::vector<Packet> pack_v1(std::uint16_t type, std::span<const std::uint8_t> payload);
Result<Message> unpack_v1(std::span<const Packet> packets);

// (value, bytes read)
Result<std::pair<std::uint64_t, std::size_t>> read_varint(std::span<const std::uint8_t> data, std::size_t pos);
void write_varint(Bytes& out, std::uint64_t value);
Result<std::vector<ProtoField>> proto_fields(std::span<const std::uint8_t> payload);

Result<std::string> parse_solana_address(std::span<const std::uint8_t> payload);
Result<Signature> parse_solana_signature(std::span<const std::uint8_t> payload);
std::string parse_failure(std::span<const std::uint8_t> payload);

inline constexpr std::string_view kPinText =
    "Enter PIN on the Trezor. Trezor One PIN matrix is not in this build — use a Safe 3 / T, "
    "or unlock in Trezor Suite first.";

}  // namespace tarn_core::trezor
