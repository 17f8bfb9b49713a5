// Account data comes from RPC nodes, and the checks that guard the wallet
// read it through the layout readers. The input is an owner's 32-byte id,
// then the account's data. Nothing crashes, no reader accepts an owner other
// than its program, the token-account and mint layouts never both read the
// same bytes, and every field read is the bytes where the program writes it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <variant>

#include "core/tx/accounts.hpp"
#include "core/tx/tx.hpp"

using namespace tarn_core;

namespace {

// The account bytes after the owner's 32-byte id. The entry point sets this before any check runs,
// and le64 and key_at read it directly instead of taking it as a parameter. It is a view into the
// fuzzer's buffer, so it must not be used past the current input.
std::span<const std::uint8_t> data_of;

// A trap stops the run on the failing input, and unlike assert it stays active when NDEBUG is
// defined.
void expect(bool holds) {
  if (!holds) __builtin_trap();
}

// Walks from the highest byte down, so bytes 01 02 followed by six zeros give 0x0201 = 513.
// Nothing is bounds-checked here: call it only once a reader has accepted data that covers at + 8
// bytes.
std::uint64_t le64(std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 8; i-- > 0;) v = (v << 8) | data_of[at + i];
  return v;
}

// The length test comes first, so a key that would run past the data fails the check instead of
// being read: a key at 133 needs at least 165 bytes.
bool key_at(const tx::PublicKey& key, std::size_t at) {
  return at + 32 <= data_of.size() && std::memcmp(key.data(), data_of.data() + at, 32) == 0;
}

bool owned_by(const std::string& owner, std::string_view program) { return owner == program; }

void check_token(const std::string& owner) {
  const auto account = tx::read_token_account(owner, data_of);
  const auto mint = tx::read_mint(owner, data_of);
  expect(!(account && mint));
  if (account) {
    expect(owned_by(owner, tx::kTokenProgram) || owned_by(owner, tx::kToken2022Program));
    expect(key_at(account->mint, 0) && key_at(account->owner, 32) && account->amount == le64(64));
    // An optional field is a four-byte tag and then its value, whose place is reserved even when
    // absent. The delegate's tag at 72 puts its key at 76 and the state at 76 + 32 = 108. Likewise
    // the tag at 109 puts the native amount at 113, and the one at 129 puts the close authority at
    // 133.
    expect(!account->delegate || key_at(*account->delegate, 76));
    expect(account->state == data_of[108] && account->state != tx::kAccountStateUninitialized);
    expect(!account->is_native || *account->is_native == le64(113));
    expect(account->delegated_amount == le64(121));
    expect(!account->close_authority || key_at(*account->close_authority, 133));
  }
  if (!mint) return;
  // The mint authority's four-byte tag and 32-byte key come first, so the supply starts at 36 and
  // the decimals at 36 + 8 = 44.
  expect(mint->decimals == data_of[44] && mint->supply == le64(36));
  // The metadata entry's texts come after its two keys, inside the entry.
  if (const auto metadata = tx::read_mint_metadata(*mint)) {
    const auto* entry = mint->extension(tx::mint_extension::kTokenMetadata);
    // The two keys take 64 bytes, so a 100-byte entry must leave 36. Testing the size first keeps
    // the subtraction from wrapping below zero.
    expect(entry && entry->value.size() >= 64 && metadata->rest.size() == entry->value.size() - 64);
  }
}

void check_stake(const std::string& owner) {
  const auto stake = tx::read_stake(owner, data_of);
  if (!stake) return;
  expect(owned_by(owner, tx::kStakeProgram) && data_of.size() == 200);
  // The staker follows a four-byte state tag and an eight-byte rent reserve. The lockup starts at
  // 76 with two eight-byte numbers, which puts its custodian at 92 and the delegation at 92 + 32 =
  // 124.
  expect(key_at(stake->meta.staker, 12) && key_at(stake->meta.withdrawer, 44) &&
         key_at(stake->meta.lockup.custodian, 92));
  expect(!stake->delegation || (key_at(stake->delegation->voter, 124) && stake->delegation->stake == le64(156)));
}

void check_nonce(const std::string& owner) {
  const auto nonce = tx::read_nonce(owner, data_of);
  if (!nonce) return;
  expect(owned_by(owner, tx::kSystemProgram) && nonce->state == 1);
  expect(key_at(nonce->authority, 8) && key_at(nonce->blockhash, 40) && nonce->lamports_per_signature == le64(72));
}

void check_vote(const std::string& owner) {
  const auto vote = tx::read_vote(owner, data_of);
  if (!vote) return;
  expect(owned_by(owner, tx::kVoteProgram) && key_at(vote->node, 4) && key_at(vote->withdrawer, 36));
}

void check_loader(const std::string& owner) {
  const auto loader = tx::read_loader(owner, data_of);
  if (!loader) return;
  expect(owned_by(owner, tx::kUpgradeableLoaderProgram));
  // The loader's optional keys have a one-byte tag, unlike the token layout's four. A buffer's key
  // is therefore at 4 + 1 = 5, and a program-data key, which also follows the slot, at 4 + 8 + 1 =
  // 13.
  if (const auto* buffer = std::get_if<tx::LoaderBuffer>(&*loader)) {
    expect(!buffer->authority || key_at(*buffer->authority, 5));
  } else if (const auto* program = std::get_if<tx::LoaderProgram>(&*loader)) {
    expect(key_at(program->program_data, 4));
  } else {
    const auto& data = std::get<tx::LoaderProgramData>(*loader);
    expect(data.slot == le64(4) && (!data.upgrade_authority || key_at(*data.upgrade_authority, 13)));
  }
}

void check_lookup_table(const std::string& owner) {
  const auto table = tx::read_lookup_table(owner, data_of);
  if (!table) {
    // This reader returns an error rather than an empty optional, so a refusal must also say why.
    expect(!table.error().text().empty());
    return;
  }
  expect(owned_by(owner, tx::kLookupTableProgram));
  // The addresses must fill the data exactly, so an accepted table has no partial address at its
  // end.
  expect(tx::kLookupTableHeaderSize + table->size() * 32 == data_of.size());
  expect(!table->authority || key_at(*table->authority, 22));
  // Checking the last address covers the stride of the whole list. An empty table is skipped
  // because size() - 1 would wrap.
  if (table->size() > 0) expect(key_at(table->address(table->size() - 1), data_of.size() - 32));
}

void check_metadata(const std::string& owner) {
  const auto metadata = tx::read_token_metadata(owner, data_of);
  if (!metadata) return;
  expect(owned_by(owner, tx::kTokenMetadataProgram) && data_of[0] == 4);
  expect(key_at(metadata->update_authority, 1) && key_at(metadata->mint, 33));
  // One leading byte and two 32-byte keys make 65, and everything after them must be handed on as
  // the rest.
  expect(metadata->rest.size() + 65 == data_of.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 32) return 0;
  const std::string owner = tx::PublicKey(std::span<const std::uint8_t, 32>(data, 32)).text();
  // An input of exactly 32 bytes leaves this empty, so the readers are also tried on an account
  // without data.
  data_of = std::span<const std::uint8_t>(data + 32, size - 32);
  check_token(owner);
  check_stake(owner);
  check_nonce(owner);
  check_vote(owner);
  check_loader(owner);
  check_lookup_table(owner);
  check_metadata(owner);
  (void)tx::token_account_withheld(data_of);
  return 0;
}
