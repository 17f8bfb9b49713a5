/*
 * Checks, decodes, trims and lower-cases UTF-8 text, and reads environment variables under a
 * shared lock. Two decoders serve different needs: decode_at reads one character in place for
 * trimming, while code_points turns a whole text into an array and repairs malformed input, which
 * lower_full needs because a sigma depends on its neighbours. The environment readers stack:
 * env_bytes copies the value under the lock, env_raw adds the UTF-8 check, and env_value and
 * env_flag interpret the result. Apart from the lock, the functions keep no state of their own.
 */
#include "core/model/text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tarn_core::text {

namespace {

// Decodes one code point of valid UTF-8 at i; len gets its byte length.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (c < 0x80) { len = 1; return c; }
  // The shifted lead byte tells the length, and the size check keeps cont inside the text. For
  // example 0xC2 0xA0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
  if ((c >> 5) == 6 && i + 1 < s.size()) { len = 2; return ((c & 0x1F) << 6) | cont(1); }
  if ((c >> 4) == 14 && i + 2 < s.size()) { len = 3; return ((c & 0x0F) << 12) | (cont(1) << 6) | cont(2); }
  if ((c >> 3) == 30 && i + 3 < s.size()) {
    len = 4;
    return ((c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
  }
  // A stray continuation byte, or a sequence cut off by the end, still takes one byte, so a caller
  // that advances by len makes progress.
  len = 1;
  return 0xFFFD;
}

bool starts_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

bool is_cased(char32_t cp) {
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT;
}

// The listed marks come first because punctuation such as the apostrophe and the full stop has a
// category that the test below does not accept. They may stand inside a word without ending it.
bool is_case_ignorable(char32_t cp) {
  switch (cp) {
    case U'\'': case U'.': case U':': case U'^': case U'`': case 0x00B7: case 0x0387:
    case 0x05F4: case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13:
    case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
      return true;
    default: break;
  }
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME || cat == UTF8PROC_CATEGORY_CF ||
         cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_SK;
}

// A capital sigma at `at` ends a word: a cased letter before it and none
// after it, case-ignorable characters skipped.
bool final_sigma(const std::vector<char32_t>& cps, std::size_t at) {
  std::size_t i = at;
  bool cased_before = false;
  while (i > 0) {
    --i;
    if (is_case_ignorable(cps[i])) continue;
    cased_before = is_cased(cps[i]);
    break;
  }
  // A sigma standing alone, or first in its word, takes the ordinary small form.
  if (!cased_before) return false;
  // The first character that is not ignorable decides, and reaching the end of the text counts as
  // the end of the word.
  for (std::size_t j = at + 1; j < cps.size(); ++j) {
    if (is_case_ignorable(cps[j])) continue;
    return !is_cased(cps[j]);
  }
  return true;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Zero marks a byte that cannot lead a sequence: a continuation byte, or 0xF8 and above.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // A sequence longer than its value needs is refused: 0xC0 0x80 decodes to 0 with n == 2. So
    // are surrogates and values above 0x10FFFF, which the bit patterns alone would let through.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n;
  }
  return true;
}

// The zero-width space U+200B lies just past the 0x2000 to 0x200A range and is not white space
// here.
bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

// The result points into the caller's bytes, which must outlive it. A text of nothing but white
// space gives an empty view, since begin then reaches the end and the second loop does not run.
std::string_view trim_view(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len = 1;
    if (!is_unicode_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Walk back over continuation bytes to the lead byte of the last character, because decode_at
    // reads forwards.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 1;
    // The decoded character must end exactly at end. A space followed by a stray 0x80 decodes with
    // length 1 and falls short, so the malformed tail is kept.
    if (!is_unicode_space(decode_at(s, start, len)) || start + len != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Working on bytes is enough: in UTF-8 each byte of a multi-byte character is 0x80 or above,
// outside the A to Z range.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so the loop below would not end.
  if (from.empty()) return s;
  // Resuming after the inserted text lets the replacement contain the pattern: "a" to "aa" turns
  // "aba" into "aabaa" and stops.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Counts the bytes that are not continuation bytes, without decoding or validating.
std::size_t char_count(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), starts_char));
}

std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The cut falls where character n + 1 starts. With n = 2, "aéb" is cut at byte 3, before the
    // "b", and gives "aé". A shorter text comes back whole.
    if (starts_char(s[i]) && count++ == n) return std::string(s.substr(0, i));
  }
  return std::string(s);
}

std::shared_mutex& environment_lock() {
  // Never destroyed: a worker may still read the environment at exit.
  static auto* lock = new std::shared_mutex;
  return *lock;
}

std::optional<std::string> env_bytes(const char* name) {
  std::shared_lock reading(environment_lock());
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  // The copy is made while the lock is still held, because getenv returns a pointer into the
  // environment itself.
  return std::string(v);
}

std::optional<std::string> env_raw(const char* name) {
  auto s = env_bytes(name);
  if (!s || !valid_utf8(*s)) return std::nullopt;
  return s;
}

std::optional<std::string> env_value(const char* name) {
  auto raw = env_raw(name);
  if (!raw) return std::nullopt;
  std::string t = trim(*raw);
  if (t.empty()) return std::nullopt;
  return t;
}

bool flag_on(std::string_view value) { return value == "1" || value == "true" || value == "TRUE" || value == "yes"; }

// Reads through env_raw rather than env_value, so a value with a space around it leaves the flag
// off.
bool env_flag(const char* name) {
  auto raw = env_raw(name);
  return raw && flag_on(*raw);
}

// Expects a Unicode scalar value and does no check of its own. For example 0x3C3 takes the
// two-byte branch and becomes 0xCF 0x83.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Replaces each maximal ill-formed subpart with one U+FFFD, as the WHATWG
// decoder (and so a browser or Node) does.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  // Each code point uses up at least one byte, so the byte count is an upper bound.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    std::size_t need = 0;
    char32_t cp = 0;
    // The allowed range of the next continuation byte. The special lead bytes narrow it for the
    // first one only: 0xE0 and 0xF0 to exclude overlong forms, 0xED to exclude surrogates, 0xF4 to
    // stay within 0x10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool good = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      if (j >= s.size()) {
        good = false;
        break;
      }
      auto b = static_cast<unsigned char>(s[j]);
      if (b < lo || b > hi) {
        good = false;
        break;
      }
      lo = 0x80;
      hi = 0xBF;
      cp = (cp << 6) | (b & 0x3F);
    }
    out.push_back(good ? cp : 0xFFFD);
    // On failure j stands at the offending byte, which is then read afresh: 0xE2 0x82 0x41 gives
    // U+FFFD and then "A".
    i = j;
  }
  return out;
}

std::string lower_full(std::string_view s) {
  const std::vector<char32_t> cps = code_points(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == 0x0130) {
      // The two bytes are U+0307, the combining dot above.
      out += "i\xCC\x87";
    } else if (cp == 0x03A3) {
      // The test looks at the original code points on both sides, not at the lower-cased output.
      append_utf8(out, final_sigma(cps, i) ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
  }
  return out;
}

}  // namespace tarn_core::text
