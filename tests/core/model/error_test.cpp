/*
 * Pins the kind and the exact text of errors made by each constructor used here, then the two
 * states of a result. Changing a text means changing its row.
 */
#include "core/model/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using tarn_core::Error;
using tarn_core::error::Kind;

// What users see of each variant: the display text is the only rendering.
TEST(Error, DisplayTexts) {
  // Two constructors share the Rpc kind, but only one puts "rpc: " in front; the other shows its
  // text as given. The errno rows expect the system's wording followed by the number, such as 2
  // for ENOENT. A JSON error adds a position only when one is passed.
  struct Case {
    Error error;
    Kind kind;
    const char* text;
  } cases[] = {
      {Error::message("Wallet not found"), Kind::Message, "Wallet not found"},
      {Error::message(""), Kind::Message, ""},
      {Error::wrong_password(), Kind::WrongPassword, "wrong password"},
      {Error::invalid_mnemonic(), Kind::InvalidMnemonic, "invalid mnemonic"},
      {Error::invalid_address(), Kind::InvalidAddress, "invalid address"},
      {Error::rpc("node is behind"), Kind::Rpc, "rpc: node is behind"},
      {Error::service_unreached("jupiter: connection refused"), Kind::Rpc, "jupiter: connection refused"},
      {Error::io_errno(ENOENT), Kind::Io, "io: No such file or directory (os error 2)"},
      {Error::io_errno(EACCES), Kind::Io, "io: Permission denied (os error 13)"},
      {Error::io("stream did not contain valid UTF-8"), Kind::Io, "io: stream did not contain valid UTF-8"},
      {Error::json("missing field `version`"), Kind::Json, "json: missing field `version`"},
      {Error::json("expected value", 3, 14), Kind::Json, "json: expected value at line 3 column 14"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(c.error.text(), c.text);
  }
}

// Both a value and an error convert to a result implicitly, and a status built from nothing counts
// as success.
TEST(Result, CarriesAValueOrTheError) {
  tarn_core::Result<int> good = 7;
  tarn_core::Result<int> bad = Error::wrong_password();
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "wrong password");
  tarn_core::Status done;
  EXPECT_TRUE(done.ok());
}

}  // namespace
