/*
 * Tests the translation code from reading catalogs to choosing one and filling in values. Small
 * .mo files are built in memory or on disk, then read through parse_mo, trusted_file and load_for,
 * and the results are compared with exact catalogs. Other tests set language variables around a
 * small translating program and read its output, so that the search order is checked from outside
 * as well. Environment changes are scoped to a test or to one round of a loop, because the
 * variables belong to the whole process. The catalogs from the build tree must exist before the
 * tests that read them run.
 */
#include "core/model/i18n.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>

#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
namespace i18n = tarn_core::i18n;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Appends v as four bytes, highest byte first when big is set and lowest first otherwise. For v =
// 28 the bytes are 00 00 00 1C or 1C 00 00 00.
void put32(std::string& out, std::uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) {
    int shift = big ? 24 - 8 * i : 8 * i;
    out += static_cast<char>((v >> shift) & 0xFF);
  }
}

// A .mo file laid out as msgfmt does: header, id table, translation table, strings.
std::string make_mo(const Pairs& entries, bool big = false) {
  // The .mo format stores counts, lengths and offsets in 32 bits, hence the narrowing casts here
  // and below.
  auto n = static_cast<std::uint32_t>(entries.size());
  // The header is seven words of four bytes, and each table entry is a length and an offset, eight
  // bytes together. With two entries the id table starts at 28, the translation table at 44 and
  // the strings at 60.
  std::uint32_t ids = 28, strs = 28 + 8 * n, pos = 28 + 16 * n;
  std::string head, id_table, str_table, pool;
  // The magic number is written in the chosen order too. parse_mo is given no byte order, so these
  // four bytes are what tells it which one the file uses.
  put32(head, 0x950412de, big);
  put32(head, 0, big);
  put32(head, n, big);
  put32(head, ids, big);
  put32(head, strs, big);
  // The last two header words describe the optional hash table of the format; zero for both means
  // there is none.
  put32(head, 0, big);
  put32(head, 0, big);
  for (const auto& [id, _] : entries) {
    // The stored length leaves out the closing NUL, though the NUL does take a byte in the pool
    // and so moves the next offset.
    put32(id_table, static_cast<std::uint32_t>(id.size()), big);
    // Must be computed before the id is appended: the pool's current size is where this string
    // will start.
    put32(id_table, pos + static_cast<std::uint32_t>(pool.size()), big);
    pool += id;
    pool += '\0';
  }
  // The pool goes on growing from the ids, so translation offsets follow them. For the single
  // entry "a" to "b" the strings start at 44: the id at 44, its NUL at 45 and the translation at
  // 46.
  for (const auto& [_, t] : entries) {
    put32(str_table, static_cast<std::uint32_t>(t.size()), big);
    put32(str_table, pos + static_cast<std::uint32_t>(pool.size()), big);
    pool += t;
    pool += '\0';
  }
  // The parts must be joined in this order, since the offsets above were worked out for it.
  return head + id_table + str_table + pool;
}

// Sets the mode with chmod after writing, because the mode of a newly created file is cut by the
// umask and an existing file keeps its old one. Without it a case asking for 0666 could end up as
// 0644. The stream is a temporary, so it is closed before the mode changes.
void write_bytes(const fs::path& p, const std::string& bytes, mode_t mode = 0644) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  ::chmod(p.c_str(), mode);
}

fs::path built_mo(const std::string& lang) {
  return tarn_test::binary_dir() / "share/locale" / lang / "LC_MESSAGES/tarn-vault.mo";
}

// A file that can't be opened gives an empty string instead of an error, so a missing build
// product shows up as a failed parse in the caller.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// --- the catalog shipped in po/vault ------------------------------------------

TEST(ShippedCatalog, BothByteOrdersOfTheBuiltMoMatchTheSource) {
  auto po = read_all(tarn_test::source_dir() / "po/vault/de.po");
  auto little = i18n::parse_mo(read_all(built_mo("de")));
  auto big = i18n::parse_mo(read_all(tarn_test::binary_dir() / "po-big-endian/de.mo"));
  ASSERT_TRUE(little);
  ASSERT_TRUE(big);
  // The .po text is the reference for both binary files, which ties parse_po and parse_mo to each
  // other.
  i18n::Catalog source = i18n::parse_po(po);
  // A lower bound on the size keeps the two comparisons below from passing on catalogs that are
  // all empty.
  EXPECT_GT(source.size(), 40u);
  EXPECT_EQ(*little, source);
  EXPECT_EQ(*big, source);
  // Fixed texts are checked as well, since equality alone would also hold if both readers made the
  // same mistake.
  EXPECT_EQ(little->at("Settings"), "Einstellungen");
  EXPECT_EQ(little->at("↕ Flip"), "↕ Umkehren");
  // Texts the window shows after a send and in the address book, and the
  // parts of a run's sentence that the window translates where it shows it.
  const std::pair<const char*, const char*> shown[] = {
      {"Sent.", "Gesendet."},
      {"Sent {signature}", "Gesendet: {signature}"},
      {"Could not save {file}.", "{file} konnte nicht gespeichert werden."},
      {"Trusted", "Vertrauenswürdig"},
      {"Could not reach the network.", "Das Netzwerk war nicht erreichbar."},
      {" Nothing was sent.", " Es wurde nichts gesendet."},
      {"Could not reach the network to check this send.",
       "Das Netzwerk war zum Prüfen dieser Überweisung nicht erreichbar."},
      {"The swap service did not confirm this swap. Look at Activity before trying again.",
       "Der Tauschdienst hat diesen Tausch nicht bestätigt. Sehen Sie unter „Aktivität“ nach, bevor Sie es erneut "
       "versuchen."},
  };
  for (const auto& [id, german] : shown) {
    // Checked before at() so that a missing id stops the test with its own name in the message.
    ASSERT_TRUE(little->contains(id)) << id;
    EXPECT_EQ(little->at(id), german) << id;
  }
}

TEST(ShippedCatalog, TrInABuiltProgramReadsTheLocaleFolderBesideIt) {
  // With TARN_DEV unset the .po source is out of play, so the German text can only come from the
  // installed .mo file.
  ScopedEnv l1("LANGUAGE", "de"), l2("LC_ALL", std::nullopt), l3("TARN_DEV", std::nullopt);
  auto r = tarn_test::run_process(
      {(tarn_test::binary_dir() / "test-tools/i18n_tr").string(), "Lock vault", "Not in any catalog"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One line comes back for each argument, in order, and an id without a translation is returned
  // as it was given.
  EXPECT_EQ(r.out, "Tresor sperren\nNot in any catalog\n");
}

// --- languages and the choice of catalog -----------------------------------------

TEST(Expand, LocaleValues) {
  // The part from '.' or '@' on is cut first, then the shorter language is added after the full
  // one: "de_DE.UTF-8" gives "de_DE", then "de". "C", "POSIX" and blank values mean English. Names
  // with characters such as '-', '/' or a backslash give an empty list, which keeps them from ever
  // becoming part of a path. "_DE" stands alone because nothing precedes its underscore.
  struct Case {
    std::string value;
    std::vector<std::string> want;
  } cases[] = {
      {"de_DE.UTF-8", {"de_DE", "de"}}, {"sr_RS@latin", {"sr_RS", "sr"}}, {"pt", {"pt"}},
      {"C.UTF-8", {"en"}},              {"POSIX", {"en"}},                 {" ", {"en"}},
      {"zh-Hant", {}},                  {"../x", {}},                      {"de\\x", {}},
      {".de", {}},                      {" fr_CA ", {"fr_CA", "fr"}},      {"_DE", {"_DE"}},
  };
  for (const auto& c : cases) EXPECT_EQ(i18n::expand(c.value), c.want) << c.value;
}

// An empty optional means that the variable is unset, which differs from being set to blanks. The
// field order is the order of the values in the case rows.
struct EnvCase {
  std::optional<std::string> language, lc_all, lc_messages, lang;
  std::vector<std::string> want;
};

// A variable whose value yields no language passes the choice on: "xx-YY" in LANGUAGE leaves it to
// LC_ALL. "C" does name one, English, so "de_DE" in LANG is not reached. A blank LANGUAGE is
// skipped as a whole, yet the empty item after the colon in "de:" counts as English.
// "de_DE:de:de_DE" expands with repeats, and each language keeps only its first place.
TEST(Languages, FirstVariableThatNamesALanguageDecides) {
  const std::nullopt_t unset = std::nullopt;
  EnvCase cases[] = {
      {"de:fr", unset, unset, "es_ES", {"de", "fr"}},
      {unset, unset, unset, "de_AT.UTF-8", {"de_AT", "de"}},
      {"xx-YY", "fr_FR", unset, unset, {"fr_FR", "fr"}},
      {"C", unset, unset, "de_DE", {"en"}},
      {"de:", unset, unset, "fr", {"de", "en"}},
      {"../../tmp/x", unset, unset, unset, {"en"}},
      {"   ", unset, "it_IT", "de", {"it_IT", "it"}},
      {"de_DE:de:de_DE", unset, unset, unset, {"de_DE", "de"}},
      {unset, unset, unset, unset, {"en"}},
  };
  for (const auto& c : cases) {
    // All four variables are set or cleared in every round, so the settings of the machine running
    // the tests can't decide a case.
    ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lc_all), m("LC_MESSAGES", c.lc_messages),
        l("LANG", c.lang);
    EXPECT_EQ(i18n::languages(), c.want) << c.language.value_or("-") << " / " << c.lang.value_or("-");
  }
}

// A copy of the translating tool in a folder tree of its own, so each case
// controls which catalogs lie beside it.
class InstalledTree : public ::testing::Test {
 protected:
  // The program is copied, not run in place, because it looks for catalogs relative to its own
  // folder. From app/bin it finds app/share/locale, which starts out empty for each test.
  void SetUp() override {
    program_ = dir_.path() / "app/bin/i18n_tr";
    fs::create_directories(program_.parent_path());
    fs::copy_file(tarn_test::binary_dir() / "test-tools/i18n_tr", program_);
  }
  // Missing folders are created on the way, so this also works right after the share folder has
  // been removed.
  void install(const std::string& lang, const std::string& mo) {
    write_bytes(dir_.path() / "app/share/locale" / lang / "LC_MESSAGES/tarn-vault.mo", mo);
  }
  // Returns the first output line without its newline. If there is no newline, find gives npos and
  // substr keeps the whole output. A failing exit status is reported with the program's error
  // text, but the test goes on.
  std::string run(const std::string& id) {
    auto r = tarn_test::run_process({program_.string(), id});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
  }
  TempDir dir_;
  fs::path program_;
};

TEST_F(InstalledTree, LanguageEnvironmentMatrix) {
  const std::string de = read_all(built_mo("de"));
  // The French catalog holds just the one id the cases ask for, so the answer alone shows which
  // catalog was used.
  const std::string fr = make_mo({{"Settings", "Paramètres"}});
  const std::nullopt_t unset = std::nullopt;
  // The two flags say which catalogs are installed. "de:fr" without the German one moves on to
  // French. "en_GB:de" expands to English before German and stops there, because the ids are
  // English texts already. In "de:" with only French installed, LANGUAGE has settled the list as
  // German then English, so "fr" in LANG has no say.
  struct Case {
    std::optional<std::string> language, lc_all, lang;
    bool with_de, with_fr;
    std::string want;
  } cases[] = {
      {"de:fr", unset, unset, true, true, "Einstellungen"},
      {"de:fr", unset, unset, false, true, "Paramètres"},
      {"en_GB:de", unset, unset, true, false, "Settings"},
      {unset, unset, "de_AT.UTF-8", true, false, "Einstellungen"},
      {"xx-YY", "fr_FR.UTF-8", unset, true, true, "Paramètres"},
      {"C", unset, "de_DE.UTF-8", true, false, "Settings"},
      {"de:", unset, "fr", false, true, "Settings"},
      {"../../tmp/x", unset, unset, true, true, "Settings"},
  };
  // No case varies these two, so they stay unset for the whole loop.
  ScopedEnv m("LC_MESSAGES", std::nullopt), dev("TARN_DEV", std::nullopt);
  for (const auto& c : cases) {
    // Clears what the round before installed; otherwise a catalog left behind would answer a case
    // that expects it to be absent.
    fs::remove_all(dir_.path() / "app/share");
    if (c.with_de) install("de", de);
    if (c.with_fr) install("fr", fr);
    ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lc_all), l("LANG", c.lang);
    EXPECT_EQ(run("Settings"), c.want) << c.language.value_or("-") << " / " << c.lang.value_or("-");
  }
}

TEST_F(InstalledTree, DevelopmentModeReadsThePoFileOnlyWhenTheFlagIsExactlyOne) {
  // "../../po/vault" from app/bin is the tree's own po/vault.
  tarn_test::write_text(dir_.path() / "po/vault/de.po", "msgid \"Quit\"\nmsgstr \"Schluss\"\n");
  // LANGUAGE names a language by itself, so the variables ranking below it are not consulted and
  // LC_MESSAGES and LANG need no clearing.
  ScopedEnv a("LANGUAGE", "de"), b("LC_ALL", std::nullopt);
  // A trailing blank does not matter, so "1 " turns the mode on, while "true" does not. When it is
  // off and no .mo is installed, the id "Quit" comes back unchanged.
  struct Case {
    std::optional<std::string> dev;
    std::string want;
  } cases[] = {{"1", "Schluss"}, {"1 ", "Schluss"}, {"true", "Quit"}, {std::nullopt, "Quit"}};
  for (const auto& c : cases) {
    ScopedEnv d("TARN_DEV", c.dev);
    EXPECT_EQ(run("Quit"), c.want) << c.dev.value_or("-");
  }
  // An installed catalog comes first even in development mode.
  install("de", make_mo({{"Quit", "Beenden"}}));
  ScopedEnv d("TARN_DEV", "1");
  // Both sources now translate "Quit", each differently, so the answer tells which one was read.
  EXPECT_EQ(run("Quit"), "Beenden");
}

// --- file screening ------------------------------------------------------------

TEST(TrustedFile, ScreensSizeTypeAndPermissions) {
  TempDir dir;
  std::string mo = make_mo({{"Quit", "Beenden"}});
  // Pads the catalog with NULs to 1 MiB, 1048576 bytes. No offset in the tables points into the
  // padding, so the file stays readable.
  std::string exact = mo + std::string((1u << 20) - mo.size(), '\0');
  write_bytes(dir / "exact.mo", exact);
  // One byte more than the limit, which makes the limit itself inclusive.
  write_bytes(dir / "big.mo", exact + '\0');
  // Writing by everyone is what rules a file out. The next file, writable by owner and group only,
  // is accepted.
  write_bytes(dir / "world.mo", mo, 0666);
  write_bytes(dir / "group.mo", mo, 0664);
  fs::create_directory(dir / "folder.mo");
  // An ordinary blocking open of this pipe would wait for a writer that doesn't exist, so a screen
  // that opened first and checked the type later would hang here.
  ASSERT_EQ(::mkfifo((dir / "fifo.mo").c_str(), 0644), 0);
  // A link is judged by the file it leads to, and this target is an acceptable one.
  fs::create_symlink(dir / "group.mo", dir / "link.mo");

  auto exact_read = i18n::trusted_file(dir / "exact.mo");
  ASSERT_TRUE(exact_read);
  EXPECT_EQ(exact_read->size(), 1u << 20);
  EXPECT_EQ(i18n::parse_mo(*exact_read)->at("Quit"), "Beenden");
  EXPECT_EQ(i18n::trusted_file(dir / "group.mo"), mo);
  EXPECT_EQ(i18n::trusted_file(dir / "link.mo"), mo);
  for (const char* name : {"big.mo", "world.mo", "folder.mo", "fifo.mo", "missing.mo"}) {
    EXPECT_FALSE(i18n::trusted_file(dir / name)) << name;
  }
}

TEST(LoadFor, AnIgnoredMoFallsThroughToTheNextSource) {
  TempDir dir;
  // The folder that holds the program, from which load_for reaches both app/share/locale and the
  // tree's po/vault.
  fs::path program = dir / "app/bin";
  fs::create_directories(program);
  fs::path mo = dir / "app/share/locale/de/LC_MESSAGES/tarn-vault.mo";
  tarn_test::write_text(dir / "po/vault/de.po", "msgid \"Quit\"\nmsgstr \"Schluss\"\n");
  // Only the first row has a .mo that passes. The others fail by permission, by size and by
  // content in turn, and each must give way to the .po text "Schluss".
  struct Case {
    std::string bytes;
    mode_t mode;
    std::string want;
  } cases[] = {
      {make_mo({{"Quit", "Beenden"}}), 0644, "Beenden"},
      {make_mo({{"Quit", "Beenden"}}), 0666, "Schluss"},
      {make_mo({{"Quit", "Beenden"}}) + std::string(1u << 20, '\0'), 0644, "Schluss"},
      {"not a catalog at all, just text", 0644, "Schluss"},
  };
  for (const auto& c : cases) {
    // The same path is rewritten in every round, and the mode is set again each time, so the 0666
    // of the second row does not carry over to the third.
    write_bytes(mo, c.bytes, c.mode);
    auto cat = i18n::load_for("de", program, true);
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->at("Quit"), c.want);
  }
  // A valid but empty catalog is a result of its own and ends the search.
  write_bytes(mo, make_mo({}), 0644);
  auto empty = i18n::load_for("de", program, true);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Without development mode or a program folder, the .po file is never read.
  fs::remove(mo);
  EXPECT_FALSE(i18n::load_for("de", program, false));
  EXPECT_FALSE(i18n::load_for("de", std::nullopt, true));
  // Source files that are not UTF-8 are passed over.
  tarn_test::write_text(dir / "po/vault/de.po", "msgid \"Quit\"\nmsgstr \"Schl\xFFss\"\n");
  // The .mo file is gone and development mode is on, which leaves the .po as the only candidate.
  // The byte FF cannot occur in UTF-8.
  EXPECT_FALSE(i18n::load_for("de", program, true));
}

// --- the .mo reader --------------------------------------------------------------

TEST(ParseMo, ReadsBothByteOrdersAlike) {
  // The lengths 10 and 16 are given because a plain C string would end at the NUL between singular
  // and plural: 4 + 1 + 5 and 7 + 1 + 8 bytes.
  Pairs entries = {{"", "Content-Type: text/plain; charset=UTF-8\n"},
                   {"Send {amount}", "Envoyer {amount}"},
                   {std::string("file\0files", 10), std::string("fichier\0fichiers", 16)},
                   {"menu\x04Quit", "Quitter"}};
  auto little = i18n::parse_mo(make_mo(entries, false));
  auto big = i18n::parse_mo(make_mo(entries, true));
  ASSERT_TRUE(little);
  ASSERT_TRUE(big);
  EXPECT_EQ(*little, *big);
  // The header entry under the empty id is left out, and of a plural pair only the first form is
  // kept on both sides. The byte 04 between context and id stays in the key.
  i18n::Catalog want = {{"Send {amount}", "Envoyer {amount}"}, {"file", "fichier"}, {"menu\x04Quit", "Quitter"}};
  EXPECT_EQ(*little, want);
}

TEST(ParseMo, DropsBadEntriesOneByOne) {
  // Three entries fail for different reasons: a changed placeholder, a byte that is not UTF-8 and
  // a tab. The file as a whole is still accepted. Of two entries with the same id the later one
  // wins.
  auto cat = i18n::parse_mo(make_mo({{"Send {amount}", "Envoyer {montant}"},
                                     {"Bad", "Schl\xFF"},
                                     {"Tab", "a\tb"},
                                     {"Same", "first"},
                                     {"Same", "second"},
                                     {"Quit", "Beenden"}}));
  ASSERT_TRUE(cat);
  EXPECT_EQ(*cat, (i18n::Catalog{{"Same", "second"}, {"Quit", "Beenden"}}));
}

TEST(ParseMo, RejectsTheWholeFile) {
  // Little-endian with two entries: id table at 28, translation table at 44, strings from 60, 88
  // bytes in all. The patches below rely on these positions.
  std::string good = make_mo({{"Quit", "Beenden"}, {"Save", "Speichern"}});
  ASSERT_TRUE(i18n::parse_mo(good));

  std::string too_many = good;
  // Bytes 8 to 11 are the entry count, lowest byte first.
  too_many.replace(8, 4, std::string("\xA1\x86\x01\x00", 4));  // 100001
  // Exactly 100000 entries are still accepted. They all share one id, so the test is about the
  // count and not about the size of the catalog.
  std::string many_ok = make_mo(Pairs(100000, {"a", "b"}));
  std::string bad_magic = good;
  bad_magic[0] = 'x';
  // The last translation's offset points past the end.
  std::string past_end = good;
  // Skips the header, the id table, the first translation entry and the length of the second,
  // which gives 56. The offset written there is 0xFFF0, or 65520, in a file of 88 bytes.
  std::size_t last_str_entry = 28 + 8 * 2 + 8 + 4;
  past_end.replace(last_str_entry, 4, std::string("\xF0\xFF\x00\x00", 4));
  // A length that runs past the end.
  std::string long_string = good;
  // Position 52 is the length of the last translation, whose text starts at 78. Added in 32 bits,
  // 78 and 0xFFFFFFFF wrap to 77, which would look as if it fitted, so the reader's range check
  // must not wrap.
  long_string.replace(28 + 16 + 8, 4, std::string("\xFF\xFF\xFF\xFF", 4));
  // Tables that start beyond the file.
  std::string far_table = good;
  // Bytes 12 to 15 hold the start of the id table. Here too a 32-bit sum with the table's 16 bytes
  // would wrap to a small number.
  far_table.replace(12, 4, std::string("\xFF\xFF\xFF\xFF", 4));

  EXPECT_FALSE(i18n::parse_mo(too_many));
  EXPECT_TRUE(i18n::parse_mo(many_ok));
  EXPECT_FALSE(i18n::parse_mo(bad_magic));
  EXPECT_FALSE(i18n::parse_mo(past_end));
  EXPECT_FALSE(i18n::parse_mo(long_string));
  EXPECT_FALSE(i18n::parse_mo(far_table));
  // One byte short of the header.
  EXPECT_FALSE(i18n::parse_mo(good.substr(0, 27)));
  EXPECT_TRUE(i18n::parse_mo(good.substr(0, good.size() - 1)));  // only the final NUL
  // The last text covers bytes 78 to 86. Cutting one byte removes only its NUL, while cutting two
  // takes the final letter as well.
  EXPECT_FALSE(i18n::parse_mo(good.substr(0, good.size() - 2)));
}

// --- the .po reader --------------------------------------------------------------

TEST(ParsePo, KeepsOnlyPlainAcceptableEntries) {
  // In a raw string the escapes reach the parser as a backslash and a letter, as they would from a
  // file. The last entry ends without a newline or a blank line, so the parser must also store
  // what it holds when the text runs out.
  const char* po = R"(# header
msgid ""
msgstr ""
"Language: fr\n"

#, fuzzy
msgid "Save"
msgstr "Sauver"

msgid "Quit"
msgstr "Quitter"

#, c-format
msgid "Send {amount}"
msgstr ""
"Envoyer "
"{amount}"

msgid "file"
msgid_plural "files"
msgstr[0] "fichier"
msgstr[1] "fichiers"

#: ui/settings.cpp:12
msgid "Say \"hi\"\n"
msgstr "Dis \"salut\"\n"

msgid "Tab"
msgstr "a\tb"

msgid "Refresh"
msgstr "Actualiser")";
  // The header, the fuzzy entry, the plural entry and the one with a tab are gone. Plurals are
  // dropped whole here, whereas parse_mo keeps their first form. The c-format flag does no harm,
  // and continued strings are joined without anything between them.
  i18n::Catalog want = {{"Quit", "Quitter"},
                        {"Send {amount}", "Envoyer {amount}"},
                        {"Say \"hi\"\n", "Dis \"salut\"\n"},
                        {"Refresh", "Actualiser"}};
  EXPECT_EQ(i18n::parse_po(po), want);
}

TEST(Unquote, Escapes) {
  // Blanks around the quotes are ignored, and an unknown escape such as \q gives the bare letter.
  // In "a\" the last quote is escaped, so nothing closes the string and the result is empty, as
  // for a lone quote. A bare quote in the middle is kept as text.
  struct Case {
    std::string in;
    std::optional<std::string> want;
  } cases[] = {
      {R"("a\"b")", "a\"b"},   {R"( "x\ny" )", "x\ny"}, {R"("a\\b")", "a\\b"}, {R"("\q")", "q"},
      {R"("a\")", std::nullopt}, {"abc", std::nullopt},   {"\"", std::nullopt}, {R"("")", ""},
      {R"("a"b")", "a\"b"},
  };
  for (const auto& c : cases) EXPECT_EQ(i18n::unquote(c.in), c.want) << c.in;
}

// --- which translations are trusted -------------------------------------------------

TEST(Acceptable, PlaceholdersAndInvisibleCharacters) {
  // The result is sorted, so that two texts can be compared whatever their word order, and an
  // unclosed brace is not counted.
  EXPECT_EQ(i18n::placeholders("{b} and {a} and {b"), (std::vector<std::string>{"{a}", "{b}"}));
  // Every opening brace starts a placeholder of its own that runs to the next closing one, so
  // these overlap.
  EXPECT_EQ(i18n::placeholders("{a{b}"), (std::vector<std::string>{"{a{b}", "{b}"}));
  // Repeats are kept. That is how acceptable can refuse "{x}" as the translation of "{x}{x}".
  EXPECT_EQ(i18n::placeholders("{x}{x}"), (std::vector<std::string>{"{x}", "{x}"}));
  // A translation may reorder placeholders but not rename or drop one. A line break passes where
  // the id has one too, while tabs, carriage returns, C1 controls and marks that steer text
  // direction are refused. The byte C3 opens a two-byte UTF-8 character that is never finished.
  struct Case {
    std::string id, translation;
    bool want;
  } cases[] = {
      {"Send {amount}", "Envoyer {amount}", true},
      {"Send {amount}", "Envoyer {montant}", false},
      {"{a} to {b}", "{b} von {a}", true},
      {"{x}{x}", "{x}", false},
      {"Send", "", false},
      {"", "Envoyer", false},
      {"Two\nlines", "Zwei\nZeilen", true},
      {"Tab", "a\tb", false},
      {"CR", "a\rb", false},
      {"C1", "a\u0085b", false},
      {"Bidi", "a\u202Eb", false},
      {"Isolate", "a\u2066b", false},
      {"Arabic mark", "a\u061Cb", false},
      {"Invalid", "a\xC3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(i18n::acceptable(c.id, c.translation), c.want) << c.id;
}

// Placeholders are filled in one pass over the translated text: a value is
// copied as it is, even when it looks like a placeholder itself.
TEST(Fill, EachPlaceholderOnceFromTheText) {
  // The row with "{amount}" as both values is the telling one: replacing one name after the other
  // could fill in text that came from a value. Unknown and unclosed placeholders stay as written.
  struct Case {
    const char* text;
    std::string amount;
    std::string symbol;
    const char* want;
  } cases[] = {
      {"Send {amount} {symbol}", "1.5", "SOL", "Send 1.5 SOL"},
      {"{amount}{amount}", "2", "x", "22"},
      {"{symbol} before {amount}", "3", "USDC", "USDC before 3"},
      {"Send {amount}", "{symbol}", "SOL", "Send {symbol}"},
      {"Send {amount} {symbol}", "{amount}", "{amount}", "Send {amount} {amount}"},
      {"{other} and {amount", "1", "S", "{other} and {amount"},
      {"No placeholder", "1", "S", "No placeholder"},
      {"", "1", "S", ""},
      {"{amount}", "", "S", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(i18n::fill(c.text, {{"{amount}", c.amount}, {"{symbol}", c.symbol}}), c.want) << c.text;
  }
  EXPECT_EQ(i18n::fill("Up {size}", {}), "Up {size}");
}

}  // namespace
