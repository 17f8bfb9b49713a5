// Reads one JSON request a line and answers each with one JSON line:
//   {"op":"derive","phrase":..,"passphrase":..,"path":..} -> {"address":..,"secret":hex}
//   {"op":"sign","secret":hex,"message":hex}               -> {"signature":hex}
//   {"op":"generate","words":n}                            -> {"phrase":..}
//   {"op":"encrypt","plaintext":hex,"password":..}         -> {"salt":..,"nonce":..,"ciphertext":..}
//   {"op":"decrypt","blob":{..},"password":..}             -> {"plaintext":hex}
// A failure answers {"error": <display text>}.
#include <nlohmann/json.hpp>

#include <string>

#include "core/model/codec.hpp"
#include "core/keys/keypair.hpp"
#include "core/keys/mnemonic.hpp"
#include "core/keys/vault.hpp"
#include "tests/tools/jobs.hpp"

namespace {

using tarn_core::codec::hex_decode;
using tarn_core::codec::hex_encode;
using tarn_core::keypair::Keypair;

nlohmann::json fail(const tarn_core::Error& e) { return {{"error", e.text()}}; }

// Handles one request with no state kept between lines, so requests may come in any order.
// Expected failures come back through fail as an ordinary answer line.
nlohmann::json answer(const nlohmann::json& req) {
  const std::string op = req.at("op");
  if (op == "derive") {
    // The passphrase is read with at(), so a request without one must still send the field, as an
    // empty string.
    auto kp = Keypair::from_mnemonic(req.at("phrase").get<std::string>(), req.at("passphrase").get<std::string>(),
                                     req.at("path").get<std::string>());
    if (!kp) return fail(kp.error());
    return {{"address", kp->address()}, {"secret", hex_encode(kp->secret())}};
  }
  if (op == "sign") {
    auto kp = Keypair::from_secret64(*hex_decode(req.at("secret").get<std::string>()));
    if (!kp) return fail(kp.error());
    return {{"signature", hex_encode(kp->sign(*hex_decode(req.at("message").get<std::string>())))}};
  }
  if (op == "generate") {
    auto phrase = tarn_core::mnemonic::generate(req.at("words").get<std::uint8_t>());
    // The JSON gets its own copy of the words, since view() only refers to phrase, which is
    // destroyed on return.
    return {{"phrase", std::string(phrase.view())}};
  }
  if (op == "encrypt") {
    auto blob = tarn_core::vault::encrypt(*hex_decode(req.at("plaintext").get<std::string>()),
                                          req.at("password").get<std::string>());
    if (!blob) return fail(blob.error());
    // Going through text gives a plain nlohmann::json, the type answer returns, whichever JSON
    // type the vault builds.
    return nlohmann::json::parse(tarn_core::vault::to_json(*blob).dump());
  }
  if (op == "decrypt") {
    // Two separate steps can fail here: reading the blob's fields, then decrypting with the
    // password. Each reports its own error text, so a test can tell a malformed blob from a failed
    // decryption.
    auto blob = tarn_core::vault::blob_from_json(req.at("blob"));
    if (!blob) return fail(blob.error());
    auto plain = tarn_core::vault::decrypt(*blob, req.at("password").get<std::string>());
    if (!plain) return fail(plain.error());
    return {{"plaintext", hex_encode(plain->span())}};
  }
  // An unknown op still gets an answer line, so replies stay matched one to one with requests.
  return {{"error", "unknown op " + op}};
}

}  // namespace

// Each answer is flushed before the next line is read, so the test can wait for a reply before
// sending its next request.
int main() { return tarn_tools::answer_lines(answer); }
