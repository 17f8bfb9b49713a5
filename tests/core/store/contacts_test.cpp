/*
 * Checks how the contact book and the ledger of sent payments are kept on disk. The first tests
 * work on files in a temporary directory: saved bytes against fixtures, what loading makes of
 * damaged input, and when saving must refuse. The RememberSent tests then point the home directory
 * at a temporary one, because remember_sent takes no path and updates the caller's book, two
 * contacts files and the ledger in one call. They compare these copies after a payment and cover
 * skipped addresses, merging, limits and odd ledgers.
 */
#include "core/store/contacts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "core/store/paths.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn_core::store;
using tarn_test::read_text;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using tarn_test::write_text;

fs::path fixture(const std::string& name) { return tarn_test::source_dir() / "tests/fixtures/store" / name; }

// The shortened names expected in these tests are cut from these two addresses, and the stored
// fixture holds both, so a change here must be made there too.
constexpr const char* kPayee = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
constexpr const char* kOther = "G9yjqNyxzGUVhpiXscJUYo7ho6PreR65nHAu888HbdjA";

// Must match contacts.json field for field. The second entry covers the harder values: a non-ASCII
// name and the largest 32-bit count.
std::vector<Contact> fixture_book() {
  return {
      Contact{"Alice", kPayee, false, "manual", 0, ""},
      Contact{"G9yj\u2026bdjA", kOther, true, "sent", 4294967295u, "1765500000"},
  };
}

TEST(Contacts, GoldenFilesBothWays) {
  TempDir dir;
  ASSERT_TRUE(save_contacts(dir / "contacts.json", fixture_book()).ok());
  EXPECT_EQ(read_text(dir / "contacts.json"), read_text(fixture("contacts.json")));
  EXPECT_EQ(load_contacts(fixture("contacts.json")), fixture_book());

  // Nothing here creates the "empty" folder, so saving has to make the missing parent itself.
  ASSERT_TRUE(save_contacts(dir / "empty/contacts.json", {}).ok());
  EXPECT_EQ(read_text(dir / "empty/contacts.json"), read_text(fixture("contacts_empty.json")));
  struct stat st;
  ASSERT_EQ(::stat((dir / "contacts.json").c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LoadContacts, DamagedFilesGiveNoContacts) {
  TempDir dir;
  fs::path p = dir / "contacts.json";
  // No file has been written yet: a missing book loads as empty, just like a damaged one.
  EXPECT_TRUE(load_contacts(p).empty());
  for (const char* text : {"", "[]", R"({"contacts": {}})", R"({"contacts": []} x)",
                           R"({"contacts": [], "contacts": []})"}) {
    write_text(p, text);
    EXPECT_TRUE(load_contacts(p).empty()) << text;
  }
  write_text(p, R"({"other": 1})");
  EXPECT_TRUE(load_contacts(p).empty());
}

// One unreadable entry is skipped; the rest of the book loads.
TEST(LoadContacts, AnUnreadableEntryIsSkippedAlone) {
  TempDir dir;
  fs::path p = dir / "contacts.json";
  // Of seven entries two survive. A has an unknown key, which is ignored, and lacks the optional
  // fields, which take defaults. B's count is 2^32, one more than 32 bits hold, and C's trusted is
  // a string, so each is dropped whole rather than repaired.
  write_text(p, std::string(R"({"contacts": [
    {"name": "no address"},
    {"name": "A", "address": ")") + kPayee + R"(", "extra": 1},
    {"address": "no name"},
    {"name": "B", "address": "b", "sent_count": 4294967296},
    {"name": "C", "address": "c", "trusted": "yes"},
    7,
    {"name": "D", "address": "d", "trusted": true, "source": "x", "sent_count": 3, "last_sent": "9"}
  ]})");
  auto book = load_contacts(p);
  ASSERT_EQ(book.size(), 2u);
  EXPECT_EQ(book[0], (Contact{"A", kPayee, false, "", 0, ""}));
  EXPECT_EQ(book[1], (Contact{"D", "d", true, "x", 3, "9"}));
}

// Damaged files load as an empty book, so saving that book back would wipe contacts a person could
// still rescue. An entry without an address, cut-off JSON and a byte that is not UTF-8 must each
// make the save fail and leave the file's bytes as they were.
TEST(SaveContacts, NeverWritesAnEmptyBookOverUnreadableContacts) {
  TempDir dir;
  fs::path p = dir / "contacts.json";
  for (std::string text : {std::string(R"({"contacts": [{"name": "x"}]})"), std::string(R"({"contacts": [)"),
                           std::string("{\"contacts\": [{\"name\": \"\xff\", \"address\": \"a\"}]}")}) {
    write_text(p, text);
    auto st = save_contacts(p, {});
    ASSERT_FALSE(st.ok()) << text;
    EXPECT_EQ(st.error().kind(), tarn_core::error::Kind::Io);
    EXPECT_EQ(read_text(p), text);
  }
  // A readable book may be emptied: the user removed every contact.
  ASSERT_TRUE(save_contacts(p, fixture_book()).ok());
  ASSERT_TRUE(save_contacts(p, {}).ok());
  EXPECT_TRUE(load_contacts(p).empty());
}

class RememberSent : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<ScopedEnv>("HOME", dir_.path().string());
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", std::nullopt);
  }
  nlohmann::json ledger() { return nlohmann::json::parse(read_text(sent_ledger_path())); }

  // Declared before the two environment guards, so it is destroyed after them.
  TempDir dir_;
  std::unique_ptr<ScopedEnv> home_, xdg_;
};

// The refused addresses are three on-chain programs, a wallet listed as the user's own, and
// strings that are not 32-byte base58 keys: a run of ones that is too short, and the payee with
// its last letter changed to 0, which base58 does not use.
TEST_F(RememberSent, PassesOverProgramsOwnWalletsAndNonAddresses) {
  std::vector<std::string> own = {kOther};
  for (const char* addr :
       {"11111111111111111111111111111111", "Vote111111111111111111111111111111111111111",
        "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL", kOther, "1111111111111111111111111111111",
        "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFi0", "short", ""}) {
    std::vector<Contact> book;
    EXPECT_FALSE(remember_sent(book, addr, "", "SOL", own)) << addr;
    EXPECT_TRUE(book.empty());
  }
  // A refusal must come before any write, so not even an empty file may appear.
  EXPECT_FALSE(fs::exists(sent_ledger_path()));
  EXPECT_FALSE(fs::exists(contacts_path()));
}

TEST_F(RememberSent, NewPayeeThenManualContact) {
  std::vector<Contact> book;
  ASSERT_TRUE(remember_sent(book, kPayee, "1.5", "SOL", {}));
  ASSERT_EQ(book.size(), 1u);
  // A new payee is named by the first and last four characters of its address.
  EXPECT_EQ(book[0].name, "9xQe\u2026VFin");
  EXPECT_TRUE(book[0].trusted);
  EXPECT_EQ(book[0].source, "sent");
  EXPECT_EQ(book[0].sent_count, 1u);
  EXPECT_FALSE(book[0].last_sent.empty());
  auto l = ledger();
  ASSERT_EQ(l["sent"].size(), 1u);
  EXPECT_EQ(l["sent"][0]["address"], kPayee);
  EXPECT_EQ(l["sent"][0]["amount"], "1.5");
  EXPECT_EQ(l["sent"][0]["mint"], "SOL");
  EXPECT_EQ(l["sent"][0]["at"], book[0].last_sent);
  // Both contacts files hold the book.
  EXPECT_EQ(load_contacts(contacts_path()), book);
  EXPECT_EQ(load_contacts(desk_contacts_path()), book);

  // Paying a contact entered by hand makes it trusted and raises its count from 2 to 3, but its
  // source stays "manual".
  std::vector<Contact> manual = {Contact{"Bob", kOther, false, "manual", 2, ""},
                                 Contact{"Bob again", kOther, false, "other", 0, ""}};
  ASSERT_TRUE(remember_sent(manual, kOther, "", "SOL", {}));
  EXPECT_EQ(manual[0].source, "manual");
  EXPECT_TRUE(manual[0].trusted);
  EXPECT_EQ(manual[0].sent_count, 3u);
  EXPECT_EQ(manual[1].sent_count, 0u);  // only the first match
  // The ledger lives on disk apart from either book, so the first payment is still there, oldest
  // first.
  EXPECT_EQ(ledger()["sent"].size(), 2u);
  EXPECT_EQ(sent_ledger_addresses(), (std::vector<std::string>{kPayee, kOther}));
}

TEST_F(RememberSent, AContactAnotherProgramAddedStaysInTheFiles) {
  // The window's book was read before another program added Ann.
  std::vector<Contact> book = {Contact{"Bob", kOther, false, "manual", 0, ""}};
  const Contact ann{"Ann", "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk", false, "manual", 0, ""};
  ASSERT_TRUE(save_contacts(contacts_path(), std::vector<Contact>{book[0], ann}).ok());
  ASSERT_TRUE(remember_sent(book, kOther, "1", "SOL", {}));
  // The caller's book does not gain Ann; she is merged only into the files, so a book read earlier
  // cannot erase her.
  ASSERT_EQ(book.size(), 1u);
  const auto on_disk = load_contacts(contacts_path());
  ASSERT_EQ(on_disk.size(), 2u);
  EXPECT_EQ(on_disk[0], book[0]);
  EXPECT_EQ(on_disk[0].sent_count, 1u);
  EXPECT_EQ(on_disk[1], ann);
  EXPECT_EQ(load_contacts(desk_contacts_path()), on_disk);
}

// One more on the largest 32-bit count would wrap to 0, so it stays put. The source "other"
// becomes "sent", unlike "manual", which is kept.
TEST_F(RememberSent, SentCountSaturates) {
  std::vector<Contact> book = {Contact{"x", kPayee, true, "other", 4294967295u, "1"}};
  ASSERT_TRUE(remember_sent(book, kPayee, "", "SOL", {}));
  EXPECT_EQ(book[0].sent_count, 4294967295u);
  EXPECT_EQ(book[0].source, "sent");
}

// 500 entries plus the new one make 501, so a0 is dropped: a1 moves to the front and the payee
// takes index 499. The unknown keys "note" and "z" must survive the rewrite.
TEST_F(RememberSent, LedgerKeepsTheNewest500AndForeignKeys) {
  nlohmann::json l = {{"note", "kept"}, {"sent", nlohmann::json::array()}};
  for (int i = 0; i < 500; ++i) {
    l["sent"].push_back({{"address", "a" + std::to_string(i)}, {"amount", ""}, {"at", "1"}, {"mint", "SOL"}, {"z", i}});
  }
  // Written compact, so the indented layout checked below can only come from remember_sent.
  write_text(sent_ledger_path(), l.dump());
  std::vector<Contact> book;
  ASSERT_TRUE(remember_sent(book, kPayee, "", "SOL", {}));
  auto after = ledger();
  ASSERT_EQ(after["sent"].size(), 500u);
  EXPECT_EQ(after["sent"][0]["address"], "a1");
  EXPECT_EQ(after["sent"][0]["z"], 1);
  EXPECT_EQ(after["sent"][499]["address"], kPayee);
  EXPECT_EQ(after["note"], "kept");
  // Free values: keys in sorted order, pretty-printed.
  std::string text = read_text(sent_ledger_path());
  EXPECT_LT(text.find("\"note\""), text.find("\"sent\""));
  // rfind with position 0 tests only whether the text starts with this prefix.
  EXPECT_EQ(text.rfind("{\n  \"note\": \"kept\",\n  \"sent\": [\n    {\n      \"address\": \"a1\",", 0), 0u);
}

// Valid JSON without a "sent" list keeps its content and gains no entry, yet the call still
// succeeds. The comparison is of parsed values, so layout may differ.
TEST_F(RememberSent, LedgersOfAnotherShapeAreRewrittenUnchanged) {
  for (const char* text : {"[]", "{}", R"({"sent": 5})"}) {
    write_text(sent_ledger_path(), text);
    std::vector<Contact> book;
    ASSERT_TRUE(remember_sent(book, kPayee, "", "SOL", {}));
    EXPECT_EQ(ledger(), nlohmann::json::parse(text)) << text;
    EXPECT_TRUE(sent_ledger_addresses().empty()) << text;
  }
  // Unparsable: a fresh ledger with the one entry.
  write_text(sent_ledger_path(), "{oops");
  std::vector<Contact> book;
  ASSERT_TRUE(remember_sent(book, kPayee, "", "SOL", {}));
  EXPECT_EQ(ledger()["sent"].size(), 1u);
}

// A directory in the ledger's place makes reading fail. The payment is then missing from the
// ledger, but the contact must still reach both the book and its file.
TEST_F(RememberSent, ALedgerThatCannotBeReadIsLeftAlone) {
  fs::create_directories(sent_ledger_path());  // exists, but is no file
  std::vector<Contact> book;
  ASSERT_TRUE(remember_sent(book, kPayee, "", "SOL", {}));
  EXPECT_TRUE(fs::is_directory(sent_ledger_path()));
  EXPECT_EQ(book.size(), 1u);
  EXPECT_EQ(load_contacts(contacts_path()).size(), 1u);
}

}  // namespace
