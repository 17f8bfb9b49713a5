/*
 * Turns the JSON of an Anchor interface description into an Idl, and derives the hashes, addresses
 * and display names that go with it. For an on-chain description the path is idl_address to find
 * the account, parse_idl_account to check its header, inflate and parse the body, then parse_idl
 * to build the instruction list and type table. Instruction, argument and account names are
 * sanitized on the way in, while type names stay raw because they are lookup keys. Entries that
 * cannot be used are skipped one by one, and parse_idl fails only when no usable instruction is
 * left.
 */
#include "core/inspect/anchor_idl.hpp"

#include <nlohmann/json.hpp>
#include <sodium.h>
#include <utf8proc.h>
#include <zlib.h>

#include "core/inspect/anchor_idl_decode.hpp"
#include "core/model/codec.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/text.hpp"
#include "core/store/paths.hpp"
#include "core/tx/tx.hpp"
#include "core/inspect/wire.hpp"

namespace tarn_core::anchor_idl {

using nlohmann::json;

namespace {

// Counts bytes and characters alike, since sanitize_name keeps only ASCII.
constexpr std::size_t kMaxNameChars = 48;
// Bounds the recursion of flatten_accounts. The top list has depth 0, so a group list at depth 13
// is dropped without an error.
constexpr int kMaxAccountDepth = 12;

bool is_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '.' || c == '_';
}

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return utf8proc_isupper(static_cast<utf8proc_int32_t>(c));
}

bool is_lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return utf8proc_islower(static_cast<utf8proc_int32_t>(c));
}

// Full lower-casing: only U+0130 lowers to more than one character.
void append_lower(std::string& out, char32_t c) {
  if (c == 0x130) {
    detail::append_utf8(out, U'i');
    detail::append_utf8(out, 0x307);
    return;
  }
  detail::append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
}

// Full upper-casing for the characters whose upper case is several characters
// and keeps an ASCII letter (the rest are dropped by sanitize_name anyway).
void append_upper(std::string& out, char32_t c) {
  struct Special {
    char32_t from;
    char32_t to[3];
  };
  static constexpr Special kSpecial[] = {
      {0x00DF, {'S', 'S', 0}},      {0x0149, {0x02BC, 'N', 0}},   {0x01F0, {'J', 0x030C, 0}},
      {0x1E96, {'H', 0x0331, 0}},   {0x1E97, {'T', 0x0308, 0}},   {0x1E98, {'W', 0x030A, 0}},
      {0x1E99, {'Y', 0x030A, 0}},   {0x1E9A, {'A', 0x02BE, 0}},   {0xFB00, {'F', 'F', 0}},
      {0xFB01, {'F', 'I', 0}},      {0xFB02, {'F', 'L', 0}},      {0xFB03, {'F', 'F', 'I'}},
      {0xFB04, {'F', 'F', 'L'}},    {0xFB05, {'S', 'T', 0}},      {0xFB06, {'S', 'T', 0}},
  };
  for (const auto& s : kSpecial) {
    if (s.from == c) {
      for (char32_t t : s.to) {
        // Zero marks an unused slot: U+FB01 writes F and I, while U+FB03 fills all three slots.
        if (t != 0) detail::append_utf8(out, t);
      }
      return;
    }
  }
  detail::append_utf8(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
}

// One bad element voids the whole discriminator, because a shortened one would be a prefix that
// matches other instructions. An empty array is refused for the same reason.
std::optional<bytes::Bytes> discriminator_of(const json& arr) {
  if (arr.empty()) return std::nullopt;
  bytes::Bytes out;
  out.reserve(arr.size());
  for (const auto& v : arr) {
    // Non-negative numbers parsed from text are stored as unsigned. The signed branch covers
    // negative numbers and documents built in code from signed integers; a float such as 1.0 is
    // refused.
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > 255) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(n));
    } else if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if (n < 0 || n > 255) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(n));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

Result<json> detail::parse_json_bounded(std::string_view text) {
  // The reader refuses a text nested past its limit before building anything.
  auto parsed = jsonio::parse(text, jsonio::Duplicates::LastWins);
  if (!parsed) return Error::message(parsed.error().detail());
  return std::move(parsed).value();
}

// Works byte by byte, so a multi-byte UTF-8 character disappears whole: "Größe" becomes "Gre".
// Only kept bytes count towards the limit. A result that is empty or all spaces becomes "?", which
// no other input can produce because "?" is not a kept character.
std::string sanitize_name(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() >= kMaxNameChars) break;
    if (is_name_char(c)) out.push_back(static_cast<char>(c));
  }
  if (out.find_first_not_of(' ') == std::string::npos) return "?";
  return out;
}

// Puts an underscore before a capital that follows a lower-case letter or digit, or that ends a
// run of capitals by starting a new word: "getURLValue" becomes "get_url_value". An existing
// underscore is not doubled, so "foo_Bar" gives "foo_bar". parse_idl hashes the result, so a
// change in these rules changes which instructions are recognised.
std::string snake_case(std::string_view name) {
  std::vector<char32_t> cps = detail::code_points(name);
  std::string out;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (!is_upper(c)) {
      detail::append_utf8(out, c);
      continue;
    }
    if (i > 0) {
      char32_t prev = cps[i - 1];
      bool next_lower = i + 1 < cps.size() && is_lower(cps[i + 1]);
      if (is_lower(prev) || (prev >= '0' && prev <= '9') || (is_upper(prev) && next_lower)) {
        out.push_back('_');
      }
    }
    append_lower(out, c);
  }
  return out;
}

// The first 8 bytes of SHA-256 over "ns:name". parse_idl uses it with "global" for instructions,
// and parse_idl_account with "internal" for the account header.
std::array<std::uint8_t, 8> sighash(std::string_view ns, std::string_view name) {
  std::string pre;
  pre.reserve(ns.size() + 1 + name.size());
  pre.append(ns).append(":").append(name);
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(pre.data()), pre.size());
  std::array<std::uint8_t, 8> out{};
  std::copy_n(digest.begin(), 8, out.begin());
  return out;
}

// Walks depth first and keeps the listed order, because decode_with pairs entry j with account j
// of the instruction. A group adds no entry itself, only a prefix: group "a" holding "b" yields
// "a.b". An item without a usable name still adds an entry, so later positions stay aligned.
void flatten_accounts(const json& list, const std::string& prefix, std::vector<IdlAccountItem>& out,
                      int depth) {
  if (depth > kMaxAccountDepth || !list.is_array() || list.empty()) return;
  for (const auto& item : list) {
    std::string name = "?";
    if (item.is_object()) {
      auto it = item.find("name");
      if (it != item.end() && it->is_string()) name = it->get<std::string>();
    }
    std::string full = prefix.empty() ? name : prefix + "." + name;
    if (item.is_object()) {
      auto group = item.find("accounts");
      if (group != item.end() && group->is_array()) {
        flatten_accounts(*group, full, out, depth + 1);
        continue;
      }
    }
    // Sanitizing after joining applies the length limit to the whole dotted path, not to each
    // part.
    out.push_back({sanitize_name(full)});
  }
}

Result<Idl> parse_idl(const json& doc) {
  if (!doc.is_object()) return Error::message("IDL has no instructions");
  auto ixs = doc.find("instructions");
  if (ixs == doc.end() || !ixs->is_array()) return Error::message("IDL has no instructions");

  Idl idl;
  // Points into `doc`, which outlives it. The name under "metadata" wins over one at the top
  // level.
  const json* meta_name = nullptr;
  if (auto meta = doc.find("metadata"); meta != doc.end() && meta->is_object()) {
    if (auto n = meta->find("name"); n != meta->end() && n->is_string()) meta_name = &*n;
  }
  if (meta_name == nullptr) {
    if (auto n = doc.find("name"); n != doc.end() && n->is_string()) meta_name = &*n;
  }
  if (meta_name != nullptr) idl.name = meta_name->get<std::string>();

  for (const auto& ix : *ixs) {
    if (!ix.is_object()) continue;
    auto name = ix.find("name");
    if (name == ix.end() || !name->is_string()) continue;
    const std::string& raw_name = name->get_ref<const std::string&>();
    IdlInstruction out;
    if (auto disc = ix.find("discriminator"); disc != ix.end() && disc->is_array()) {
      auto bytes = discriminator_of(*disc);
      // A malformed discriminator drops the instruction. The name hash below is used only when no
      // discriminator array is given.
      if (!bytes) continue;
      out.discriminator = std::move(*bytes);
    } else {
      // Hashes the raw name, since sanitizing could change the bytes: "initializeVault" is hashed
      // as "global:initialize_vault".
      auto h = sighash("global", snake_case(raw_name));
      out.discriminator.assign(h.begin(), h.end());
    }
    if (auto accs = ix.find("accounts"); accs != ix.end() && accs->is_array()) {
      flatten_accounts(*accs, "", out.accounts, 0);
    }
    // Without this array `args` stays absent, which decode_with reports in a note; an empty array
    // means an instruction without arguments.
    if (auto args = ix.find("args"); args != ix.end() && args->is_array()) {
      std::vector<IdlArg> list;
      list.reserve(args->size());
      for (const auto& a : *args) {
        IdlArg arg{"?", nullptr};
        if (a.is_object()) {
          if (auto n = a.find("name"); n != a.end() && n->is_string()) {
            arg.name = sanitize_name(n->get_ref<const std::string&>());
          }
          if (auto t = a.find("type"); t != a.end()) arg.type = std::make_shared<const json>(*t);
        }
        // The pointer must not be null because decode_with dereferences it unchecked. A JSON null
        // type ends there as a "bad type" error.
        if (!arg.type) arg.type = std::make_shared<const json>(nullptr);
        list.push_back(std::move(arg));
      }
      out.args = std::move(list);
    }
    out.name = sanitize_name(raw_name);
    idl.instructions.push_back(std::move(out));
  }
  if (idl.instructions.empty()) return Error::message("IDL has no usable instructions");

  auto types = std::make_shared<json>(json::object());
  // The order matters because the first definition of a name wins: one in "types" hides one in
  // "accounts".
  for (const char* key : {"types", "accounts"}) {
    auto list = doc.find(key);
    if (list == doc.end() || !list->is_array()) continue;
    for (const auto& t : *list) {
      if (!t.is_object()) continue;
      auto n = t.find("name");
      auto ty = t.find("type");
      if (n == t.end() || !n->is_string() || ty == t.end()) continue;
      const std::string& tn = n->get_ref<const std::string&>();
      if (!types->contains(tn)) (*types)[tn] = *ty;
    }
  }
  idl.types = std::move(types);
  return idl;
}

// Turns separators into spaces and capitalises the character after each, leaving other letters as
// they are: "token_swap-v2" becomes "Token Swap V2".
std::string Idl::display_name() const {
  std::string spaced;
  bool cap = true;
  for (char32_t c : detail::code_points(name)) {
    if (c == ' ' || c == '-' || c == '_') {
      spaced.push_back(' ');
      cap = true;
      continue;
    }
    if (cap) {
      append_upper(spaced, c);
    } else {
      detail::append_utf8(spaced, c);
    }
    cap = false;
  }
  std::string shown = sanitize_name(text::trim(spaced));
  if (shown == "?") return "Anchor program";
  return shown;
}

// The base is the program-derived address for no seeds. The result is SHA-256 over base, seed text
// and program id, which is how Solana derives an address with a seed, so the three updates must
// stay in this order.
Result<std::string> idl_address(const std::string& program_id) {
  auto program = tx::decode_pubkey(program_id);
  if (!program) return Error::message(program.error().text());
  auto base = tx::find_program_address({}, *program);
  if (!base) return Error::message(base.error().text());
  static constexpr std::string_view kSeed = "anchor:idl";
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, base->address.data(), base->address.size());
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(kSeed.data()), kSeed.size());
  crypto_hash_sha256_update(&st, program->data(), program->size());
  bytes::Pubkey addr{};
  crypto_hash_sha256_final(&st, addr.data());
  return tx::encode_pubkey(addr);
}

namespace {

// Inflates a zlib stream; nothing when it is corrupt, truncated or larger than `cap`.
std::optional<std::string> inflate_capped(std::span<const std::uint8_t> in, std::size_t cap) {
  // Zeroed fields give zlib its default allocators and the null input pointer that inflateInit
  // expects.
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  std::string out;
  std::array<unsigned char, 64 * 1024> buf{};
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = buf.data();
    zs.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    std::size_t produced = buf.size() - zs.avail_out;
    // Tested before appending, so `out` never grows past the cap, and a small input that expands
    // hugely stops within one buffer.
    if (out.size() + produced > cap) {
      rc = Z_BUF_ERROR;
      break;
    }
    out.append(reinterpret_cast<const char*>(buf.data()), produced);
    if (rc == Z_OK && produced == 0 && zs.avail_in == 0) {
      rc = Z_BUF_ERROR;  // input ended before the stream did
    }
  }
  // The breaks and the normal end of the loop all lead here, so the zlib state is released on
  // success and failure alike. Bytes after the end of the stream are ignored.
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

// The account holds an 8-byte discriminator, a 32-byte authority and a 4-byte little-endian
// length, 44 bytes in all, followed by that many bytes of zlib data. Anything after those is
// ignored.
Result<json> parse_idl_account(std::span<const std::uint8_t> data) {
  constexpr std::size_t kHeader = 44;
  bytes::ByteReader r(data);
  // The header reads below are dereferenced unchecked and rely on this test.
  if (data.size() < kHeader) return Error::message("IDL account too short");
  auto disc = r.bytes(8);
  auto want = sighash("internal", "IdlAccount");
  if (!std::equal(disc->begin(), disc->end(), want.begin())) {
    return Error::message("not an Anchor IDL account");
  }
  r.skip(32);  // authority
  std::uint32_t n = *r.u32_le();
  // Checking against the bytes left is what lets the next read be dereferenced: a length of 100
  // with 60 bytes left is refused.
  if (n == 0 || n > kMaxCompressedIdl || n > r.remaining()) return Error::message("bad IDL length");
  auto packed = r.bytes(n);
  auto text = inflate_capped(*packed, kMaxInflatedIdl);
  if (!text) return Error::message("IDL does not inflate (corrupt or larger than 4 MiB)");
  auto doc = detail::parse_json_bounded(*text);
  if (!doc) return Error::message("IDL is not JSON: " + doc.error().detail());
  return std::move(doc).value();
}

// Compares the Base58 text exactly. describe_instructions skips these programs before any IDL
// lookup.
bool is_native(std::string_view program_id) {
  static constexpr std::string_view kNative[] = {
      tx::kSystemProgram,
      tx::kComputeBudgetProgram,
      tx::kTokenProgram,
      tx::kToken2022Program,
      tx::kMemoProgram,
      tx::kMemoV1Program,
      tx::kStakeProgram,
      tx::kVoteProgram,
      txcheck::kLookupTableProgram,
      programs::kBpfLoader2Program,
      tx::kUpgradeableLoaderProgram,
      tx::kAssociatedTokenProgram,
  };
  for (auto id : kNative) {
    if (id == program_id) return true;
  }
  return false;
}

std::optional<std::filesystem::path> default_cache_dir() {
  auto base = store::cache_dir();
  if (!base) return std::nullopt;
  return *base / "idl";
}

std::uint64_t now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned value.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace tarn_core::anchor_idl
