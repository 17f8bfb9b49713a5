/*
 * Makes and checks recovery phrases and stretches them into 64-byte seeds. parse does the central
 * work: it looks each word up in the embedded list, packs the 11-bit indices into bytes and
 * compares the checksum; validate, check and to_seed all rely on it, and generate does the same
 * packing in reverse. The word list is split on first use and then shared by all of them. Buffers
 * that hold words or entropy are secret buffers or are wiped by hand before returning.
 */
#include "core/keys/mnemonic.hpp"

#include <openssl/evp.h>
#include <sodium.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "core/model/text.hpp"

namespace tarn_core::embedded {
extern const unsigned char bip39_english[];
extern const std::size_t bip39_english_size;
}  // namespace tarn_core::embedded

namespace tarn_core::mnemonic {

namespace {

// 2 to the power 11, so the 11 bits of a word reach exactly the list's entries, 0 to 2047.
constexpr std::size_t kWordCount = 2048;
constexpr int kSeedIterations = 2048;
constexpr std::size_t kSeedBytes = 64;
constexpr std::string_view kSaltPrefix = "mnemonic";

using WordList = std::array<std::string_view, kWordCount>;

// The embedded list, split once. Its SHA-256 is pinned by a test, and it is
// sorted, so lookups are a binary search.
const WordList& words() {
  static const WordList list = [] {
    WordList out{};
    std::string_view all(reinterpret_cast<const char*>(embedded::bip39_english), embedded::bip39_english_size);
    for (std::size_t i = 0; i < kWordCount && !all.empty(); ++i) {
      std::size_t nl = all.find('\n');
      out[i] = all.substr(0, nl);
      all.remove_prefix(nl == std::string_view::npos ? all.size() : nl + 1);
    }
    return out;
  }();
  return list;
}

std::optional<std::uint16_t> word_index(std::string_view word) {
  const WordList& list = words();
  auto it = std::lower_bound(list.begin(), list.end(), word);
  if (it == list.end() || *it != word) return std::nullopt;
  return static_cast<std::uint16_t>(it - list.begin());
}

// Splits at Unicode white space. Words of the list are ASCII, so a word that
// holds any other character simply fails the lookup later.
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = 0;
  auto flush = [&](std::size_t end) {
    // Runs of white space give no empty words, since a word is added only when it has a length.
    if (end > start) out.push_back(s.substr(start, end - start));
  };
  while (i < s.size()) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // A byte that is not valid UTF-8 is stepped over as one byte of the word, which keeps the loop
    // moving.
    std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 1;
    if (n > 0 && text::is_unicode_space(static_cast<char32_t>(cp))) {
      flush(i);
      start = i + len;
    }
    i += len;
  }
  flush(s.size());
  return out;
}

// A parsed phrase: its entropy, and its words joined by single spaces.
struct Parsed {
  bytes::SecretBytes entropy;
  bytes::SecretBytes sentence;
};

void checksum(const bytes::SecretBytes& entropy, std::uint8_t out[crypto_hash_sha256_BYTES]) {
  crypto_hash_sha256(out, entropy.data(), entropy.size());
}

std::optional<Parsed> parse(std::string_view phrase) {
  std::string trimmed = text::trim(phrase);
  auto list = split_words(trimmed);
  std::size_t n = list.size();
  if (n != 12 && n != 15 && n != 18 && n != 21 && n != 24) {
    bytes::wipe(trimmed);
    return std::nullopt;
  }
  // 11 bits a word: entropy bits then checksum bits (one per 32 of entropy).
  bytes::SecretBytes bits((n * 11 + 7) / 8);
  std::size_t sentence_len = n - 1;
  bool ok = true;
  for (std::size_t w = 0; w < n && ok; ++w) {
    auto idx = word_index(list[w]);
    if (!idx) {
      ok = false;
      break;
    }
    sentence_len += list[w].size();
    for (std::size_t b = 0; b < 11; ++b) {
      if ((*idx >> (10 - b)) & 1) {
        std::size_t pos = w * 11 + b;
        // The highest bit of a word goes first: bit 0 of the second word is position 11, mask 0x10
        // of byte 1. OR only sets bits, so the buffer has to start as zeros.
        bits[pos / 8] = static_cast<std::uint8_t>(bits[pos / 8] | (0x80 >> (pos % 8)));
      }
    }
  }
  std::optional<Parsed> out;
  if (ok) {
    // 12 words are 132 bits: 16 bytes of entropy and 4 checksum bits, mask 0xF0. 24 words are 264
    // bits: 32 bytes and 8 checksum bits, mask 0xFF.
    std::size_t entropy_bytes = n * 11 * 32 / 33 / 8;
    std::size_t checksum_bits = entropy_bytes * 8 / 32;
    Parsed p{bytes::SecretBytes(bits.data(), entropy_bytes), bytes::SecretBytes(sentence_len)};
    std::uint8_t hash[crypto_hash_sha256_BYTES];
    checksum(p.entropy, hash);
    // The checksum bits are the last bits of the last word, at most 8 of them.
    std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - checksum_bits));
    if ((bits[entropy_bytes] & mask) == (hash[0] & mask)) {
      std::size_t at = 0;
      for (std::size_t w = 0; w < n; ++w) {
        if (w > 0) p.sentence[at++] = ' ';
        std::copy(list[w].begin(), list[w].end(), p.sentence.data() + at);
        at += list[w].size();
      }
      out = std::move(p);
    }
    bytes::wipe(hash, sizeof hash);
  }
  // list holds views into trimmed, so the wipe waits until the words have been copied into the
  // sentence.
  bytes::wipe(trimmed);
  return out;
}

// NFKD of a UTF-8 text into a secret buffer; nothing when it is not UTF-8.
// The code points are decomposed into a buffer we own (utf8proc_map would
// free an unwiped copy of the passphrase).
std::optional<bytes::SecretBytes> nfkd(std::string_view s) {
  if (s.empty()) return bytes::SecretBytes();
  const auto* in = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  const auto len = static_cast<utf8proc_ssize_t>(s.size());
  const auto opts = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT);
  // The first call only counts the code points, the second writes them. For "é" there are two,
  // U+0065 and U+0301, so points takes 8 bytes and the result 3. Invalid UTF-8 gives a negative
  // count.
  utf8proc_ssize_t count = utf8proc_decompose(in, len, nullptr, 0, opts);
  if (count < 0) return std::nullopt;
  bytes::SecretBytes points(static_cast<std::size_t>(count) * sizeof(utf8proc_int32_t));
  auto* cps = reinterpret_cast<utf8proc_int32_t*>(points.data());
  if (utf8proc_decompose(in, len, cps, count, opts) != count) return std::nullopt;
  std::size_t bytes_needed = 0;
  utf8proc_uint8_t scratch[4];
  // Encoded into scratch just to measure, so that out gets its exact size at once.
  for (utf8proc_ssize_t i = 0; i < count; ++i) bytes_needed += static_cast<std::size_t>(utf8proc_encode_char(cps[i], scratch));
  bytes::wipe(scratch, sizeof scratch);
  bytes::SecretBytes out(bytes_needed);
  std::size_t at = 0;
  for (utf8proc_ssize_t i = 0; i < count; ++i) at += static_cast<std::size_t>(utf8proc_encode_char(cps[i], out.data() + at));
  return out;
}

}  // namespace

bytes::SecretBytes generate(std::uint8_t word_count) {
  [[maybe_unused]] static const int ready = sodium_init();
  // A count other than 24 gives 12 words: 16 * 8 * 33 / 32 / 11 = 12.
  const std::size_t entropy_bytes = word_count == 24 ? 32 : 16;
  const std::size_t n = entropy_bytes * 8 * 33 / 32 / 11;
  bytes::SecretBytes data(entropy_bytes + 1);
  randombytes_buf(data.data(), entropy_bytes);
  std::uint8_t hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, data.data(), entropy_bytes);
  // The one extra byte holds the checksum: 12 words use its top 4 bits, 24 words use all 8.
  data[entropy_bytes] = hash[0];
  bytes::wipe(hash, sizeof hash);

  const WordList& list = words();
  std::size_t len = n - 1;
  std::vector<std::uint16_t> indices(n);
  for (std::size_t w = 0; w < n; ++w) {
    std::uint16_t idx = 0;
    for (std::size_t b = 0; b < 11; ++b) {
      std::size_t pos = w * 11 + b;
      // Takes the bits highest first, matching the order in which parse packs them.
      idx = static_cast<std::uint16_t>((idx << 1) | ((data[pos / 8] >> (7 - pos % 8)) & 1));
    }
    indices[w] = idx;
    len += list[idx].size();
  }
  bytes::SecretBytes phrase(len);
  std::size_t at = 0;
  for (std::size_t w = 0; w < n; ++w) {
    if (w > 0) phrase[at++] = ' ';
    std::copy(list[indices[w]].begin(), list[indices[w]].end(), phrase.data() + at);
    at += list[indices[w]].size();
  }
  // The indices give away the phrase as plainly as its words do.
  bytes::wipe(indices.data(), indices.size() * sizeof(std::uint16_t));
  return phrase;
}

bool validate(std::string_view phrase) { return parse(phrase).has_value(); }

// Errors come in a fixed order: the first unknown word, counted from 1, then the number of words,
// then the checksum. A mistyped word is therefore named even when the count is wrong too.
Status check(std::string_view phrase) {
  const auto list = split_words(phrase);
  for (std::size_t w = 0; w < list.size(); ++w) {
    if (!word_index(list[w])) return Error::message("word " + std::to_string(w + 1) + " is not in the word list");
  }
  const std::size_t n = list.size();
  if (n != 12 && n != 15 && n != 18 && n != 21 && n != 24)
    return Error::message("a recovery phrase has 12, 15, 18, 21 or 24 words, not " + std::to_string(n));
  if (!validate(phrase)) return Error::message("these words are not a valid recovery phrase");
  return {};
}

bool looks_like_words(std::string_view text) {
  const auto list = split_words(text);
  // A bracketed list of numbers such as "[12, 34]" also splits into several words; the bracket
  // tells it apart. split_words gives no empty words, so the first one has a character to read.
  return list.size() > 1 && list.front().front() != '[';
}

// The seed comes from the words, not from the entropy: PBKDF2 runs over the rejoined sentence, so
// extra spaces or line breaks in the phrase do not alter it. The passphrase goes into the salt
// after the prefix, so a different one gives a different seed and not an error.
Result<bytes::SecretBytes> to_seed(std::string_view phrase, std::string_view passphrase) {
  auto parsed = parse(phrase);
  if (!parsed) return Error::invalid_mnemonic();
  auto normalised = nfkd(passphrase);
  if (!normalised) return Error::message("passphrase must be valid UTF-8");
  bytes::SecretBytes salt(kSaltPrefix);
  salt.append(normalised->span());
  bytes::SecretBytes seed(kSeedBytes);
  // The words come from the ASCII list, so the sentence is already in NFKD.
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(parsed->sentence.data()),
                        static_cast<int>(parsed->sentence.size()), salt.data(), static_cast<int>(salt.size()),
                        kSeedIterations, EVP_sha512(), static_cast<int>(seed.size()), seed.data()) != 1) {
    return Error::message("pbkdf2 failed");
  }
  return seed;
}

}  // namespace tarn_core::mnemonic
