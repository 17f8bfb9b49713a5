// The tool table and the dispatcher of the tool server.
#include "core/mcp/mcp.hpp"

#include "core/agents/agents.hpp"
#include "core/agents/tools.hpp"
#include "core/mcp/run.hpp"
#include "core/model/text.hpp"

namespace tarn_core::mcp {

using nlohmann::json;

namespace {

// Cuts a list such as "a b" into the views "a" and "b". They point into the caller's text, which
// must outlive them. An empty list gives no words. Lists need exactly one space between words and
// none in front: an extra one gives an empty word, and to_def reads the first character of each
// property word.
std::vector<std::string_view> words(std::string_view list) {
  std::vector<std::string_view> out;
  while (!list.empty()) {
    const auto space = list.find(' ');
    out.push_back(list.substr(0, space));
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return out;
}

// Builds the JSON schema from the row's word lists. A property word starting with '#' is an
// integer, so "#limit" becomes "limit" of type "integer"; other words are strings. Required words
// are copied as they stand, so they must be written without the mark to match their property.
ToolDef to_def(const agents::Tool& row) {
  json properties = json::object();
  for (std::string_view p : words(row.props)) {
    const bool integer = p.front() == '#';
    if (integer) p.remove_prefix(1);
    properties[std::string(p)] = {{"type", integer ? "integer" : "string"}};
  }
  json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!row.required.empty()) {
    json required = json::array();
    for (std::string_view r : words(row.required)) required.push_back(std::string(r));
    schema["required"] = std::move(required);
  }
  return ToolDef{row.name, row.description, row.role == agents::Tool::Role::Write, std::move(schema)};
}

}  // namespace

std::vector<ToolDef> tools() {
  std::vector<ToolDef> out;
  out.reserve(agents::kTools.size());
  for (const agents::Tool& row : agents::kTools) out.push_back(to_def(row));
  return out;
}

json tools_list_json() {
  json list = json::array();
  for (ToolDef& def : tools()) {
    list.push_back({{"name", std::string(def.name)},
                    {"description", std::string(def.description)},
                    {"inputSchema", std::move(def.input_schema)}});
  }
  return list;
}

namespace detail {

std::optional<ToolDef> find_tool(std::string_view name) {
  if (const agents::Tool* row = agents::find_tool(name)) return to_def(*row);
  return std::nullopt;
}

}  // namespace detail

Result<json> dispatch_as(std::optional<std::string_view> agent_key, std::string_view tool,
                         const json& arguments, const std::string& rpc_url) {
  auto def = detail::find_tool(tool);
  // An unknown name is refused before the key is looked at, so the answer is the same with or
  // without one.
  if (!def) return Error::message("unknown tool " + std::string(tool));
  // The health check needs no key and looks at none.
  if (def->name == agents::tool_name::kPing) return run_tool(nullptr, def->name, arguments, rpc_url);
  // A view: the key is not copied out of the storage that wipes it.
  const std::string_view key = agent_key ? text::trim_view(*agent_key) : std::string_view();
  // A key of white space alone trims to nothing and takes the keyless path, like an absent one.
  if (key.empty()) return detail::dispatch_keyless(*def, arguments, rpc_url);
  return detail::dispatch_keyed(key, *def, arguments, rpc_url);
}

}  // namespace tarn_core::mcp
