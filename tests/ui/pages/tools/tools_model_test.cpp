/*
 * Checks the tools pages' helpers by calling them directly with literal input, without a window or
 * a chain. A typed name and address become a contact or nothing, a contact becomes a card title,
 * and JSON becomes indented text.
 */
#include "ui/pages/tools/tools_model.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace tarn_vault::pages::tools;

constexpr const char* kAddr = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";

TEST(ManualContact, NameAndAddressAsTyped) {
  struct Case {
    std::string name;
    std::string address;
    bool made;
  } cases[] = {
      {"Alice", kAddr, true},
      {" Bob ", kAddr, true},  // kept with its spaces
      {"   ", kAddr, false},
      {"", kAddr, false},
      {"Carol", std::string(" ") + kAddr, false},
      {"Carol", "short", false},
  };
  for (const auto& c : cases) {
    auto made = manual_contact(c.name, c.address);
    ASSERT_EQ(made.has_value(), c.made) << '"' << c.name << "\" " << c.address;
    // A refused input has no contact to compare, so the row ends here.
    if (!made) continue;
    EXPECT_EQ(*made, (tarn_core::store::Contact{c.name, c.address, false, "manual", 0, ""}));
  }
}

TEST(CardTitle, TrustedMark) {
  tarn_core::store::Contact c{"Alice", kAddr, false, "manual", 0, ""};
  EXPECT_EQ(card_title(c), "Alice");
  c.trusted = true;
  EXPECT_EQ(card_title(c), "Alice  \u00b7  Trusted");
}

TEST(ExplorerText, IndentedSortedAndNull) {
  auto node = nlohmann::json::parse(R"({"slot":5,"meta":{"err":null,"logMessages":[]},"b":{},"a":[1,"x"]})");
  EXPECT_EQ(explorer_text(node),
            "{\n  \"a\": [\n    1,\n    \"x\"\n  ],\n  \"b\": {},\n  \"meta\": {\n    \"err\": null,\n"
            "    \"logMessages\": []\n  },\n  \"slot\": 5\n}");
  EXPECT_EQ(explorer_text(nlohmann::json(nullptr)), "null");
  // ordered_json keeps insertion order (z, B, a), so the sorted output cannot come from the input.
  // Sorting is by byte, which puts "B" before "a".
  nlohmann::ordered_json ordered = {{"z", 1}, {"B", 2}, {"a", 3}};
  EXPECT_EQ(explorer_text(ordered), "{\n  \"B\": 2,\n  \"a\": 3,\n  \"z\": 1\n}");
}

}  // namespace
