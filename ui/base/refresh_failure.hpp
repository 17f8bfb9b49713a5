#pragma once
// The sentences a failed network read is told in, shared by the window's
// refresh and the Terminal.
#include <string>

#include "core/model/error.hpp"

namespace tarn_vault::paint {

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
