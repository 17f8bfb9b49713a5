/*
 * Implements the bounds-checked reader, the page allocator for secrets and the buffer built on it.
 * SecretBytes keeps its bytes in a vector whose LockedAllocator calls secret_allocate and
 * secret_release, so storage is zeroed whenever the vector gives it up, while SecretBytes::wipe
 * clears the contents in place. disable_core_dumps is separate and acts on the whole process.
 */
#include "core/model/bytes.hpp"

#include <sodium.h>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tarn_core::bytes {

bool ByteReader::seek(std::size_t pos) {
  // The end itself is allowed. Keeping pos_ at or below size_ is what stops the subtraction in
  // remaining() from wrapping.
  if (pos > size_) return false;
  pos_ = pos;
  return true;
}

bool ByteReader::skip(std::size_t n) {
  // Compared with what remains, because pos_ + n could overflow for a huge n. With 6 bytes left, 6
  // passes and 7 fails.
  if (n > remaining()) return false;
  pos_ += n;
  return true;
}

std::optional<std::uint8_t> ByteReader::u8() {
  if (remaining() < 1) return std::nullopt;
  return data_[pos_++];
}

std::optional<std::uint8_t> ByteReader::peek() const {
  if (remaining() < 1) return std::nullopt;
  return data_[pos_];
}

namespace {
template <class T>
std::optional<T> read_le(const std::uint8_t* data, std::size_t size, std::size_t& pos) {
  if (size - pos < sizeof(T)) return std::nullopt;
  const T v = load_le<T>(data + pos);
  pos += sizeof(T);
  return v;
}
template <class T>
std::optional<T> read_be(const std::uint8_t* data, std::size_t size, std::size_t& pos) {
  if (size - pos < sizeof(T)) return std::nullopt;
  T v = 0;
  // The first byte ends up highest: 01 02 gives 258, where read_le gives 513.
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>((v << 8) | data[pos + i]);
  pos += sizeof(T);
  return v;
}
}  // namespace

std::optional<std::uint16_t> ByteReader::u16_le() { return read_le<std::uint16_t>(data_, size_, pos_); }
std::optional<std::uint32_t> ByteReader::u32_le() { return read_le<std::uint32_t>(data_, size_, pos_); }
std::optional<std::uint64_t> ByteReader::u64_le() { return read_le<std::uint64_t>(data_, size_, pos_); }
std::optional<std::uint16_t> ByteReader::u16_be() { return read_be<std::uint16_t>(data_, size_, pos_); }
std::optional<std::uint32_t> ByteReader::u32_be() { return read_be<std::uint32_t>(data_, size_, pos_); }

std::optional<std::int64_t> ByteReader::i64_le() {
  auto v = u64_le();
  if (!v) return std::nullopt;
  // Keeps the bit pattern: eight FF bytes become -1.
  return static_cast<std::int64_t>(*v);
}

std::optional<std::span<const std::uint8_t>> ByteReader::bytes(std::size_t n) {
  if (n > remaining()) return std::nullopt;
  // No copy is made, so the view is good only as long as the underlying buffer.
  std::span<const std::uint8_t> out(data_ + pos_, n);
  pos_ += n;
  return out;
}

std::optional<Pubkey> ByteReader::pubkey() {
  auto b = bytes(32);
  if (!b) return std::nullopt;
  Pubkey k;
  std::memcpy(k.data(), b->data(), 32);
  return k;
}

void wipe(void* p, std::size_t n) {
  if (p != nullptr && n > 0) sodium_memzero(p, n);
}

namespace {

std::size_t page_size() {
  // Asked once and kept; 4096 stands in if sysconf fails.
  static const std::size_t size = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
  }();
  return size;
}

std::size_t whole_pages(std::size_t bytes) {
  const std::size_t page = page_size();
  // With 4096-byte pages, 0 and 1 give 4096 and 4097 gives 8192. Allocation and release both round
  // this way, so they must be passed the same byte count.
  return (std::max<std::size_t>(bytes, 1) + page - 1) / page * page;
}

}  // namespace

void disable_core_dumps() {
  // Zero for the hard limit too, so an unprivileged process cannot raise it again.
  const struct rlimit none = {0, 0};
  (void)::setrlimit(RLIMIT_CORE, &none);
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void* secret_allocate(std::size_t bytes) {
  const std::size_t size = whole_pages(bytes);
  void* p = std::aligned_alloc(page_size(), size);
  if (p == nullptr) throw std::bad_alloc();
  // Both are best effort: past the lock limit the secret is still wiped.
  (void)::mlock(p, size);
  (void)::madvise(p, size, MADV_DONTDUMP);
  return p;
}

void secret_release(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  const std::size_t size = whole_pages(bytes);
  // Zeroes the whole pages while they are still locked; unlocking first could let the secret reach
  // swap. The dump flag is reset because the heap may reuse these pages.
  sodium_memzero(p, size);
  (void)::madvise(p, size, MADV_DODUMP);
  (void)::munlock(p, size);
  std::free(p);
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    // Copying a shorter secret may reuse the buffer: 32 bytes over 64 would leave the old last 32
    // behind. The self-check matters, as wiping would destroy the source.
    wipe();
    buf_ = other.buf_;
  }
  return *this;
}

// The move takes over the allocation itself, so the secret is not duplicated.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept : buf_(std::move(other.buf_)) {
  other.wipe();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    buf_ = std::move(other.buf_);
    other.wipe();
  }
  return *this;
}

void SecretBytes::append(std::span<const std::uint8_t> more) {
  // Both parts are copied before the old buffer is wiped, so more may even be a view of this
  // object's own bytes.
  decltype(buf_) grown;
  grown.reserve(buf_.size() + more.size());
  grown.insert(grown.end(), buf_.begin(), buf_.end());
  grown.insert(grown.end(), more.begin(), more.end());
  wipe();
  buf_ = std::move(grown);
}

void SecretBytes::append(std::string_view more) {
  append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(more.data()), more.size()));
}

void SecretBytes::wipe() {
  // Must precede clear(), which drops the length but does not zero the bytes.
  bytes::wipe(buf_.data(), buf_.capacity() > 0 ? buf_.size() : 0);
  buf_.clear();
}

bool SecretBytes::operator==(const SecretBytes& other) const {
  // Lengths are compared openly; for equal lengths the time taken does not show where the contents
  // differ.
  return buf_.size() == other.buf_.size() &&
         (buf_.empty() || sodium_memcmp(buf_.data(), other.buf_.data(), buf_.size()) == 0);
}

Bytes to_bytes(std::string_view s) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()),
               reinterpret_cast<const std::uint8_t*>(s.data()) + s.size());
}

}  // namespace tarn_core::bytes
