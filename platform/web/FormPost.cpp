/*
 * Decodes URL-encoded text into an ordered list of name and value pairs and builds the page's
 * Event from them. ParseForm splits on '&' and then on the first '=', decoding each side with
 * UrlDecode. EventFromForm reads the fields whose names start with '_' and copies the rest as
 * values.
 */
#include "platform/web/FormPost.h"

#include "platform/web/Text.h"

namespace web {

namespace {

// The -1 makes UrlDecode keep a broken escape as plain text.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string UrlDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            // Example: "%2F" gives 2*16+15 = 47, which is '/'.
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

void ParseForm(std::string_view s, FormFields& out) {
    // The cap counts fields already in out; once it is reached, the rest of s is dropped.
    while (!s.empty() && out.size() < MaxFormFields) {
        const auto amp = s.find('&');
        const std::string_view pair = s.substr(0, amp);
        s = amp == std::string_view::npos ? std::string_view() : s.substr(amp + 1);
        // This skips doubled or trailing '&', as in "a&&b&".
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        // A bare "a" gets an empty value, and "a=b=c" gets the value "b=c".
        if (eq == std::string_view::npos)
            out.emplace_back(UrlDecode(pair), std::string());
        else
            out.emplace_back(UrlDecode(pair.substr(0, eq)), UrlDecode(pair.substr(eq + 1)));
    }
}

std::string FormField(const FormFields& fields, std::string_view key) {
    for (const auto& [k, v] : fields)
        if (k == key) return v;
    return {};
}

std::optional<Event> EventFromForm(const FormFields& fields) {
    auto seq = text::ParseDecimal(FormField(fields, "_n"));
    // "_n" must be present, parse, and be non-zero.
    if (!seq || *seq == 0) return std::nullopt;
    Event ev;
    ev.Seq = static_cast<std::uint64_t>(*seq);
    ev.Control = FormField(fields, "_c");
    ev.Name = FormField(fields, "_e");
    ev.Argument = FormField(fields, "_a");
    for (const auto& [key, value] : fields) {
        // Values keep post order and duplicates.
        if (key.empty() || key.front() == '_') continue;
        ev.Values.emplace_back(key, value);
    }
    return ev;
}

}  // namespace web
