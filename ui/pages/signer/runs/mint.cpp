#include "ui/pages/signer/runs/mint.hpp"

#include <limits>
#include <type_traits>

#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/model/jsonio.hpp"
#include "core/store/side.hpp"
#include "core/tx/metadata.hpp"
#include "core/tx/system.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/pages/signer/runs/burn.hpp"
#include "ui/pages/signer/runs/runs.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
using Ixs = std::vector<tc::tx::Instruction>;

namespace {

constexpr std::uint64_t kClassicMintSpace = 82;
constexpr std::uint64_t kNoCap = std::numeric_limits<std::uint64_t>::max();

constexpr std::string_view kActionWords[] = {"create", "update",        "mintmore",      "burn",
                                             "close",  "revoke_mint", "revoke_freeze", "revoke_update"};

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > kNoCap - b ? kNoCap : a + b; }

std::string or_default(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

// Pushes a built instruction, or hands back the builder's error.
template <class Built>
tc::Status push(Ixs& ixs, Built built) {
  if (!built) return std::move(built).error();
  ixs.push_back(std::move(*built));
  return {};
}

tc::Result<tc::tx::PublicKey> key_of(std::string_view text) { return tc::tx::PublicKey::parse(text); }

tc::Result<std::uint64_t> supply_raw(const MintInputs& in) {
  return tc::format::parse_ui_amount(in.supply, in.decimals);
}

tc::Result<Ixs> create_classic(const MintInputs& in, const tc::rpc::Rpc& rpc, const tc::tx::PublicKey& owner,
                               const tc::tx::PublicKey& mint, std::uint64_t amount) {
  const tc::tx::PublicKey& program = tc::tx::ids::kTokenProgram;
  auto rent = rpc.get_min_rent(kClassicMintSpace);
  if (!rent) return std::move(rent).error();
  Ixs ixs;
  TARN_TRY(push(ixs, tc::tx::create_account(owner, mint, *rent, kClassicMintSpace, program)));
  TARN_TRY(push(ixs, tc::tx::initialize_mint2(mint, in.decimals, owner,
                                              in.revoke_freeze ? tc::tx::OptionalKey() : tc::tx::OptionalKey(owner),
                                              program)));
  TARN_TRY(push(ixs, tc::tx::create_metadata_account_v3(mint, owner, owner, owner, or_default(in.name, "Token"),
                                                        or_default(in.symbol, "TOKEN"), in.uri, !in.revoke_update)));
  TARN_TRY(push(ixs, tc::tx::create_associated_token_account_idempotent(owner, owner, mint, program)));
  if (amount > 0) {
    auto account = tc::tx::associated_token_key(owner, mint, program);
    if (!account) return std::move(account).error();
    ixs.push_back(tc::tx::mint_to_checked(mint, *account, owner, amount, in.decimals, program));
  }
  if (in.revoke_mint) {
    TARN_TRY(push(ixs, tc::tx::set_authority(mint, owner, std::nullopt, tc::tx::kAuthorityMintTokens, program)));
  }
  return ixs;
}

tc::Result<Ixs> create_2022(const MintInputs& in, const tc::rpc::Rpc& rpc, const tc::tx::PublicKey& owner,
                            const tc::tx::PublicKey& mint, std::uint64_t amount) {
  const tc::tx::PublicKey& program = tc::tx::ids::kToken2022Program;
  const std::string name = or_default(in.name, "Token");
  const std::string symbol = or_default(in.symbol, "TOKEN");
  tc::tx::MintExtensionSet set;
  set.transfer_fee = in.fee_bps > 0;
  set.close_authority = in.close_authority;
  set.permanent_delegate = in.permanent_delegate;
  set.non_transferable = in.non_transferable;
  set.default_frozen = in.default_frozen;
  set.interest_bearing = in.interest_rate != 0;
  auto rent = rpc.get_min_rent(tc::tx::token_2022_mint_rent_space(set, name, symbol, in.uri, in.fields));
  if (!rent) return std::move(rent).error();
  Ixs ixs;
  TARN_TRY(push(ixs, tc::tx::create_account(owner, mint, *rent, tc::tx::token_2022_mint_create_space(set), program)));
  TARN_TRY(push(ixs, tc::tx::initialize_metadata_pointer(mint, owner, mint)));
  if (set.transfer_fee) {
    auto config = in.fee_authority.empty() ? tc::Result<tc::tx::PublicKey>(owner) : key_of(in.fee_authority);
    if (!config) return std::move(config).error();
    auto withdraw = in.fee_withdraw_authority.empty() ? tc::Result<tc::tx::PublicKey>(owner)
                                                      : key_of(in.fee_withdraw_authority);
    if (!withdraw) return std::move(withdraw).error();
    TARN_TRY(push(ixs, tc::tx::initialize_transfer_fee_config(mint, *config, *withdraw, in.fee_bps,
                                                              mint_max_fee(in.fee_max, in.decimals, amount))));
  }
  if (set.close_authority) TARN_TRY(push(ixs, tc::tx::initialize_mint_close_authority(mint, owner)));
  if (set.permanent_delegate) TARN_TRY(push(ixs, tc::tx::initialize_permanent_delegate(mint, owner)));
  if (set.non_transferable) ixs.push_back(tc::tx::initialize_non_transferable_mint(mint));
  if (set.default_frozen) {
    ixs.push_back(tc::tx::initialize_default_account_state(mint, tc::tx::kAccountStateFrozen));
  }
  if (set.interest_bearing) TARN_TRY(push(ixs, tc::tx::initialize_interest_bearing(mint, owner, in.interest_rate)));
  TARN_TRY(push(ixs, tc::tx::initialize_mint2(mint, in.decimals, owner, tc::tx::OptionalKey(owner), program)));
  ixs.push_back(tc::tx::initialize_token_metadata(mint, owner, owner, name, symbol, in.uri));
  for (const auto& [key, value] : in.fields) {
    ixs.push_back(tc::tx::update_token_metadata_field(mint, owner, tc::tx::MetadataField::Key, key, value));
  }
  TARN_TRY(push(ixs, tc::tx::create_associated_token_account_idempotent(owner, owner, mint, program)));
  if (amount > 0) {
    auto account = tc::tx::associated_token_key(owner, mint, program);
    if (!account) return std::move(account).error();
    if (set.default_frozen) ixs.push_back(tc::tx::token_thaw_account(*account, mint, owner, program));
    ixs.push_back(tc::tx::mint_to_checked(mint, *account, owner, amount, in.decimals, program));
  }
  if (in.revoke_mint) {
    TARN_TRY(push(ixs, tc::tx::set_authority(mint, owner, std::nullopt, tc::tx::kAuthorityMintTokens, program)));
  }
  if (in.revoke_freeze) {
    TARN_TRY(push(ixs, tc::tx::set_authority(mint, owner, std::nullopt, tc::tx::kAuthorityFreezeAccount, program)));
  }
  if (in.revoke_update) TARN_TRY(push(ixs, tc::tx::update_token_metadata_authority(mint, owner, std::nullopt)));
  return ixs;
}

// The classic record keeps what is not given: a name or symbol left out of
// the request must not be overwritten with a placeholder.
tc::Result<Ixs> update_classic(const MintInputs& in, const tc::rpc::Rpc& rpc, std::string_view owner) {
  std::string name = in.name;
  std::string symbol = in.symbol;
  std::string uri = in.uri;
  if (name.empty() && symbol.empty() && uri.empty()) return tc::Error::message("Nothing to update");
  if (name.empty() || symbol.empty() || uri.empty()) {
    auto address = tc::tx::metaplex_metadata_pda(in.mint);
    if (!address) return std::move(address).error();
    auto account = rpc.get_account(*address);
    tc::Result<tc::tx::MetaplexTexts> current = tc::Error::message("no token metadata account");
    if (!account) {
      current = std::move(account).error();
    } else if (*account && (*account)->owner == tc::tx::kTokenMetadataProgram) {
      current = tc::tx::read_metaplex_texts((*account)->data);
    }
    if (!current) {
      return tc::Error::message("Can't read this token's current name, symbol and URI (" + current.error().text() +
                                "): give all three to update it. Nothing was signed.");
    }
    if (name.empty()) name = current->name;
    if (symbol.empty()) symbol = current->symbol;
    if (uri.empty()) uri = current->uri;
  }
  auto mint = key_of(in.mint);
  if (!mint) return std::move(mint).error();
  auto owner_key = key_of(owner);
  if (!owner_key) return std::move(owner_key).error();
  Ixs ixs;
  TARN_TRY(push(ixs, tc::tx::update_metadata_account_v2(*mint, *owner_key, name, symbol, uri, std::nullopt)));
  return ixs;
}

tc::Result<Ixs> update_2022(const MintInputs& in, const tc::rpc::Rpc& rpc, std::string_view owner_text) {
  auto meta = rpc.token_2022_metadata(in.mint);
  if (!meta) return std::move(meta).error();
  if (!meta->metadata_pointer && !meta->token_metadata) {
    return tc::Error::message(
        "This mint has no Token-2022 on-chain metadata. Update only works for tokens minted in this studio.");
  }
  std::uint64_t entry = 80;
  entry = add_sat(entry, in.name.size());
  entry = add_sat(entry, in.symbol.size());
  entry = add_sat(entry, in.uri.size());
  for (const auto& [key, value] : in.fields) entry = add_sat(entry, add_sat(8, add_sat(key.size(), value.size())));
  const std::uint64_t needed = add_sat(add_sat(add_sat(meta->size, 4), entry), 128);
  auto rent = rpc.get_min_rent(needed);
  if (!rent) return std::move(rent).error();
  auto mint_key = key_of(in.mint);
  if (!mint_key) return std::move(mint_key).error();
  auto owner_key = key_of(owner_text);
  if (!owner_key) return std::move(owner_key).error();
  const tc::tx::PublicKey& mint = *mint_key;
  const tc::tx::PublicKey& owner = *owner_key;
  Ixs ixs;
  if (*rent > meta->lamports) ixs.push_back(tc::tx::system_transfer(owner, mint, *rent - meta->lamports));
  if (meta->token_metadata) {
    using F = tc::tx::MetadataField;
    if (!in.uri.empty()) ixs.push_back(tc::tx::update_token_metadata_field(mint, owner, F::Uri, std::nullopt, in.uri));
    if (!in.name.empty()) ixs.push_back(tc::tx::update_token_metadata_field(mint, owner, F::Name, std::nullopt, in.name));
    if (!in.symbol.empty()) {
      ixs.push_back(tc::tx::update_token_metadata_field(mint, owner, F::Symbol, std::nullopt, in.symbol));
    }
  } else {
    ixs.push_back(tc::tx::initialize_token_metadata(mint, owner, owner, or_default(in.name, "Token"),
                                                    or_default(in.symbol, "TOKEN"), in.uri));
  }
  for (const auto& [key, value] : in.fields) {
    ixs.push_back(tc::tx::update_token_metadata_field(mint, owner, tc::tx::MetadataField::Key, key, value));
  }
  // A rent top-up alone changes nothing anyone asked for.
  const bool only_top_up = ixs.size() == 1 && *rent > meta->lamports;
  if (ixs.empty() || only_top_up) return tc::Error::message("Nothing to update");
  return ixs;
}

tc::Result<Ixs> mint_more(const MintInputs& in, std::string_view owner) {
  auto amount = supply_raw(in);
  if (!amount) return std::move(amount).error();
  if (*amount == 0) return tc::Error::message("Enter an amount to mint");
  auto owner_key = key_of(owner);
  if (!owner_key) return std::move(owner_key).error();
  auto mint = key_of(in.mint);
  if (!mint) return std::move(mint).error();
  auto program = key_of(in.program);
  if (!program) return std::move(program).error();
  auto account = tc::tx::associated_token_key(*owner_key, *mint, *program);
  if (!account) return std::move(account).error();
  Ixs ixs;
  TARN_TRY(push(ixs, tc::tx::create_associated_token_account_idempotent(*owner_key, *owner_key, *mint, *program)));
  ixs.push_back(tc::tx::mint_to_checked(*mint, *account, *owner_key, *amount, in.decimals, *program));
  return ixs;
}

tc::Result<Ixs> burn(const MintInputs& in, const tc::rpc::Rpc& rpc, std::string_view owner) {
  auto holdings = rpc.get_tokens(std::string(owner));
  if (!holdings) return std::move(holdings).error();
  const tc::rpc::TokenBalance* holding = nullptr;
  for (const auto& h : *holdings) {
    if (h.mint == in.mint) {
      holding = &h;
      break;
    }
  }
  if (holding == nullptr) {
    return tc::Error::message("This wallet holds 0 of that mint. Wrong CA, or you already burned it.");
  }
  const auto held = raw_amount(holding->amount_raw);
  if (!held || *held == 0) return tc::Error::message("This wallet holds 0 of that mint.");
  // In the mint's own decimals: a guessed scale would burn another amount.
  auto amount = tc::format::parse_ui_amount(in.supply, holding->decimals);
  if (!amount) return std::move(amount).error();
  if (*amount == 0) return tc::Error::message("Burn amount is 0: nothing to burn");
  if (*amount > *held) {
    return tc::Error::message("Burn amount " + in.supply + " is more than this wallet holds (" +
                              tc::format::format_ui_amount(*held, holding->decimals) + "). Nothing was burned.");
  }
  std::string account = holding->account;
  if (account.empty()) {
    auto derived = tc::tx::associated_token_address(owner, in.mint, kToken2022Program);
    if (!derived) return std::move(derived).error();
    account = std::move(*derived);
  }
  const std::string program = holding->program.empty() ? in.program : holding->program;
  return burn_instructions(account, in.mint, owner, *amount, *held, program);
}

}  // namespace

namespace {

// An optional sign ("-" only where the type has one) and decimal digits that
// fit; anything else is none.
template <class Int>
std::optional<Int> whole_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || (std::is_signed_v<Int> && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 6) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) return std::nullopt;
  return static_cast<Int>(value);
}

}  // namespace

tc::Result<MintInputs> mint_inputs(const SignerRequest& request) {
  auto action = mint_action(request.text(sv::kMintAction));
  if (!action) return std::move(action).error();
  MintInputs in;
  in.action = *action;
  in.mint = request.text(sv::kMintMint);
  in.name = request.text(sv::kMintName);
  in.symbol = request.text(sv::kMintSymbol);
  in.uri = request.text(sv::kMintUri);
  const std::pair<const char*, std::string_view> fields[] = {
      {"description", sv::kMintDesc}, {"website", sv::kMintWebsite}, {"twitter", sv::kMintTwitter},
      {"telegram", sv::kMintTelegram}, {"discord", sv::kMintDiscord}, {"github", sv::kMintGithub},
      {"tags", sv::kMintTags}};
  for (const auto& [key, variable] : fields) {
    std::string value = request.text(variable);
    if (!value.empty()) in.fields.emplace_back(key, std::move(value));
  }
  const std::string supply = request.text(sv::kMintSupply);
  in.supply = supply.empty() ? "0" : supply;
  in.decimals = whole_number<std::uint8_t>(request.text(sv::kMintDecimals)).value_or(6);
  in.program = mint_token_program(request);
  in.fee_bps = whole_number<std::uint16_t>(request.text(sv::kMintFeeBps)).value_or(0);
  in.fee_max = request.text(sv::kMintFeeMax);
  in.fee_authority = request.text(sv::kMintFeeAuth);
  in.fee_withdraw_authority = request.text(sv::kMintFeeWithdraw);
  in.interest_rate = whole_number<std::int16_t>(request.text(sv::kMintInterest)).value_or(0);
  // The flag words of the window's mode flags, on the request's trimmed values.
  const auto flag = [&](std::string_view variable) {
    const std::string& v = request.text(variable);
    return v == "1" || v == "true" || v == "TRUE" || v == "yes";
  };
  in.revoke_mint = flag(sv::kMintRevoke) || flag(sv::kMintRevokeMint);
  in.revoke_freeze = flag(sv::kMintRevokeFreeze);
  in.revoke_update = flag(sv::kMintRevokeUpdate);
  in.close_authority = flag(sv::kMintClose);
  in.permanent_delegate = flag(sv::kMintDelegate);
  in.non_transferable = flag(sv::kMintSoulbound);
  in.default_frozen = flag(sv::kMintFrozen);
  in.secret = tc::bytes::SecretBytes(request.text(sv::kMintSecret));
  return in;
}

tc::Result<MintAction> mint_action(std::string_view text) {
  if (text.empty()) return MintAction::Create;
  for (std::size_t i = 0; i < std::size(kActionWords); ++i) {
    if (text == kActionWords[i]) return static_cast<MintAction>(i);
  }
  return tc::Error::message("Unknown token action \"" + std::string(text) + "\": nothing was signed");
}

std::string_view mint_action_word(MintAction action) { return kActionWords[static_cast<int>(action)]; }

tc::Result<tc::keypair::Keypair> mint_keypair(const tc::bytes::SecretBytes& secret) {
  if (secret.empty()) return tc::keypair::Keypair::generate();
  if (auto list = tc::jsonio::parse(secret.view()); list && list->is_array()) {
    auto bytes = secret_byte_list(*list);
    if (!bytes) return std::move(bytes).error();
    if (bytes->size() == tc::keypair::Keypair::kSeedBytes) return tc::keypair::Keypair::from_seed32(bytes->span());
    if (bytes->size() == tc::keypair::Keypair::kSecretBytes) return tc::keypair::Keypair::from_secret64(bytes->span());
    return tc::Error::message("Mint secret must be 32 or 64 bytes");
  }
  auto decoded = tc::codec::base58_decode_secret(secret.view());
  if (!decoded) return tc::Error::message("Mint secret is not valid base58");
  if (decoded->size() == tc::keypair::Keypair::kSeedBytes) return tc::keypair::Keypair::from_seed32(decoded->span());
  if (decoded->size() == tc::keypair::Keypair::kSecretBytes) {
    return tc::keypair::Keypair::from_secret64(decoded->span());
  }
  return tc::Error::message("Mint secret must be a 64-byte keypair");
}

std::uint64_t mint_max_fee(std::string_view text, std::uint8_t decimals, std::uint64_t fallback) {
  if (text.empty() || text == "0") return kNoCap;
  auto parsed = tc::format::parse_ui_amount(text, decimals);
  if (parsed) return *parsed;
  return fallback == 0 ? 1 : fallback;
}

tc::Result<Ixs> mint_instructions(const MintInputs& in, const tc::rpc::Rpc& rpc, std::string_view owner,
                                  std::string_view mint) {
  if (in.action != MintAction::Create && in.mint.empty()) {
    return tc::Error::message(in.action == MintAction::Update ? "Need a mint to update" : "Need a mint");
  }
  switch (in.action) {
    case MintAction::Create: {
      auto amount = supply_raw(in);
      if (!amount) return std::move(amount).error();
      auto owner_key = key_of(owner);
      if (!owner_key) return std::move(owner_key).error();
      auto mint_key = key_of(mint);
      if (!mint_key) return std::move(mint_key).error();
      return in.classic() ? create_classic(in, rpc, *owner_key, *mint_key, *amount)
                          : create_2022(in, rpc, *owner_key, *mint_key, *amount);
    }
    case MintAction::Update: return in.classic() ? update_classic(in, rpc, owner) : update_2022(in, rpc, owner);
    case MintAction::MintMore: return mint_more(in, owner);
    case MintAction::Burn: return burn(in, rpc, owner);
    case MintAction::Close:
    case MintAction::RevokeMint:
    case MintAction::RevokeFreeze:
    case MintAction::RevokeUpdate: break;
  }
  auto owner_key = key_of(owner);
  if (!owner_key) return std::move(owner_key).error();
  auto mint_key = key_of(in.mint);
  if (!mint_key) return std::move(mint_key).error();
  switch (in.action) {
    case MintAction::Close: {
      Ixs ixs;
      ixs.push_back(tc::tx::token_close_account(*mint_key, *owner_key, *owner_key, tc::tx::ids::kToken2022Program));
      return ixs;
    }
    case MintAction::RevokeMint:
    case MintAction::RevokeFreeze: {
      const auto kind =
          in.action == MintAction::RevokeMint ? tc::tx::kAuthorityMintTokens : tc::tx::kAuthorityFreezeAccount;
      auto program = key_of(in.program);
      if (!program) return std::move(program).error();
      Ixs ixs;
      TARN_TRY(push(ixs, tc::tx::set_authority(*mint_key, *owner_key, std::nullopt, kind, *program)));
      return ixs;
    }
    case MintAction::RevokeUpdate: {
      Ixs ixs;
      if (in.classic()) {
        TARN_TRY(push(ixs, tc::tx::revoke_metaplex_mutable(*mint_key, *owner_key)));
      } else {
        TARN_TRY(push(ixs, tc::tx::update_token_metadata_authority(*mint_key, *owner_key, std::nullopt)));
      }
      return ixs;
    }
    default: break;
  }
  return tc::Error::message("Need a mint");
}

tc::Result<std::string> run_mint(const MintInputs& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                 const SignerRequest& request, const BeforeSend& before_send) {
  if (in.action != MintAction::Create) {
    auto ixs = mint_instructions(in, rpc, wallet.address, in.mint);
    if (!ixs) return std::move(ixs).error();
    auto sig = send_signed(rpc, wallet, std::move(*ixs), request, noting_created(before_send, in.mint));
    if (!sig) return sig;
    return *sig + "\n" + in.mint;
  }
  auto amount = supply_raw(in);  // before the key: a bad supply needs no key at all
  if (!amount) return std::move(amount).error();
  auto key = mint_keypair(in.secret);  // wiped when it goes out of scope
  if (!key) return std::move(key).error();
  const std::string mint = key->address();
  auto ixs = mint_instructions(in, rpc, wallet.address, mint);
  if (!ixs) return std::move(ixs).error();
  auto sig = send_signed_extra(rpc, wallet, std::move(*ixs), *key, request, noting_created(before_send, mint));
  if (!sig) return sig;
  return *sig + "\n" + mint;
}

}  // namespace tarn_vault::pages::signer

namespace tarn_vault::pages::signer {

tc::Status record_last_mint(std::string_view result, std::string_view name, std::string_view symbol) {
  const std::size_t cut = result.find('\n');
  const std::string mint = cut == std::string_view::npos ? "" : signature_line(result.substr(cut + 1));
  if (mint.empty()) return tc::Error::message("the result names no mint");
  return tc::store::write_last_mint(mint, signature_line(result), name, symbol);
}

}  // namespace tarn_vault::pages::signer
