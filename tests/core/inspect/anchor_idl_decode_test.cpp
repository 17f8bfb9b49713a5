/*
 * Tests how raw Solana instruction bytes become readable lines with the help of an Anchor IDL. The
 * checks go from the inside out: single values read by type, then quoting and hex, then the choice
 * of an instruction and the naming of its accounts, and last whole instruction lists run through a
 * registry and a fetch budget. Small helpers build IDLs from JSON text, and a lambda takes the
 * place of the network.
 */
#include "core/inspect/anchor_idl_decode.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/tx/tx.hpp"
#include "tests/support/keys.hpp"

namespace idl = tarn_core::anchor_idl;
using nlohmann::json;
using tarn_core::bytes::Bytes;

namespace {

const char* kProgram = "Prog111111111111111111111111111111111111111";

// The text must be a usable IDL, since the result is unwrapped with no check. parse_idl refuses a
// document with no usable instruction, so even an IDL written just for its types needs one.
idl::Idl make_idl(const char* text) { return std::move(idl::parse_idl(json::parse(text))).value(); }

// The type is itself JSON text, so a plain type name must carry its own double quotes. Reading
// starts at byte 0 and at nesting depth 0.
idl::Decoding decode_value(const idl::Idl& i, const char* type, Bytes data) {
  idl::Reader r(data, 0);
  return idl::value(i, json::parse(type), r, 0);
}

tarn_core::tx::Instruction ix(Bytes data, std::vector<std::string> keys = {}, std::string program = kProgram) {
  tarn_core::tx::Instruction out;
  out.program_id = tarn_test::key(program);
  out.data = std::move(data);
  for (auto& k : keys) out.accounts.push_back({tarn_test::key(k)});
  return out;
}

// The decoded accounts with their keys as texts, to compare with the IDL's names.
std::vector<std::pair<std::string, std::string>> texts_of(
    const std::vector<std::pair<std::string, tarn_core::tx::PublicKey>>& accounts) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, k] : accounts) out.emplace_back(name, k.text());
  return out;
}

std::string key(std::uint8_t fill) {
  tarn_core::bytes::Pubkey k{};
  k.fill(fill);
  return tarn_core::tx::encode_pubkey(k);
}

}  // namespace

TEST(AnchorIdlDecode, ValueErrorsAndForms) {
  // Instruction x is there to make the IDL parse. Self is an alias of itself and never reaches a
  // real type, field b of G has no type, and V names its target with "value" instead of "alias".
  auto i = make_idl(R"({"instructions": [{"name": "x", "discriminator": [1]}],
    "types": [
      {"name": "Self", "type": {"kind": "type", "alias": {"defined": "Self"}}},
      {"name": "E", "type": {"kind": "enum", "variants": [{"name": "A"}, {"name": "B"}]}},
      {"name": "BadE", "type": {"kind": "enum"}},
      {"name": "NoAlias", "type": {"kind": "alias"}},
      {"name": "Odd", "type": {"kind": "union"}},
      {"name": "G", "type": {"kind": "struct", "fields": [{"name": "a", "type": "u8"}, {"name": "b"}]}},
      {"name": "V", "type": {"kind": "type", "value": "u16"}}
    ]})");
  // text holds the decoded value when ok is true and the error when it is false. Numbers are
  // little-endian: V reads 1, 1 as 1 + 256 = 257, and a coption has a four-byte tag, so {1, 0, 0,
  // 0, 9} is tag 1 and then the value 9. With two data bytes an array of 17 is refused for its
  // length, while 16 u16 elements pass that check and run out of data during reading. The f64
  // ending in 0x30, 0x44 is 2 to the power 68, printed without an exponent.
  struct Case {
    const char* type;
    Bytes data;
    bool ok;
    const char* text;
  } cases[] = {
      {R"({"option": "u8"})", {2}, false, "bad option tag"},
      {R"({"coption": "u8"})", {1, 0, 0, 0, 9}, true, "9"},
      {R"({"coption": "u8"})", {0, 0, 0, 0}, true, "none"},
      {R"({"coption": "u8"})", {2, 0, 0, 0}, false, "bad coption tag"},
      {R"("bool")", {2}, false, "bad bool"},
      {R"({"defined": "E"})", {2}, false, "enum variant out of range"},
      {R"({"defined": "E"})", {1}, true, "B"},
      {R"({"defined": "Self"})", {}, false, "type nesting too deep"},
      {R"({"defined": "BadE"})", {0}, false, "bad enum"},
      {R"({"defined": "NoAlias"})", {}, false, "bad alias"},
      {R"({"defined": "Odd"})", {}, false, "unsupported type definition"},
      {R"({"defined": "G"})", {1}, false, "bad field"},
      {R"({"defined": "V"})", {1, 1}, true, "257"},
      {R"({"defined": "Missing<T>"})", {}, false, "type MissingT not in IDL"},
      {R"({"defined": {"name": "E", "generics": [{"kind": "type"}]}})", {0}, false, "generic types are not decoded"},
      {R"({"defined": 5})", {}, false, "bad defined"},
      {R"({"vec": "u16"})", {3, 0, 0, 0, 1, 0}, false, "vec longer than the data"},
      {R"({"array": []})", {}, false, "bad array"},
      {R"({"array": ["u8"]})", {}, false, "array length is generic"},
      {R"({"array": ["u8", {"generic": "N"}]})", {}, false, "array length is generic"},
      {R"({"array": ["u8", 9]})", {}, false, "array longer than the data"},
      {R"({"array": [{"defined": "G"}, 0]})", {}, true, "[]"},
      {R"({"array": ["u8", 17]})", {1, 2}, false, "array longer than the data"},
      {R"({"array": ["u16", 16]})", {1, 2}, false, "argument data ends early"},
      {R"("u64")", {1, 2, 3, 4, 5, 6, 7}, false, "argument data ends early"},
      {R"("string")", {2, 0, 0, 0, 0xff, 'a'}, true, "\"\xEF\xBF\xBD" "a\""},
      {R"("f64")", {0, 0, 0, 0, 0, 0, 0xf0, 0x7f}, true, "inf"},
      {R"("f64")", {0, 0, 0, 0, 0, 0, 0x30, 0x44}, true, "295147905179352825856"},
      {R"("f32")", {0xcd, 0xcc, 0xcc, 0x3d}, true, "0.1"},
      {R"("u256")", {}, false, "unsupported type u256"},
      {R"({"tuple": ["u8"]})", {}, false, "unsupported type"},
      {R"(null)", {}, false, "bad type"},
      {R"([1])", {}, false, "bad type"},
  };
  for (const auto& c : cases) {
    auto got = decode_value(i, c.type, c.data);
    EXPECT_EQ(got.ok, c.ok) << c.type << " -> " << got.text;
    EXPECT_EQ(got.text, c.text) << c.type;
  }
}

TEST(AnchorIdlDecode, QuoteAndHex) {
  // Quotes and backslashes are escaped, while the control byte and the five invisible characters
  // after it each become U+FFFD, so that a reader can see something was there.
  EXPECT_EQ(idl::quote("a\"b\\c\x01\u200b\u2066\ufeff\u00ad\u061c"),
            "\"a\\\"b\\\\c\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\"");
  std::string sixty_five(64, 'x');
  sixty_five += "\u00e9";
  EXPECT_EQ(idl::quote(sixty_five), "\"" + std::string(64, 'x') + "…\"");
  EXPECT_EQ(idl::quote(std::string(64, 'x')), "\"" + std::string(64, 'x') + "\"");
  EXPECT_EQ(idl::hex(Bytes{}), "0x");
  std::string ab;
  for (int i = 0; i < 32; ++i) ab += "ab";
  EXPECT_EQ(idl::hex(Bytes(32, 0xab)), "0x" + ab);
  // One byte past the 32 that are shown whole: 64 digits stay, and the full byte count follows the
  // ellipsis.
  EXPECT_EQ(idl::hex(Bytes(33, 0)), "0x" + std::string(64, '0') + "…(33 bytes)");
}

TEST(AnchorIdlDecode, MatchingAndAccounts) {
  auto i = make_idl(R"({"metadata": {"name": "demo_prog"}, "instructions": [
    {"name": "short", "discriminator": [1, 2], "accounts": [{"name": "a"}], "args": []},
    {"name": "long", "discriminator": [1, 2, 3], "accounts": [{"name": "a"}, {"name": "b"}, {"name": "program"}],
     "args": [{"name": "n", "type": "u8"}]},
    {"name": "first", "discriminator": [9]},
    {"name": "second", "discriminator": [9], "accounts": [{"name": "x"}, {"name": "y"}]}
  ]})");
  EXPECT_FALSE(idl::decode_with(i, ix({}), "on-chain").has_value());
  EXPECT_FALSE(idl::decode_with(i, ix({7, 7}), "on-chain").has_value());
  EXPECT_EQ(idl::decode_with(i, ix({1, 2}), "on-chain")->instruction, "short");
  // This data starts with both discriminators, {1, 2} and {1, 2, 3}. The longer one has to win, or
  // byte 3 would be taken for argument data of "short".
  EXPECT_EQ(idl::decode_with(i, ix({1, 2, 3, 5}), "on-chain")->instruction, "long");

  // "first" and "second" share discriminator 9. With four accounts passed, the one that names
  // account slots is expected.
  auto same = idl::decode_with(i, ix({9}, {kProgram, key(1), key(2), key(3)}), "bundled");
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->instruction, "second");
  // The program id at slot 0 ("x") is left out; two accounts past the slots are counted.
  EXPECT_EQ(texts_of(same->accounts), (std::vector<std::pair<std::string, std::string>>{
                                {"y", key(1)}, {"remaining[0]", key(2)}, {"remaining[1]", key(3)}}));
  auto lines = same->lines(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "#3 Demo Prog · second — decoded from the bundled IDL of program Prog…1111 "
                      "(display only; not checked by the vault)");
  EXPECT_EQ(lines[1], "   accounts: y = " + key(1).substr(0, 4) + "…" + key(1).substr(key(1).size() - 4) +
                          ", +2 more (full list in the vault decode)");
  EXPECT_EQ(lines[2], "   note: this IDL lists no argument types");

  // The program id sits in slots b and program. It is dropped from b but kept in the slot that is
  // itself named "program". After the three discriminator bytes, 4 is left for the u8 argument n.
  auto prog = idl::decode_with(i, ix({1, 2, 3, 4}, {key(1), kProgram, kProgram}), "on-chain");
  EXPECT_EQ(texts_of(prog->accounts), (std::vector<std::pair<std::string, std::string>>{{"a", key(1)}, {"program", kProgram}}));
  EXPECT_EQ(prog->lines(1)[1], "   args: n = 4");

  auto only_remaining = idl::decode_with(i, ix({1, 2}, {key(4), key(5)}), "on-chain");
  EXPECT_EQ(only_remaining->lines(1).back(), "   accounts: a = " + key(4).substr(0, 4) + "…" +
                                                  key(4).substr(key(4).size() - 4) +
                                                  ", +1 more (full list in the vault decode)");
}

TEST(AnchorIdlDecode, DescribeInstructions) {
  idl::Registry reg{std::nullopt, {}, &idl::now};
  std::vector<std::string> asked;
  // Succeeds with no account, which means that the program has no IDL on chain, not that the
  // request failed.
  tarn_core::rpc::AccountFetch get = [&](const tarn_core::tx::PublicKey& a)
      -> tarn_core::Result<std::optional<tarn_core::rpc::Account>> {
    asked.push_back(a.text());
    return std::optional<tarn_core::rpc::Account>{};
  };
  auto budget = idl::FetchBudget::confirm_default();
  std::vector<tarn_core::tx::Instruction> ixs;
  // The system program takes neither a fetch nor one of the eight places: the eight fetches
  // counted below are for key(1) to key(8).
  ixs.push_back(ix({2, 0, 0, 0}, {}, "11111111111111111111111111111111"));
  for (int p = 1; p <= 9; ++p) ixs.push_back(ix({1}, {}, key(static_cast<std::uint8_t>(p))));
  const std::string jup = "JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4";
  // Jupiter's "route" instruction, from the compiled-in table.
  ixs.push_back(ix({229, 23, 203, 151, 122, 227, 173, 42}, {}, jup));
  auto lines = idl::describe_instructions(ixs, reg, budget, get);
  // Eight distinct programs at most: Jupiter is the tenth and is skipped.
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(asked.size(), 8u);

  // Output numbers are positions in the list: the system instruction at 1 and the unmatched data
  // {9, 9} at 3 print nothing but still count. The two matches give a headline and a note each,
  // hence four lines.
  std::vector<tarn_core::tx::Instruction> two = {ixs[0], ixs[10], ix({9, 9}, {}, jup), ixs[10]};
  lines = idl::describe_instructions(two, reg, budget, get);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "#2 Jupiter · route — decoded from the bundled IDL of program JUP6…TaV4 "
                      "(display only; not checked by the vault)");
  EXPECT_EQ(lines[1], "   note: this IDL lists no argument types");
  EXPECT_EQ(lines[2].rfind("#4 Jupiter · route —", 0), 0u);
}
