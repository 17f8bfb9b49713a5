/*
 * Keeps the nonce book, the swap log and the last-mint record, each with its own way of writing.
 * The book is read, extended and replaced whole under the store lock; the log only grows by
 * appended lines; the mint record is replaced without reading the old one. Reading the book comes
 * in two strengths: load_nonces turns a failure into an empty book for display or lookup, while
 * remember_nonce must see the failure before it saves. save_nonces takes no lock itself, so a
 * caller that changes a loaded book has to hold it.
 */
#include "core/store/side.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/model/jsonio.hpp"
#include "core/store/lock.hpp"
#include "core/store/named_file.hpp"
#include "core/store/paths.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/text.hpp"

namespace tarn_core::store {

namespace fs = std::filesystem;
namespace sv = signer_vars;

namespace {

fs::path nonces_path() { return config_dir() / "nonces.json"; }

std::int64_t unix_now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // A clock set before 1970 gives 0, not a negative time.
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

Status create_parent(const fs::path& path) {
  fs::path parent = path.parent_path();
  // A bare file name has no parent part; it lies in the current directory, so there is nothing to
  // create.
  if (parent.empty()) return {};
  return create_private_dirs(parent);
}

// Appends to the log, which must be a regular file (no link, no pipe).
Status append_line(const fs::path& path, std::string_view bytes) {
  // O_APPEND puts each write at the current end of the file, so lines added by another process
  // meanwhile are not overwritten.
  auto opened = open_regular_file(path, O_WRONLY | O_CREAT | O_APPEND);
  if (!opened) return std::move(opened).error();
  const int fd = opened->fd;
  Status written = write_all(fd, bytes);
  // The 0600 given at creation does not touch a log that already exists; this narrows an older
  // one, and only its owner is asked to.
  if (opened->owner == ::geteuid()) ::fchmod(fd, 0600);  // best effort: the record stays useful with wider bits
  // The descriptor is closed on both outcomes. A close error is reported only when the write
  // succeeded, so the first failure is the one returned.
  if (::close(fd) != 0 && written) return Error::io_errno(errno);
  return written;
}

Result<std::string> required_text(const nlohmann::json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end()) return Error::json(std::string("missing \"") + key + "\"");
  if (!it->is_string()) return Error::json(std::string("\"") + key + "\" is not a string");
  return it->get<std::string>();
}

Result<NonceBook> parse_book(std::string_view text_in) {
  auto doc = jsonio::parse(text_in);
  if (!doc) return std::move(doc).error();
  if (!doc->is_object()) return Error::json("not an object");
  NonceBook book;
  auto list = doc->find("nonces");
  // An object without the key is an empty book, but a key of the wrong type is an error.
  if (list == doc->end()) return book;
  if (!list->is_array()) return Error::json("\"nonces\" is not a list");
  for (const auto& row : *list) {
    // One bad row fails the whole book. Skipping it would let remember_nonce save the book without
    // that row.
    if (!row.is_object()) return Error::json("a row is not an object");
    NonceRow r;
    auto address = required_text(row, "address");
    if (!address) return std::move(address).error();
    auto authority = required_text(row, "authority");
    if (!authority) return std::move(authority).error();
    r.address = std::move(*address);
    r.authority = std::move(*authority);
    // Optional, unlike the two fields above: a row without it keeps an empty wallet_id.
    if (auto w = row.find("wallet_id"); w != row.end()) {
      if (!w->is_string()) return Error::json("\"wallet_id\" is not a string");
      r.wallet_id = w->get<std::string>();
    }
    book.nonces.push_back(std::move(r));
  }
  return book;
}

// The book as it stands on disk: a missing or blank file is the empty book
// (nothing to lose); anything else must read and parse.
Result<NonceBook> read_book(const fs::path& path) {
  auto contents = read_file_if_exists(path);
  if (!contents) return std::move(contents).error();
  if (!contents->has_value() || text::trim(**contents).empty()) return NonceBook{};
  if (!text::valid_utf8(**contents)) return Error::json("not UTF-8 text");
  return parse_book(**contents);
}

}  // namespace

NonceBook load_nonces() {
  // Read without the lock: write_private renames a finished file into place, so this sees the old
  // book or the new one, whole.
  auto book = read_book(nonces_path());
  return book ? std::move(*book) : NonceBook{};
}

Status save_nonces(const NonceBook& book) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const NonceRow& r : book.nonces) {
    // Each inner pair starts with a string, so nlohmann builds an object here, not a list of
    // lists.
    rows.push_back({{"address", r.address}, {"authority", r.authority}, {"wallet_id", r.wallet_id}});
  }
  nlohmann::ordered_json doc = {{"nonces", std::move(rows)}};
  return write_private(nonces_path(), jsonio::pretty(doc));
}

Status remember_nonce(std::string_view address, std::string_view authority, std::string_view wallet_id) {
  // Held until the function returns. Two calls that read the same book at once would otherwise
  // each save it without the other's row.
  auto held = StoreLock::take();
  if (!held) return std::move(held).error();
  fs::path path = nonces_path();
  remove_orphan_temporaries(path);
  auto book = read_book(path);
  if (!book) {
    // An Io error goes back as it is; other kinds, such as a parse failure, are wrapped to name
    // the book and the account left out.
    if (book.error().kind() == error::Kind::Io) return std::move(book).error();
    return Error::message("the nonce book " + path.string() + " cannot be read (" + book.error().text() +
                          "); it was left unchanged and the nonce account " + std::string(address) +
                          " was not recorded");
  }
  for (const NonceRow& r : book->nonces) {
    // Already listed counts as success, and the stored authority and wallet_id stay even when the
    // arguments differ.
    if (r.address == address) return {};
  }
  book->nonces.push_back({std::string(address), std::string(authority), std::string(wallet_id)});
  return save_nonces(*book);
}

Status append_swap_event(std::string_view signature, std::string_view solscan, std::string_view pay,
                         std::string_view recv, std::string_view in_mint, std::string_view out_mint,
                         std::string_view kind) {
  fs::path path = config_dir() / "swap-events.jsonl";
  TARN_TRY(create_parent(path));
  // Plain json sorts its keys, so the order here does not matter. Only a blank kind is replaced; "
  // buy " is stored with its spaces.
  nlohmann::json line = {
      {"in_mint", in_mint},     {"kind", text::trim(kind).empty() ? std::string_view("swap") : kind},
      {"out_mint", out_mint},   {"pay", pay},
      {"recv", recv},           {"signature", signature},
      {"solscan", solscan},     {"ts", unix_now()},
  };
  // JSON escapes line breaks inside strings, so the newline added here is the only one and each
  // event stays on one line.
  return append_line(path, jsonio::compact(line) + "\n");
}

Status write_last_mint(std::string_view mint, std::string_view signature, std::string_view name,
                       std::string_view symbol) {
  nlohmann::json doc = {
      {"mint", mint}, {"name", name}, {"signature", signature}, {"symbol", symbol}, {"ts", unix_now()},
  };
  // The program key appears only when the variable yields a value.
  if (auto program = text::env_value(sv::kMintProgram)) doc["program"] = *program;
  // A path from the environment may point anywhere, the vault included.
  if (auto named = named_last_mint_path()) return write_named_file(kLastMintRecord, *named, jsonio::pretty(doc));
  const fs::path path = last_mint_path();
  // The folder must exist first, since write_private creates its temporary file beside the path.
  TARN_TRY(create_parent(path));
  // Replaced whole, never written through a link planted at the name.
  return write_private(path, jsonio::pretty(doc));
}

}  // namespace tarn_core::store
