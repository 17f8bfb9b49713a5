/*
 * Starts the service script through NodeServer and sends it control requests; a chain URL, when
 * given, becomes a command line option. The image helpers return base64 text, not decoded bytes.
 */
#include "tests/support/services.hpp"

#include <vector>

#include "tests/support/chain.hpp"

namespace tarn_test {

namespace {

std::vector<std::string> chain_args(const std::string& chain_url) {
  if (chain_url.empty()) return {};
  return {"--chain", chain_url};
}

}  // namespace

LocalServices::LocalServices(const std::string& chain_url)
    : server_(std::string(TARN_TESTS_DIR) + "/services/server.mjs", chain_args(chain_url)) {}

nlohmann::json LocalServices::requests(const std::string& service, const std::string& path) const {
  nlohmann::json params = {{"service", service}};
  // The key is left out for an empty path, so the request then names the service alone.
  if (!path.empty()) params["path"] = path;
  return control("log", params);
}

LocalServices& shared_services() {
  // shared_chain() runs before the constructor, as its URL is the argument; later calls return the
  // same object.
  static LocalServices services(shared_chain().url());
  return services;
}

std::string tiny_png_base64() {
  return "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
}
std::string tiny_jpeg_base64() {
  return "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////"
         "////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=";
}
std::string tiny_gif_base64() { return "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="; }

}  // namespace tarn_test
