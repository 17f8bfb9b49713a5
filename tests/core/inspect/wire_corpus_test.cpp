// The fuzz corpus of the wire readers as ordinary regression inputs: every
// reader answers each of them without a fault (the tests run under ASan and
// UBSan), and no input that fails to parse ever reaches a signer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/tx/fees.hpp"
#include "core/tx/message.hpp"
#include "core/inspect/wire.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace tarn_core;
using bytes::Bytes;

std::vector<std::pair<std::string, Bytes>> corpus() {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const auto& e : std::filesystem::directory_iterator(tarn_test::source_dir() / "fuzz/corpus/wire_fuzz")) {
    std::ifstream f(e.path(), std::ios::binary);
    out.emplace_back(e.path().filename().string(), Bytes((std::istreambuf_iterator<char>(f)), {}));
  }
  return out;
}

TEST(WireCorpus, EveryReaderAnswersAndUnreadableMessagesAreNeverSigned) {
  auto inputs = corpus();
  ASSERT_GT(inputs.size(), 20u);
  const tx::Pubkey anyone{};
  for (const auto& [name, data] : inputs) {
    SCOPED_TRACE(name);
    auto msg = txcheck::parse_message(data);
    auto parts = txcheck::split_wire(data);
    auto alt = txcheck::parse_alt_account("AddressLookupTab1e1111111111111111111111111",
                                          txcheck::kLookupTableProgram, data);
    // Names say what the parser answered when the input was kept.
    if (name.rfind("msg_", 0) == 0) {
      EXPECT_EQ(msg.ok(), name == "msg_ok");
    }
    if (name.rfind("alt_", 0) == 0) {
      EXPECT_EQ(alt.ok(), name == "alt_ok");
    }
    if (name.rfind("wire_", 0) == 0) {
      ASSERT_TRUE(parts) << parts.error();
      EXPECT_FALSE(txcheck::parse_message(parts->message));
    }
    if (msg) {
      EXPECT_TRUE(fees::budget_from_message(data));
      rpc::AccountFetch fetch = [&](const tx::PublicKey&) -> Result<std::optional<rpc::Account>> {
        return std::optional<rpc::Account>(rpc::Account{std::string(txcheck::kLookupTableProgram), 0, data});
      };
      (void)txcheck::resolve(*msg, fetch);
    } else {
      auto guard = fees::check_message(data);
      ASSERT_TRUE(guard);
      EXPECT_EQ(guard->rfind(fees::kGuardPrefix, 0), 0u);
    }
    if (parts && !txcheck::parse_message(parts->message)) {
      Bytes wire = data;
      bool asked = false;
      auto st = tx::sign_wire_transaction_with(wire, anyone, [&](std::span<const std::uint8_t>) -> Result<tx::Signature> {
        asked = true;
        return tx::Signature{};
      });
      EXPECT_FALSE(st);
      EXPECT_FALSE(asked);
      EXPECT_EQ(wire, data);
    }
  }
}

}  // namespace
