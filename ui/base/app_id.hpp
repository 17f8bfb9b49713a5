#pragma once
// The application id, also the icon name of the window, the About dialog
// and the dashboard's mark.

namespace tarn_vault::app {

inline constexpr const char* kAppId = "app.tarnwallet.Vault";

}  // namespace tarn_vault::app
