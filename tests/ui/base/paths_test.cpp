/*
 * Checks where the program looks for its data folder, style sheet and images. Most tests lay out a
 * small machine in a temporary folder, describe it with Inputs and call the _from functions, so
 * the real home and environment play no part. The others call the functions without Inputs, which
 * read TARN_DATA_DIR, and so set or unset that variable first. A file's content never matters,
 * only whether it exists and which candidate wins.
 */
#include "ui/base/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using tarn_vault::paths::Inputs;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  tarn_test::write_text(p, "x");
}

// A machine in a folder: a build-time source tree, an installed program and a
// home, none holding a style sheet until a case adds one.
struct Machine {
  // Must stay the first member: the paths below are built from it, and members are initialized in
  // declaration order.
  tarn_test::TempDir tmp;
  fs::path source = tmp / "src";
  fs::path bin = tmp / "usr/bin";
  fs::path home = tmp / "home";
  // The folder has to exist for paths such as usr/bin/../share to resolve, since the system walks
  // through usr/bin before it goes up.
  Machine() { fs::create_directories(bin); }
  // Leaves both environment folders unset; a test that needs one fills it in on the returned copy.
  // The program file is never created, so the lookup has to work from its path alone.
  Inputs inputs() const {
    Inputs in;
    in.source_root = source;
    in.program = bin / "tarn-vault";
    in.home = home.string();
    return in;
  }
};

TEST(Paths, DataFolderRulesInOrder) {
  struct Case {
    const char* name;
    // A case with two sheets checks precedence: with both usr/bin/data and usr/data filled,
    // usr/bin/data has to win.
    std::vector<const char*> sheets;  // relative to the machine's folder
    const char* expected;             // relative to the machine's folder, or absolute
  } cases[] = {
      {"source tree first", {"src/data/css/tarn.css", "usr/share/tarn-wallet/css/tarn.css"}, "src/data"},
      {"beside the program, joined as is", {"usr/share/tarn-wallet/css/tarn.css"}, "usr/bin/../share/tarn-wallet"},
      {"second program folder", {"usr/share/tarn-vault/css/tarn-vault.css"}, "usr/bin/../share/tarn-vault"},
      {"data beside the program", {"usr/bin/data/css/tarn.css", "usr/data/css/tarn.css"}, "usr/bin/data"},
      {"two levels up", {"data/css/tarn.css"}, "usr/bin/../../data"},
      {"user folder", {"home/.local/share/tarn-wallet/css/tarn.css"}, "home/.local/share/tarn-wallet"},
      {"older user folder", {"home/.local/share/mossbank-wallet/css/mossbank.css"},
       "home/.local/share/mossbank-wallet"},
      {"a folder without a style sheet does not count", {"home/.local/share/tarn-wallet/css/other.css"},
       "/usr/share/tarn-wallet"},
      {"nothing anywhere", {}, "/usr/share/tarn-wallet"},
  };
  for (const auto& c : cases) {
    // A new machine for each case, so that a sheet from an earlier one cannot satisfy a later
    // rule.
    Machine m;
    for (const char* sheet : c.sheets) touch(m.tmp / sheet);
    const fs::path want = fs::path(c.expected).is_absolute() ? fs::path(c.expected) : m.tmp / c.expected;
    // Path comparison is by element and does not resolve "..", so usr/bin/../share/tarn-wallet is
    // not equal to usr/share/tarn-wallet. The result must keep the joined form.
    EXPECT_EQ(tarn_vault::paths::data_dir_from(m.inputs()), want) << c.name;
  }
}

TEST(Paths, EnvironmentAndMissingPlaces) {
  Machine m;
  // Satisfies the first search rule, so the results below can only come from the variable.
  touch(m.source / "data/css/tarn.css");
  Inputs in = m.inputs();
  // TARN_DATA_DIR wins unchanged, even empty or without a style sheet.
  in.data_dir_env = (m.tmp / "elsewhere").string();
  EXPECT_EQ(tarn_vault::paths::data_dir_from(in), m.tmp / "elsewhere");
  // Set but empty differs from unset: the search is not resumed and the result is an empty path.
  in.data_dir_env = "";
  EXPECT_EQ(tarn_vault::paths::data_dir_from(in), fs::path());

  // No program path and no HOME: straight to the system folder, even when a
  // home folder would hold one.
  Machine bare;
  touch(bare.home / ".local/share/tarn-wallet/css/tarn.css");
  Inputs none = bare.inputs();
  none.program.reset();
  none.home.reset();
  EXPECT_EQ(tarn_vault::paths::data_dir_from(none), fs::path("/usr/share/tarn-wallet"));
}

TEST(Paths, StyleSheetNames) {
  tarn_test::TempDir tmp;
  EXPECT_FALSE(tarn_vault::paths::css_exists(tmp.path()));
  touch(tmp / "css/mossbank.css");
  EXPECT_TRUE(tarn_vault::paths::css_exists(tmp.path()));

  tarn_test::ScopedEnv data("TARN_DATA_DIR", tmp.path().string());
  EXPECT_EQ(tarn_vault::paths::data_dir(), tmp.path());
  // The older sheet name is used only while no newer one exists; adding tarn-vault.css below
  // changes the answer.
  EXPECT_EQ(tarn_vault::paths::css_path(), tmp / "css/mossbank.css");
  touch(tmp / "css/tarn-vault.css");
  EXPECT_EQ(tarn_vault::paths::css_path(), tmp / "css/tarn-vault.css");

  tarn_test::TempDir empty;
  tarn_test::ScopedEnv other("TARN_DATA_DIR", empty.path().string());
  // With no sheet at all the result is still a path, css/tarn.css, though no such file exists.
  // Callers cannot take a returned path as proof of a file.
  EXPECT_EQ(tarn_vault::paths::css_path(), empty / "css/tarn.css");
}

TEST(Paths, BrandAndCoinImages) {
  Machine m;
  // Makes src/data the data folder, whose brand and coins folders are used below.
  touch(m.source / "data/css/tarn.css");
  const fs::path data = m.source / "data";
  const fs::path extra = m.tmp / "brand-extra";
  Inputs in = m.inputs();
  in.brand_dir_env = extra.string();

  touch(extra / "actions/send-glyph-48.png");
  EXPECT_EQ(tarn_vault::paths::brand_asset_from(in, "actions/send-glyph-48.png"), extra / "actions/send-glyph-48.png");
  // The data folder comes before the extra folder; leading slashes change nothing.
  touch(data / "brand/actions/send-glyph-48.png");
  // Joining a std::filesystem path with an absolute one discards the left side, so leading slashes
  // have to be removed before the join.
  for (const char* name : {"actions/send-glyph-48.png", "/actions/send-glyph-48.png", "///actions/send-glyph-48.png"}) {
    EXPECT_EQ(tarn_vault::paths::brand_asset_from(in, name), data / "brand/actions/send-glyph-48.png") << name;
  }
  touch(m.source / "tarn_wallet/assets/brand/mark-96.png");
  touch(data / "brand/mark-96.png");
  // With both copies present the source tree's assets win, which completes the order: source tree,
  // data folder, extra folder.
  EXPECT_EQ(tarn_vault::paths::brand_asset_from(in, "mark-96.png"), m.source / "tarn_wallet/assets/brand/mark-96.png");

  // Only regular files count.
  fs::create_directories(data / "brand/folder.png");
  fs::create_directories(data / "coins/solana.png");
  EXPECT_EQ(tarn_vault::paths::brand_asset_from(in, "folder.png"), std::nullopt);
  EXPECT_EQ(tarn_vault::paths::coin_asset_from(in, "solana.png"), std::nullopt);
  EXPECT_EQ(tarn_vault::paths::brand_asset_from(in, "missing.png"), std::nullopt);

  // Coins have no environment folder.
  touch(extra / "usdc.png");
  EXPECT_EQ(tarn_vault::paths::coin_asset_from(in, "usdc.png"), std::nullopt);
  touch(data / "coins/usdc.png");
  EXPECT_EQ(tarn_vault::paths::coin_asset_from(in, "usdc.png"), data / "coins/usdc.png");
}

TEST(Paths, ThisBuildFindsItsOwnDataFolder) {
  // With the variable unset, the search has to succeed through the source root known to this
  // build. The test depends on the real sheet and images being in the source tree.
  tarn_test::ScopedEnv data("TARN_DATA_DIR", std::nullopt);
  EXPECT_EQ(tarn_vault::paths::data_dir(), tarn_test::source_dir() / "data");
  EXPECT_TRUE(fs::is_regular_file(tarn_vault::paths::css_path()));
  EXPECT_TRUE(tarn_vault::paths::brand_asset("actions/send-glyph-48.png").has_value());
  EXPECT_TRUE(tarn_vault::paths::coin_asset("solana.png").has_value());
}

}  // namespace
