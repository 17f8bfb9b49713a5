// The review's edges that the web3.js rule table (tests/node/review/rules.test.mjs)
// does not reach: unreadable bytes of every kind from the wire fuzz corpus,
// the fee-cap bounds, the look-alike test, the data readers and batches.
#include "core/inspect/review.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <limits>

#include "core/inspect/anchor_idl_decode.hpp"
#include "core/model/shown_text.hpp"
#include "core/tx/tx.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/support/keys.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace tarn_core;
using bytes::Bytes;
using txcheck::Finding;

const std::string kWallet = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const std::string kOther = "7dHbWXmci3dT8UFYWYZweBLXgycu7Y3iL6trKn1Y7ARj";
// The same two addresses as keys, for the instruction builders and account lines; the strings
// above serve for expected text and parsing.
const tx::PublicKey kWalletKey("9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin");
const tx::PublicKey kOtherKey("7dHbWXmci3dT8UFYWYZweBLXgycu7Y3iL6trKn1Y7ARj");
const std::string kBlockhash = "EkSnNWid2cvwEVnVx9aBqawnmiCNiDgp3gUdkDPTKN1N";

// The inner empty optional makes this a successful answer that the account does not exist. That
// differs from a failed read, and from the empty AccountFetch used further down, which cannot read
// at all.
rpc::AccountFetch nothing_exists() {
  return [](const tx::PublicKey&) -> Result<std::optional<rpc::Account>> { return std::optional<rpc::Account>(); };
}

// Builds the unsigned wire bytes of a legacy transaction. The payer is its first signer, so
// passing another payer gives a transaction that the reviewed wallet does not pay for.
Bytes legacy(const std::vector<tx::Instruction>& ixs, const std::string& payer = kWallet) {
  auto wire = tx::unsigned_legacy(tarn_test::key(payer), tarn_test::key(kBlockhash), ixs);
  EXPECT_TRUE(wire) << wire.error().text();
  return *wire;
}

// Decodes the text first and tests whole characters, because a hidden character can take several
// bytes that mean nothing one by one.
bool on_one_line(std::string_view text) {
  for (char32_t c : anchor_idl::detail::code_points(text)) {
    if (decode::hidden_char(c)) return false;
  }
  return true;
}

txcheck::ReviewContext context() {
  txcheck::ReviewContext ctx;
  ctx.wallet = *tx::PublicKey::parse(kWallet);
  // In lamports: a warning above 0.01 SOL and a block above 0.05 SOL. The fee tests replace only
  // the maximum.
  ctx.warn_fee_lamports = 10'000'000;
  ctx.max_fee_lamports = 50'000'000;
  // A contact: SOL sent to it needs no acknowledgement.
  ctx.contact_addresses = {*tx::PublicKey::parse(kOther)};
  return ctx;
}

TEST(Review, UnreadableBytesGiveOneBlockingFindingAndNothingElse) {
  const std::pair<Bytes, const char*> cases[] = {
      {{}, "compact-u16 truncated"},
      {{0}, "transaction truncated"},
      {Bytes(65, 0), "transaction truncated"},
      {[] {
         // One signature count byte and a 64-byte signature make 65 bytes, so the byte added next
         // is the first of the message. In 0x81 the high bit marks a versioned message and the low
         // seven bits give version 1.
         Bytes b(65, 0);
         b[0] = 1;
         b.push_back(0x81);
         return b;
       }(),
       "unknown transaction version 1"},
      {Bytes(1233, 1), "transaction larger than a Solana packet"},
  };
  // The rows stop the reader at different points: no count at all, a count with too little after
  // it, a version it does not know, and 1233 bytes, one over the packet limit of 1232.
  for (const auto& [wire, why] : cases) {
    SCOPED_TRACE(why);
    auto r = txcheck::review_wire(wire, context(), nothing_exists());
    EXPECT_EQ(r.findings, (std::vector<Finding>{{std::string("TARN can't read this transaction: ") + why + ".", "R15", 2}}));
    EXPECT_TRUE(r.lines().accounts.empty());
    EXPECT_TRUE(r.lines().summary.empty());
    // An empty version marks bytes that were never read; the corpus test below relies on readable
    // input having one.
    EXPECT_EQ(r.version, "");
    EXPECT_TRUE(r.blocked());
    EXPECT_EQ(r.first_block()->rule, "R15");
  }
}

// Every input the wire fuzzer kept: the review answers, and whatever cannot
// be read blocks.
TEST(Review, WireCorpusNeverFailsAndUnreadableInputsBlock) {
  // Counted so that a moved or emptied corpus fails the test at the end instead of passing with
  // nothing checked.
  std::size_t seen = 0;
  std::size_t with_tables = 0;
  for (const auto& e : std::filesystem::directory_iterator(tarn_test::source_dir() / "fuzz/corpus/wire_fuzz")) {
    std::ifstream f(e.path(), std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(f)), {});
    SCOPED_TRACE(e.path().filename().string());
    // Answers every account request with the input itself, posing as data owned by the lookup
    // table program, so the fuzzer's bytes also reach the table reader. It captures data by
    // reference and is valid only within this pass of the loop.
    rpc::AccountFetch same_bytes = [&](const tx::PublicKey&) -> Result<std::optional<rpc::Account>> {
      return std::optional<rpc::Account>(rpc::Account{std::string(txcheck::kLookupTableProgram), 0, data});
    };
    auto r = txcheck::review_wire(data, context(), same_bytes);
    auto parts = txcheck::split_wire(data);
    // Readability is worked out from the splitter and parser directly, so the review is held to a
    // result it did not produce itself.
    const bool readable = parts && txcheck::parse_message(parts->message);
    if (!readable) {
      // ASSERT rather than EXPECT, as the next lines index the first finding.
      ASSERT_EQ(r.findings.size(), 1u);
      EXPECT_EQ(r.findings[0].rule, "R15");
      EXPECT_EQ(r.findings[0].level, 2);
    } else {
      EXPECT_FALSE(r.version.empty());
    }
    // A caller that cannot read accounts at all gets an answer too, and a
    // table it cannot read blocks.
    auto blind = txcheck::review_wire(data, context(), rpc::AccountFetch{});
    // Testing readable first keeps parts and the parse result from being dereferenced when they
    // hold an error.
    if (readable && !txcheck::parse_message(parts->message)->lookups.empty()) {
      ++with_tables;
      EXPECT_TRUE(blind.blocked());
      EXPECT_EQ(blind.first_block()->rule, "R15");
    }
    // Whatever the bytes hold, every line shown stays one line.
    for (const auto& f : r.findings) EXPECT_TRUE(on_one_line(f.text())) << f.text();
    const auto lines = r.lines();
    for (const auto& line : lines.summary) EXPECT_TRUE(on_one_line(line)) << line;
    for (const auto& line : lines.accounts) EXPECT_TRUE(on_one_line(line)) << line;
    ++seen;
  }
  EXPECT_GT(seen, 20u);
  EXPECT_GT(with_tables, 0u);
}

TEST(Review, FeeCapBounds) {
  struct Case {
    // The wallet's own maximum can lower the limit of 0.05 SOL but not raise it: 60,000,000 still
    // blocks at 50,000,001, and 0 means the default limit. A fee equal to the maximum only warns,
    // and one of exactly 10,000,000 does not even do that.
    std::uint64_t max_fee;
    std::uint64_t fee;  // lamports, at 1 compute unit
    std::vector<Finding> findings;
  };
  auto r14 = [](const char* sol) { return Finding{std::string("Priority fee is ") + sol + " SOL.", "R14", 1}; };
  // R14b takes the place of R14 instead of joining it, so each row expects at most one finding. It
  // applies below the warning level too, as with a maximum of 1 and a fee of 2.
  auto r14b = [](const char* sol, const char* price, const char* cap) {
    return Finding{std::string("Priority fee is ") + sol + " SOL (" + price + " \u00b5-lamports/CU). The vault maximum is " +
                       cap + " SOL.",
                   "R14b", 2};
  };
  const Case cases[] = {
      {0, 50'000'000, {r14("0.0500")}},
      {0, 50'000'001, {r14b("0.0500", "50000001000000", "0.0500")}},
      {60'000'000, 50'000'000, {r14("0.0500")}},
      {60'000'000, 50'000'001, {r14b("0.0500", "50000001000000", "0.0500")}},
      {50'000'000, 50'000'001, {r14b("0.0500", "50000001000000", "0.0500")}},
      {49'999'999, 50'000'000, {r14b("0.0500", "50000000000000", "0.0500")}},
      {20'000'000, 20'000'000, {r14("0.0200")}},
      {20'000'000, 10'000'000, {}},
      {1, 2, {r14b("0.0000", "2000000", "0.0000")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.max_fee) + " / " + std::to_string(c.fee));
    auto ctx = context();
    ctx.max_fee_lamports = c.max_fee;
    // The price is in millionths of a lamport per compute unit, so with a limit of 1 unit,
    // multiplying by 1,000,000 makes the priority fee exactly c.fee lamports.
    auto wire = legacy({tx::set_compute_unit_limit(1), tx::set_compute_unit_price(c.fee * 1'000'000),
                        tx::system_transfer(kWalletKey, kOtherKey, 1)});
    EXPECT_EQ(txcheck::review_wire(wire, ctx, nothing_exists()).findings, c.findings);
  }
}

// Instructions of the ed25519 and secp256k1 precompiles declaring `count` signatures in all.
std::vector<tx::Instruction> declaring(std::uint32_t count) {
  std::vector<tx::Instruction> out;
  for (bool k1 = false; count > 0; k1 = !k1) {
    // The count sits in a single byte, so one instruction can declare at most 255. For 2001 this
    // gives seven instructions of 255 and one of 216, alternating between the two programs.
    const auto n = static_cast<std::uint8_t>(std::min<std::uint32_t>(count, 255));
    out.push_back({k1 ? tx::ids::kSecp256k1Program : tx::ids::kEd25519Program, {}, Bytes{n}});
    count -= n;
  }
  return out;
}

TEST(Review, PrecompileSignaturesCountAsFees) {
  struct Case {
    std::uint64_t max_fee;
    // At 5,000 lamports each, 2000 signatures cost 10,000,000, right at the warning level and so
    // silent, while 2001 cost 10,005,000 and warn. In the same way 4000 meet the maximum of
    // 20,000,000 and 4001 pass it.
    std::uint32_t signatures;  // 5,000 lamports each
    std::vector<Finding> fee_findings;
  };
  const Case cases[] = {
      {0, 2000, {}},
      {0, 2001, {{"Priority fee and 2001 precompile signatures cost 0.0100 SOL.", "R14", 1}}},
      {20'000'000, 4000, {{"Priority fee and 4000 precompile signatures cost 0.0200 SOL.", "R14", 1}}},
      {20'000'000, 4001,
       {{"Priority fee and 4001 precompile signatures cost 0.0200 SOL (0 \u00b5-lamports/CU). The vault maximum is "
         "0.0200 SOL.",
         "R14b", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signatures);
    auto ctx = context();
    ctx.max_fee_lamports = c.max_fee;
    auto ixs = declaring(c.signatures);
    // A limit without a price leaves the priority fee at zero, so the whole cost comes from the
    // signatures and the blocking text shows a price of 0.
    ixs.push_back(tx::set_compute_unit_limit(1));
    auto findings = txcheck::review_wire(legacy(ixs), ctx, nothing_exists()).findings;
    // The precompiles also get their unknown-program findings; only the fee matters here.
    std::erase_if(findings, [](const Finding& f) { return f.rule == "R6"; });
    EXPECT_EQ(findings, c.fee_findings);
  }
}

TEST(Review, BatchesBlockTogether) {
  const Bytes fine = legacy({tx::system_transfer(kWalletKey, kOtherKey, 1)});
  // Paid and signed by the other key alone, so the reviewed wallet is not among the signers and
  // the SIGNER rule blocks it.
  const Bytes blocked = legacy({tx::system_transfer(kOtherKey, kWalletKey, 1)}, kOther);
  // Transactions are numbered from 1. When several are blocked, as in the mixed batch below, the
  // text names the first.
  const Finding r10{"Transaction 1 in this batch is blocked, so the whole batch is blocked.", "R10", 2};

  EXPECT_TRUE(txcheck::review_batch({}, context(), nothing_exists()).empty());
  auto quiet = txcheck::review_batch({fine, fine}, context(), nothing_exists());
  for (const auto& r : quiet) EXPECT_TRUE(r.findings.empty());

  auto mixed = txcheck::review_batch({blocked, fine, Bytes{}}, context(), nothing_exists());
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[0].first_block()->rule, "SIGNER");
  EXPECT_EQ(mixed[1].findings, std::vector<Finding>{r10});
  // A transaction blocked on its own keeps its own findings only.
  EXPECT_EQ(mixed[2].findings.size(), 1u);
  EXPECT_EQ(mixed[2].findings[0].rule, "R15");
}

TEST(Review, LookalikeComparesBothEnds) {
  const std::string address = "AbcdEFGHjkmnpqrsWXYZ";
  struct Case {
    // The first four and last four characters must both agree, so eight characters are the
    // shortest that can match and the seven of AbcWXYZ cannot.
    std::string address;
    // A contact equal to the address is no look-alike and is skipped, and the first of several
    // matches wins. In the accented row the first four bytes agree but the first four characters
    // do not, and there is no match.
    std::vector<std::string> contacts;
    std::optional<std::string> match;
  };
  const Case cases[] = {
      {address, {"Abcd0000WXYZ"}, "Abcd0000WXYZ"},
      {address, {address, "Abcd1111WXYZ", "Abcd2222WXYZ"}, "Abcd1111WXYZ"},
      {address, {"AbcdWXYZ"}, "AbcdWXYZ"},
      {address, {"AbcWXYZ"}, std::nullopt},
      {address, {"Abcd0000WXYy", "xbcd0000WXYZ"}, std::nullopt},
      {"AbcWXYZ", {"AbcWXYZ0"}, std::nullopt},
      {"Ab\xc3\xa9" "0000WXYZ", {"Ab\xc3\xa9" "1111WXYZ"}, std::nullopt},
      {address, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(txcheck::lookalike_of(c.address, c.contacts), c.match) << c.address;
  }
}

TEST(Review, AccountLines) {
  EXPECT_EQ(txcheck::account_line(0, {kWalletKey, true, true, std::nullopt}), "#0 " + kWallet + " [signer, writable]");
  EXPECT_EQ(txcheck::account_line(1, {kOtherKey, true, false, std::nullopt}), "#1 " + kOther + " [signer, readonly]");
  // An account loaded from a table also names where it came from: the table's address cut to four
  // characters at each end, and the index within it, here the highest a byte can hold.
  EXPECT_EQ(txcheck::account_line(7, {kOtherKey, false, false, txcheck::AccountSource{kWalletKey, 255}}),
            "#7 " + kOther + " [readonly] \u00b7 via lookup table 9xQe\u2026VFin #255");
}

TEST(Review, KnownProgramsMatchExactly) {
  EXPECT_TRUE(txcheck::known_program("JUP3c2Uh3WA4Ng34tw6kPd2G4C5BB21Xo36Je1s32Ph"));
  EXPECT_TRUE(txcheck::known_program("AddressLookupTab1e1111111111111111111111111"));
  // A real Solana program that the list does not hold, so "known" means listed, not merely
  // genuine.
  EXPECT_FALSE(txcheck::known_program("Vote111111111111111111111111111111111111111"));
  // The swap service's other routers are trusted by the swap check alone: a
  // dApp's instruction of one is a program the review does not know.
  for (const char* router : {"61DFfeTKM7trxYcPQCM78bJ794ddZprZpAwAnLiwTpYH", "DF1ow4tspfHX9JwWJsAb9epbkA8hmpSEAtxXy1V27QBH",
                             "6m2CDdhRgxpH4WjvdzxAYbGxwdGUz5MziiL5jek2kBma"}) {
    EXPECT_FALSE(txcheck::known_program(*tx::PublicKey::parse(router))) << router;
    EXPECT_TRUE(txcheck::swap_router(*tx::PublicKey::parse(router))) << router;
  }
}

}  // namespace
