#pragma once
// The program's own pictures, built into the binary from demo/icons and demo/reports.
#include <optional>
#include <string_view>

std::optional<std::string_view> FindProgramResource(std::string_view name);
