// layer: widget-free
#include "ui/base/leftover_copies.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/model/bytes.hpp"

namespace tarn_vault::memory {

namespace {

// What a freed block may have lost at its start.
constexpr std::size_t kAllocatorWords = 16;
constexpr std::size_t kShortestSecret = 32;
// Terabytes are the address sanitizer's shadow, which holds no program data.
constexpr std::uintptr_t kShadowBytes = std::uintptr_t{1} << 40;
constexpr std::size_t kWindow = std::size_t{1} << 20;

struct Range {
  std::uintptr_t begin, end;
};

// Anonymous writable mappings: the heap, the allocator's arenas, the stacks.
std::vector<Range> writable_anonymous() {
  std::vector<Range> out;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string span, perms, offset, device, path;
    unsigned long inode = 0;
    fields >> span >> perms >> offset >> device >> inode;
    std::getline(fields, path);
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w' || inode != 0) continue;
    if (path.find("[vvar") != std::string::npos || path.find("[vsyscall]") != std::string::npos) continue;
    const auto dash = span.find('-');
    if (dash == std::string::npos) continue;
    const Range r{std::stoul(span.substr(0, dash), nullptr, 16), std::stoul(span.substr(dash + 1), nullptr, 16)};
    if (r.end <= r.begin || r.end - r.begin >= kShadowBytes) continue;
    out.push_back(r);
  }
  return out;
}

// The runs of pages that are in memory: a page never touched holds nothing,
// and reading it would only fill it.
std::vector<Range> resident_runs(const Range& r, std::size_t page) {
  std::vector<Range> runs;
  constexpr std::size_t kChunkPages = std::size_t{1} << 18;
  std::vector<unsigned char> resident(kChunkPages);
  bool in_run = false;
  std::uintptr_t run = 0;
  const auto close_run = [&](std::uintptr_t end) {
    if (in_run) runs.push_back({run, end});
    in_run = false;
  };
  for (std::uintptr_t chunk = r.begin; chunk < r.end; chunk += kChunkPages * page) {
    const std::size_t pages = std::min<std::size_t>(kChunkPages, (r.end - chunk) / page);
    if (::mincore(reinterpret_cast<void*>(chunk), pages * page, resident.data()) != 0) {
      close_run(chunk);
      continue;
    }
    for (std::size_t i = 0; i < pages; ++i) {
      const std::uintptr_t at = chunk + i * page;
      if (resident[i] & 1) {
        if (!in_run) run = at;
        in_run = true;
      } else {
        close_run(at);
      }
    }
  }
  close_run(r.end);
  return runs;
}

// Reads and writes go through /proc/self/mem: a mapping another thread
// drops meanwhile is an error there, not a crash, and the address
// sanitizer's view of freed blocks does not apply.
class OwnMemory {
 public:
  OwnMemory() : fd_(::open("/proc/self/mem", O_RDWR | O_CLOEXEC)) {}
  ~OwnMemory() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnMemory(const OwnMemory&) = delete;
  OwnMemory& operator=(const OwnMemory&) = delete;
  bool open() const { return fd_ >= 0; }
  std::size_t read(std::uintptr_t at, unsigned char* into, std::size_t size) const {
    const ssize_t got = ::pread(fd_, into, size, static_cast<off_t>(at));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  void zero(std::uintptr_t at, std::size_t size) const {
    static const unsigned char kZeros[256] = {};
    while (size > 0) {
      const std::size_t n = std::min(size, sizeof kZeros);
      if (::pwrite(fd_, kZeros, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) return;
      at += n;
      size -= n;
    }
  }

 private:
  int fd_;
};

// A scratch window of its own mapping, so that what it reads is never
// mistaken for a copy and is wiped before it is given back.
class Window {
 public:
  explicit Window(std::size_t size)
      : size_(size), data_(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~Window() {
    if (data_ == MAP_FAILED) return;
    tarn_core::bytes::wipe(data_, size_);
    ::munmap(data_, size_);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  bool ok() const { return data_ != MAP_FAILED; }
  unsigned char* data() const { return static_cast<unsigned char*>(data_); }
  std::size_t size() const { return size_; }
  bool holds(std::uintptr_t at) const {
    const auto begin = reinterpret_cast<std::uintptr_t>(data_);
    return at >= begin && at < begin + size_;
  }

 private:
  std::size_t size_;
  void* data_;
};

}  // namespace

std::size_t wipe_leftover_copies(std::string_view secret) {
  if (secret.size() < kShortestSecret) return 0;
  const std::string_view head = secret.substr(0, kAllocatorWords);
  const std::string_view tail = secret.substr(kAllocatorWords);
  const auto own_tail = reinterpret_cast<std::uintptr_t>(tail.data());
  OwnMemory mem;
  Window window(kWindow + tail.size());
  if (!mem.open() || !window.ok()) return 0;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::size_t wiped = 0;
  unsigned char before[kAllocatorWords];
  for (const Range& mapping : writable_anonymous()) {
    for (const Range& run : resident_runs(mapping, page)) {
      // Windows overlap by the tail less a byte, so a copy across two is seen.
      for (std::uintptr_t at = run.begin; at < run.end; at += kWindow) {
        const std::size_t want = std::min<std::uintptr_t>(kWindow + tail.size() - 1, run.end - at);
        const std::size_t got = mem.read(at, window.data(), want);
        const std::string_view seen(reinterpret_cast<const char*>(window.data()), got);
        for (std::size_t i = seen.find(tail); i != std::string_view::npos; i = seen.find(tail, i + 1)) {
          const std::uintptr_t copy = at + i;
          if (copy == own_tail || window.holds(copy)) continue;
          // As much of the head as is still there, back from the tail.
          std::size_t kept = 0;
          if (copy >= run.begin + kAllocatorWords &&
              mem.read(copy - kAllocatorWords, before, sizeof before) == sizeof before) {
            while (kept < kAllocatorWords &&
                   before[kAllocatorWords - 1 - kept] ==
                       static_cast<unsigned char>(head[kAllocatorWords - 1 - kept])) {
              ++kept;
            }
          }
          const std::uintptr_t from = copy - kept;
          mem.zero(from, copy + tail.size() - from);
          ++wiped;
        }
        tarn_core::bytes::wipe(window.data(), got);
      }
    }
  }
  tarn_core::bytes::wipe(before, sizeof before);
  return wiped;
}

}  // namespace tarn_vault::memory
