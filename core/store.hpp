#pragma once
// The wallet store module: its files, records and operations.
#include "core/store_paths.hpp"
#include "core/store_side.hpp"
