/*
 * Decodes the argument bytes of Anchor instructions against an IDL and renders them as lines of
 * text. describe_wire splits and resolves a transaction, describe_instructions looks up an IDL for
 * its non-native programs, and decode_with picks the instruction by discriminator. From there
 * value, items, fields and typedef_ call each other over the type JSON. One Reader is shared by
 * that whole recursion and holds both the position and the step count, so values must be read in
 * the order the IDL lists them. A decoding error passes up unchanged and ends as a note beside the
 * arguments already decoded.
 */
#include "core/inspect/anchor_idl_decode.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>

#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/net/rpc.hpp"
#include "core/model/shown_text.hpp"
#include "core/inspect/wire.hpp"

namespace tarn_core::anchor_idl {

using nlohmann::json;

namespace detail {

}  // namespace detail

namespace {

using detail::append_utf8;
using detail::code_points;

Decoding ends_early() { return Decoding::error(std::string(kEndsEarly)); }

// Takes digits from the low end and reverses them. Zero needs its own case because the loop would
// produce no digits.
std::string u128_text(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return {s.rbegin(), s.rend()};
}

// Little-endian unsigned of `n` bytes (n <= 16).
unsigned __int128 le(std::span<const std::uint8_t> b) {
  unsigned __int128 v = 0;
  // Runs from the last byte down, so the first byte ends up lowest: 01 02 gives 0x0201, or 513.
  for (std::size_t i = b.size(); i-- > 0;) v = (v << 8) | b[i];
  return v;
}

// Reads `raw` as two's complement of `width` bytes but stays in unsigned arithmetic, so the
// smallest value cannot overflow. With width 1, 0xFF gives "-1", and 0x80 negates to 0x80 and
// gives "-128".
std::string signed_text(unsigned __int128 raw, std::size_t width) {
  unsigned __int128 sign = static_cast<unsigned __int128>(1) << (width * 8 - 1);
  if ((raw & sign) == 0) return u128_text(raw);
  // Shifting a 128-bit value by 128 is undefined, so the full width gets its mask directly.
  unsigned __int128 mask = width == 16 ? ~static_cast<unsigned __int128>(0)
                                       : (static_cast<unsigned __int128>(1) << (width * 8)) - 1;
  unsigned __int128 magnitude = ((~raw) + 1) & mask;
  return "-" + u128_text(magnitude);
}

template <class F>
std::string float_text(F v) {
  // Fixed notation, shortest digits that read back as the same value.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (res.ec != std::errc()) return "?";
  return std::string(buf, res.ptr);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte character
// counts once.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The first `n` characters of valid UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  std::size_t seen = 0;
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Stops at the start of character n + 1, so the continuation bytes of character n are kept
      // and none is split.
      if (seen == n) break;
      ++seen;
    }
    ++i;
  }
  return std::string(s.substr(0, i));
}

// Gives nothing for negative, fractional and non-numeric values; value() then reports the array
// length as generic.
std::optional<std::uint64_t> json_uint(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  return std::nullopt;
}

// Reads one value of a built-in type, matched by its exact name. Integers are little-endian, and
// strings and byte runs start with a 32-bit length. Too little data gives the ends-early error,
// and an unknown name is sanitized before it goes into the error text.
Decoding primitive(const std::string& t, Reader& r) {
  struct Width {
    std::string_view name;
    std::size_t bytes;
    bool is_signed;
  };
  static constexpr Width kInts[] = {
      {"u8", 1, false},  {"u16", 2, false}, {"u32", 4, false}, {"u64", 8, false}, {"u128", 16, false},
      {"i8", 1, true},   {"i16", 2, true},  {"i32", 4, true},  {"i64", 8, true},  {"i128", 16, true},
  };
  for (const auto& w : kInts) {
    if (t != w.name) continue;
    auto b = r.take(w.bytes);
    if (!b) return ends_early();
    auto raw = le(*b);
    return Decoding::value(w.is_signed ? signed_text(raw, w.bytes) : u128_text(raw));
  }
  if (t == "f32") {
    auto b = r.take(4);
    if (!b) return ends_early();
    auto bits = static_cast<std::uint32_t>(le(*b));
    float f;
    // Copying the bits reinterprets them as a float without breaking aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return Decoding::value(float_text(f));
  }
  if (t == "f64") {
    auto b = r.take(8);
    if (!b) return ends_early();
    auto bits = static_cast<std::uint64_t>(le(*b));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return Decoding::value(float_text(d));
  }
  if (t == "bool") {
    auto b = r.take(1);
    if (!b) return ends_early();
    // Only 0 and 1 are valid, so another byte is an error and not "true".
    if ((*b)[0] > 1) return Decoding::error("bad bool");
    return Decoding::value((*b)[0] == 1 ? "true" : "false");
  }
  if (t == "bytes" || t == "string") {
    auto n = r.u32();
    if (!n) return ends_early();
    auto b = r.take(*n);
    if (!b) return ends_early();
    if (t == "bytes") return Decoding::value(hex(*b));
    std::string text;
    for (char32_t c : code_points({reinterpret_cast<const char*>(b->data()), b->size()})) {
      append_utf8(text, c);
    }
    return Decoding::value(quote(text));
  }
  if (t == "pubkey" || t == "publicKey") {
    auto b = r.take(32);
    if (!b) return ends_early();
    return Decoding::value(codec::base58_encode(*b));
  }
  return Decoding::error("unsupported type " + sanitize_name(t));
}

// Takes the whole run even though hex() shows only its start, so the reader stands at the next
// value. For a fixed array this read is also the exact length check, since value() bounds the
// count only loosely.
Decoding u8_run(std::uint64_t n, Reader& r) {
  auto b = r.take(static_cast<std::size_t>(n));
  if (!b) return ends_early();
  return Decoding::value(hex(*b));
}

bool is_text(const json& v, std::string_view s) { return v.is_string() && v.get_ref<const std::string&>() == s; }

}  // namespace

Reader::Reader(std::span<const std::uint8_t> data, std::size_t pos) : in_(data) { in_.seek(pos); }

// The count after the ellipsis is the full length of the data, not the number of bytes hidden.
std::string hex(std::span<const std::uint8_t> data) {
  std::string out = "0x" + codec::hex_encode(data.first(std::min(data.size(), kShownBytes)));
  if (data.size() > kShownBytes) out += "…(" + std::to_string(data.size()) + " bytes)";
  return out;
}

// The limit counts source characters before escaping, so an escaped quote counts once and an
// escape is never cut in half. The ellipsis appears only when a further character exists; text of
// exactly the limit has none.
std::string quote(std::string_view text) {
  std::string out = "\"";
  std::size_t n = 0;
  bool cut = false;
  for (char32_t c : code_points(text)) {
    if (n == kShownStringChars) {
      cut = true;
      break;
    }
    ++n;
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (decode::hidden_char(c)) {
      // A replacement mark keeps the presence of a hidden character visible in the output.
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, c);
    }
  }
  if (cut) out += "…";
  out += "\"";
  return out;
}

// Decodes every element, also those past kShownItems, because the reader must move over them to
// reach the next value. The ellipsis entry counts the elements left out: three beyond the limit
// give "…3 more". An error in one element discards the whole list.
Decoding items(const Idl& idl, const json& elem, std::uint64_t count, Reader& r, int depth) {
  std::vector<std::string> shown;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto v = value(idl, elem, r, depth + 1);
    if (!v.ok) return v;
    if (i < kShownItems) shown.push_back(std::move(v.text));
  }
  // Built by appending: GCC 12 at -O2 warns about "literal" + std::string&&
  // with a size bound it cannot prove.
  if (count > kShownItems) shown.push_back(std::string("…").append(std::to_string(count - kShownItems)) + " more");
  std::string text = "[";
  text.append(join(shown, ", ")).push_back(']');
  return Decoding::value(std::move(text));
}

// The first entry decides the form for the whole list. Named fields such as a "u8" called "a" show
// byte 07 as "{a: 7}", while the bare types "u8" and "bool" show 07 01 as "(7, true)". In a named
// list, an entry without a type is an error. An empty list reads no bytes.
Decoding fields(const Idl& idl, const json& list, Reader& r, int depth) {
  if (!list.is_array() || list.empty()) return Decoding::value("()");
  const json& first = list.front();
  bool named = first.is_object() && first.contains("name") && first.contains("type");
  std::vector<std::string> parts;
  for (const auto& entry : list) {
    if (named) {
      std::string name = "?";
      if (entry.is_object()) {
        if (auto n = entry.find("name"); n != entry.end() && n->is_string()) {
          name = sanitize_name(n->get_ref<const std::string&>());
        }
      }
      if (!entry.is_object() || !entry.contains("type")) return Decoding::error("bad field");
      auto v = value(idl, entry.at("type"), r, depth + 1);
      if (!v.ok) return v;
      parts.push_back(name + ": " + v.text);
    } else {
      auto v = value(idl, entry, r, depth + 1);
      if (!v.ok) return v;
      parts.push_back(std::move(v.text));
    }
  }
  return Decoding::value((named ? "{" : "(") + join(parts, ", ") + (named ? "}" : ")"));
}

// Decodes a definition from the IDL's type table: a struct, an enum or an alias. Definitions may
// refer to themselves, so depth is passed on through each call and checked here as well as in
// value().
Decoding typedef_(const Idl& idl, const json& def, Reader& r, int depth) {
  if (depth > kMaxDepth) return Decoding::error("type nesting too deep");
  auto kind = def.is_object() ? def.find("kind") : def.end();
  if (!def.is_object() || kind == def.end() || !kind->is_string()) {
    return Decoding::error("unsupported type definition");
  }
  const std::string& k = kind->get_ref<const std::string&>();
  if (k == "struct") {
    auto f = def.find("fields");
    if (f == def.end() || !f->is_array()) return Decoding::value("()");
    return fields(idl, *f, r, depth);
  }
  if (k == "enum") {
    auto variants = def.find("variants");
    if (variants == def.end() || !variants->is_array()) return Decoding::error("bad enum");
    // An enum value starts with a one-byte index into the variants in their listed order, followed
    // by the fields of that variant. With variants A and B, byte 01 selects B.
    auto b = r.take(1);
    if (!b) return ends_early();
    std::size_t index = (*b)[0];
    if (index >= variants->size()) return Decoding::error("enum variant out of range");
    const json& var = (*variants)[index];
    std::string name = "?";
    if (var.is_object()) {
      if (auto n = var.find("name"); n != var.end() && n->is_string()) {
        name = sanitize_name(n->get_ref<const std::string&>());
      }
      if (auto f = var.find("fields"); f != var.end() && f->is_array() && !f->empty()) {
        auto body = fields(idl, *f, r, depth);
        if (!body.ok) return body;
        return Decoding::value(name + body.text);
      }
    }
    return Decoding::value(name);
  }
  if (k == "type" || k == "alias") {
    auto target = def.find("alias");
    if (target == def.end()) target = def.find("value");
    if (target == def.end()) return Decoding::error("bad alias");
    // The added depth makes an alias that points back to itself end in the nesting error instead
    // of recursing without end.
    return value(idl, *target, r, depth + 1);
  }
  return Decoding::error("unsupported type definition");
}

// Reads one value of any type and is the step that the other decoders return to. Depth limits
// nesting, which alone would not stop wide types: nested arrays multiply their element counts. The
// step count therefore limits the total work, and since it lives in the Reader, all arguments of
// an instruction share it.
Decoding value(const Idl& idl, const json& type, Reader& r, int depth) {
  if (depth > kMaxDepth) return Decoding::error("type nesting too deep");
  if (++r.steps > kMaxSteps) return Decoding::error("IDL types too complex to display");
  if (type.is_string()) return primitive(type.get_ref<const std::string&>(), r);
  if (!type.is_object()) return Decoding::error("bad type");

  if (auto opt = type.find("option"); opt != type.end()) {
    auto b = r.take(1);
    if (!b) return ends_early();
    if ((*b)[0] == 0) return Decoding::value("none");
    if ((*b)[0] != 1) return Decoding::error("bad option tag");
    return value(idl, *opt, r, depth + 1);
  }
  if (auto opt = type.find("coption"); opt != type.end()) {
    // Here the tag takes four bytes, where "option" uses one.
    auto tag = r.u32();
    if (!tag) return ends_early();
    if (*tag == 0) return Decoding::value("none");
    if (*tag != 1) return Decoding::error("bad coption tag");
    return value(idl, *opt, r, depth + 1);
  }
  if (auto vec = type.find("vec"); vec != type.end()) {
    auto n = r.u32();
    if (!n) return ends_early();
    // The count comes from the data, so it is held against the bytes left before any looping: a
    // claimed four billion elements with 10 bytes left stops here.
    if (*n > r.remaining()) return Decoding::error("vec longer than the data");
    if (is_text(*vec, "u8")) return u8_run(*n, r);
    return items(idl, *vec, *n, r, depth);
  }
  if (auto arr = type.find("array"); arr != type.end()) {
    if (!arr->is_array() || arr->empty()) return Decoding::error("bad array");
    if (arr->size() < 2) return Decoding::error("array length is generic");
    auto len = json_uint((*arr)[1]);
    if (!len) return Decoding::error("array length is generic");
    // Elements such as empty structs read no bytes, so a valid array may be longer than the data
    // left. The bound allows 8 elements per byte: with 10 bytes left, up to 80. It only limits the
    // looping; data that is too short is caught by the reads themselves.
    std::uint64_t room = r.remaining() == 0 ? 8 : static_cast<std::uint64_t>(r.remaining()) * 8;
    if (*len > room) return Decoding::error("array longer than the data");
    if (is_text((*arr)[0], "u8")) return u8_run(*len, r);
    return items(idl, (*arr)[0], *len, r, depth);
  }
  // The reference is either a plain string or an object with a "name". The lookup uses the raw
  // name, matching the keys parse_idl stored, and only the error text is sanitized.
  if (auto def = type.find("defined"); def != type.end()) {
    std::string name;
    if (def->is_string()) {
      name = def->get<std::string>();
    } else if (def->is_object()) {
      if (auto g = def->find("generics"); g != def->end() && g->is_array() && !g->empty()) {
        return Decoding::error("generic types are not decoded");
      }
      auto n = def->find("name");
      if (n == def->end() || !n->is_string()) return Decoding::error("bad defined");
      name = n->get<std::string>();
    } else {
      return Decoding::error("bad defined");
    }
    // The default iterator only stands in when there is no type table. The test below checks the
    // table first, so it is never compared or dereferenced.
    auto found = idl.types ? idl.types->find(name) : json::const_iterator{};
    if (!idl.types || found == idl.types->end()) {
      return Decoding::error("type " + sanitize_name(name) + " not in IDL");
    }
    return typedef_(idl, *found, r, depth + 1);
  }
  return Decoding::error("unsupported type");
}

// The longest matching discriminator wins, and among equal lengths the last listed. With
// discriminators 01 and 01 02, data 01 02 09 selects the second. Gives nothing when none matches.
std::optional<Decoded> decode_with(const Idl& idl, const tx::Instruction& ix, std::string_view source) {
  const IdlInstruction* match = nullptr;
  for (const auto& cand : idl.instructions) {
    const auto& d = cand.discriminator;
    // An empty discriminator would match any data, and the size test keeps the comparison below
    // within the data.
    if (d.empty() || d.size() > ix.data.size()) continue;
    if (!std::equal(d.begin(), d.end(), ix.data.begin())) continue;
    if (match == nullptr || d.size() >= match->discriminator.size()) match = &cand;
  }
  if (match == nullptr) return std::nullopt;

  Decoded out;
  out.program = idl.display_name();
  out.program_id = ix.program_id;
  out.instruction = match->name;
  out.source = std::string(source);

  if (!match->args) {
    out.notes.emplace_back("this IDL lists no argument types");
  } else {
    Reader r(ix.data, match->discriminator.size());
    bool failed = false;
    // Arguments follow each other without markers, so after a failure the start of the next one is
    // unknown and decoding stops. Those already decoded are kept.
    for (const auto& arg : *match->args) {
      auto v = value(idl, *arg.type, r, 0);
      if (!v.ok) {
        out.notes.push_back("arguments from “" + arg.name + "” on could not be decoded (" + v.text + ")");
        failed = true;
        break;
      }
      if (char_count(v.text) > kMaxArgChars) v.text = first_chars(v.text, kMaxArgChars) + "…";
      out.args.emplace_back(arg.name, std::move(v.text));
    }
    // Leftover bytes mean something only after all arguments were read; after a failure the
    // position is arbitrary.
    if (!failed && r.remaining() > 0) {
      out.notes.push_back(std::to_string(r.remaining()) + " trailing byte(s) not described by the IDL");
    }
  }

  const std::size_t k = match->accounts.size();
  for (std::size_t j = 0; j < ix.accounts.size(); ++j) {
    const tx::PublicKey& key = ix.accounts[j].pubkey;
    // Anchor clients pass the program's own id in place of an optional account that is left out,
    // so such a slot is not shown unless the IDL calls it "program".
    if (ix.accounts[j].pubkey == ix.program_id && j < k) {
      if (match->accounts[j].name == "program") out.accounts.emplace_back("program", key);
    } else if (j < k) {
      out.accounts.emplace_back(match->accounts[j].name, key);
    } else {
      // Numbering restarts at 0 after the listed accounts: with 3 listed, the account at index 4
      // is "remaining[1]".
      out.accounts.emplace_back("remaining[" + std::to_string(j - k) + "]", key);
    }
  }
  return out;
}

std::vector<std::string> Decoded::lines(std::size_t number) const {
  std::vector<std::string> out;
  out.push_back(std::string("#") + std::to_string(number) + " " + program + " · " + instruction + " — decoded from the " +
                source + " IDL of program " + format::shorten_address(program_id.text()) +
                " (display only; not checked by the vault)");
  if (!args.empty()) {
    std::vector<std::string> parts;
    for (const auto& [name, text] : args) parts.push_back(name + " = " + text);
    out.push_back("   args: " + join(parts, ", "));
  }
  if (!accounts.empty()) {
    std::vector<std::string> parts;
    std::size_t hidden = 0;
    for (const auto& [name, key] : accounts) {
      // Sanitized names cannot contain "[", so this prefix can only come from decode_with.
      if (name.rfind("remaining[", 0) == 0) {
        ++hidden;
      } else {
        parts.push_back(name + " = " + format::shorten_address(key.text()));
      }
    }
    std::string line = "   accounts: " + join(parts, ", ");
    if (hidden > 0) {
      if (!parts.empty()) line += ", ";
      line += "+" + std::to_string(hidden) + " more (full list in the vault decode)";
    }
    out.push_back(line);
  }
  for (const auto& note : notes) out.push_back("   note: " + note);
  return out;
}

// Lines are numbered by the instruction's place in the transaction, so skipped ones leave gaps, as
// in #1 and #3. A native program, a missing IDL or an unmatched discriminator simply adds no
// lines.
std::vector<std::string> describe_instructions(const std::vector<tx::Instruction>& ixs, Registry& reg,
                                               FetchBudget& budget, const rpc::AccountFetch& get) {
  std::vector<std::string> out;
  std::vector<tx::PublicKey> programs;
  for (std::size_t i = 0; i < ixs.size(); ++i) {
    const auto& ix = ixs[i];
    const std::string id = ix.program_id.text();
    if (is_native(id)) continue;
    if (std::find(programs.begin(), programs.end(), ix.program_id) == programs.end()) {
      // Continues instead of stopping, because later instructions may belong to a program already
      // listed. A program takes its place before the lookup, so one without an IDL counts too.
      if (programs.size() >= kMaxProgramsPerTx) continue;
      programs.push_back(ix.program_id);
    }
    auto found = reg.lookup(id, budget, get);
    if (!found) continue;
    auto decoded = decode_with(found->idl, ix, found->source);
    if (!decoded) continue;
    auto lines = decoded->lines(i + 1);
    out.insert(out.end(), lines.begin(), lines.end());
  }
  return out;
}

// A transaction that cannot be split, parsed or resolved gives an empty list, not an error.
std::vector<std::string> describe_wire(std::span<const std::uint8_t> wire, Registry& reg, FetchBudget& budget,
                                       const rpc::AccountFetch& get) {
  auto parts = txcheck::split_wire(wire);
  if (!parts) return {};
  auto message = txcheck::parse_message(parts->message);
  if (!message) return {};
  // Account reads made while resolving are charged to the same budget that is then handed to the
  // IDL lookups, so they leave less for those.
  rpc::AccountFetch within_budget = [&](const tx::PublicKey& address) { return budget.fetch(address, get); };
  auto resolved = txcheck::resolve(*message, within_budget);
  if (!resolved) return {};
  return describe_instructions(resolved->instructions, reg, budget, get);
}

std::vector<std::string> describe_wire(std::span<const std::uint8_t> wire, Registry& reg, FetchBudget& budget,
                                       const rpc::Rpc& client) {
  return describe_wire(wire, reg, budget, client.account_fetch());
}

}  // namespace tarn_core::anchor_idl
