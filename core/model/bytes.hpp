#pragma once
// Byte strings, the one bounds-checked cursor for untrusted bytes, and the
// self-wiping buffer that holds every secret.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_core::bytes {

using Bytes = std::vector<std::uint8_t>;
using Pubkey = std::array<std::uint8_t, 32>;

// Reads untrusted bytes. Every read checks the remaining length first and
// returns nothing (leaving the position unchanged) when the bytes run out;
// nothing indexes the buffer by a length that the input gave.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit ByteReader(std::span<const std::uint8_t> s) : data_(s.data()), size_(s.size()) {}

  std::size_t pos() const { return pos_; }
  std::size_t size() const { return size_; }
  std::size_t remaining() const { return size_ - pos_; }
  bool at_end() const { return pos_ == size_; }
  // Moves to an absolute position; false (and no move) past the end.
  bool seek(std::size_t pos);
  bool skip(std::size_t n);

  std::optional<std::uint8_t> u8();
  std::optional<std::uint16_t> u16_le();
  std::optional<std::uint32_t> u32_le();
  std::optional<std::uint64_t> u64_le();
  std::optional<std::uint16_t> u16_be();
  std::optional<std::uint32_t> u32_be();
  std::optional<std::int64_t> i64_le();
  // The next n bytes as a view into the buffer.
  std::optional<std::span<const std::uint8_t>> bytes(std::size_t n);
  std::optional<Pubkey> pubkey();
  // Peeks without moving.
  std::optional<std::uint8_t> peek() const;
  std::span<const std::uint8_t> rest() const { return {data_ + pos_, size_ - pos_}; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Memory for secrets: locked into RAM so that it is never swapped out, left
// out of core dumps, and wiped before it is given back. Each allocation has
// pages of its own, so that locking and unlocking one never touches another.
void* secret_allocate(std::size_t bytes);
void secret_release(void* p, std::size_t bytes) noexcept;

template <class T>
struct LockedAllocator {
  using value_type = T;
  LockedAllocator() = default;
  template <class U>
  LockedAllocator(const LockedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(secret_allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { secret_release(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const LockedAllocator<U>&) const noexcept {
    return true;
  }
};

// Wipes itself on destruction and when moved from. It has no stream output
// and no JSON conversion, so it cannot be printed or logged by accident.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t n) : buf_(n, 0) {}
  SecretBytes(const std::uint8_t* p, std::size_t n) : buf_(p, p + n) {}
  explicit SecretBytes(std::span<const std::uint8_t> s) : buf_(s.begin(), s.end()) {}
  explicit SecretBytes(std::string_view s)
      : buf_(reinterpret_cast<const std::uint8_t*>(s.data()),
             reinterpret_cast<const std::uint8_t*>(s.data()) + s.size()) {}
  ~SecretBytes() { wipe(); }

  SecretBytes(const SecretBytes& other) : buf_(other.buf_) {}
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;

  std::uint8_t* data() { return buf_.data(); }
  const std::uint8_t* data() const { return buf_.data(); }
  std::size_t size() const { return buf_.size(); }
  bool empty() const { return buf_.empty(); }
  std::span<const std::uint8_t> span() const { return {buf_.data(), buf_.size()}; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(buf_.data()), buf_.size()};
  }
  std::uint8_t& operator[](std::size_t i) { return buf_[i]; }
  std::uint8_t operator[](std::size_t i) const { return buf_[i]; }

  // Grows without leaving an unwiped copy behind.
  void append(std::span<const std::uint8_t> more);
  void append(std::string_view more);
  void wipe();

  bool operator==(const SecretBytes& other) const;

 private:
  std::vector<std::uint8_t, LockedAllocator<std::uint8_t>> buf_;
};

// For the programs' first step: no core dump of this process, and no other
// process of the user reading its memory, can show a secret it holds.
void disable_core_dumps();

// Zeroes memory in a way the compiler may not drop.
void wipe(void* p, std::size_t n);
inline void wipe(std::string& s) { wipe(s.data(), s.size()); s.clear(); }
inline void wipe(Bytes& b) { wipe(b.data(), b.size()); b.clear(); }

Bytes to_bytes(std::string_view s);

// The little-endian value of the sizeof(T) bytes at `at`, which the caller
// has checked are there. Compilers make this one load.
template <class T>
inline T load_le(const std::uint8_t* at) {
  T v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, at, sizeof(T));
  } else {
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | static_cast<T>(static_cast<T>(at[i]) << (8 * i)));
  }
  return v;
}

// Appends the low `width` bytes of v, least significant first (instruction
// data is little-endian throughout).
inline void append_le(Bytes& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace tarn_core::bytes
