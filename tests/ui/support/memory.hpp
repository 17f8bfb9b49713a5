#pragma once
// Reads the test program's own memory for copies of a secret, as someone
// who can read the window's memory after Lock would: every anonymous
// writable mapping (the heap and the allocator's arenas, freed blocks
// included, the stacks, the toolkit's secure pool), page by page as far as
// it is in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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
__attribute__((no_sanitize("address"))) inline std::size_t count_in(const unsigned char* from, std::size_t size,
                                                                   std::string_view needle) {
  std::size_t found = 0;
  const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
  if (size < needle.size()) return 0;
  for (std::size_t i = 0; i + needle.size() <= size; ++i) {
    if (static_cast<const volatile unsigned char*>(from)[i] != n[0]) continue;
    std::size_t k = 1;
    while (k < needle.size() && static_cast<const volatile unsigned char*>(from)[i + k] == n[k]) ++k;
    if (k == needle.size()) ++found;
  }
  return found;
}

}  // namespace memory_detail

// How many copies of `needle` the process's writable memory holds. The
// needle itself should be a literal, which lies in read-only memory.
inline std::size_t copies_in_memory(std::string_view needle) {
  using namespace memory_detail;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kChunkPages = std::size_t{1} << 18;  // mincore's answer for 1 GiB at a time
  std::vector<unsigned char> resident(kChunkPages);
  std::size_t found = 0;
  for (const Range& r : writable_anonymous()) {
    // A run of resident pages is searched whole, so a copy across a page
    // boundary counts.
    std::uintptr_t run = 0;
    bool in_run = false;
    const auto close_run = [&](std::uintptr_t end) {
      if (in_run) found += count_in(reinterpret_cast<const unsigned char*>(run), end - run, needle);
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
  return found;
}

}  // namespace tarn_test::ui
