#include "ui/base/refresh_failure.hpp"

#include <string>
#include <string_view>

#include "core/model/i18n.hpp"

namespace tarn_vault::paint {

using tarn_core::i18n::tr;

FailureCause failure_cause(const tarn_core::Error& error) {
  using tarn_core::error::Kind;
  const std::string& words = error.detail();
  const auto says = [&](std::string_view part) { return words.find(part) != std::string::npos; };
  switch (error.kind()) {
    case Kind::Rpc:
      // The transport's text: the HTTP library's, or a status or body the
      // node gave that is no JSON-RPC answer.
      if (says("timed out")) return FailureCause::Slow;
      if (words.rfind("HTTP ", 0) == 0) return FailureCause::Refused;
      if (says("JSON") || says("unexpected answer")) return FailureCause::Unreadable;
      return FailureCause::Unreachable;
    case Kind::Message:  // the node's own JSON-RPC error, or a service's answer
      return FailureCause::Refused;
    case Kind::Json:
      return FailureCause::Unreadable;
    default:
      return FailureCause::Other;
  }
}

RefreshFailure refresh_failure(const tarn_core::Error& error) {
  // The dashboard's sentence, the toast's and the lists', in the order of the causes.
  static constexpr struct {
    const char* headline;
    const char* toast;
    const char* list;
  } kWords[] = {
      {"Could not reach the network.", "Refresh failed: could not reach the network.",
       "Not loaded: the network could not be reached."},
      {"The network did not answer in time.", "Refresh failed: the network did not answer in time.",
       "Not loaded: the network did not answer in time."},
      {"The network answered with an error.", "Refresh failed: the network answered with an error.",
       "Not loaded: the network answered with an error."},
      {"The network's answer could not be read.", "Refresh failed: the network's answer could not be read.",
       "Not loaded: the network's answer could not be read."},
      {"The wallet could not be refreshed.", "Refresh failed: the wallet's figures could not be loaded.",
       "Not loaded: the wallet's figures could not be loaded."},
  };
  const auto& said = kWords[static_cast<int>(failure_cause(error))];
  RefreshFailure failure;
  failure.details = error.text();
  failure.headline = tr(said.headline);
  failure.toast = tr(said.toast);
  failure.list = tr(said.list);
  return failure;
}

}  // namespace tarn_vault::paint
