/*
 * Turns the bytes of a message into lines for display. message_view decides once for the whole
 * message: if every byte passes as printable UTF-8 it is split at line feeds and each line is
 * walked by character, otherwise all of it, even the readable part, becomes rows of hex. The walk
 * in text_line steps by lead byte without checking, so it depends on the UTF-8 check having passed
 * first.
 */
#include "ui/pages/signer/sheet/message_model.hpp"

#include <glib.h>

#include <cstdio>
#include <string_view>

#include "core/model/shown_text.hpp"
#include "core/model/text.hpp"

namespace tarn_vault::pages::signer {

namespace {

bool allowed_control(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Printable text: valid UTF-8 without C0 controls other than tab, line feed
// and carriage return. A NUL or an escape byte means the bytes are data.
bool printable_text(std::string_view s) {
  if (!tarn_core::text::valid_utf8(s)) return false;
  for (unsigned char c : s) {
    // DEL and the C1 controls pass here, so they do not turn a message into hex; hidden() later
    // catches them as control characters and they show as markers.
    if (c < 0x20 && !allowed_control(c)) return false;
  }
  return true;
}

// Characters a reader would not see, or that reorder what is around them.
bool hidden(gunichar c) {
  if (tarn_core::decode::hidden_char(c)) return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_SURROGATE: return true;
    default: break;
  }
  // Fillers that render as blank space but are letters.
  return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0;
}

std::string code_point(gunichar c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

void add_text(MessageLine& line, std::string_view text) {
  if (text.empty()) return;
  // Plain characters join the piece before them unless that is a marker: "ab", U+202E, "c" gives
  // three pieces, not four.
  if (!line.empty() && !line.back().marker) {
    line.back().text.append(text);
  } else {
    line.push_back({std::string(text), false});
  }
}

MessageLine text_line(std::string_view s) {
  MessageLine line;
  const char* p = s.data();
  const char* end = s.data() + s.size();
  while (p < end) {
    const char* next = g_utf8_next_char(p);
    const gunichar c = g_utf8_get_char(p);
    if (hidden(c)) {
      line.push_back({code_point(c), true});
    } else {
      add_text(line, std::string_view(p, static_cast<std::size_t>(next - p)));
    }
    p = next;
  }
  return line;
}

std::string plural_bytes(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

MessageView message_view(std::span<const std::uint8_t> bytes) {
  MessageView view;
  view.bytes = bytes.size();
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (printable_text(s)) {
    view.as_text = true;
    view.caption = bytes.empty() ? "Message · empty, 0 bytes" : "Message · " + plural_bytes(bytes.size()) + " of text";
    if (bytes.empty()) return view;
    std::size_t start = 0;
    for (;;) {
      const std::size_t lf = s.find('\n', start);
      // The line feed itself is dropped, as the break stands for it; "a\n" gives "a" and then an
      // empty line, so a final line feed still shows. A carriage return or tab stays in the line
      // and becomes a marker such as U+000D.
      view.lines.push_back(text_line(s.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start)));
      if (lf == std::string_view::npos) break;
      start = lf + 1;
    }
    return view;
  }
  view.caption = "Message · " + plural_bytes(bytes.size()) + ", not text: shown in hex";
  static constexpr char kHex[] = "0123456789abcdef";
  // 17 bytes give a full row of 16 and a second row of one.
  for (std::size_t at = 0; at < bytes.size(); at += kHexBytesPerLine) {
    std::string row;
    for (std::size_t i = at; i < bytes.size() && i < at + kHexBytesPerLine; ++i) {
      if (i != at) row.push_back(' ');
      row.push_back(kHex[bytes[i] >> 4]);
      row.push_back(kHex[bytes[i] & 0xF]);
    }
    view.lines.push_back({{std::move(row), false}});
  }
  return view;
}

}  // namespace tarn_vault::pages::signer
