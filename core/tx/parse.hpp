#pragma once
// Reading a legacy or version-0 message somebody else built, without trusting
// any length: the wallet's fee guard reads it before signing, the review and
// the decoders after. Failures are short English texts: they end up inside
// review findings and guard texts.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/tx/public_key.hpp"

namespace tarn_core::txcheck {

// A core Result whose failure is a Message error, read as its text: the
// parser's texts end up inside findings and are compared as texts.
template <class T>
class [[nodiscard]] Outcome : public Result<T> {
 public:
  Outcome(T value) : Result<T>(std::move(value)) {}
  static Outcome fail(std::string text) { return Outcome(Error::message(std::move(text))); }

  const std::string& error() const { return Result<T>::error().detail(); }

 private:
  explicit Outcome(Error error) : Result<T>(std::move(error)) {}
};

// The failure text of an Outcome, to propagate it as another Outcome type.
struct Failure {
  std::string text;
  template <class T>
  operator Outcome<T>() const {
    return Outcome<T>::fail(text);
  }
};
inline Failure fail(std::string text) { return Failure{std::move(text)}; }

// A run of bytes from a message: held in place up to kInline bytes (most
// instructions' accounts and data), on the heap beyond, so that a parse does
// not allocate for every instruction.
class ShortBytes {
 public:
  static constexpr std::size_t kInline = 22;

  ShortBytes() = default;
  explicit ShortBytes(std::span<const std::uint8_t> bytes) { assign(bytes); }
  ShortBytes(std::initializer_list<std::uint8_t> bytes) { assign({bytes.begin(), bytes.size()}); }
  ShortBytes(const ShortBytes& other) { assign(other.span()); }
  ShortBytes(ShortBytes&& other) noexcept { take(other); }
  ShortBytes& operator=(const ShortBytes& other) {
    if (this != &other) assign(other.span());
    return *this;
  }
  ShortBytes& operator=(ShortBytes&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }
  ~ShortBytes() = default;

  void assign(std::span<const std::uint8_t> bytes) {
    size_ = static_cast<std::uint16_t>(bytes.size());
    if (bytes.size() > kInline) {
      heap_ = std::make_unique<std::uint8_t[]>(bytes.size());
    } else {
      heap_.reset();
    }
    if (!bytes.empty()) std::memcpy(data(), bytes.data(), bytes.size());
  }

  // The same for `n` bytes at `at`, where `readable` bytes from `at` on may be
  // read: a short run with kInline of them readable is copied as one
  // fixed-size move, without a call (the bytes past `n` are never shown).
  void assign(const std::uint8_t* at, std::size_t n, std::size_t readable) {
    if (n <= kInline && readable >= kInline) {
      heap_.reset();
      size_ = static_cast<std::uint16_t>(n);
      std::memcpy(inline_.data(), at, kInline);
      return;
    }
    assign({at, n});
  }
  // Writes the bytes to `out`, which must have room for kInline of them when
  // size() is at most kInline (a short run is copied as one fixed-size move).
  void copy_to(std::uint8_t* out) const {
    if (!heap_) {
      std::memcpy(out, inline_.data(), kInline);
    } else {
      std::memcpy(out, heap_.get(), size_);
    }
  }

  const std::uint8_t* data() const { return heap_ ? heap_.get() : inline_.data(); }
  std::uint8_t* data() { return heap_ ? heap_.get() : inline_.data(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  std::uint8_t operator[](std::size_t i) const { return data()[i]; }
  std::span<const std::uint8_t> span() const { return {data(), size_}; }
  operator std::span<const std::uint8_t>() const { return span(); }
  bytes::Bytes to_bytes() const { return bytes::Bytes(begin(), end()); }

  friend bool operator==(const ShortBytes& a, const ShortBytes& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const ShortBytes& a, const bytes::Bytes& b) {
    return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  void take(ShortBytes& other) {
    size_ = other.size_;
    heap_ = std::move(other.heap_);
    if (!heap_) inline_ = other.inline_;
    other.size_ = 0;
  }

  std::uint16_t size_ = 0;  // a message holds at most 1,232 bytes
  std::array<std::uint8_t, kInline> inline_{};
  std::unique_ptr<std::uint8_t[]> heap_;
};

struct CompiledIx {
  std::uint8_t program_index = 0;  // into the static keys
  ShortBytes accounts;             // into static keys, then loaded accounts
  ShortBytes data;
};

struct LookupRef {
  tx::PublicKey table;
  ShortBytes writable;
  ShortBytes readonly;
};

struct ParsedMessage {
  std::vector<tx::PublicKey> account_keys;
  tx::PublicKey recent_blockhash;  // 32 bytes, as a key is
  std::vector<CompiledIx> instructions;
  std::vector<LookupRef> lookups;  // always empty for a legacy message
  std::optional<std::uint8_t> version;
  std::uint8_t num_required_signatures = 0;
  std::uint8_t num_readonly_signed = 0;
  std::uint8_t num_readonly_unsigned = 0;

  std::size_t loaded_count() const;
};

struct WireParts {
  std::uint16_t signature_count = 0;
  std::span<const std::uint8_t> message;  // a view into the input
};

Outcome<WireParts> split_wire(std::span<const std::uint8_t> wire);
Outcome<ParsedMessage> parse_message(std::span<const std::uint8_t> message);

// Cursor readers of the parser; `what` names the part in the failure text.
Outcome<std::span<const std::uint8_t>> take(bytes::ByteReader& reader, std::size_t n, std::string_view what);
Outcome<std::uint16_t> cu16(bytes::ByteReader& reader);
Outcome<tx::PublicKey> key_at(bytes::ByteReader& reader, std::string_view what);

}  // namespace tarn_core::txcheck
