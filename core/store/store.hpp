#pragma once
// The wallet store module: its files, records and operations.
#include "core/store/contacts.hpp"
#include "core/store/lock.hpp"
#include "core/store/paths.hpp"
#include "core/store/settings.hpp"
#include "core/store/side.hpp"
#include "core/store/wallet_ops.hpp"
#include "core/store/wallets.hpp"
