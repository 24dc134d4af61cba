#pragma once
// The browser's form posts (application/x-www-form-urlencoded) and the event a post of the page carries.
// Kept apart from the HTTP glue so that tests reach it without a connection.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/Session.h"

namespace web {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Form fields taken from one request: a screen has a few dozen inputs.
constexpr std::size_t MaxFormFields = 1000;

// '+' is a blank, %XX a byte; a broken escape is kept as it is. The bytes are not checked: the controls
// check what they take.
std::string UrlDecode(std::string_view s);
// Appends the fields of s, at most MaxFormFields in all; empty pairs are skipped.
void ParseForm(std::string_view s, FormFields& out);
// The first field named key, empty when there is none.
std::string FormField(const FormFields& fields, std::string_view key);
// The event of a post to /event: "_n" its number (a whole number from 1), "_c" the control, "_e" the kind
// of event, "_a" its argument, every field not starting with '_' a value. nullopt when "_n" is malformed.
std::optional<Event> EventFromForm(const FormFields& fields);

}  // namespace web
