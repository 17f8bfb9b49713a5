// The limb-based Base58 codec must agree with digit-by-digit arithmetic on
// any bytes, and on any text taken as Base58.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>

#include "core/model/codec.hpp"
#include "tests/support/base58_reference.hpp"

using namespace tarn_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  const auto text = codec::base58_encode(in);
  if (text != tarn_test::base58_encode_reference(in)) std::abort();
  // Keys have their own fixed-size encoder, which must give the same text. The size test guards
  // first<32>(), which needs that many bytes.
  if (size == 32 && codec::base58_encode_public(in.first<32>()) != text) std::abort();
  auto back = codec::base58_decode(text);
  // Leading zeros must survive the round trip: 00 01 encodes to "12" and must decode to two bytes.
  // Empty input is exempt.
  if (!in.empty() && (!back || !std::equal(back->begin(), back->end(), in.begin(), in.end()))) std::abort();

  std::string_view as_text(reinterpret_cast<const char*>(data), size);
  auto got = codec::base58_decode(as_text);
  auto want = tarn_test::base58_decode_reference(as_text);
  // Both decoders must refuse the same texts, not only agree on the values they accept.
  if (got.has_value() != want.has_value() || (got && *got != *want)) std::abort();
  return 0;
}
