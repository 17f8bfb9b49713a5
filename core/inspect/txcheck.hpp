#pragma once
// The transaction inspection module: reading wire transactions and reviewing them.
#include "core/inspect/review.hpp"
#include "core/inspect/wire.hpp"
