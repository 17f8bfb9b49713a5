/*
 * Picks the user's languages from the locale variables, loads one gettext catalog and translates
 * messages with it, falling back to the id itself. The first tr call runs build_catalog, which
 * tries languages() in order through load_for: compiled .mo files first, then a .po source in dev
 * mode. Files are read by trusted_file, and both parsers put an entry in the catalog only if
 * acceptable agrees. All threads then share that one unchanging catalog, so a later change of the
 * locale variables has no effect.
 */
#include "core/model/i18n.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "core/model/bytes.hpp"
#include "core/model/read_fd.hpp"
#include "core/model/text.hpp"

namespace tarn_core::i18n {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDomain = "tarn-vault";
constexpr std::size_t kMaxCatalogFile = 1u << 20;
constexpr std::uint32_t kMaxMoEntries = 100000;
constexpr std::size_t kMoHeader = 28;

// Decodes the next code point of s at i, or nullopt for invalid UTF-8.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte such
  // as 0x80 fits no case and gives 0, which fails.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return std::nullopt;
  if (!text::valid_utf8(s.substr(i, n))) return std::nullopt;
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  // Each further byte adds six bits: for C3 A9, 3 << 6 | 0x29 is 0xE9.
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

bool forbidden_in_translation(char32_t cp) {
  bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
  // Newline is the one control character let through; a tab or carriage return, which unquote can
  // produce, makes acceptable refuse the translation.
  if (control) return cp != U'\n';
  // Bidirectional formatting could make a text read differently than it is.
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::string_view up_to_nul(std::string_view s) { return s.substr(0, s.find('\0')); }

struct MoEntry {
  std::uint32_t length;
  std::uint32_t offset;
};

// The string one table entry of a .mo file points to.
std::optional<std::string_view> mo_string(bytes::ByteReader& r, std::uint64_t entry_pos, bool big_endian) {
  // The position is 64-bit because table start plus 8 * i can pass 32 bits; it is compared with
  // the size before it is narrowed.
  if (entry_pos > r.size() || !r.seek(static_cast<std::size_t>(entry_pos))) return std::nullopt;
  auto word = [&]() { return big_endian ? r.u32_be() : r.u32_le(); };
  auto length = word();
  auto offset = word();
  if (!length || !offset) return std::nullopt;
  if (!r.seek(*offset)) return std::nullopt;
  auto span = r.bytes(*length);
  if (!span) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(span->data()), span->size());
}

// The link names the running executable whatever the working directory is. On failure load_for is
// left with the system folders only.
std::optional<fs::path> program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

bool dev_mode() {
  auto v = text::env_raw("TARN_DEV");
  return v && text::trim(*v) == "1";
}

Catalog build_catalog() {
  std::optional<fs::path> dir = program_dir();
  bool dev = dev_mode();
  for (const std::string& lang : languages()) {
    // Ids double as the English text, so English ends the search: with "de:en:fr" and no German
    // catalog, French is not tried.
    if (lang == "en" || lang.starts_with("en_")) break;
    // The first catalog that loads is used alone. A message missing from de_AT is not looked up in
    // de.
    if (auto cat = load_for(lang, dir, dev)) return std::move(*cat);
  }
  return {};
}

}  // namespace

namespace catalog {
// Built once and never freed, so translations handed out stay valid even
// while other threads run during exit.
const Catalog* CAT = nullptr;
// Threads that call tr during the build wait here for it to finish. Nothing build_catalog runs may
// call tr, since entering call_once again on the same flag would deadlock.
std::once_flag built;
}  // namespace catalog

std::string_view tr(std::string_view id) {
  std::call_once(catalog::built, [] { catalog::CAT = new Catalog(build_catalog()); });
  if (catalog::CAT->empty()) return id;
  auto it = catalog::CAT->find(id);
  // A miss hands back the caller's own view, so that result lives only as long as the id's
  // storage; a hit points into the catalog.
  return it == catalog::CAT->end() ? id : std::string_view(it->second);
}

const char* tr(const char* id) {
  std::string_view t = tr(std::string_view(id));
  // Either the id itself or a catalog string; both end in a NUL.
  return t.data();
}

// One pass from left to right that never rescans inserted text: "{a} {b}" with {a} set to "{b}"
// and {b} set to "x" gives "{b} x". The first of a Part includes the braces.
std::string fill(std::string_view text, std::initializer_list<Part> parts) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const Part* part = nullptr;
    if (text[at] == '{') {
      for (const Part& p : parts) {
        // An empty name would match at every brace without moving at, and the loop would not end.
        if (!p.first.empty() && text.substr(at).starts_with(p.first)) {
          part = &p;
          break;
        }
      }
    }
    if (part) {
      out += part->second;
      at += part->first.size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

std::string said(std::string_view id, std::initializer_list<Part> parts) { return fill(tr(id), parts); }

std::vector<std::string> expand(std::string_view value) {
  std::string v = text::trim(value);
  // The code becomes a folder name in load_for, so a separator or leading dot could lead out of
  // the locale folders. An empty result means the value is ignored, unlike {"en"}.
  if (v.find_first_of("/\\") != std::string::npos || v.starts_with('.')) return {};
  std::string part = text::trim(std::string_view(v).substr(0, v.find_first_of(".@")));
  if (part.empty() || part == "C" || part == "POSIX") return {"en"};
  bool plain = std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!plain) return {};
  // The more specific code goes first: "de_AT.UTF-8" gives "de_AT", then "de".
  std::vector<std::string> out{part};
  if (auto us = part.find('_'); us != std::string::npos && us > 0) out.push_back(part.substr(0, us));
  return out;
}

std::vector<std::string> languages() {
  std::vector<std::string> out;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto raw = text::env_raw(name);
    if (!raw || text::trim(*raw).empty()) continue;
    std::vector<std::string_view> parts;
    std::string_view rest = *raw;
    if (std::string_view(name) == "LANGUAGE") {
      for (;;) {
        auto colon = rest.find(':');
        parts.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
      }
    } else {
      parts.push_back(rest);
    }
    for (std::string_view part : parts) {
      for (std::string& code : expand(part)) {
        // Repeats keep their earliest place: "de_AT:de" gives "de_AT", "de" and not a second "de".
        if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(std::move(code));
      }
    }
    // The first variable that yields a code settles the list, and later ones are not merged in.
    // One whose values were all refused is passed over.
    if (!out.empty()) return out;
  }
  return {"en"};
}

std::optional<Catalog> load_for(std::string_view lang, const std::optional<fs::path>& program_dir, bool dev) {
  fs::path file = fs::path(std::string(lang)) / "LC_MESSAGES" / (std::string(kDomain) + ".mo");
  std::vector<fs::path> roots;
  if (program_dir) roots.push_back(*program_dir / "../share/locale");
  roots.emplace_back("/usr/share/locale");
  roots.emplace_back("/usr/local/share/locale");
  for (const fs::path& root : roots) {
    if (auto bytes = trusted_file(root / file)) {
      // A file that does not parse is skipped, and the next root gets its turn.
      if (auto cat = parse_mo(*bytes)) return cat;
    }
  }
  if (dev && program_dir) {
    auto po = trusted_file(*program_dir / "../../po/vault" / (std::string(lang) + ".po"));
    // The whole text is checked here because parse_po does not check the encoding of ids.
    if (po && text::valid_utf8(*po)) return parse_po(*po);
  }
  return std::nullopt;
}

std::optional<std::string> trusted_file(const fs::path& path) {
  // Non-blocking, so that a FIFO planted in a locale folder cannot hang the
  // first translation; the checks run on the opened file, not on the name.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  // A failed check is carried in ok instead of returning at once, so that the descriptor is still
  // closed below.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) <= kMaxCatalogFile && (st.st_mode & S_IWOTH) == 0;
  std::optional<std::string> out;
  // The size is checked again as it is read: the file may have grown since fstat.
  if (ok) {
    if (auto read = read_fd::read_all(fd, kMaxCatalogFile, Error::io_errno(EFBIG))) out = std::move(*read);
  }
  ::close(fd);
  return out;
}

std::optional<Catalog> parse_mo(std::string_view data) {
  if (data.size() < kMoHeader) return std::nullopt;
  bytes::ByteReader r(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  // Read as little-endian, a big-endian file shows the magic number with its bytes reversed, which
  // tells the order of all other words.
  auto magic = r.u32_le();
  bool big_endian;
  if (magic == 0x950412deu) {
    big_endian = false;
  } else if (magic == 0xde120495u) {
    big_endian = true;
  } else {
    return std::nullopt;
  }
  auto word_at = [&](std::size_t pos) -> std::uint32_t {
    r.seek(pos);
    return *(big_endian ? r.u32_be() : r.u32_le());  // inside the 28-byte header checked above
  };
  std::uint32_t count = word_at(8);
  // Both table positions are widened to 64 bits so that adding 8 * i cannot wrap. Entries take
  // eight bytes: with a table at 28, entry 2 is at 44.
  std::uint64_t ids = word_at(12);
  std::uint64_t strs = word_at(16);
  if (count > kMaxMoEntries) return std::nullopt;

  Catalog out;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto id = mo_string(r, ids + 8 * i, big_endian);
    auto translation = mo_string(r, strs + 8 * i, big_endian);
    // An entry pointing outside the data discards the whole catalog, while unusable text below
    // costs only its own entry. The empty id skipped there is gettext's header.
    if (!id || !translation) return std::nullopt;
    if (!text::valid_utf8(*id) || !text::valid_utf8(*translation) || id->empty()) continue;
    // Plurals keep their singular id and first form; a context prefix stays in the key.
    std::string_view key = up_to_nul(*id);
    std::string_view value = up_to_nul(*translation);
    if (acceptable(key, value)) out.insert_or_assign(std::string(key), std::string(value));
  }
  return out;
}

// Works line by line: field says which string a continuation line extends, and an entry is stored
// only when the next one begins or the text ends.
Catalog parse_po(std::string_view text_in) {
  enum class Field { None, Id, Translation, Other };
  Catalog out;
  std::string id, translation;
  Field field = Field::None;
  bool fuzzy = false, plural = false;

  // Uses the flags of the entry being closed, so callers must flush before they change fuzzy or
  // plural.
  auto flush = [&]() {
    if (!fuzzy && !plural && acceptable(id, translation)) out.insert_or_assign(id, translation);
    id.clear();
    translation.clear();
  };
  auto rest_after = [](const std::string& line, std::size_t n) {
    return unquote(std::string_view(line).substr(n)).value_or(std::string());
  };

  std::string_view rest = text_in;
  for (;;) {
    auto nl = rest.find('\n');
    std::string line = text::trim(rest.substr(0, nl));
    if (line.starts_with("#,")) {
      flush();
      fuzzy = line.find("fuzzy") != std::string::npos;
      plural = false;
      // The flags stand before their msgid. With field at None, that msgid does not flush again
      // and so does not reset fuzzy.
      field = Field::None;
    } else if (line.starts_with('#')) {
      // comments and references
    } else if (line.starts_with("msgid_plural")) {
      // Tested before "msgid", which is a prefix of it; "msgstr[" precedes "msgstr" for the same
      // reason. Plural entries are dropped here, whereas parse_mo keeps their first form.
      plural = true;
      field = Field::Other;
    } else if (line.starts_with("msgid")) {
      if (field == Field::Translation || field == Field::Other) {
        flush();
        fuzzy = plural = false;
      }
      id = rest_after(line, 5);
      field = Field::Id;
    } else if (line.starts_with("msgstr[")) {
      field = Field::Other;
    } else if (line.starts_with("msgstr")) {
      translation = rest_after(line, 6);
      field = Field::Translation;
    } else if (line.starts_with('"')) {
      auto piece = unquote(line);
      if (piece && field == Field::Id) id += *piece;
      if (piece && field == Field::Translation) translation += *piece;
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // No msgid follows the last entry to trigger its flush.
  flush();
  return out;
}

std::optional<std::string> unquote(std::string_view quoted) {
  std::string s = text::trim(quoted);
  // The length test refuses a lone quote, which would otherwise count as both the opening and the
  // closing one.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
  std::string_view inner = std::string_view(s).substr(1, s.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash in last place means the final quote was escaped, so the string was never closed.
    if (++i == inner.size()) return std::nullopt;
    char e = inner[i];
    out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
  }
  return out;
}

std::vector<std::string> placeholders(std::string_view text_in) {
  std::vector<std::string> out;
  for (std::size_t open = text_in.find('{'); open != std::string_view::npos; open = text_in.find('{', open + 1)) {
    auto close = text_in.find('}', open);
    if (close != std::string_view::npos) out.emplace_back(text_in.substr(open, close - open + 1));
  }
  // Sorting lets a translation reorder its placeholders. Repeats stay in, so "{n} {n}" does not
  // equal "{n}".
  std::sort(out.begin(), out.end());
  return out;
}

bool acceptable(std::string_view id, std::string_view translation) {
  if (id.empty() || translation.empty()) return false;
  // A dropped or misspelt placeholder would make fill lose a value or show the raw name, so tr
  // keeps the original text instead.
  if (placeholders(id) != placeholders(translation)) return false;
  // next_code_point moves i forward itself, and a failed decode leaves the loop at once.
  for (std::size_t i = 0; i < translation.size();) {
    auto cp = next_code_point(translation, i);
    if (!cp || forbidden_in_translation(*cp)) return false;
  }
  return true;
}

}  // namespace tarn_core::i18n
