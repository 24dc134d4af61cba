#include "platform/web/Html.h"

namespace web {

void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    AppendEscaped(out, text);
    return out;
}

std::string RenderContext::ImageUrl(const std::string& key, std::shared_ptr<const std::string> data, std::string mime,
                                    unsigned version) {
    images_[key] = {std::move(data), std::move(mime)};
    return "/img?s=" + sessionId_ + "&k=" + key + "&v=" + std::to_string(version);
}

}  // namespace web
