/*
 * Checks where the store's files are looked for and how a private file is written. The path tests
 * point HOME at a temporary folder and set the other variables within inner scopes, so each case
 * starts from a known environment. The write tests work on real files and check content, mode and
 * error text.
 */
#include "core/store_paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;

// Masks off the file type and keeps the nine permission bits, so results compare directly with
// values such as 0600.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(ConfigDir, FollowsXdgConfigHomeThenHome) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  {
    ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(tarn_core::store::config_dir(), home.path() / ".config/tarn-wallet");
  }
  {
    // An empty variable counts as unset, otherwise the result would be a relative or root path.
    ScopedEnv x("XDG_CONFIG_HOME", "");
    EXPECT_EQ(tarn_core::store::config_dir(), home.path() / ".config/tarn-wallet");
  }
  {
    ScopedEnv x("XDG_CONFIG_HOME", "/somewhere/cfg");
    EXPECT_EQ(tarn_core::store::config_dir(), fs::path("/somewhere/cfg/tarn-wallet"));
  }
}

TEST(UserDataDir, PrefersTheFirstCandidateHoldingAWalletsFile) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  fs::path base = home.path() / ".local/share";
  tarn_test::write_text(base / "tarn-vault/wallets.json", "{}");
  EXPECT_EQ(tarn_core::store::user_data_dir(), base / "tarn-vault");
  // Looking up the folder must not create it.
  EXPECT_FALSE(fs::exists(base / "tarn-wallet"));
  // Now both folders hold a file, and tarn-wallet wins although tarn-vault's was there first.
  tarn_test::write_text(base / "tarn-wallet/wallets.json", "{}");
  EXPECT_EQ(tarn_core::store::user_data_dir(), base / "tarn-wallet");
}

TEST(LastMintPath, TrimsTheOverride) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
  {
    ScopedEnv m("TARN_LAST_MINT_PATH", "  /x/mint.json \n");
    EXPECT_EQ(tarn_core::store::last_mint_path(), fs::path("/x/mint.json"));
  }
  {
    // Nothing is left after trimming, so the default applies.
    ScopedEnv m("TARN_LAST_MINT_PATH", "   ");
    EXPECT_EQ(tarn_core::store::last_mint_path(), home.path() / ".config/tarn-wallet/last-mint.json");
  }
}

TEST(WritePrivate, ReplacesTheFileOwnerOnlyAndLeavesNoTemporary) {
  TempDir dir;
  fs::path p = dir / "cfg/sent.json";
  tarn_test::write_text(p, "old");
  ::chmod(p.c_str(), 0644);
  ASSERT_TRUE(tarn_core::store::write_private(p, "{\n  \"a\": 1\n}"));
  EXPECT_EQ(tarn_test::read_text(p), "{\n  \"a\": 1\n}");
  EXPECT_EQ(mode_of(p), 0600u);
  EXPECT_FALSE(fs::exists(dir / "cfg/sent.json.tmp"));
}

TEST(WritePrivate, FailsWithIoWhenTheParentCannotBeMade) {
  TempDir dir;
  tarn_test::write_text(dir / "file", "x");
  // "file" is a regular file, so no folder can be made beneath it.
  auto r = tarn_core::store::write_private(dir / "file/sub/x.json", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Io);
  EXPECT_EQ(r.error().text().rfind("io: ", 0), 0u);
}

}  // namespace
