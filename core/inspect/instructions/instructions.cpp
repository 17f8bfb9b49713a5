// Which program's parser reads an instruction, and which program a parsed
// value came from.
#include "core/inspect/instructions/instructions.hpp"

#include <array>
#include <type_traits>

#include "core/inspect/wire.hpp"

namespace tarn_core::instructions {

namespace {

// Routes an instruction to its program's parser and recovers the program from a parsed value.
// parse finds the program by id in kKnown and calls one parser with spans over the instruction's
// data and accounts. The way back has no id: it compares the variant's index with the point where
// each program's alternatives begin. The order of types in Typed is therefore a rule this code
// depends on, and the static_asserts check the borders between programs at build time.
struct Known {
  tx::PublicKey id;
  Program program;
};

// The most common first.
constexpr std::array<Known, 12> kKnown = {{
    {tx::ids::kSystemProgram, Program::System},
    {tx::ids::kComputeBudgetProgram, Program::ComputeBudget},
    {tx::ids::kTokenProgram, Program::Token},
    {tx::ids::kToken2022Program, Program::Token},
    {tx::ids::kAssociatedTokenProgram, Program::AssociatedToken},
    {tx::ids::kMemoProgram, Program::Memo},
    {tx::ids::kStakeProgram, Program::Stake},
    {tx::ids::kUpgradeableLoaderProgram, Program::Loader},
    {tx::PublicKey::known(txcheck::kLookupTableProgram), Program::LookupTable},
    {tx::ids::kEd25519Program, Program::Precompile},
    {tx::ids::kSecp256k1Program, Program::Precompile},
    {tx::ids::kSecp256r1Program, Program::Precompile},
}};

template <class T, class Variant>
struct IndexIn;
template <class T, class... Alternatives>
struct IndexIn<T, std::variant<Alternatives...>> {
  // The search has no bound on purpose of evaluation: for a type absent from the variant it would
  // read past the array, which a constant expression may not do, so the build fails.
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<T, Alternatives>...};
    std::size_t i = 0;
    while (!same[i]) ++i;
    return i;
  }();
};
template <class T>
constexpr std::size_t kFirst = IndexIn<T, Typed>::value;

// Each program's alternatives stand together in Typed, in this order.
struct Range {
  std::size_t first;
  Program program;
};
// Must stay in ascending order, since program_of stops at the first row beyond the index. A row
// reaches up to the next row's start: System covers 1 to 13, ComputeBudget 14 and 15, Memo 16.
constexpr std::array<Range, 9> kRanges = {{
    {kFirst<system::CreateAccount>, Program::System},
    {kFirst<compute_budget::SetComputeUnitLimit>, Program::ComputeBudget},
    {kFirst<memo::Memo>, Program::Memo},
    {kFirst<token::InitializeMint>, Program::Token},
    {kFirst<associated_token::Create>, Program::AssociatedToken},
    {kFirst<stake::Initialize>, Program::Stake},
    {kFirst<loader::Upgrade>, Program::Loader},
    {kFirst<lookup_table::Freeze>, Program::LookupTable},
    {kFirst<precompile::Verify>, Program::Precompile},
}};
static_assert(kFirst<Other> == 0 && kRanges.front().first == 1);
// Each of these ties one program's last type to the next program's first. Appending a type to a
// group breaks the build until the new last type is named here; one inserted inside a group shifts
// the indexes and needs no change.
static_assert(kFirst<system::UpgradeNonce> + 1 == kFirst<compute_budget::SetComputeUnitLimit>);
static_assert(kFirst<compute_budget::SetComputeUnitPrice> + 1 == kFirst<memo::Memo>);
static_assert(kFirst<memo::Memo> + 1 == kFirst<token::InitializeMint>);
static_assert(kFirst<token::WithdrawWithheldTokensFromAccounts> + 1 == kFirst<associated_token::Create>);
static_assert(kFirst<associated_token::Create> + 1 == kFirst<stake::Initialize>);
static_assert(kFirst<stake::MoveLamports> + 1 == kFirst<loader::Upgrade>);
static_assert(kFirst<loader::ExtendProgramChecked> + 1 == kFirst<lookup_table::Freeze>);
static_assert(kFirst<lookup_table::Close> + 1 == kFirst<precompile::Verify>);
// Nothing may follow Verify, or it would be counted as Precompile.
static_assert(kFirst<precompile::Verify> + 1 == std::variant_size_v<Typed>);

}  // namespace

// Several ids can give one program, so the result cannot be turned back into an id.
Program program_of(const tx::PublicKey& program_id) {
  for (const Known& k : kKnown) {
    if (k.id == program_id) return k.program;
  }
  return Program::Other;
}

Program program_of(const Typed& typed) {
  const std::size_t index = typed.index();
  // Other is shared by all programs, so its index says nothing and the parser's own note of the
  // program is used.
  if (index == kFirst<Other>) return std::get<Other>(typed).program;
  Program program = Program::Other;
  for (const Range& r : kRanges) {
    // Index 15 passes the rows starting at 1 and 14 and stops at 16, leaving ComputeBudget.
    if (index < r.first) break;
    program = r.program;
  }
  return program;
}

Typed parse(const tx::Instruction& ix) {
  const Data data(ix.data.data(), ix.data.size());
  const Accounts accounts(ix.accounts.data(), ix.accounts.size());
  // There is no default case, so compilers can warn when a new Program has no parser here.
  switch (program_of(ix.program_id)) {
    case Program::System: return parse_system(data, accounts);
    case Program::ComputeBudget: return parse_compute_budget(data);
    case Program::Memo: return parse_memo(data);
    case Program::Token: return parse_token(data, accounts);
    case Program::AssociatedToken: return parse_associated_token(data, accounts);
    case Program::Stake: return parse_stake(data, accounts);
    case Program::Loader: return parse_loader(data, accounts);
    case Program::LookupTable: return parse_lookup_table(data, accounts);
    // Three ids share Program::Precompile, so the parser is given the id as well.
    case Program::Precompile: return parse_precompile(ix.program_id, data);
    case Program::Other: break;
  }
  // The data of an unknown program is not read, so the tag stays absent.
  return Other{};
}

}  // namespace tarn_core::instructions
