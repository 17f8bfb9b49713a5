/*
 * Holds the settings file to a fixed format and checks what a load gives back when the file is
 * bad. A save is compared byte for byte with fixture files, and those fixtures are loaded again,
 * so writer and reader are tied to the same text. Loading falls back at two levels: a file that
 * fails as a whole gives a default Settings, while one key of the wrong type falls back alone. The
 * last table follows the stored cluster name and custom address to the cluster and RPC URL in use.
 */
#include "core/store/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn_core::store;
using tarn_core::cluster::Cluster;
using tarn_test::read_text;
using tarn_test::TempDir;
using tarn_test::write_text;

fs::path fixture(const std::string& name) { return tarn_test::source_dir() / "tests/fixtures/store" / name; }

Settings full() {
  Settings s;
  s.cluster = "Custom";
  s.custom_rpc = "http://127.0.0.1:8899";
  // The largest unsigned 16-bit value must survive the round trip; 70000, in the wrong-type table
  // below, does not.
  s.slippage_bps = 65535;
  s.jupiter_api_key = "jup-key";
  s.coingecko_api_key = "cg-key";
  s.rpc_fallbacks = {"https://a.example", "https://b.example"};
  return s;
}

TEST(SaveSettings, GoldenFiles) {
  TempDir dir;
  // The folder "a" does not exist yet, so the save must create it as well.
  ASSERT_TRUE(save_settings(dir / "a/settings.json", Settings{}).ok());
  EXPECT_EQ(read_text(dir / "a/settings.json"), read_text(fixture("settings_default.json")));
  ASSERT_TRUE(save_settings(dir / "settings.json", full()).ok());
  EXPECT_EQ(read_text(dir / "settings.json"), read_text(fixture("settings_full.json")));
}

TEST(LoadSettings, FixturesReadBack) {
  EXPECT_EQ(load_settings(fixture("settings_full.json")), full());
  EXPECT_EQ(load_settings(fixture("settings_default.json")), Settings{});
}

// The file holds API keys: it is written like the other private files.
TEST(SaveSettings, OwnerOnlyAndNoTemporaryFile) {
  TempDir dir;
  fs::path p = dir / "settings.json";
  // The file exists with mode 0644 before the save, so the 0600 below shows that a save narrows
  // the mode and does not inherit the old one.
  write_text(p, "{}");
  ::chmod(p.c_str(), 0644);
  ASSERT_TRUE(save_settings(p, full()).ok());
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(tarn_test::folder_names(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(LoadSettings, WholeFileFailuresGiveTheDefaults) {
  TempDir dir;
  fs::path p = dir / "settings.json";
  EXPECT_EQ(load_settings(p), Settings{});  // missing
  // Broken in turn by no text, blanks, two wrong top-level types, text after the object, a missing
  // brace, a repeated key and a byte that is not UTF-8. The readable "Devnet" is not salvaged from
  // any of them.
  for (const char* text : {"", "  \n", "[]", "null", R"({"cluster": "Devnet"} x)", R"({"cluster": "Devnet")",
                           R"({"cluster": "Devnet", "cluster": "Testnet"})", "{\"cluster\": \"\xff\"}"}) {
    write_text(p, text);
    EXPECT_EQ(load_settings(p), Settings{}) << text;
  }
  fs::create_directories(dir / "folder.json");
  EXPECT_EQ(load_settings(dir / "folder.json"), Settings{});
}

TEST(LoadSettings, MissingKeysAreEmpty) {
  TempDir dir;
  fs::path p = dir / "settings.json";
  write_text(p, "{}");
  Settings s = load_settings(p);
  EXPECT_EQ(s.cluster, "");
  EXPECT_EQ(s.selected_cluster(), Cluster::mainnet());
  // The empty name resolves to mainnet only when asked; a save keeps it empty and does not write
  // the resolved name.
  ASSERT_TRUE(save_settings(p, s).ok());
  EXPECT_NE(read_text(p).find("\"cluster\": \"\","), std::string::npos);
}

// One bad value costs only its own key.
TEST(LoadSettings, AWrongTypedKeyTakesItsDefaultAlone) {
  struct Case {
    const char* bad;
    Settings want;
  };
  auto with = [](auto change) {
    Settings s;
    s.cluster = "Devnet";
    s.jupiter_api_key = "keep";
    change(s);
    return s;
  };
  // A list with one element that is not a string is dropped whole, not just that element, and an
  // unknown key is ignored. The rows with 50 and a clean list are the valid counterparts.
  Case cases[] = {
      {R"("slippage_bps": 70000)", with([](Settings&) {})},
      {R"("slippage_bps": -1)", with([](Settings&) {})},
      {R"("slippage_bps": 50.5)", with([](Settings&) {})},
      {R"("slippage_bps": "50")", with([](Settings&) {})},
      {R"("slippage_bps": 50)", with([](Settings& s) { s.slippage_bps = 50; })},
      {R"("custom_rpc": null)", with([](Settings&) {})},
      {R"("coingecko_api_key": 5)", with([](Settings&) {})},
      {R"("rpc_fallbacks": "https://x")", with([](Settings&) {})},
      {R"("rpc_fallbacks": ["https://x", 1])", with([](Settings&) {})},
      {R"("rpc_fallbacks": ["https://x"])", with([](Settings& s) { s.rpc_fallbacks = {"https://x"}; })},
      {R"("unknown": {"a": 1})", with([](Settings&) {})},
  };
  TempDir dir;
  fs::path p = dir / "settings.json";
  for (const auto& c : cases) {
    write_text(p, std::string(R"({"cluster": "Devnet", "jupiter_api_key": "keep", )") + c.bad + "}");
    EXPECT_EQ(load_settings(p), c.want) << c.bad;
  }
  write_text(p, R"({"cluster": 7, "jupiter_api_key": "keep"})");
  Settings s = load_settings(p);
  EXPECT_EQ(s.cluster, "");
  EXPECT_EQ(s.jupiter_api_key, "keep");
}

TEST(Settings, ClusterAndEndpoint) {
  struct Case {
    const char* cluster;
    const char* custom;
    Cluster want;
    // Names match exactly, so "custom" and " Devnet" mean mainnet, as does "Custom" without an
    // address. A custom address is used with its spaces, and is ignored under a named cluster.
    const char* url;
  } cases[] = {
      {"Mainnet", "", Cluster::mainnet(), "https://api.mainnet-beta.solana.com"},
      {"", "", Cluster::mainnet(), "https://api.mainnet-beta.solana.com"},
      {"Devnet", "http://x", Cluster::devnet(), "https://api.devnet.solana.com"},
      {"Testnet", "", Cluster::testnet(), "https://api.testnet.solana.com"},
      {"Custom", " http://h:1 ", Cluster::custom(" http://h:1 "), " http://h:1 "},
      {"Custom", "", Cluster::mainnet(), "https://api.mainnet-beta.solana.com"},
      {"custom", "http://h", Cluster::mainnet(), "https://api.mainnet-beta.solana.com"},
      {" Devnet", "", Cluster::mainnet(), "https://api.mainnet-beta.solana.com"},
  };
  for (const auto& c : cases) {
    Settings s;
    s.cluster = c.cluster;
    s.custom_rpc = c.custom;
    EXPECT_EQ(s.selected_cluster(), c.want) << c.cluster;
    EXPECT_EQ(s.rpc_url(), c.url) << c.cluster;
  }
}

}  // namespace
