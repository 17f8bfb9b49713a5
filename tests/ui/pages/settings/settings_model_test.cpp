// What Save makes of the Settings page's fields, and the endpoint check's lines.
#include "ui/pages/settings/settings_model.hpp"

#include <gtest/gtest.h>

namespace tarn_vault::pages::settings {
namespace {

using tarn_core::store::Settings;

// Field order matches the order form() hands on, so a test fills the fields by position and those
// it leaves out are empty strings; form({}) is a page with nothing typed.
struct Typed {
  std::string custom_rpc, fallbacks, slippage, jupiter_api_key, coingecko_api_key;
};
Form form(const Typed& t) { return Form{t.custom_rpc, t.fallbacks, t.slippage, t.jupiter_api_key, t.coingecko_api_key}; }

// A refused save is recorded as a non-fatal failure and hands back the settings as they were, so
// the caller's comparisons still run without reading a result that holds no value.
Settings saved_with(Form form, Settings before = {}) {
  auto after = apply_form(before, form);
  EXPECT_TRUE(after.ok()) << after.error().text();
  return after.ok() ? *after : before;
}

// Text that reads as a 16-bit number is stored, capped at 5000; anything else keeps the 120 set
// before. The two sides of the limit differ: 65535 is capped to 5000, while 65536 keeps 120.
// Narrowing before the range check would turn 70000 into 4464 and store it.
TEST(SettingsSave, SlippageIsCappedOrKept) {
  Settings before;
  before.slippage_bps = 120;
  struct Case {
    const char* typed;
    std::uint16_t stored;
  } cases[] = {
      {"50", 50}, {" +50 ", 50}, {"9000", 5000}, {"65535", 5000}, {"0", 0},
      {"70000", 120}, {"65536", 120}, {"-1", 120}, {"abc", 120}, {"", 120}, {"+", 120}, {"5 0", 120},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saved_with(form({"", "", c.typed, "", ""}), before).slippage_bps, c.stored) << c.typed;
  }
}

TEST(SettingsSave, CustomEndpointFollowsTheClientsRules) {
  // Starts from a named cluster, so the "Custom" expected below can only come from the save
  // itself.
  Settings devnet;
  devnet.cluster = "Devnet";
  struct Case {
    const char* typed;
    const char* stored;  // null: refused
  } cases[] = {
      {"https://rpc.example.com", "https://rpc.example.com"},
      {"  http://127.0.0.1:8899  ", "http://127.0.0.1:8899"},
      {"http://localhost:8899", "http://localhost:8899"},
      {"http://rpc.example.com", nullptr},
      {"ftp://rpc.example.com", nullptr},
      {"rpc.example.com", nullptr},
      {"https://", nullptr},
      {"https://rpc example.com", nullptr},
      {"https:///path", nullptr},
  };
  for (const auto& c : cases) {
    auto after = apply_form(devnet, form({c.typed, "", "", "", ""}));
    // Has to be fatal: past this point a successful save is compared with c.stored, which is null
    // in the refused cases.
    ASSERT_EQ(after.ok(), c.stored != nullptr) << c.typed;
    if (after.ok()) {
      EXPECT_EQ(after->cluster, "Custom");
      EXPECT_EQ(after->custom_rpc, c.stored);
    } else {
      EXPECT_EQ(after.error().text(), "Custom RPC must be an https:// URL (plain http:// only to this machine)");
      EXPECT_EQ(after.error().detail(), kCustomRpcRefusal);
    }
  }
  // The line under the field, which shows the endpoint in use again.
  EXPECT_EQ(refused_endpoint_line("  http://rpc.example.com "),
            "Not used: \u201chttp://rpc.example.com\u201d. Custom RPC must be an https:// URL (plain http:// only to "
            "this machine).");
  // Clearing the endpoint leaves the cluster as it was.
  Settings custom = devnet;
  // Here the cluster is already Custom, so a save that fell back to another cluster on an empty
  // endpoint would show. Two spaces count as empty, not as a bad URL.
  custom.cluster = "Custom";
  custom.custom_rpc = "https://rpc.example.com";
  const Settings cleared = saved_with(form({"  ", "", "", "", ""}), custom);
  EXPECT_EQ(cleared.cluster, "Custom");
  EXPECT_EQ(cleared.custom_rpc, "");
}

TEST(SettingsSave, FallbacksAndKeys) {
  Settings before;
  before.rpc_fallbacks = {"https://old.example.com"};
  // The typed list replaces the old one. Commas, semicolons and line breaks all separate; the
  // repeated address is kept once, and the plain http one on another host is dropped without
  // failing the save, unlike a bad custom endpoint.
  const Settings after = saved_with(form({"",
                                          "https://a.example.com, http://b.example.com;https://a.example.com\n"
                                          "http://127.0.0.1:9000",
                                          "", "  jup-key \n", "\tcg-key "}),
                                    before);
  EXPECT_EQ(after.rpc_fallbacks, (std::vector<std::string>{"https://a.example.com", "http://127.0.0.1:9000"}));
  // White space around a key, even a line break, is trimmed before the check for control
  // characters, so only one inside the key refuses the save.
  EXPECT_EQ(after.jupiter_api_key, "jup-key");
  EXPECT_EQ(after.coingecko_api_key, "cg-key");
  EXPECT_EQ(after.cluster, "Mainnet");
  // An empty field clears the fallbacks rather than keeping the old ones.
  EXPECT_TRUE(saved_with(form({}), before).rpc_fallbacks.empty());
  // A key with a line break inside would become extra request headers.
  for (const Form& bad : {form({"", "", "", "jup\r\nX-Evil: 1", ""}), form({"", "", "", "", "cg\nkey"}),
                          form({"", "", "", "a\x01b", ""})}) {
    auto refused = apply_form(before, bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "An API key can't hold line breaks or other control characters");
  }
}

TEST(EndpointCheck, OneLinePerEndpointThenTheActiveOne) {
  using tarn_core::rpc::Health;
  // Each entry holds either a slot and a time in milliseconds or an error text. Position gives the
  // role: the first is the primary, the later ones are fallbacks counted from 1.
  const std::vector<Health> health = {
      {"https://main.example.com/rpc?k=1", std::pair<std::uint64_t, unsigned __int128>{4321, 87}},
      {"http://127.0.0.1:1/", std::string("connection refused")},
      {"https://b.example.com", std::pair<std::uint64_t, unsigned __int128>{4320, 5}},
  };
  // Only host and port are shown, so the path and the query, which may carry a key, stay out of
  // the report. The active endpoint's text is appended as given.
  EXPECT_EQ(health_report(health, "main.example.com (primary, 2 fallbacks)"),
            "\u2713 main.example.com (primary) \u00b7 slot 4321 \u00b7 87 ms\n"
            "\u2717 127.0.0.1:1 (fallback 1) \u00b7 connection refused\n"
            "\u2713 b.example.com (fallback 2) \u00b7 slot 4320 \u00b7 5 ms\n"
            "Active RPC: main.example.com (primary, 2 fallbacks)");
  EXPECT_EQ(health_report({health[0]}, "main.example.com"),
            "\u2713 main.example.com (primary) \u00b7 slot 4321 \u00b7 87 ms\nActive RPC: main.example.com");
}

}  // namespace
}  // namespace tarn_vault::pages::settings
