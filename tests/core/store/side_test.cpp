/*
 * Checks the small files kept beside the wallet store: the nonce book, the swap event log and the
 * last-mint record. Each test runs in a temporary directory reached through environment variables,
 * calls the store functions, then reads the raw files to check text, mode and leftovers. The nonce
 * book is read leniently but rewritten only when it could be understood, so records in a damaged
 * book are not lost. The later tests cover where writers may write: they refuse planted links and
 * the wallet's own files, and return failures as Io errors.
 */
#include "core/model/signer_vars.hpp"
#include "core/store/store.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <chrono>

#include "tests/support/support.hpp"

namespace sv = tarn_core::signer_vars;
namespace {

namespace fs = std::filesystem;
namespace store = tarn_core::store;
using tarn_test::read_text;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using tarn_test::write_text;

// Whole seconds since the Unix epoch, the unit of the "ts" fields it is compared with.
std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Each test gets a configuration directory of its own.
class SideFiles : public ::testing::Test {
 protected:
  fs::path cfg() const { return dir_.path() / "cfg/tarn-wallet"; }
  // Must stay the first member: the ones below are built from its path, and members are
  // initialised in declaration order. They are also destroyed before it.
  TempDir dir_;
  // HOME is redirected too, because the wallet's data folder is looked for under
  // home/.local/share, as the test of refused mint paths relies on.
  ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_.path() / "cfg").string()};
  // No value is given here or for the program id, so that what the caller's shell has set does not
  // change where the record goes or which keys it has. A test that needs one sets its own.
  ScopedEnv mint_path_{"TARN_LAST_MINT_PATH", std::nullopt};
  ScopedEnv mint_program_{sv::kMintProgram, std::nullopt};
};

TEST_F(SideFiles, NonceBookFileFormat) {
  ASSERT_TRUE(store::remember_nonce("Nonce1", "Auth1", "w-1"));
  ASSERT_TRUE(store::remember_nonce("Nonce2", "Auth2", ""));
  fs::path book = cfg() / "nonces.json";
  // Rows keep the order they were added in, an empty wallet id is written out as "", and there is
  // no newline at the end.
  EXPECT_EQ(read_text(book),
            "{\n"
            "  \"nonces\": [\n"
            "    {\n"
            "      \"address\": \"Nonce1\",\n"
            "      \"authority\": \"Auth1\",\n"
            "      \"wallet_id\": \"w-1\"\n"
            "    },\n"
            "    {\n"
            "      \"address\": \"Nonce2\",\n"
            "      \"authority\": \"Auth2\",\n"
            "      \"wallet_id\": \"\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(tarn_test::file_mode(book), 0600u);
  // A single name in the folder shows that no temporary file stays behind.
  EXPECT_EQ(tarn_test::folder_names(cfg()), std::vector<std::string>{"nonces.json"});
  EXPECT_EQ(store::load_nonces(), (store::NonceBook{{{"Nonce1", "Auth1", "w-1"}, {"Nonce2", "Auth2", ""}}}));

  // An empty book keeps its "nonces" key with an empty list; the file is not removed.
  ASSERT_TRUE(store::save_nonces({}));
  EXPECT_EQ(read_text(book), "{\n  \"nonces\": []\n}");
}

TEST_F(SideFiles, AKnownAddressIsNotRewritten) {
  ASSERT_TRUE(store::remember_nonce("Nonce1", "Auth1", "w-1"));
  fs::path book = cfg() / "nonces.json";
  ::chmod(book.c_str(), 0640);  // a rewrite would set 0600 again
  // The call succeeds, yet the first record wins: "Other" and "w-2" are dropped. The mode below
  // proves the file was not even written again with the same content.
  ASSERT_TRUE(store::remember_nonce("Nonce1", "Other", "w-2"));
  EXPECT_EQ(tarn_test::file_mode(book), 0640u);
  EXPECT_EQ(store::load_nonces().nonces, (std::vector<store::NonceRow>{{"Nonce1", "Auth1", "w-1"}}));
}

TEST_F(SideFiles, ReadingToleratesMissingOptionalKeysOnly) {
  fs::path book = cfg() / "nonces.json";
  // Only the first text gives a row: its missing wallet_id becomes empty and its unknown keys are
  // ignored. A missing authority, a wallet_id of the wrong type, a repeated key or trailing text
  // empties the whole result.
  struct Case {
    std::string text;
    std::vector<store::NonceRow> want;
  } cases[] = {
      {R"({"nonces":[{"address":"A","authority":"B","extra":1}],"other":true})", {{"A", "B", ""}}},
      {R"({})", {}},
      {R"({"nonces":[{"address":"A"}]})", {}},
      {R"({"nonces":[{"address":"A","authority":"B","wallet_id":7}]})", {}},
      {R"({"nonces":[{"address":"A","address":"A","authority":"B"}]})", {}},
      {R"({"nonces":[{"address":"A","authority":"B"}]} x)", {}},
      {R"([])", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    write_text(book, c.text);
    EXPECT_EQ(store::load_nonces().nonces, c.want) << c.text;
  }
}

TEST_F(SideFiles, AnUnreadableBookIsNeverWrittenOver) {
  fs::path book = cfg() / "nonces.json";
  // One record lacks its authority, one text is cut off before its closing brackets, and one holds
  // a byte that is not UTF-8. A plain load treats such books as empty, so adding a row on top of
  // that result would erase Held1.
  const std::string damaged[] = {
      R"({"nonces":[{"address":"Held1","authority":"Auth1","wallet_id":"w"},{"address":"Held2"}]})",
      R"({"nonces":[{"address":"Held1","authority":"Auth1"})",
      "{\"nonces\":[{\"address\":\"Held\xFF\",\"authority\":\"A\"}]}",
  };
  for (const std::string& text : damaged) {
    write_text(book, text);
    auto r = store::remember_nonce("New", "Auth", "w");
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().text().find("nonce book"), std::string::npos) << r.error().text();
    EXPECT_NE(r.error().text().find(book.string()), std::string::npos) << r.error().text();
    // Refusing is not enough: the damaged bytes must still be there for a repair by hand.
    EXPECT_EQ(read_text(book), text);
    EXPECT_EQ(tarn_test::folder_names(cfg()), std::vector<std::string>{"nonces.json"});
  }
  // A blank book holds no record, so starting over loses nothing.
  write_text(book, " \n");
  ASSERT_TRUE(store::remember_nonce("New", "Auth", "w"));
  EXPECT_EQ(store::load_nonces().nonces, (std::vector<store::NonceRow>{{"New", "Auth", "w"}}));
}

TEST_F(SideFiles, SwapEventsAreCompactSortedLines) {
  // The blank last argument is the kind, which falls back to "swap"; the second event keeps its
  // "dapp".
  ASSERT_TRUE(store::append_swap_event("Sig1", "https://solscan.io/tx/Sig1", "1 SOL", "150 USDC", "So1", "EPj",
                                       "  "));
  ASSERT_TRUE(store::append_swap_event("Sig2", "link", "", "", "", "", "dapp"));
  fs::path log = cfg() / "swap-events.jsonl";
  EXPECT_EQ(tarn_test::file_mode(log), 0600u);
  std::string text = read_text(log);
  // Each event ends with its own newline, so the next one can be appended without looking at what
  // is there.
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  ASSERT_EQ(text.back(), '\n');
  std::string first = text.substr(0, text.find('\n'));
  // Drops the first line and both newlines: for "ab\ncd\n" that is 6 - 2 - 2 = 2 characters from
  // position 3.
  std::string second = text.substr(first.size() + 1, text.size() - first.size() - 2);

  auto parsed = nlohmann::json::parse(first);
  std::int64_t ts = parsed.at("ts").get<std::int64_t>();
  // Five seconds of slack keep a slow run from failing.
  EXPECT_LE(std::abs(ts - now()), 5);
  // The time is taken from the parsed line, since the rest of the text can be fixed in advance but
  // the clock cannot.
  EXPECT_EQ(first,
            R"({"in_mint":"So1","kind":"swap","out_mint":"EPj","pay":"1 SOL","recv":"150 USDC",)"
            R"("signature":"Sig1","solscan":"https://solscan.io/tx/Sig1","ts":)" +
                std::to_string(ts) + "}");
  EXPECT_EQ(nlohmann::json::parse(second).at("kind"), "dapp");
}

TEST_F(SideFiles, LastMintFile) {
  ASSERT_TRUE(store::write_last_mint("Mint1", "Sig1", "Token", "TOK"));
  fs::path file = cfg() / "last-mint.json";
  EXPECT_EQ(tarn_test::file_mode(file), 0600u);
  std::string text = read_text(file);
  auto doc = nlohmann::json::parse(text);
  std::int64_t ts = doc.at("ts").get<std::int64_t>();
  EXPECT_LE(std::abs(ts - now()), 5);
  // With no program id set, the record has five keys and no "program" at all.
  EXPECT_EQ(text, "{\n  \"mint\": \"Mint1\",\n  \"name\": \"Token\",\n  \"signature\": \"Sig1\",\n"
                  "  \"symbol\": \"TOK\",\n  \"ts\": " + std::to_string(ts) + "\n}");

  // Each mint overwrites the last; the program id is trimmed; a new folder is made.
  fs::path elsewhere = dir_.path() / "new/folder/mint.json";
  // Overrides the fixture's value until the test ends. The spaces around the path must be trimmed,
  // or the file would not be found at the plain path below.
  ScopedEnv p("TARN_LAST_MINT_PATH", "  " + elsewhere.string() + " ");
  ScopedEnv program(sv::kMintProgram, "  TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb \t");
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(store::write_last_mint("Mint2", "Sig2", "Other", "OTH"));
  auto moved = nlohmann::json::parse(read_text(elsewhere));
  // The five keys seen above plus "program".
  EXPECT_EQ(moved.size(), 6u);
  EXPECT_EQ(moved.at("program"), "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb");
  EXPECT_EQ(moved.at("mint"), "Mint2");
  EXPECT_EQ(tarn_test::file_mode(elsewhere), 0600u);
}

// A link planted at a side file's name points at someone else's file: the
// writers refuse it and that file keeps its bytes and its mode.
TEST_F(SideFiles, WritersNeverFollowAPlantedLink) {
  fs::path victim = dir_.path() / "victim";
  write_text(victim, "unrelated");
  ::chmod(victim.c_str(), 0644);
  fs::create_directories(cfg());
  fs::create_symlink(victim, cfg() / "last-mint.json");
  fs::create_symlink(victim, cfg() / "swap-events.jsonl");
  // The record is replaced as a whole and the log is appended to, so both ways of writing are
  // tried against a link.
  for (auto r : {store::write_last_mint("m", "s", "n", "y"), store::append_swap_event("s", "l", "", "", "", "", "")}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Io);
    EXPECT_NE(r.error().text().find("symbolic link"), std::string::npos) << r.error().text();
  }
  EXPECT_EQ(read_text(victim), "unrelated");
  EXPECT_EQ(tarn_test::file_mode(victim), 0644u);
  // The link itself also stays; it is not swapped for a regular file.
  EXPECT_TRUE(fs::is_symlink(cfg() / "last-mint.json"));
}

// TARN_LAST_MINT_PATH may name any file: one of the wallet's own, however
// reached, is refused and keeps its bytes.
TEST_F(SideFiles, ALastMintPathAtTheWalletsOwnFilesIsRefused) {
  const fs::path data = dir_.path() / "home/.local/share/tarn-wallet";
  fs::create_directories(data);
  const std::string vault = R"({"wallets":[{"id":"w1","secret":"sealed"}]})";
  write_text(data / "wallets.json", vault);
  // Two detours to the same vault, one through a linked folder and one through a linked file, so
  // comparing the path text alone would miss them.
  fs::create_directory_symlink(data, dir_.path() / "innocent");
  fs::create_symlink(data / "wallets.json", dir_.path() / "mint.json");
  // The last path does not exist yet, so the refusal cannot depend on finding a file there.
  for (const fs::path& path : {data / "wallets.json", dir_.path() / "innocent/wallets.json", dir_.path() / "mint.json",
                               cfg() / "agents.json"}) {
    ScopedEnv p("TARN_LAST_MINT_PATH", path.string());
    const auto written = store::write_last_mint("Mint1", "Sig1", "Token", "TOK");
    ASSERT_FALSE(written) << path;
    // Searching backwards from position 0 can only match at the start, so this tests a prefix. The
    // message shows the path as it was set, not where its links lead.
    EXPECT_EQ(written.error().text().rfind("The last-mint record cannot go to " + path.string() + ": ", 0), 0u)
        << written.error().text();
  }
  EXPECT_EQ(read_text(data / "wallets.json"), vault);
  EXPECT_EQ(tarn_test::folder_names(data), std::vector<std::string>{"wallets.json"});
  // The refusal comes before anything is created.
  EXPECT_FALSE(fs::exists(cfg() / "agents.json"));
}

TEST_F(SideFiles, WritersReportIo) {
  // The configuration "directory" is a file, so no parent can be made.
  write_text(dir_.path() / "cfg/tarn-wallet", "not a folder");
  // The three writers all run while the list is built, before the first check.
  for (auto r : {store::remember_nonce("A", "B", "C"), store::append_swap_event("s", "l", "", "", "", "", ""),
                 store::write_last_mint("m", "s", "n", "y")}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), tarn_core::error::Kind::Io) << r.error().text();
  }
}

}  // namespace
