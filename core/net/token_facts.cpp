/*
 * Gathers what can be told about a token mint from its account: its program, decimals, symbol,
 * name and the powers its issuer keeps. mint_facts fetches the mint and its Metaplex record in one
 * read and hands both to mint_facts_of, which makes no request through the client. There the
 * symbol is taken from the first source that has one, while the name is looked for separately in
 * on-chain metadata. Stored texts are length-checked, stripped of padding and cut to one short
 * line before they are shown. mint_risks_of works from the mint account alone.
 */
#include "core/net/token_facts.hpp"

#include "core/model/shown_text.hpp"
#include "core/model/format.hpp"
#include "core/model/programs.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"
#include "core/net/coingecko.hpp"
#include "core/tx/accounts.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::rpc {

namespace {

// Texts longer than these are not a symbol.
constexpr std::uint32_t kMaxStoredText = 200;

// A Borsh string: a 32-bit length, then the bytes.
std::optional<std::string> borsh_text(bytes::ByteReader& r) {
  auto length = r.u32_le();
  // The length comes from account data that anyone may have written, so it is bounded before any
  // bytes are taken.
  if (!length || *length > kMaxStoredText) return std::nullopt;
  auto bytes = r.bytes(*length);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The record pads its texts with NUL bytes to a fixed length.
std::string without_padding(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::optional<std::string> shown_text(std::optional<std::string> text, std::size_t chars) {
  if (!text) return std::nullopt;
  // Padding goes first, because spaces in front of it are not at the end until it is gone: "ABC",
  // a space and two NULs become "ABC ", then "ABC".
  std::string trimmed = text::trim(without_padding(std::move(*text)));
  // A text of nothing but padding or blanks counts as absent, so the next source gets its turn.
  if (trimmed.empty()) return std::nullopt;
  return decode::one_line(trimmed, chars);
}

std::optional<std::string> shown_symbol(std::optional<std::string> symbol) {
  return shown_text(std::move(symbol), kShownSymbolChars);
}

// A metadata record's first two texts.
struct StoredTexts {
  std::optional<std::string> name;
  std::optional<std::string> symbol;
};

StoredTexts stored_texts(bytes::ByteReader& r) {
  StoredTexts texts;
  texts.name = borsh_text(r);
  // The symbol begins where the name ends, so when the name cannot be read the reader's position
  // means nothing and the symbol is not tried.
  if (texts.name) texts.symbol = borsh_text(r);
  return texts;
}

// Token-2022 can keep metadata inside the mint account itself, so no second account is needed; a
// mint of another program gives empty texts.
StoredTexts token_2022_texts(const Account& mint_account) {
  if (!programs::ProgramIds::is_token_2022(mint_account.owner)) return {};
  const auto mint = tx::read_mint(mint_account.owner, mint_account.data);
  const auto metadata = mint ? tx::read_mint_metadata(*mint) : std::nullopt;
  if (!metadata) return {};
  bytes::ByteReader fields(metadata->rest);
  return stored_texts(fields);
}

StoredTexts metaplex_texts(std::span<const std::uint8_t> record) {
  // The caller has checked the record's owner.
  auto metadata = tx::read_token_metadata(tx::kTokenMetadataProgram, record);
  if (!metadata) return {};
  bytes::ByteReader r(metadata->rest);
  return stored_texts(r);
}

}  // namespace

std::optional<std::string> token_2022_symbol(const Account& mint_account) {
  return token_2022_texts(mint_account).symbol;
}

// Does not check who owns the record: the caller must first compare the account's owner with the
// token metadata program, as mint_facts_of does.
std::optional<std::string> metaplex_symbol(std::span<const std::uint8_t> record) {
  return metaplex_texts(record).symbol;
}

namespace {

Error not_a_mint_address(const std::string& mint) {
  // Appended, not "literal" + text: GCC 12 warns falsely about the insert at the front.
  std::string why = "\"";
  why += decode::one_line(mint);
  why += "\" is not a mint address";
  return Error::message(why);
}

// Looks at the first 32 bytes only, the length of a public key; a shorter value counts as no key.
bool nonzero_key(std::span<const std::uint8_t> value) {
  if (value.size() < 32) return false;
  for (std::size_t i = 0; i < 32; ++i) {
    if (value[i] != 0) return true;
  }
  return false;
}

}  // namespace

policy::MintRisks mint_risks_of(const Account& mint_account) {
  policy::MintRisks risks;
  const auto mint = tx::read_mint(mint_account.owner, mint_account.data);
  if (!mint) return risks;
  risks.mint_authority = mint->mint_authority.has_value();
  risks.freeze_authority = mint->freeze_authority.has_value();
  namespace ext = tx::mint_extension;
  for (const auto& e : mint->extensions) {
    switch (e.type) {
      case ext::kTransferFeeConfig:
      // The presence of the extension is enough, even if the fee is zero at the moment.
      case ext::kConfidentialTransferFee: risks.transfer_fee = true; break;
      case ext::kTransferHook: risks.transfer_hook = true; break;
      // Unlike the fee and hook cases, this one looks at the value: the extension can be present
      // with an all-zero key, which means that no delegate is set.
      case ext::kPermanentDelegate: risks.permanent_delegate = nonzero_key(e.value); break;
      case ext::kDefaultAccountState:
        // New token accounts of such a mint start out frozen, so it counts as a freeze risk even
        // without a freeze authority. It only ever sets the flag, and so cannot undo the authority
        // found above.
        if (!e.value.empty() && e.value[0] == tx::kAccountStateFrozen) risks.freeze_authority = true;
        break;
      default: break;
    }
  }
  return risks;
}

// The order is fixed: the mint first, then its metadata record if that address could be derived.
// mint_facts picks the states by these positions.
std::vector<std::string> mint_fact_addresses(const std::string& mint) {
  std::vector<std::string> out{mint};
  if (!format::looks_like_pubkey(mint)) return out;
  if (auto pda = tx::metaplex_metadata_pda(mint)) out.push_back(std::move(*pda));
  return out;
}

Result<MintFacts> mint_facts(const Rpc& rpc, const std::string& mint) {
  if (!format::looks_like_pubkey(mint)) return not_a_mint_address(mint);
  const auto addresses = mint_fact_addresses(mint);
  // One request brings both accounts, and index 0 below is there because the list always holds the
  // mint itself.
  auto accounts = rpc.get_multiple_accounts(addresses);
  if (!accounts) return std::move(accounts).error();
  // One state per address asked: the record's only when its address was found.
  return mint_facts_of(mint, (*accounts)[0], accounts->size() > 1 ? (*accounts)[1] : std::nullopt);
}

Result<MintFacts> mint_facts_of(const std::string& mint, const std::optional<Account>& account,
                                const std::optional<Account>& record) {
  if (!format::looks_like_pubkey(mint)) return not_a_mint_address(mint);
  // A missing account and an account that is not a mint both end up without decimals, and so give
  // the same message.
  const auto decimals = account ? tx::mint_decimals(account->owner, account->data) : std::nullopt;
  if (!decimals) return Error::message("No token mint at " + mint + " on this network");
  MintFacts facts;
  facts.program = account->owner;
  facts.decimals = *decimals;

  // Keeps the first symbol offered and its source together; later offers and empty ones change
  // nothing.
  auto found = [&facts](std::optional<std::string> symbol, MintFacts::Source source) {
    if (!facts.symbol.empty() || !symbol) return;
    facts.symbol = std::move(*symbol);
    facts.source = source;
  };
  // The built-in list is asked first, so a listed mint keeps its listed symbol whatever its
  // metadata says.
  if (auto known = tokens::resolve_known_token(mint)) found(std::string(known->symbol), MintFacts::Source::KnownList);
  if (facts.symbol.empty()) found(shown_symbol(token_2022_symbol(*account)), MintFacts::Source::Metadata);
  // The owner check is what makes the bytes a metadata record; data under another program could
  // hold any text.
  if (facts.symbol.empty() && record && record->owner == tx::kTokenMetadataProgram) {
    found(shown_symbol(metaplex_symbol(record->data)), MintFacts::Source::Metadata);
  }
  // The cached market data is the last resort, used only when neither the list nor the chain gave
  // a symbol.
  if (facts.symbol.empty()) {
    if (auto cached = coingecko::cached_mint(mint)) found(shown_symbol(cached->symbol), MintFacts::Source::Holdings);
  }
  // The name comes from on-chain metadata even when the symbol came from the list or the cache, so
  // `source` speaks for the symbol only.
  auto name = shown_text(token_2022_texts(*account).name, kShownNameChars);
  if (!name && record && record->owner == tx::kTokenMetadataProgram) {
    name = shown_text(metaplex_texts(record->data).name, kShownNameChars);
  }
  if (name) facts.name = std::move(*name);
  return facts;
}

}  // namespace tarn_core::rpc
