#pragma once
// The browser-side files (client script, style sheet, htmx), built into the program.
#include <optional>
#include <string_view>

namespace web {

// The file of web/ with this name ("app.js", "app.css", "htmx.min.js"), or nullopt.
std::optional<std::string_view> FindAsset(std::string_view name);

}  // namespace web
