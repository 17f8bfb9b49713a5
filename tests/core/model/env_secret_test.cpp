#include "core/model/env_secret.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/support.hpp"

extern char** environ;

namespace {

namespace text = tarn_core::text;

constexpr const char* kName = "TARN_TEST_TAKEN";

bool in_environ(std::string_view name) {
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return true;
  }
  return false;
}

// The value comes back byte for byte, and the variable is gone: from getenv,
// from the environment's array, and from the memory its entry was in.
TEST(TakeEnvSecret, ReadsTheBytesOnceAndLeavesNothingBehind) {
  const struct {
    const char* what;
    std::optional<std::string> value;
  } cases[] = {
      {"unset", std::nullopt},
      {"empty", ""},
      {"blanks kept, as the caller trims", "  tarn_ag_key\n"},
      {"an equals sign inside", "a=b=c"},
      {"bytes that are not UTF-8", "\xff\xfe key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tarn_test::ScopedEnv set(kName, c.value);
    // A variable whose name starts with this one's is another variable.
    tarn_test::ScopedEnv longer(std::string(kName) + "_2", "stays");
    const char* entry_value = std::getenv(kName);
    char* entry = entry_value ? const_cast<char*>(entry_value) - std::strlen(kName) - 1 : nullptr;
    const std::size_t entry_size = entry ? std::strlen(entry) : 0;

    const auto taken = text::take_env_secret(kName);
    ASSERT_EQ(taken.has_value(), c.value.has_value());
    if (taken) {
      EXPECT_EQ(taken->view(), *c.value);
    }
    EXPECT_EQ(std::getenv(kName), nullptr);
    EXPECT_FALSE(in_environ(kName));
    for (std::size_t i = 0; i < entry_size; ++i) ASSERT_EQ(entry[i], '\0') << "byte " << i << " of the entry";
    EXPECT_STREQ(std::getenv((std::string(kName) + "_2").c_str()), "stays");
    // A second reading finds nothing.
    EXPECT_EQ(text::take_env_secret(kName), std::nullopt);
  }
}

}  // namespace
