#pragma once
// Translations of the wallet program's texts from gettext catalogs of the
// "tarn-vault" domain. The English text is the message id; a missing
// translation gives the id back.
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarn_core::i18n {

// Lets a std::string_view look up a std::string key without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Catalog = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// The translation for the user's language, or the id itself. The catalog is
// built on the first call (environment and files as they are then) and never
// changes; a returned translation stays valid for the rest of the process.
std::string_view tr(std::string_view id);
const char* tr(const char* id);

// A "{name}" of a text and the value that stands in its place.
using Part = std::pair<std::string_view, std::string_view>;
// The text with each "{name}" of `parts` filled in, in one pass: a value
// that holds a "{...}" of its own is never filled in again.
std::string fill(std::string_view text, std::initializer_list<Part> parts);
// The translation of `id`, filled in.
std::string said(std::string_view id, std::initializer_list<Part> parts = {});

// Candidate language codes from LANGUAGE, LC_ALL, LC_MESSAGES and LANG; never empty.
std::vector<std::string> languages();
// Candidate codes for one locale value ("de_DE.UTF-8" gives de_DE, de).
std::vector<std::string> expand(std::string_view value);

// The catalog of one language: the installed .mo files first, then, in
// development mode, the source tree's .po file.
std::optional<Catalog> load_for(std::string_view lang, const std::optional<std::filesystem::path>& program_dir,
                                bool dev);

// The contents of a file that is safe to take translations from: a regular
// file of at most 1 MiB that others cannot write.
std::optional<std::string> trusted_file(const std::filesystem::path& path);

// A GNU .mo file of either byte order; nullopt rejects the whole file.
std::optional<Catalog> parse_mo(std::string_view bytes);
// A .po source file; fuzzy, plural and unacceptable entries are left out.
Catalog parse_po(std::string_view text);
// One quoted .po string with its escapes resolved.
std::optional<std::string> unquote(std::string_view quoted);

// Every "{...}" of the text, sorted.
std::vector<std::string> placeholders(std::string_view text);
// Whether a translation may stand in for its id: same placeholders, no
// control characters but line feed, no bidirectional formatting.
bool acceptable(std::string_view id, std::string_view translation);

}  // namespace tarn_core::i18n
