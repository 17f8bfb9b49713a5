#pragma once
// The cluster as the window shows it. The settings keep the English name,
// which is also what the selector and the endpoints are chosen by; only
// "Custom" is a word rather than a name, so only it is translated.
#include <string>
#include <string_view>

namespace tarn_vault::paint {

std::string shown_cluster(std::string_view cluster);

}  // namespace tarn_vault::paint
