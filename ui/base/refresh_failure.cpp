#include "ui/base/refresh_failure.hpp"

#include <string>
#include <string_view>

#include "core/model/i18n.hpp"

namespace tarn_vault::paint {

using tarn_core::i18n::tr;

RefreshFailure refresh_failure(const tarn_core::Error& error) {
  using tarn_core::error::Kind;
  enum class Why { Unreachable, Slow, Refused, Unreadable, Other };
  const std::string& words = error.detail();
  const auto says = [&](std::string_view part) { return words.find(part) != std::string::npos; };
  Why why = Why::Other;
  switch (error.kind()) {
    case Kind::Rpc:
      // The transport's text: the HTTP library's, or a status or body the
      // node gave that is no JSON-RPC answer.
      if (says("timed out")) why = Why::Slow;
      else if (words.rfind("HTTP ", 0) == 0) why = Why::Refused;
      else if (says("JSON") || says("unexpected answer")) why = Why::Unreadable;
      else why = Why::Unreachable;
      break;
    case Kind::Message:  // the node's own JSON-RPC error
      why = Why::Refused;
      break;
    case Kind::Json:
      why = Why::Unreadable;
      break;
    default:
      break;
  }
  // The dashboard's sentence, the toast's and the lists', in the order of Why.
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
  const auto& said = kWords[static_cast<int>(why)];
  RefreshFailure failure;
  failure.details = error.text();
  failure.headline = tr(said.headline);
  failure.toast = tr(said.toast);
  failure.list = tr(said.list);
  return failure;
}

}  // namespace tarn_vault::paint
