#include "ui/base/leftover_copies.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/ui/support/memory.hpp"

namespace tarn_vault::memory {
namespace {

using tarn_test::ui::copies_in_memory;

// Literals lie in read-only memory: the search never finds them.
constexpr const char* kSecret =
    "ripple ladder orbit velvet tissue margin clown uphold dignity sample weasel oven";
constexpr const char* kTail = "velvet tissue margin clown uphold dignity sample weasel oven";

// A heap block the test keeps, so what is left of it can be read afterwards.
std::unique_ptr<char[]> block_with(const std::string& text) {
  auto block = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(block.get(), text.data(), text.size() + 1);
  return block;
}

TEST(LeftoverCopies, EveryCopyButTheSecretsOwnIsOverwrittenAndWhatSurroundsItIsKept) {
  const std::string own(kSecret);
  // A copy inside a longer text, as a label's "heading\nsecret".
  auto inside = block_with(std::string("Recovery phrase\n") + kSecret + "\nend");
  // A freed block whose allocator took its first bytes: the rest is the copy.
  auto freed = block_with(kSecret);
  std::memset(freed.get(), 0x5a, 8);
  // A copy let go without a wipe.
  { std::string dropped = std::string("x") + kSecret; }
  ASSERT_GE(copies_in_memory(kTail), 3u);

  EXPECT_GE(wipe_leftover_copies(own), 2u);
  EXPECT_EQ(copies_in_memory(kTail), 1u) << "only the secret the caller holds";
  EXPECT_EQ(own, kSecret);
  EXPECT_EQ(std::string(inside.get(), 16), "Recovery phrase\n");
  EXPECT_EQ(std::string(inside.get() + 16 + std::strlen(kSecret)), "\nend");
  EXPECT_EQ(std::string(inside.get() + 16, std::strlen(kSecret)), std::string(std::strlen(kSecret), '\0'))
      << "the copy's head goes with its tail";
  EXPECT_EQ(std::string(freed.get(), 8), std::string(8, '\x5a')) << "the allocator's words are left alone";
}

TEST(LeftoverCopies, ASecretTooShortToTellFromOtherTextIsLeftAlone) {
  constexpr const char* kShort = "short secret of 26 letters";
  const std::string own(kShort);
  auto copy = block_with(kShort);
  EXPECT_EQ(wipe_leftover_copies(own), 0u);
  EXPECT_EQ(std::string(copy.get()), kShort);
}

}  // namespace
}  // namespace tarn_vault::memory
