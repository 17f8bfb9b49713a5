/*
 * Checks how instructions become a message and how signatures get into a transaction. Compiled
 * bytes are parsed back by the txcheck functions to compare key order, header and indexes, while
 * size and account limits are checked by their error texts. The signing tests pass callbacks that
 * sign with fixed test keys, count their calls or fail, which shows both what is written and
 * whether the signer was asked at all. The expected order is refusal first, then the signer, and
 * only then a change to the caller's bytes.
 */
#include "core/tx/message.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "core/model/codec.hpp"
#include "core/tx/system.hpp"
#include "core/inspect/wire.hpp"

namespace {

using namespace tarn_core;
using tx::Bytes;
using tx::Pubkey;

// The seed is one byte repeated 32 times, so a key pair is the same in every run. Ed25519
// signatures are deterministic as well, which lets tests compare signatures and whole wires byte
// for byte.
struct TestKey {
  Pubkey pub;
  std::array<std::uint8_t, 64> secret;
  std::string text;
  tx::PublicKey key;
  explicit TestKey(std::uint8_t seed_byte) {
    std::array<std::uint8_t, 32> seed;
    seed.fill(seed_byte);
    crypto_sign_seed_keypair(pub.data(), secret.data(), seed.data());
    text = tx::encode_pubkey(pub);
    key = tx::PublicKey(pub);
  }
  tx::Signature sign(std::span<const std::uint8_t> msg) const {
    tx::Signature sig;
    crypto_sign_detached(sig.data(), nullptr, msg.data(), msg.size(), secret.data());
    return sig;
  }
  bool verifies(std::span<const std::uint8_t> sig, std::span<const std::uint8_t> msg) const {
    return crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), pub.data()) == 0;
  }
};

const TestKey kA(1), kB(2), kC(3), kD(4);
const std::string kHash = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";
const tx::PublicKey kHashKey(tx::PublicKey::known("4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T"));
const tx::PublicKey kSys = tx::ids::kSystemProgram;

struct Layout {
  std::vector<tx::PublicKey> keys;
  std::array<int, 3> header;
};

// Goes through the parser instead of fixed offsets. The header array keeps the order of the wire:
// required signatures, readonly signers, readonly non-signers.
Layout layout_of(const Bytes& msg) {
  auto p = txcheck::parse_message(msg);
  EXPECT_TRUE(p) << p.error();
  return {p->account_keys, {p->num_required_signatures, p->num_readonly_signed, p->num_readonly_unsigned}};
}

// Keys are grouped as writable signers, readonly signers, writable non-signers and readonly
// non-signers, with the payer first. Inside a group the order is first use, and an instruction's
// program counts before its accounts, which puts kSys ahead of kC in the third case. A key used
// several times appears once with its strongest rights: kB is readonly and then writable, so it
// lands in the writable group.
TEST(Compile, KeyOrderAndHeader) {
  using M = tx::AccountMeta;
  tx::Instruction prog_as_account{kD.key, {{kB.key, false, false}}, {1}};
  tx::Instruction uses_prog{kSys, {{kD.key, false, true}}, {2}};
  struct Case {
    const char* name;
    std::vector<tx::Instruction> ixs;
    std::vector<tx::PublicKey> keys;
    std::array<int, 3> header;
  } cases[] = {
      {"transfer", {tx::system_transfer(kA.key, kB.key, 5)}, {kA.key, kB.key, kSys}, {1, 0, 1}},
      {"payer listed readonly", {tx::Instruction{kSys, {M{kA.key, false, false}}, {}}}, {kA.key, kSys}, {1, 0, 1}},
      {"readonly then writable",
       {tx::Instruction{kSys, {M{kC.key, false, false}, M{kB.key, false, false}}, {}},
        tx::Instruction{kSys, {M{kB.key, false, true}}, {}}},
       {kA.key, kB.key, kSys, kC.key},
       {1, 0, 2}},
      {"readonly second signer",
       {tx::Instruction{kSys, {M{kC.key, false, true}, M{kB.key, true, false}}, {}}},
       {kA.key, kB.key, kC.key, kSys},
       {2, 1, 1}},
      {"program also an account", {prog_as_account, uses_prog}, {kA.key, kD.key, kB.key, kSys}, {1, 0, 2}},
  };
  // The payer is passed separately, so it stays a writable signer even where the instruction lists
  // it as readonly and unsigned.
  for (const auto& c : cases) {
    auto msg = tx::compile_legacy_message(kA.key, kHashKey, c.ixs);
    ASSERT_TRUE(msg) << c.name;
    auto l = layout_of(*msg);
    EXPECT_EQ(l.keys, c.keys) << c.name;
    EXPECT_EQ(l.header, c.header) << c.name;
  }
}

TEST(Compile, WritesIndexesAndBlockhash) {
  auto msg = *tx::compile_legacy_message(kA.key, kHashKey, {tx::system_transfer(kA.key, kB.key, 5)});
  auto p = *txcheck::parse_message(msg);
  EXPECT_EQ(p.recent_blockhash.text(), kHash);
  ASSERT_EQ(p.instructions.size(), 1u);
  // The keys are kA, kB and the system program, so the program is index 2 and the transfer's
  // accounts are 0 and 1.
  EXPECT_EQ(p.instructions[0].program_index, 2);
  EXPECT_EQ(p.instructions[0].accounts, (Bytes{0, 1}));
  EXPECT_EQ(p.instructions[0].data, tx::system_transfer(kA.key, kB.key, 5).data);
}

TEST(Compile, Refusals) {
  auto r = tx::compile_legacy_message(kA.key, kHashKey, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no instructions");
}

// A blockhash arrives as text from a node or a request and becomes 32 bytes
// in one place.
TEST(Compile, BlockhashTexts) {
  EXPECT_EQ(tx::parse_blockhash(kHash).value(), kHashKey);
  // The texts are empty, one character short, one too long, using a zero that base58 does not
  // have, and with a leading space that is not trimmed. All must give the same error.
  for (const char* bad : {"", "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4", "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T1",
                          "0Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T", " 4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T"}) {
    auto r = tx::parse_blockhash(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), "invalid blockhash") << bad;
  }
}

TEST(Compile, RefusesWhatAPacketCannotHoldInsteadOfWrapping) {
  // 1,061 memo bytes make a 1,232-byte transaction; one more overflows it.
  auto fits = tx::unsigned_legacy(kA.key, kHashKey, {tx::memo(kA.key, std::string(1061, 'x'))});
  ASSERT_TRUE(fits);
  // The sum is 65 bytes for the count and signature, 3 of header, 1 + 64 for two keys, 32 of
  // blockhash, 1 for the instruction count, 3 for the program index and the account list, 2 for
  // the data length and 1,061 of data: 1,232.
  EXPECT_EQ(fits->size(), tx::kMaxWireBytes);
  // The compiler counts the future signature slots too. This message alone is 1,168 bytes, but
  // with its 65 bytes in front it would be 1,233.
  auto over = tx::compile_legacy_message(kA.key, kHashKey, {tx::memo(kA.key, std::string(1062, 'x'))});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "transaction too large: 1233 bytes, above the 1232-byte packet limit");
  // Lengths past 16 bits would wrap their compact-u16 form.
  auto huge = tx::compile_legacy_message(kA.key, kHashKey, {tx::memo(kA.key, std::string(70'000, 'x'))});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().text(), "transaction too large: 70000 bytes of instruction data cannot fit the 1232-byte packet limit");
  tx::Instruction many_keys{kSys, {}, {}};
  // The same key 1,300 times adds only one entry to the key table. It is the instruction's own
  // list of one-byte indexes that cannot fit.
  many_keys.accounts.assign(1300, tx::AccountMeta{kA.key, false, false});
  EXPECT_EQ(tx::compile_legacy_message(kA.key, kHashKey, {many_keys}).error().text(),
            "transaction too large: 1300 instruction accounts cannot fit the 1232-byte packet limit");
  EXPECT_EQ(tx::compile_legacy_message(kA.key, kHashKey, std::vector<tx::Instruction>(1233, tx::memo(kA.key, "m")))
                .error()
                .text(),
            "transaction too large: 1233 instructions cannot fit the 1232-byte packet limit");

  // 257 distinct keys would wrap a one-byte index.
  tx::Instruction wide{kSys, {}, {}};
  // These 255 keys differ in their first byte. Together with the payer and the program they make
  // 257.
  for (int i = 0; i < 255; ++i) {
    Pubkey k{};
    k[0] = static_cast<std::uint8_t>(i);
    k[1] = 1;
    wide.accounts.push_back({tx::PublicKey(k), false, false});
  }
  auto many = tx::compile_legacy_message(kA.key, kHashKey, {wide});
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().text(), "too many accounts: 257 distinct keys, a message can hold at most 256");
  // At 256 keys the account limit no longer applies and the size limit takes over, since the key
  // table alone needs 8,192 bytes.
  wide.accounts.pop_back();
  auto at_limit = tx::compile_legacy_message(kA.key, kHashKey, {wide});
  ASSERT_FALSE(at_limit);
  EXPECT_EQ(at_limit.error().text().rfind("transaction too large: ", 0), 0u);
}

TEST(Unsigned, ZeroedSlotsThenTheMessage) {
  std::vector<tx::Instruction> ixs{tx::system_transfer(kA.key, kB.key, 5)};
  auto wire = *tx::unsigned_legacy(kA.key, kHashKey, ixs);
  auto msg = *tx::compile_legacy_message(kA.key, kHashKey, ixs);
  ASSERT_EQ(wire.size(), 65 + msg.size());
  EXPECT_EQ(wire[0], 1);
  EXPECT_EQ(Bytes(wire.begin() + 1, wire.begin() + 65), Bytes(64, 0));
  EXPECT_EQ(Bytes(wire.begin() + 65, wire.end()), msg);
}

TEST(BuildSigned, SignsEverySlotInOrder) {
  // Creating an account needs the signatures of the payer and of the new account, hence two slots.
  auto ix = tx::create_account(kA.key, kB.key, 1, 80, kSys);
  std::vector<std::size_t> asked;
  auto wire = tx::build_signed_legacy_with(kA.key, kHashKey, {*ix}, 2, [&](std::size_t slot, std::span<const std::uint8_t> m) {
    asked.push_back(slot);
    return Result<tx::Signature>((slot == 0 ? kA : kB).sign(m));
  });
  ASSERT_TRUE(wire) << wire.error().text();
  // The slot number passed to the callback follows the order of the signer keys, so slot 0 belongs
  // to the payer kA and slot 1 to kB. Answering in another order would put signatures under the
  // wrong keys.
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1}));
  auto parts = txcheck::split_wire(*wire);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->signature_count, 2);
  std::span<const std::uint8_t> w(*wire);
  EXPECT_TRUE(kA.verifies(w.subspan(1, 64), parts->message));
  EXPECT_TRUE(kB.verifies(w.subspan(65, 64), parts->message));
  // The first slot holds the payer's signature, and signing the same message again reproduces it
  // exactly.
  EXPECT_EQ(tx::first_signature(*wire).value(), kA.sign(parts->message));
}

TEST(BuildSigned, RefusesBeforeAskingTheSigner) {
  int calls = 0;
  auto count = [&](std::size_t, std::span<const std::uint8_t>) -> Result<tx::Signature> {
    ++calls;
    return Error::message("device unplugged");
  };
  auto t = tx::system_transfer(kA.key, kB.key, 5);
  // The message needs one signature and two are offered. Both this mismatch and the fee refusal
  // below must come before the callback runs, so that a device is not asked to sign something that
  // cannot be sent.
  auto wrong_n = tx::build_signed_legacy_with(kA.key, kHashKey, {t}, 2, count);
  EXPECT_EQ(wrong_n.error().text(), "need 1 signatures, got 2");
  auto fee = tx::build_signed_legacy_with(
      kA.key, kHashKey, {tx::set_compute_unit_limit(200'000), tx::set_compute_unit_price(250'000'001), t}, 1, count);
  ASSERT_FALSE(fee);
  EXPECT_EQ(fee.error().text().rfind("Blocked by the vault [R14b]: ", 0), 0u);
  EXPECT_EQ(calls, 0);
  auto failing = tx::build_signed_legacy_with(kA.key, kHashKey, {t}, 1, count);
  EXPECT_EQ(failing.error().text(), "device unplugged");
  EXPECT_EQ(calls, 1);
}

// A version-0 message with signers s0, s1 and one program, no lookups.
Bytes v0_message(const Pubkey& s0, const Pubkey& s1, std::vector<std::uint8_t> extra_ix = {}) {
  // The first byte marks version 0. Then come two required signatures, no readonly signer, one
  // readonly non-signer, which is the program, and the number of keys that follow.
  Bytes m{0x80, 2, 0, 1, 3};
  const Pubkey prog = kSys.bytes();
  for (const auto* k : {&s0, &s1, &prog}) m.insert(m.end(), k->begin(), k->end());
  auto h = *tx::decode_pubkey(kHash);
  m.insert(m.end(), h.begin(), h.end());
  m.insert(m.end(), {1, 2, 0, 1});
  m.push_back(static_cast<std::uint8_t>(extra_ix.size()));
  m.insert(m.end(), extra_ix.begin(), extra_ix.end());
  m.push_back(0);  // no lookups
  return m;
}

Bytes wire_of(std::uint8_t slots, const Bytes& msg, std::uint8_t fill = 0xEE) {
  Bytes w{slots};
  // The filler is not zero, so a test can tell a slot left alone from one that was cleared. The
  // count is a single byte, which is a valid compact form only below 128.
  w.resize(1 + 64 * slots, fill);
  w.insert(w.end(), msg.begin(), msg.end());
  return w;
}

TEST(SignForeign, FillsOnlyTheWalletsSlot) {
  // The wallet kA is the second signer, so its signature belongs at bytes 65 to 128 and the first
  // slot must keep its filler.
  Bytes msg = v0_message(kC.pub, kA.pub);
  Bytes wire = wire_of(2, msg);
  auto st = tx::sign_wire_transaction_with(wire, kA.pub, [](std::span<const std::uint8_t> m) {
    return Result<tx::Signature>(kA.sign(m));
  });
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(Bytes(wire.begin() + 1, wire.begin() + 65), Bytes(64, 0xEE));
  EXPECT_TRUE(kA.verifies(std::span<const std::uint8_t>(wire).subspan(65, 64), msg));
  EXPECT_EQ(Bytes(wire.begin() + 129, wire.end()), msg);

  auto b64 = tx::sign_wire_b64_with("\n" + codec::base64_encode(wire_of(2, msg)) + "\n", kA.pub,
                                    [](std::span<const std::uint8_t> m) { return Result<tx::Signature>(kA.sign(m)); });
  ASSERT_TRUE(b64);
  EXPECT_EQ(b64->wire, wire);
  EXPECT_EQ(b64->base64, codec::base64_encode(wire));
  // The reported signature is the one in the first slot, not the wallet's own. Here that slot
  // still holds the filler, as kC has not signed.
  EXPECT_EQ(b64->signature, codec::base58_encode(Bytes(64, 0xEE)));
}

TEST(SignForeign, RefusalsLeaveTheBytesUntouched) {
  Bytes good = v0_message(kC.pub, kA.pub);
  Bytes high = *tx::compile_legacy_message(
      kA.key, kHashKey,
      {tx::set_compute_unit_limit(1'000'000), tx::set_compute_unit_price(60'000'000), tx::system_transfer(kA.key, kB.key, 1)});
  // Two slots need 129 bytes with the count, so 100 bytes end inside the second slot.
  Bytes cut = wire_of(2, good);
  cut.resize(100);
  Bytes unreadable = good;
  unreadable.push_back(0);  // a trailing byte: the message no longer parses
  struct Case {
    const char* name;
    Bytes wire;
    std::string text;
  } cases[] = {
      {"no slots", Bytes{0, 1, 2}, "transaction has no signature slots"},
      {"bad count", Bytes{0x80}, "compact-u16 truncated"},
      {"short", cut, "transaction truncated"},
      {"not a signer", wire_of(2, v0_message(kC.pub, kB.pub)), "this wallet is not a signer on the swap transaction"},
      {"fee", wire_of(1, high), "Blocked by the vault [R14b]: Priority fee 0.0600 SOL is above the vault maximum of 0.0500 SOL."},
      {"unreadable", wire_of(2, unreadable), ""},
      {"empty message", wire_of(1, {}), ""},
  };
  for (const auto& c : cases) {
    Bytes w = c.wire;
    int calls = 0;
    auto st = tx::sign_wire_transaction_with(w, kA.pub, [&](std::span<const std::uint8_t> m) {
      ++calls;
      return Result<tx::Signature>(kA.sign(m));
    });
    ASSERT_FALSE(st) << c.name;
    // An empty text marks the cases where the message cannot be parsed. They must be refused by
    // the fee guard, so only its prefix is compared and not the parser's wording.
    if (c.text.empty()) {
      EXPECT_EQ(st.error().text().rfind("Blocked by the vault [R14b]: ", 0), 0u) << c.name << ": " << st.error().text();
    } else {
      EXPECT_EQ(st.error().text(), c.text) << c.name;
    }
    EXPECT_EQ(calls, 0) << c.name;
    EXPECT_EQ(w, c.wire) << c.name;
  }

  Bytes w = wire_of(2, good);
  auto failing = tx::sign_wire_transaction_with(w, kA.pub, [](std::span<const std::uint8_t>) -> Result<tx::Signature> {
    return Error::message("rejected on device");
  });
  EXPECT_EQ(failing.error().text(), "rejected on device");
  // A signature is written only after the callback has returned one, so a rejection leaves the
  // filler in both slots.
  EXPECT_EQ(w, wire_of(2, good));
}

TEST(SignerKeys, HeaderAndKeyBounds) {
  Bytes v0 = v0_message(kC.pub, kA.pub);
  // The second argument is an upper bound on the keys returned: 5 still gives the two signers the
  // header names, and 1 gives only the first.
  EXPECT_EQ(*tx::message_signer_keys(v0, 5), (std::vector<Pubkey>{kC.pub, kA.pub}));
  EXPECT_EQ(*tx::message_signer_keys(v0, 1), (std::vector<Pubkey>{kC.pub}));
  EXPECT_EQ(tx::message_signer_keys(v0, 0).error().text(), "transaction has no signers");
  // The cases follow the order of reading: the header, the key count, then the keys. The fourth
  // one declares a key that is not there, but with no required signer it fails for that reason.
  // The last one promises two 32-byte keys and holds two bytes.
  struct Case {
    Bytes msg;
    const char* text;
  } cases[] = {
      {{}, "transaction message truncated"},
      {{0x80, 1, 0}, "transaction message truncated"},
      {{1, 0, 0}, "compact-u16 truncated"},
      {{0, 0, 0, 1}, "transaction has no signers"},
      {{2, 0, 0, 2, 9, 9}, "transaction keys truncated"},
  };
  for (const auto& c : cases) EXPECT_EQ(tx::message_signer_keys(c.msg, 9).error().text(), c.text);
}

TEST(FirstSignature, Bounds) {
  EXPECT_EQ(tx::first_signature(Bytes{0}).error().text(), "transaction has no signature slots");
  EXPECT_EQ(tx::first_signature(Bytes{}).error().text(), "compact-u16 truncated");
  // A count of 1 needs 65 bytes, so 64 are one short. With 65 the signature is returned although
  // no message follows, because only the slots are read.
  EXPECT_EQ(tx::first_signature(Bytes(64, 1)).error().text(), "transaction truncated");
  EXPECT_EQ(tx::first_signature(Bytes(65, 1)).value(), tx::Signature{[] {
              tx::Signature s;
              s.fill(1);
              return s;
            }()});
}

}  // namespace
