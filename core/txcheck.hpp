#pragma once
// The transaction inspection module: reading wire transactions and reviewing them.
#include "core/txcheck_review.hpp"
#include "core/txcheck_wire.hpp"
