#pragma once
// The agent tasks this wallet has started a run for, so that one task is
// never signed twice, even when recording its outcome failed after a send.
// Kept beside the wallets file and changed under the store lock.
#include <string_view>

#include "core/model/error.hpp"

namespace tarn_core::agents {

// Marks the task as started; refused when it already is (or the record
// cannot be read or written: a run that cannot be remembered is not started).
Status claim_task(std::string_view task_id);
// Forgets the mark after a run the node did not accept, so Sign may retry.
Status release_task(std::string_view task_id);

}  // namespace tarn_core::agents
