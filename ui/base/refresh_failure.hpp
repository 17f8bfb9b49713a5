#pragma once
// The sentences a failed network read is told in, shared by the window's
// refresh, the Terminal, the Explorer and the Swap page's quote.
#include <string>

#include "core/model/error.hpp"

namespace tarn_vault::paint {

// Why a read of the network or of a service failed, as far as its error
// tells: no answer, no answer in time, an answer that refused, an answer
// that could not be read, or something else.
enum class FailureCause { Unreachable, Slow, Refused, Unreadable, Other };
FailureCause failure_cause(const tarn_core::Error& error);

// A refresh that failed, as a person reads it: one sentence on the
// dashboard, one in the toast shown elsewhere and one in place of the lists'
// rows, and the network library's own words for "Details".
struct RefreshFailure {
  std::string headline;
  std::string toast;
  std::string list;
  std::string details;
  bool operator==(const RefreshFailure&) const = default;
};
RefreshFailure refresh_failure(const tarn_core::Error& error);

}  // namespace tarn_vault::paint
