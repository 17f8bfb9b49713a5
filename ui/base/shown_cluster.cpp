/*
 * Turns a cluster name into an owned string for display.
 */
#include "ui/base/shown_cluster.hpp"

#include "core/model/i18n.hpp"

namespace tarn_vault::paint {

std::string shown_cluster(std::string_view cluster) {
  // The match is exact: "custom" comes back untranslated.
  if (cluster == "Custom") return std::string(tarn_core::i18n::tr("Custom"));
  return std::string(cluster);
}

}  // namespace tarn_vault::paint
