// The message a dApp asks to sign, as the sheet shows it: text line by line
// with every invisible character named, anything else as hex.
#include "ui/pages/signer/sheet/message_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sg = tarn_vault::pages::signer;

namespace {

// "text", with markers as "<U+XXXX>", one line per element.
std::vector<std::string> render(const sg::MessageView& view) {
  std::vector<std::string> out;
  for (const auto& line : view.lines) {
    std::string s;
    // The angle brackets keep a marker apart from ordinary text in the comparison: "a\tb" has to
    // come out as "a<U+0009>b". Hex lines are expected without any.
    for (const auto& piece : line) s += piece.marker ? "<" + piece.text + ">" : piece.text;
    // A line without pieces still adds an empty string, so "a\n\nb\n" gives four elements: "a",
    // "", "b" and "".
    out.push_back(s);
  }
  return out;
}

sg::MessageView view_of(const std::string& bytes) {
  // The length goes along with the pointer, so a NUL inside the message does not end it.
  return sg::message_view({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

struct Case {
  const char* what;
  // Rows with a NUL build this with an explicit length; from the bare literal, "ab\0c" would stop
  // after two bytes.
  std::string bytes;
  bool as_text;
  std::string caption;
  std::vector<std::string> lines;
};

// Captions count UTF-8 bytes, not characters or markers: in the bidi row, 4 for "Pay ", 3 for
// U+202E, 6 for "01 SOL", 3 for U+200B and 1 for "!" make 17.
const Case kCases[] = {
    {"one line of text", "Sign in to example.org", true, "Message · 22 bytes of text", {"Sign in to example.org"}},
    {"lines stay lines, an empty one included", "a\n\nb\n", true, "Message · 5 bytes of text", {"a", "", "b", ""}},
    {"a carriage return is named, not hidden", "a\r\nb", true, "Message · 4 bytes of text", {"a<U+000D>", "b"}},
    {"a tab is named", "a\tb", true, "Message · 3 bytes of text", {"a<U+0009>b"}},
    // U+202E would show "Pay 01 SOL" reversed after it; U+200B hides between letters.
    {"bidi and zero-width characters are named", "Pay \u202e01 SOL\u200b!", true, "Message · 17 bytes of text",
     {"Pay <U+202E>01 SOL<U+200B>!"}},
    {"a C1 control is named", "x\u0085y", true, "Message · 4 bytes of text", {"x<U+0085>y"}},
    {"the Hangul filler looks like a blank", "a\u3164b", true, "Message · 5 bytes of text", {"a<U+3164>b"}},
    {"plain UTF-8 beyond ASCII is text", "Grüße, 東京", true, "Message · 15 bytes of text", {"Grüße, 東京"}},
    {"an empty message", "", true, "Message · empty, 0 bytes", {}},
    {"a NUL makes it data", std::string("ab\0c", 4), false, "Message · 4 bytes, not text: shown in hex",
     {"61 62 00 63"}},
    {"an escape makes it data", "\x1b[2Jok", false, "Message · 6 bytes, not text: shown in hex", {"1b 5b 32 4a 6f 6b"}},
    {"invalid UTF-8 is data", "\xff\xfe", false, "Message · 2 bytes, not text: shown in hex", {"ff fe"}},
    {"one byte", "\x01", false, "Message · 1 byte, not text: shown in hex", {"01"}},
    {"sixteen bytes to a hex line",
     std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 17), false,
     "Message · 17 bytes, not text: shown in hex",
     {"00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f", "10"}},
};

// The checks are EXPECTs carrying the row's name, so one failing row neither hides the later ones
// nor stays anonymous.
TEST(MessageView, ShowsExactlyTheBytesThatAreSigned) {
  for (const auto& c : kCases) {
    const auto view = view_of(c.bytes);
    EXPECT_EQ(view.as_text, c.as_text) << c.what;
    EXPECT_EQ(view.bytes, c.bytes.size()) << c.what;
    EXPECT_EQ(view.caption, c.caption) << c.what;
    EXPECT_EQ(render(view), c.lines) << c.what;
  }
}

// Only the flag tells a real marker from typed text, so the spelled-out form must stay one
// unflagged piece.
TEST(MessageView, TextThatSpellsAMarkerIsNotOne) {
  const auto view = view_of("[U+202E]");
  // These two sizes are asserted because the indexing below needs a first line and a first piece.
  ASSERT_EQ(view.lines.size(), 1u);
  ASSERT_EQ(view.lines[0].size(), 1u);
  EXPECT_FALSE(view.lines[0][0].marker);
}

}  // namespace
