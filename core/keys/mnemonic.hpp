#pragma once
// English BIP-39 recovery phrases.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"

namespace tarn_core::mnemonic {

// A new phrase of 24 words when word_count is 24, else of 12 words; the words
// are separated by single spaces.
bytes::SecretBytes generate(std::uint8_t word_count);

// True when the trimmed phrase is 12, 15, 18, 21 or 24 words of the English
// list (exactly as listed: lower case) with a valid checksum.
bool validate(std::string_view phrase);

// Why a text is not a valid phrase, in words for the person who typed it:
// the first word that is not in the list, a count of words no phrase has, or
// words whose checksum does not match. Ok for a valid phrase.
Status check(std::string_view phrase);

// True when the text is more than one word and not a JSON array: a secret
// key in text form is one token, so such a text is judged as a phrase.
bool looks_like_words(std::string_view text);

// The 64-byte BIP-39 seed of a phrase and an optional passphrase (NFKD
// normalised). InvalidMnemonic when the phrase does not parse; a passphrase
// that is not UTF-8 cannot be normalised and is refused.
Result<bytes::SecretBytes> to_seed(std::string_view phrase, std::string_view passphrase);

}  // namespace tarn_core::mnemonic
