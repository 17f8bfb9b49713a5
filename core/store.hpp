#pragma once
// The wallet store module: its files, records and operations.
#include "core/store_contacts.hpp"
#include "core/store_paths.hpp"
#include "core/store_settings.hpp"
#include "core/store_side.hpp"
#include "core/store_wallet_ops.hpp"
#include "core/store_wallets.hpp"
