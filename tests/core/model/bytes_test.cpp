// The memory that holds secrets.
#include "core/model/bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using tarn_core::bytes::SecretBytes;

// The "VmFlags" line of the mapping that holds the address, from /proc/self/smaps.
std::string vm_flags_of(const void* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = begin <= address && address < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return {};
}

// A secret's pages are left out of core dumps while it lives, also after it
// grew or was copied.
TEST(SecretBytes, PagesStayOutOfCoreDumps) {
  for (std::size_t size : {1u, 64u, 5000u}) {
    SecretBytes secret(size);
    const std::string flags = vm_flags_of(secret.data());
    ASSERT_FALSE(flags.empty()) << size;
    EXPECT_NE(flags.find(" dd"), std::string::npos) << size << ": " << flags;
  }
  SecretBytes grown(std::string_view("phrase words"));
  grown.append(std::string_view(" and more words"));
  EXPECT_EQ(grown.view(), "phrase words and more words");
  EXPECT_NE(vm_flags_of(grown.data()).find(" dd"), std::string::npos);
  const SecretBytes copy = grown;
  EXPECT_EQ(copy, grown);
  EXPECT_NE(vm_flags_of(copy.data()).find(" dd"), std::string::npos);
}

}  // namespace
