#include "ui/pages/signer/runs/mint.hpp"

#include <limits>

#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/net/token_facts.hpp"
#include "core/store/side.hpp"
#include "core/tx/metadata.hpp"
#include "core/tx/system.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/runs/burn.hpp"
#include "ui/pages/signer/runs/runs.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
using Ixs = std::vector<tc::tx::Instruction>;

namespace {

constexpr std::uint64_t kClassicMintSpace = 82;
constexpr std::uint64_t kNoCap = std::numeric_limits<std::uint64_t>::max();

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

// A power the wallet holds while the transaction builds the mint, handed on
// at its end when the plan gives it to another holder.
tc::Status hand_on(Ixs& ixs, const MintHolder& holder, const tc::tx::PublicKey& mint, const tc::tx::PublicKey& owner,
                   std::uint8_t kind, const tc::tx::PublicKey& program) {
  if (holder.kind == MintHolder::Wallet) return {};
  return push(ixs, tc::tx::set_authority(mint, owner, holder.with(owner), kind, program));
}

tc::Result<Ixs> create_classic(const MintPlan& plan, const tc::rpc::Rpc& rpc, const tc::tx::PublicKey& owner,
                               const tc::tx::PublicKey& mint) {
  const tc::tx::PublicKey& program = tc::tx::ids::kTokenProgram;
  auto rent = rpc.get_min_rent(kClassicMintSpace);
  if (!rent) return std::move(rent).error();
  Ixs ixs;
  TARN_TRY(push(ixs, tc::tx::create_account(owner, mint, *rent, kClassicMintSpace, program)));
  TARN_TRY(push(ixs, tc::tx::initialize_mint2(mint, plan.decimals, owner, plan.freeze_authority.with(owner), program)));
  // The classic record's update authority is the wallet's; given up, the record is immutable.
  TARN_TRY(push(ixs, tc::tx::create_metadata_account_v3(mint, owner, owner, owner, plan.name, plan.symbol, plan.uri,
                                                        plan.update_authority.kind != MintHolder::Nobody)));
  TARN_TRY(push(ixs, tc::tx::create_associated_token_account_idempotent(owner, owner, mint, program)));
  if (plan.supply_raw > 0) {
    auto account = tc::tx::associated_token_key(owner, mint, program);
    if (!account) return std::move(account).error();
    ixs.push_back(tc::tx::mint_to_checked(mint, *account, owner, plan.supply_raw, plan.decimals, program));
  }
  TARN_TRY(hand_on(ixs, plan.mint_authority, mint, owner, tc::tx::kAuthorityMintTokens, program));
  return ixs;
}

tc::Result<Ixs> create_2022(const MintPlan& plan, const tc::rpc::Rpc& rpc, const tc::tx::PublicKey& owner,
                            const tc::tx::PublicKey& mint) {
  const tc::tx::PublicKey& program = tc::tx::ids::kToken2022Program;
  const tc::tx::MintExtensionSet set = plan.extensions();
  auto rent = rpc.get_min_rent(tc::tx::token_2022_mint_rent_space(set, plan.name, plan.symbol, plan.uri, plan.fields));
  if (!rent) return std::move(rent).error();
  Ixs ixs;
  TARN_TRY(push(ixs, tc::tx::create_account(owner, mint, *rent, tc::tx::token_2022_mint_create_space(set), program)));
  TARN_TRY(push(ixs, tc::tx::initialize_metadata_pointer(mint, owner, mint)));
  if (set.transfer_fee) {
    TARN_TRY(push(ixs, tc::tx::initialize_transfer_fee_config(mint, plan.fee_config_authority.with(owner),
                                                              plan.fee_withdraw_authority.with(owner), plan.fee_bps,
                                                              plan.fee_max)));
  }
  if (set.close_authority) TARN_TRY(push(ixs, tc::tx::initialize_mint_close_authority(mint, owner)));
  if (set.permanent_delegate) TARN_TRY(push(ixs, tc::tx::initialize_permanent_delegate(mint, owner)));
  if (set.non_transferable) ixs.push_back(tc::tx::initialize_non_transferable_mint(mint));
  if (set.default_frozen) {
    ixs.push_back(tc::tx::initialize_default_account_state(mint, tc::tx::kAccountStateFrozen));
  }
  if (set.interest_bearing) TARN_TRY(push(ixs, tc::tx::initialize_interest_bearing(mint, owner, plan.interest_rate)));
  TARN_TRY(push(ixs, tc::tx::initialize_mint2(mint, plan.decimals, owner, tc::tx::OptionalKey(owner), program)));
  ixs.push_back(tc::tx::initialize_token_metadata(mint, owner, owner, plan.name, plan.symbol, plan.uri));
  for (const auto& [key, value] : plan.fields) {
    ixs.push_back(tc::tx::update_token_metadata_field(mint, owner, tc::tx::MetadataField::Key, key, value));
  }
  TARN_TRY(push(ixs, tc::tx::create_associated_token_account_idempotent(owner, owner, mint, program)));
  if (plan.supply_raw > 0) {
    auto account = tc::tx::associated_token_key(owner, mint, program);
    if (!account) return std::move(account).error();
    if (set.default_frozen) ixs.push_back(tc::tx::token_thaw_account(*account, mint, owner, program));
    ixs.push_back(tc::tx::mint_to_checked(mint, *account, owner, plan.supply_raw, plan.decimals, program));
  }
  TARN_TRY(hand_on(ixs, plan.mint_authority, mint, owner, tc::tx::kAuthorityMintTokens, program));
  TARN_TRY(hand_on(ixs, plan.freeze_authority, mint, owner, tc::tx::kAuthorityFreezeAccount, program));
  if (plan.update_authority.kind != MintHolder::Wallet) {
    TARN_TRY(push(ixs, tc::tx::update_token_metadata_authority(mint, owner, plan.update_authority.with(owner))));
  }
  return ixs;
}

// The classic record keeps what is not given: a name or symbol left out of
// the request must not be overwritten with a placeholder.
tc::Result<Ixs> update_classic(const MintPlan& plan, const tc::rpc::Rpc& rpc, const tc::tx::PublicKey& owner,
                               const tc::tx::PublicKey& mint) {
  std::string name = plan.name;
  std::string symbol = plan.symbol;
  std::string uri = plan.uri;
  if (name.empty() && symbol.empty() && uri.empty()) return tc::Error::message("Nothing to update");
  if (name.empty() || symbol.empty() || uri.empty()) {
    auto address = tc::tx::metaplex_metadata_pda(mint.text());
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
  Ixs ixs;
  TARN_TRY(push(ixs, tc::tx::update_metadata_account_v2(mint, owner, name, symbol, uri, std::nullopt)));
  return ixs;
}

tc::Result<Ixs> update_2022(const MintPlan& plan, const tc::rpc::Rpc& rpc, const tc::tx::PublicKey& owner,
                            const tc::tx::PublicKey& mint) {
  auto meta = rpc.token_2022_metadata(mint.text());
  if (!meta) return std::move(meta).error();
  if (!meta->metadata_pointer && !meta->token_metadata) {
    return tc::Error::message(
        "This mint has no Token-2022 on-chain metadata. Update only works for tokens minted in this studio.");
  }
  std::uint64_t entry = 80;
  entry = add_sat(entry, plan.name.size());
  entry = add_sat(entry, plan.symbol.size());
  entry = add_sat(entry, plan.uri.size());
  for (const auto& [key, value] : plan.fields) entry = add_sat(entry, add_sat(8, add_sat(key.size(), value.size())));
  const std::uint64_t needed = add_sat(add_sat(add_sat(meta->size, 4), entry), 128);
  auto rent = rpc.get_min_rent(needed);
  if (!rent) return std::move(rent).error();
  Ixs ixs;
  if (*rent > meta->lamports) ixs.push_back(tc::tx::system_transfer(owner, mint, *rent - meta->lamports));
  if (meta->token_metadata) {
    using F = tc::tx::MetadataField;
    if (!plan.uri.empty()) {
      ixs.push_back(tc::tx::update_token_metadata_field(mint, owner, F::Uri, std::nullopt, plan.uri));
    }
    if (!plan.name.empty()) {
      ixs.push_back(tc::tx::update_token_metadata_field(mint, owner, F::Name, std::nullopt, plan.name));
    }
    if (!plan.symbol.empty()) {
      ixs.push_back(tc::tx::update_token_metadata_field(mint, owner, F::Symbol, std::nullopt, plan.symbol));
    }
  } else {
    ixs.push_back(tc::tx::initialize_token_metadata(mint, owner, owner, or_default(plan.name, "Token"),
                                                    or_default(plan.symbol, "TOKEN"), plan.uri));
  }
  for (const auto& [key, value] : plan.fields) {
    ixs.push_back(tc::tx::update_token_metadata_field(mint, owner, tc::tx::MetadataField::Key, key, value));
  }
  // A rent top-up alone changes nothing anyone asked for.
  const bool only_top_up = ixs.size() == 1 && *rent > meta->lamports;
  if (ixs.empty() || only_top_up) return tc::Error::message("Nothing to update");
  return ixs;
}

// In the mint's own decimals and program, read from the chain: the request
// does not say them.
tc::Result<Ixs> mint_more(const MintPlan& plan, const tc::rpc::Rpc& rpc, const tc::tx::PublicKey& owner,
                          const tc::tx::PublicKey& mint) {
  auto facts = tc::rpc::mint_facts(rpc, mint.text());
  if (!facts) return std::move(facts).error();
  auto amount = plan.supply.in_decimals(facts->decimals);
  if (!amount) return std::move(amount).error();
  if (*amount == 0) return tc::Error::message("Enter an amount to mint");
  auto program = key_of(facts->program);
  if (!program) return std::move(program).error();
  auto account = tc::tx::associated_token_key(owner, mint, *program);
  if (!account) return std::move(account).error();
  Ixs ixs;
  TARN_TRY(push(ixs, tc::tx::create_associated_token_account_idempotent(owner, owner, mint, *program)));
  ixs.push_back(tc::tx::mint_to_checked(mint, *account, owner, *amount, facts->decimals, *program));
  return ixs;
}

tc::Result<Ixs> burn(const MintPlan& plan, const tc::rpc::Rpc& rpc, const tc::tx::PublicKey& owner_key,
                     const tc::tx::PublicKey& mint_key, std::optional<std::uint64_t> shown_held) {
  const std::string owner = owner_key.text();
  const std::string mint = mint_key.text();
  auto holdings = rpc.get_tokens(owner);
  if (!holdings) return std::move(holdings).error();
  const tc::rpc::TokenBalance* holding = studio_holding(plan, *holdings);
  if (holding == nullptr) {
    return tc::Error::message("This wallet holds 0 of that mint. Wrong CA, or you already burned it.");
  }
  const auto held = raw_amount(holding->amount_raw);
  if (!held || *held == 0) return tc::Error::message("This wallet holds 0 of that mint.");
  // Whether the account closes follows from what it holds: that is what the sheet said.
  if (shown_held && *shown_held != *held) {
    return tc::Error::message("The account now holds " + tc::format::format_ui_amount(*held, holding->decimals) +
                              ", not the " + tc::format::format_ui_amount(*shown_held, holding->decimals) +
                              " shown. Nothing was burned.");
  }
  // In the mint's own decimals: a guessed scale would burn another amount.
  auto amount = plan.supply.in_decimals(holding->decimals);
  if (!amount) return std::move(amount).error();
  if (*amount == 0) return tc::Error::message("Burn amount is 0: nothing to burn");
  if (*amount > *held) {
    return tc::Error::message("Burn amount " + tc::format::format_ui_amount(*amount, holding->decimals) +
                              " is more than this wallet holds (" +
                              tc::format::format_ui_amount(*held, holding->decimals) + "). Nothing was burned.");
  }
  std::string account = holding->account;
  if (account.empty()) {
    auto derived = tc::tx::associated_token_address(owner, mint, kToken2022Program);
    if (!derived) return std::move(derived).error();
    account = std::move(*derived);
  }
  auto account_key = key_of(account);
  if (!account_key) return std::move(account_key).error();
  auto program = holding->program.empty() ? tc::Result<tc::tx::PublicKey>(plan.program) : key_of(holding->program);
  if (!program) return std::move(program).error();
  return burn_instructions(*account_key, mint_key, owner_key, *amount, *held, *program);
}

}  // namespace

tc::Result<Ixs> mint_instructions(const MintPlan& plan, const tc::rpc::Rpc& rpc, std::string_view owner_text,
                                  std::string_view new_mint, std::optional<std::uint64_t> shown_held) {
  auto owner = key_of(owner_text);
  if (!owner) return std::move(owner).error();
  if (plan.action == MintAction::Create) {
    auto mint = key_of(new_mint);
    if (!mint) return std::move(mint).error();
    return plan.classic() ? create_classic(plan, rpc, *owner, *mint) : create_2022(plan, rpc, *owner, *mint);
  }
  if (!plan.mint) return tc::Error::message(plan.action == MintAction::Update ? "Need a mint to update" : "Need a mint");
  const tc::tx::PublicKey& mint = *plan.mint;
  Ixs ixs;
  switch (plan.action) {
    case MintAction::Create: break;
    case MintAction::Update:
      return plan.classic() ? update_classic(plan, rpc, *owner, mint) : update_2022(plan, rpc, *owner, mint);
    case MintAction::MintMore: return mint_more(plan, rpc, *owner, mint);
    case MintAction::Burn: return burn(plan, rpc, *owner, mint, shown_held);
    case MintAction::Close:
      ixs.push_back(tc::tx::token_close_account(mint, *owner, *owner, tc::tx::ids::kToken2022Program));
      break;
    case MintAction::RevokeMint:
    case MintAction::RevokeFreeze: {
      const auto kind =
          plan.action == MintAction::RevokeMint ? tc::tx::kAuthorityMintTokens : tc::tx::kAuthorityFreezeAccount;
      TARN_TRY(push(ixs, tc::tx::set_authority(mint, *owner, std::nullopt, kind, plan.program)));
      break;
    }
    case MintAction::RevokeUpdate:
      if (plan.classic()) {
        TARN_TRY(push(ixs, tc::tx::revoke_metaplex_mutable(mint, *owner)));
      } else {
        TARN_TRY(push(ixs, tc::tx::update_token_metadata_authority(mint, *owner, std::nullopt)));
      }
      break;
  }
  return ixs;
}

tc::Result<std::string> run_mint(const MintPlan& plan, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                 const SignerRequest& request, const BeforeSend& before_send,
                                 std::optional<std::uint64_t> shown_held) {
  if (plan.action != MintAction::Create) {
    if (!plan.mint) return tc::Error::message("Need a mint");
    const std::string mint = plan.mint->text();
    auto ixs = mint_instructions(plan, rpc, wallet.address, mint, shown_held);
    if (!ixs) return std::move(ixs).error();
    auto sig = send_signed(rpc, wallet, std::move(*ixs), request, noting_created(before_send, mint));
    if (!sig) return sig;
    return *sig + "\n" + mint;
  }
  auto key = mint_keypair(plan.secret);  // wiped when it goes out of scope
  if (!key) return std::move(key).error();
  const std::string mint = key->address();
  if (plan.given_address && plan.given_address->text() != mint) {
    return tc::Error::message("The new mint's key is not the one the sheet showed; nothing was signed");
  }
  auto ixs = mint_instructions(plan, rpc, wallet.address, mint);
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
