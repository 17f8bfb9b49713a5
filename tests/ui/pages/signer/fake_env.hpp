#pragma once
// A signer request from a fake environment: the variables a test names and
// no other, read the way the signer window reads the process environment.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/pages/signer/plans/request.hpp"

namespace signer_test {

using Vars = std::map<std::string, std::string>;

inline tarn_vault::pages::signer::EnvSource env_of(Vars vars) {
  std::vector<std::string> names;
  for (const auto& [name, value] : vars) names.push_back(name);
  return {[vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
          },
          [names = std::move(names)] { return names; }};
}

inline tarn_vault::pages::signer::SignerRequest request_of(Vars vars) {
  return tarn_vault::pages::signer::read_request(env_of(std::move(vars)));
}

}  // namespace signer_test
