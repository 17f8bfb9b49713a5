// Mint inspection: the parsed mint account, its risk flags and the
// Token-2022 metadata extensions.
#include <nlohmann/json.hpp>

#include "core/net/rpc.hpp"
#include "core/net/rpc_read.hpp"
#include "core/model/tokens.hpp"
#include "core/model/mint_risks.hpp"
#include "core/model/text.hpp"

namespace tarn_core::rpc {

using nlohmann::json;

namespace {

// The "value" of a getAccountInfo answer, or nothing when it is null or missing.
std::optional<json> value_of(json result) {
  // Takes the answer by value so that the member can be moved out rather than copied; a caller
  // that still needs its own result passes a copy, as the metadata reader does.
  if (!result.is_object()) return std::nullopt;
  auto it = result.find("value");
  if (it == result.end() || it->is_null()) return std::nullopt;
  return std::move(*it);
}

}  // namespace

// Nothing means SOL or an account the node does not know; only a failed call is an error. Callers
// must therefore test twice, first the Result and then the optional, as mint_risks does.
Result<std::optional<json>> Rpc::mint_account(const std::string& mint) const {
  // SOL itself has no mint to inspect.
  if (tokens::is_sol(mint)) return std::optional<json>();
  auto result = call("getAccountInfo", json::array({mint, json{{"encoding", "jsonParsed"}}}));
  if (!result) return std::move(result).error();
  return value_of(std::move(*result));
}

Result<policy::MintRisks> Rpc::mint_risks(const std::string& mint) const {
  auto account = mint_account(mint);
  if (!account) return std::move(account).error();
  // With no account to judge, the default-constructed risks are returned rather than an error.
  if (!*account) return policy::MintRisks{};
  return policy::mint_risks_from_account(**account);
}

Result<Token2022Metadata> Rpc::token_2022_metadata(const std::string& mint) const {
  auto result = call("getAccountInfo", json::array({mint, json{{"encoding", "jsonParsed"}}}));
  if (!result) return std::move(result).error();
  return read::token_2022_metadata(*result);
}

Result<Token2022Metadata> read::token_2022_metadata(const json& result) {
  const auto value = value_of(result);
  if (!value) return Error::message("mint account not found");

  Token2022Metadata out;
  // value() throws on anything that is not an object, so each level is checked before it is read.
  if (value->is_object()) {
    out.lamports = read::as_u64(value->value("lamports", json())).value_or(0);
    const json data = value->value("data", json());
    if (data.is_object()) {
      out.size = read::as_u64(data.value("space", json())).value_or(0);
      // Points into data above, which must outlive the loop; it stays null when one of the three
      // levels is missing or of another type.
      const json* extensions = nullptr;
      if (const auto parsed = data.find("parsed"); parsed != data.end() && parsed->is_object()) {
        if (const auto info = parsed->find("info"); info != parsed->end() && info->is_object()) {
          if (const auto list = info->find("extensions"); list != info->end() && list->is_array()) {
            extensions = &*list;
          }
        }
      }
      for (const json& ext : extensions ? *extensions : json::array()) {
        const std::string name = text::ascii_lower(
            ext.is_object() && ext.contains("extension") && ext["extension"].is_string()
                ? ext["extension"].get<std::string>()
                : std::string());
        // With the name lowered, metadataPointer matches here as part of a longer name too, while
        // tokenMetadata must match whole.
        if (name.find("metadatapointer") != std::string::npos) out.metadata_pointer = true;
        if (name == "tokenmetadata") out.token_metadata = true;
      }
    }
  }
  return out;
}

}  // namespace tarn_core::rpc
