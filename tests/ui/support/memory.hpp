#pragma once
// Reads the test program's own memory for copies of a secret, as someone
// who can read the window's memory after Lock would: every anonymous
// writable mapping (the heap and the allocator's arenas, freed blocks
// included, the stacks, the toolkit's secure pool), page by page as far as
// it is in memory. The reads are the process's own loads, which a process
// made non-dumpable (as the programs' main() makes theirs) still makes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// The address sanitizer's view of the heap: a freed block stays poisoned
// while it waits to be used again. Absent without the sanitizer.
extern "C" int __asan_address_is_poisoned(void const volatile* addr) __attribute__((weak));

namespace tarn_test::ui {

namespace memory_detail {

struct Range {
  std::uintptr_t begin, end;
};

constexpr std::uintptr_t kShadowBytes = std::uintptr_t{1} << 40;

// Anonymous writable mappings: file mappings hold no typed text and may end
// before their last page.
inline std::vector<Range> writable_anonymous() {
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
    const Range r{std::stoul(span.substr(0, dash), nullptr, 16), std::stoul(span.substr(dash + 1), nullptr, 16)};
    // Terabytes are the address sanitizer's shadow, which holds no program data.
    if (r.end - r.begin >= kShadowBytes) continue;
    out.push_back(r);
  }
  return out;
}

// Plain loads, unseen by the address sanitizer: freed blocks and redzones
// are what is being searched. No library search either, as the sanitizer
// checks what those read.
__attribute__((no_sanitize("address"))) inline void each_in(const unsigned char* from, std::size_t size,
                                                            std::string_view needle,
                                                            const std::function<void(const unsigned char*)>& found) {
  const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
  if (size < needle.size()) return;
  for (std::size_t i = 0; i + needle.size() <= size; ++i) {
    if (static_cast<const volatile unsigned char*>(from)[i] != n[0]) continue;
    std::size_t k = 1;
    while (k < needle.size() && static_cast<const volatile unsigned char*>(from)[i + k] == n[k]) ++k;
    if (k == needle.size()) found(from + i);
  }
}

// Calls `found` with the address of each copy of `needle` in the process's
// writable memory.
inline void each_copy(std::string_view needle, const std::function<void(const unsigned char*)>& found) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kChunkPages = std::size_t{1} << 18;  // mincore's answer for 1 GiB at a time
  std::vector<unsigned char> resident(kChunkPages);
  for (const Range& r : writable_anonymous()) {
    // A run of resident pages is searched whole, so a copy across a page
    // boundary counts.
    std::uintptr_t run = 0;
    bool in_run = false;
    const auto close_run = [&](std::uintptr_t end) {
      if (in_run) each_in(reinterpret_cast<const unsigned char*>(run), end - run, needle, found);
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
          if (!in_run) {
            run = at;
            in_run = true;
          }
        } else {
          close_run(at);
        }
      }
    }
    close_run(r.end);
  }
}

}  // namespace memory_detail

// How many copies of `needle` the process's writable memory holds. The
// needle itself should be a literal, which lies in read-only memory.
inline std::size_t copies_in_memory(std::string_view needle) {
  std::size_t found = 0;
  memory_detail::each_copy(needle, [&](const unsigned char*) { ++found; });
  return found;
}

// The copies of `needle` in blocks the program still holds, and those in
// blocks it has freed, which stay as they were until they are used again.
struct Copies {
  std::size_t live = 0, freed = 0;
};
// Tells them apart by the address sanitizer's view of the heap; without the
// sanitizer (`can_tell_freed_copies()` false) every copy counts as live.
inline bool can_tell_freed_copies() { return __asan_address_is_poisoned != nullptr; }
inline Copies copies_by_state(std::string_view needle) {
  Copies copies;
  memory_detail::each_copy(needle, [&](const unsigned char* at) {
    const bool freed = can_tell_freed_copies() && __asan_address_is_poisoned(at + needle.size() - 1) != 0;
    ++(freed ? copies.freed : copies.live);
  });
  return copies;
}

}  // namespace tarn_test::ui
