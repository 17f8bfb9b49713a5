/*
 * Tests how Anchor IDLs are parsed, cleaned, unpacked from their compressed on-chain account,
 * cached on disk and looked up by program. The last tests cover the registry that joins these
 * steps: it goes from IDLs already loaded to the cache, then the chain within a fetch budget, with
 * a compiled-in table to fall back on. A fake account source records each address asked, which
 * shows whether an answer needed the network. Cache ages are measured against the global g_now, so
 * the tests that depend on age set it first.
 */
#include "core/inspect/anchor_idl.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <zlib.h>

#include <set>

#include "core/inspect/anchor_idl_decode.hpp"
#include "core/model/codec.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/support.hpp"

namespace idl = tarn_core::anchor_idl;
using nlohmann::json;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;

namespace {

// Uses EXPECT because ASSERT needs a function that returns void. On failure the caller gets an
// empty Idl and goes on to its own checks.
idl::Idl parsed(const json& doc) {
  auto r = idl::parse_idl(doc);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  return r.ok() ? std::move(r).value() : idl::Idl{};
}

std::vector<std::string> account_names(const idl::IdlInstruction& ix) {
  std::vector<std::string> out;
  for (const auto& a : ix.accounts) out.push_back(a.name);
  return out;
}

std::string key(std::uint8_t fill) {
  tarn_core::bytes::Pubkey k{};
  k.fill(fill);
  return tarn_core::tx::encode_pubkey(k);
}

}  // namespace

TEST(AnchorIdlParse, CurrentFormat) {
  // Of the eight instruction entries two survive. The others are dropped one by one without
  // failing the document: bytes outside 0 to 255 (256, -1), a fraction, an empty discriminator, a
  // missing name, and an entry that is not an object.
  auto doc = json::parse(R"({
    "address": "x", "metadata": {"name": "raydium_cp_swap", "version": "0.2.0"},
    "instructions": [
      {"name": "swap_base_input", "discriminator": [143, 190, 90, 218, 196, 30, 51, 222],
       "accounts": [{"name": "payer"}, {"name": "pool", "accounts": [{"name": "vault"}, {}]},
                    {"name": "bad/name\u00e9"}],
       "args": [{"name": "amount_in", "type": "u64"}, {"type": "u8"}, {"name": 5}]},
      {"name": "no_args", "discriminator": [1]},
      {"name": "big", "discriminator": [256]}, {"name": "neg", "discriminator": [-1]},
      {"name": "frac", "discriminator": [1.5]}, {"name": "empty", "discriminator": []},
      {"discriminator": [2]}, 7
    ],
    "types": [{"name": "Pool", "type": {"kind": "struct", "fields": []}}],
    "accounts": [{"name": "Pool", "type": {"kind": "enum", "variants": []}},
                 {"name": "State", "type": {"kind": "struct"}}]
  })");
  auto i = parsed(doc);
  EXPECT_EQ(i.name, "raydium_cp_swap");
  EXPECT_EQ(i.display_name(), "Raydium Cp Swap");
  ASSERT_EQ(i.instructions.size(), 2u);
  const auto& swap = i.instructions[0];
  EXPECT_EQ(swap.discriminator, (tarn_core::bytes::Bytes{143, 190, 90, 218, 196, 30, 51, 222}));
  // Groups are flattened into dotted names, so the unnamed member of pool becomes "pool.". The
  // slash and the accented letter are stripped from the last name. Broken entries keep their slot,
  // because accounts are matched by position.
  EXPECT_EQ(account_names(swap), (std::vector<std::string>{"payer", "pool.vault", "pool.", "badname"}));
  ASSERT_TRUE(swap.args.has_value());
  // Broken arguments are kept too: a missing or non-text name becomes "?", and a missing type
  // becomes JSON null.
  ASSERT_EQ(swap.args->size(), 3u);
  EXPECT_EQ((*swap.args)[0].name, "amount_in");
  EXPECT_EQ(*(*swap.args)[0].type, "u64");
  EXPECT_EQ((*swap.args)[1].name, "?");
  EXPECT_EQ((*swap.args)[2].name, "?");
  EXPECT_TRUE((*swap.args)[2].type->is_null());
  // A missing "args" key stays apart from an empty list: here there is no value, while "args": []
  // in the older format below gives an empty list.
  EXPECT_FALSE(i.instructions[1].args.has_value());
  // "types" wins over the older "accounts" list for the same name.
  EXPECT_EQ((*i.types)["Pool"]["kind"], "struct");
  EXPECT_TRUE(i.types->contains("State"));
}

TEST(AnchorIdlParse, OlderFormat) {
  auto doc = json::parse(R"({
    "version": "0.1.0", "name": "marinade_finance",
    "instructions": [{"name": "initializeMint", "accounts": [{"name": "state", "isMut": true, "isSigner": false}],
                      "args": []}],
    "accounts": [{"name": "State", "type": {"kind": "struct", "fields": [{"name": "a", "type": "u8"}]}}]
  })");
  auto i = parsed(doc);
  EXPECT_EQ(i.display_name(), "Marinade Finance");
  // The older format has no discriminators, so one is derived from the snake_case form of the
  // name. The name that is shown keeps its original spelling.
  auto want = idl::sighash("global", "initialize_mint");
  EXPECT_EQ(i.instructions[0].discriminator, tarn_core::bytes::Bytes(want.begin(), want.end()));
  EXPECT_EQ(i.instructions[0].name, "initializeMint");
  EXPECT_TRUE(i.instructions[0].args.has_value());
  EXPECT_TRUE(i.types->contains("State"));
}

TEST(AnchorIdlParse, Refusals) {
  // The two errors differ: "no instructions" means that the list is absent or not an array, "no
  // usable instructions" that it is there but no entry survived.
  struct Case {
    const char* doc;
    const char* error;
  } cases[] = {
      {R"({"instructions": []})", "IDL has no usable instructions"},
      {R"({"name": "x"})", "IDL has no instructions"},
      {R"({"instructions": {}})", "IDL has no instructions"},
      {R"([1])", "IDL has no instructions"},
      {R"({"instructions": [{"name": "a", "discriminator": [300]}]})", "IDL has no usable instructions"},
  };
  for (const auto& c : cases) {
    auto r = idl::parse_idl(json::parse(c.doc));
    ASSERT_FALSE(r.ok()) << c.doc;
    EXPECT_EQ(r.error().text(), c.error) << c.doc;
  }
}

// An IDL account or cache file nested far past any real IDL is refused before
// a tree of it is built; a real IDL's depth passes.
TEST(AnchorIdlParse, JsonNestingIsBoundedBeforeParsing) {
  // The surrounding document adds five levels of its own, so nested(20) is 25 deep and passes,
  // while nested(70) is 75 deep and exceeds the limit of 64.
  auto nested = [](int levels) {
    std::string type;
    for (int i = 0; i < levels; ++i) type += R"({"vec":)";
    type += R"("u8")" + std::string(static_cast<std::size_t>(levels), '}');
    return R"({"instructions":[{"name":"a","discriminator":[1],"args":[{"name":"x","type":)" + type + "}]}]}";
  };
  ASSERT_TRUE(idl::detail::parse_json_bounded(nested(20)).ok());
  for (int levels : {70, 100'000}) {
    auto r = idl::detail::parse_json_bounded(nested(levels));
    ASSERT_FALSE(r.ok()) << levels;
    EXPECT_EQ(r.error().text(), "nested deeper than 64 levels");
  }
}

TEST(AnchorIdlParse, AccountGroupsDeeperThanTwelveAreLeftOut) {
  json leaf = json::array({{{"name", "leaf"}}});
  for (int i = 0; i < 14; ++i) leaf = json::array({{{"name", "g"}, {"accounts", leaf}}});
  std::vector<idl::IdlAccountItem> out;
  idl::flatten_accounts(leaf, "", out, 0);
  EXPECT_TRUE(out.empty());
  json shallow = json::array({{{"name", "g"}, {"accounts", json::array({{{"name", "leaf"}}})}}});
  // The last argument is the depth to start from. From 12 the leaf lies one level too deep and is
  // left out, while from 11 it lies at 12 and is kept.
  idl::flatten_accounts(shallow, "", out, 12);
  EXPECT_TRUE(out.empty());
  idl::flatten_accounts(shallow, "", out, 11);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, "g.leaf");
}

TEST(AnchorIdlNames, SnakeCase) {
  std::pair<const char*, const char*> cases[] = {
      {"initializeMint", "initialize_mint"}, {"getV2Data", "get_v2_data"}, {"SetAMMConfig", "set_amm_config"},
      {"already_snake", "already_snake"},    {"ÄpfelBaum", "äpfel_baum"},   {"", ""},
      {"İx", "i\u0307x"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(idl::snake_case(in), want) << in;
}

TEST(AnchorIdlNames, SanitizeAndDisplay) {
  EXPECT_EQ(idl::sanitize_name("a<b>c d-e.f_g\u202e"), "abc d-e.f_g");
  EXPECT_EQ(idl::sanitize_name(std::string(60, 'x')), std::string(48, 'x'));
  EXPECT_EQ(idl::sanitize_name("   "), "?");
  EXPECT_EQ(idl::sanitize_name("\u00e9\u00e9"), "?");
  // Underscores and dashes become spaces, one for one, so the double underscore leaves two. The
  // first letter is upper-cased before non-ASCII characters are dropped: a leading sharp s turns
  // into "SS" and survives, while one inside a word disappears. If nothing is left, a fixed text
  // is used.
  std::pair<const char*, const char*> shown[] = {
      {"raydium_cp_swap", "Raydium Cp Swap"}, {"lb-clmm", "Lb Clmm"}, {"", "Anchor program"},
      {"\u4e2d\u6587", "Anchor program"},     {"  squads__v4 ", "Squads  V4"}, {"stra\u00dfe", "Strae"},
      {"\u00dfig", "SSig"},
  };
  for (auto [name, want] : shown) {
    idl::Idl i;
    i.name = name;
    EXPECT_EQ(i.display_name(), want) << name;
  }
}

namespace {

// Builds an IDL account: an 8-byte discriminator, filler up to byte 40, a four-byte little-endian
// length, then the zlib data from byte 44. The length argument lets a test state a size that
// differs from the real one. cap goes in as the buffer size and comes back as the packed size,
// hence the resize.
tarn_core::bytes::Bytes idl_account(std::string_view json_text, std::optional<std::uint32_t> length = {}) {
  uLongf cap = compressBound(json_text.size());
  tarn_core::bytes::Bytes packed(cap);
  compress2(packed.data(), &cap, reinterpret_cast<const Bytef*>(json_text.data()), json_text.size(), 6);
  packed.resize(cap);
  auto disc = idl::sighash("internal", "IdlAccount");
  tarn_core::bytes::Bytes out(disc.begin(), disc.end());
  out.resize(40, 7);
  std::uint32_t n = length.value_or(static_cast<std::uint32_t>(packed.size()));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

constexpr const char* kSmallIdl =
    R"({"metadata":{"name":"demo"},"instructions":[{"name":"go","discriminator":[7],"args":[]}]})";

}  // namespace

TEST(AnchorIdlAccount, UnpacksAndRefuses) {
  auto ok = idl::parse_idl_account(idl_account(kSmallIdl));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)["metadata"]["name"], "demo");

  auto corrupt = idl_account(kSmallIdl);
  // Byte 50 lies inside the zlib data, which starts at 44, so the header and length stay valid and
  // the failure comes from inflating.
  corrupt[50] ^= 0xFF;
  auto truncated = idl_account(kSmallIdl);
  truncated.resize(truncated.size() - 3);
  std::string deep(300, '[');
  deep += std::string(300, ']');
  // 43 bytes is one short of the 44-byte header, and 60 zero bytes are long enough but lack the
  // discriminator. The text of 4 MiB of spaces plus two quotes is two bytes over the inflate
  // limit. An empty error marks the JSON failures, where just the start of the message is compared
  // because the rest depends on the input.
  struct Case {
    tarn_core::bytes::Bytes data;
    std::string error;
  } cases[] = {
      {tarn_core::bytes::Bytes(43, 0), "IDL account too short"},
      {tarn_core::bytes::Bytes(60, 0), "not an Anchor IDL account"},
      {idl_account(kSmallIdl, 0), "bad IDL length"},
      {idl_account(kSmallIdl, 2'097'153), "bad IDL length"},
      {truncated, "bad IDL length"},
      {corrupt, "IDL does not inflate (corrupt or larger than 4 MiB)"},
      {idl_account("\"" + std::string(4u << 20, ' ') + "\""),
       "IDL does not inflate (corrupt or larger than 4 MiB)"},
      {idl_account("{\"a\":"), ""},
      {idl_account(deep), ""},
  };
  for (const auto& c : cases) {
    auto r = idl::parse_idl_account(c.data);
    ASSERT_FALSE(r.ok());
    if (c.error.empty()) {
      EXPECT_EQ(r.error().text().rfind("IDL is not JSON: ", 0), 0u) << r.error().text();
    } else {
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  // Exactly 4 MiB inflates.
  auto edge = idl::parse_idl_account(idl_account("\"" + std::string((4u << 20) - 2, ' ') + "\""));
  EXPECT_TRUE(edge.ok());
}

TEST(AnchorIdlCache, Folder) {
  {
    ScopedEnv xdg("XDG_CACHE_HOME", "/tmp/xdgc");
    EXPECT_EQ(idl::default_cache_dir(), std::filesystem::path("/tmp/xdgc/tarn-wallet/idl"));
  }
  {
    // A relative XDG_CACHE_HOME is ignored in favour of HOME, so the cache does not depend on the
    // working directory.
    ScopedEnv xdg("XDG_CACHE_HOME", "relative/dir");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(idl::default_cache_dir(), std::filesystem::path("/home/u/.cache/tarn-wallet/idl"));
  }
  {
    ScopedEnv xdg("XDG_CACHE_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_FALSE(idl::default_cache_dir().has_value());
  }
}

namespace {
// The registry takes its clock as a plain function pointer, which cannot carry state, so the time
// has to be a global.
std::uint64_t g_now = 1'000'000;
std::uint64_t fixed_now() { return g_now; }
}  // namespace

TEST(AnchorIdlCache, AgesAndShapes) {
  TempDir dir;
  idl::Registry reg{dir.path() / "c" / "idl", {}, &fixed_now};
  const std::string id = key(1);
  g_now = 1'000'000;
  reg.write_cache(id, nullptr);
  auto file = dir.path() / "c" / "idl" / (id + ".json");
  EXPECT_EQ(tarn_test::read_text(file),
            R"({"fetched":1000000,"idl":null,"program":")" + id + R"(","v":1})");
  // The struct keyword is needed here, because the function stat hides the type of the same name.
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "c" / "idl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A stored null means "known to have no IDL" and holds for one day, end included: age 86,400 is
  // read, 86,401 is not. An expired entry gives no value at all, which is different from a value
  // with a null IDL.
  g_now = 1'000'000 + 86'400;
  auto neg = reg.read_cache(id);
  ASSERT_TRUE(neg.has_value());
  EXPECT_EQ(neg->idl, nullptr);
  g_now += 1;
  EXPECT_FALSE(reg.read_cache(id).has_value());

  json doc = json::parse(kSmallIdl);
  g_now = 1'000'000;
  reg.write_cache(id, &doc);
  // An IDL that was found lasts seven days, 604,800 seconds, again with the end included.
  g_now = 1'000'000 + 604'800;
  auto pos = reg.read_cache(id);
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(*pos->idl, doc);
  g_now += 1;
  EXPECT_FALSE(reg.read_cache(id).has_value());
  // Without the clamp, 999,900 minus 1,000,000 would wrap around as an unsigned number and make
  // the entry look far too old.
  g_now = 1'000'000 - 100;  // written "in the future": age 0
  EXPECT_TRUE(reg.read_cache(id).has_value());

  g_now = 1'000'000;
  for (const char* bad : {R"({"fetched":-1,"idl":null})", R"({"fetched":"1","idl":null})", R"({"idl":null})",
                          "not json", "[]"}) {
    tarn_test::write_text(file, bad);
    EXPECT_FALSE(reg.read_cache(id).has_value()) << bad;
  }
  // The fetch time alone is enough for an entry to be read; the other keys may be absent.
  tarn_test::write_text(file, R"({"fetched":1000000})");
  EXPECT_TRUE(reg.read_cache(id).has_value());
  // This is valid JSON with a fresh time, so its size of over 8 MiB is what gets it refused.
  tarn_test::write_text(file, R"({"fetched":1000000,"idl":null,"pad":")" + std::string(8u << 20, ' ') + "\"}");
  EXPECT_FALSE(reg.read_cache(id).has_value());

  // Ids that are not keys never name a file.
  reg.write_cache("../escape", nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "c" / "escape.json"));
  idl::Registry none{std::nullopt, {}, &fixed_now};
  none.write_cache(id, nullptr);
  EXPECT_FALSE(none.read_cache(id).has_value());
}

namespace {

// An account source that counts what it was asked.
struct FakeChain {
  // Gives three outcomes: an entry with an account is found, an entry holding nullopt is a program
  // without one, and an address not in the map fails like a network error.
  std::map<std::string, std::optional<tarn_core::rpc::Account>> accounts;
  std::vector<std::string> asked;
  tarn_core::rpc::AccountFetch fetch() {
    return [this](const tarn_core::tx::PublicKey& key) -> tarn_core::Result<std::optional<tarn_core::rpc::Account>> {
      const std::string a = key.text();
      asked.push_back(a);
      auto it = accounts.find(a);
      if (it == accounts.end()) return tarn_core::Error::rpc("timed out");
      return it->second;
    };
  }
};

std::string idl_addr(const std::string& id) { return *idl::idl_address(id); }

}  // namespace

TEST(AnchorIdlBudget, CountsAndDeadline) {
  FakeChain chain;
  auto budget = idl::FetchBudget::confirm_default();
  EXPECT_EQ(budget.remaining, 12u);
  // Failed fetches use up the budget as well. The 13th call is refused before it reaches the
  // chain, so the count of addresses asked stays at 12.
  for (int i = 0; i < 12; ++i) {
    auto r = budget.fetch(*tarn_core::tx::PublicKey::parse(key(9)), chain.fetch());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "rpc: timed out");
  }
  auto spent = budget.fetch(*tarn_core::tx::PublicKey::parse(key(9)), chain.fetch());
  EXPECT_EQ(spent.error().text(), "IDL fetch budget used up");
  EXPECT_EQ(chain.asked.size(), 12u);

  // A start eight seconds ago puts the deadline in the past. The call is refused for time alone,
  // with all 12 fetches still unspent.
  auto old = idl::FetchBudget::confirm_default(std::chrono::steady_clock::now() - std::chrono::seconds(8));
  EXPECT_EQ(old.fetch(*tarn_core::tx::PublicKey::parse(key(9)), chain.fetch()).error().text(), "IDL fetch budget used up");
  EXPECT_EQ(chain.asked.size(), 12u);
  EXPECT_EQ(old.remaining, 12u);
}

TEST(AnchorIdlRegistry, LookupOrder) {
  TempDir dir;
  g_now = 5'000'000;
  idl::Registry reg{dir.path(), {}, &fixed_now};
  FakeChain chain;
  const std::string found = key(1), missing = key(2), failing = key(3), foreign = key(4), garbage = key(5);
  // One program for each way a lookup can end. failing has no entry and so gets an error, foreign
  // carries key(8) where a valid account carries the program's own id, and garbage has data too
  // short to unpack.
  chain.accounts[idl_addr(found)] = tarn_core::rpc::Account{found, 1, idl_account(kSmallIdl)};
  chain.accounts[idl_addr(missing)] = std::nullopt;
  chain.accounts[idl_addr(foreign)] = tarn_core::rpc::Account{key(8), 1, idl_account(kSmallIdl)};
  chain.accounts[idl_addr(garbage)] = tarn_core::rpc::Account{garbage, 1, {1, 2, 3}};
  auto budget = idl::FetchBudget::confirm_default();

  auto a = reg.lookup(found, budget, chain.fetch());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->source, "on-chain");
  EXPECT_EQ(a->idl.name, "demo");
  EXPECT_EQ(reg.lookup(missing, budget, chain.fetch()), nullptr);
  EXPECT_EQ(reg.lookup(failing, budget, chain.fetch()), nullptr);
  EXPECT_EQ(reg.lookup(foreign, budget, chain.fetch()), nullptr);
  EXPECT_EQ(reg.lookup(garbage, budget, chain.fetch()), nullptr);
  EXPECT_EQ(chain.asked.size(), 5u);
  // Found and missing are settled; the failed ones are asked again.
  reg.lookup(found, budget, chain.fetch());
  reg.lookup(missing, budget, chain.fetch());
  reg.lookup(failing, budget, chain.fetch());
  reg.lookup(foreign, budget, chain.fetch());
  reg.lookup(garbage, budget, chain.fetch());
  // Five first lookups plus three repeats make eight. This leaves four fetches in the shared
  // budget, which the last step of this test needs.
  EXPECT_EQ(chain.asked.size(), 8u);
  EXPECT_EQ(reg.lookup("not a key", budget, chain.fetch()), nullptr);
  EXPECT_TRUE(reg.loaded.contains("not a key"));

  // A new process within a day: the missing program is not fetched again.
  idl::Registry next{dir.path(), {}, &fixed_now};
  chain.asked.clear();
  auto b = next.lookup(found, budget, chain.fetch());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->source, "on-chain");
  EXPECT_EQ(next.lookup(missing, budget, chain.fetch()), nullptr);
  EXPECT_TRUE(chain.asked.empty());
  // One second past the day that a "no IDL" entry lasts, so a registry with nothing loaded has to
  // ask the chain again.
  g_now += 86'401;
  idl::Registry later{dir.path(), {}, &fixed_now};
  later.lookup(missing, budget, chain.fetch());
  EXPECT_EQ(chain.asked.size(), 1u);
}

TEST(AnchorIdlRegistry, BundledWithSpentBudget) {
  TempDir dir;
  idl::Registry reg{dir.path(), {}, &fixed_now};
  FakeChain chain;
  // No fetches left but a deadline still ahead, so the count alone blocks the chain.
  idl::FetchBudget spent{0, std::chrono::steady_clock::now() + std::chrono::seconds(8)};
  const std::string jup = "JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4";
  auto got = reg.lookup(jup, spent, chain.fetch());
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->source, "bundled");
  EXPECT_EQ(got->idl.display_name(), "Jupiter");
  EXPECT_TRUE(chain.asked.empty());
  EXPECT_FALSE(reg.loaded.contains(jup));  // passing: asked again next time
}

TEST(AnchorIdlRegistry, CompiledInTable) {
  struct Row {
    const char* id;
    const char* name;
  } rows[] = {
      {"JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4", "jupiter"},
      {"CAMMCzo5YL8w4VFF8KVHrK22GGUsp5VTaW7grrKgrWqK", "amm_v3"},
      {"CPMMoo8L3F4NbTegBCKVNunggL7H1ZpdTHKxQB5qKP1C", "raydium_cp_swap"},
      {"LBUZKhRxPF3XUpBCjp4YzTKgLccjZhTSDM9YuVaPwxo", "lb_clmm"},
      {"dRiftyHA39MWEi3m9aunc5MzRF1JYuBsbn6VPcn33UH", "drift"},
      {"MarBmsSgKXdrN1egZf5sqe1TMai9K1rChYNDJgjq7aD", "marinade_finance"},
      {"TSWAPaqyCSx2KABk68Shruf4rp7CxcNi8hAsbdwmHbN", "tensorswap"},
      {"M2mx93ekt1fmXSVkTrUL9xVFHkmME8HTUi5Cyc5aF7K", "m2"},
      {"SQDS4ep65T869zMMBKyuUq6aD6EgTu8psMjkvj52pCf", "squads_multisig_program"},
      {"6EF8rrecthR5Dkzon8Nwu78hRvfCKubJ14M5uBEwF6P", "pump"},
  };
  idl::Registry reg{std::nullopt, {}, &fixed_now};
  // Together with the lookup of each row below, the equal count shows that the table holds these
  // programs and no others.
  EXPECT_EQ(idl::bundled_program_ids().size(), std::size(rows));
  for (const auto& r : rows) {
    auto got = reg.bundled(r.id);
    ASSERT_NE(got, nullptr) << r.id;
    EXPECT_EQ(got->idl.name, r.name);
    EXPECT_GT(got->idl.instructions.size(), 5u);
    for (const auto& ix : got->idl.instructions) {
      EXPECT_EQ(ix.discriminator.size(), 8u);
      // The compiled-in table carries names and discriminators but no arguments, so instructions
      // decoded from it get no argument values.
      EXPECT_FALSE(ix.args.has_value());
    }
  }
  EXPECT_EQ(reg.bundled("11111111111111111111111111111111"), nullptr);
  EXPECT_TRUE(idl::is_native("ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL"));
  // The same address without its last character: the match must be exact, not by prefix.
  EXPECT_FALSE(idl::is_native("ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8kn"));
}
