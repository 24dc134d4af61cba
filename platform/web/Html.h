#pragma once
// HTML writing: escaping and the context of one render pass.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace web {

class Control;

// Escapes &, <, >, " and ' for text and attribute values.
std::string HtmlEscape(std::string_view text);
void AppendEscaped(std::string& out, std::string_view text);

// Collects the HTML of one render pass and the pictures it refers to.
class RenderContext {
public:
    RenderContext(std::string sessionId, const Control* focus) : sessionId_(std::move(sessionId)), focus_(focus) {}

    std::string Html;
    std::string Placement;  // position CSS of the control being rendered, set by its parent

    void Text(std::string_view text) { AppendEscaped(Html, text); }
    void Raw(std::string_view html) { Html.append(html); }

    // Registers a picture and returns its URL: "/img/NAME", NAME a hash of its bytes, the same for every
    // session that shows them (version is kept for the callers; the bytes name the picture).
    std::string ImageUrl(const std::string& key, std::shared_ptr<const std::string> data, std::string mime, unsigned version);
    std::map<std::string, std::pair<std::shared_ptr<const std::string>, std::string>>& Images() { return images_; }

    bool HasFocus(const Control* c) const { return focus_ == c; }
    const std::string& SessionId() const { return sessionId_; }

private:
    std::string sessionId_;
    const Control* focus_;
    std::map<std::string, std::pair<std::shared_ptr<const std::string>, std::string>> images_;
};

// A picture that some session shows, by the NAME of its URL; nullopt when no control holds it any more.
struct SharedPicture {
    std::shared_ptr<const std::string> Data;
    std::string MimeType;
};
std::optional<SharedPicture> FindSharedPicture(const std::string& name);

}  // namespace web
