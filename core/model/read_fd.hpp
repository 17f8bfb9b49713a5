#pragma once
// Reading an open file to its end with a size bound, for every reader of
// files another program could have written.
#include <cstddef>
#include <string>

#include "core/model/error.hpp"

namespace tarn_core::read_fd {

// The rest of the file; `too_large` once more than `max_bytes` would be read.
Result<std::string> read_all(int fd, std::size_t max_bytes, Error too_large);

}  // namespace tarn_core::read_fd
