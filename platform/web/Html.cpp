#include "platform/web/Html.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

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

namespace {

// The pictures of every session's pages, by name, held weakly: a picture goes when the last control that
// shows it lets go. Each session reads its own copy of a background, so the names are remembered by the
// address of the bytes too, and a copy is hashed once.
class PictureStore {
public:
    std::string Register(const std::shared_ptr<const std::string>& data, const std::string& mime) {
        std::lock_guard lock(mutex_);
        if (auto it = byBytes_.find(data.get()); it != byBytes_.end() && it->second.bytes.lock() == data)
            return it->second.name;
        std::string name = NameOf(*data, mime);
        if (byName_.size() + byBytes_.size() >= nextSweep_) sweep();
        byBytes_[data.get()] = {data, name};
        Typed& shared = byName_[name];
        std::erase_if(shared.holders, [](const auto& w) { return w.expired(); });
        shared.holders.push_back(data);
        shared.mime = mime;
        return name;
    }

    std::optional<SharedPicture> Find(const std::string& name) const {
        std::lock_guard lock(mutex_);
        auto it = byName_.find(name);
        if (it == byName_.end()) return std::nullopt;
        for (const auto& holder : it->second.holders)
            if (auto data = holder.lock()) return SharedPicture{std::move(data), it->second.mime};
        return std::nullopt;
    }

private:
    // 64-bit FNV-1a of the type and the bytes, in hex, and the length.
    static std::string NameOf(const std::string& bytes, const std::string& mime) {
        std::uint64_t h = 14695981039346656037ull;
        auto add = [&h](std::string_view s) {
            for (unsigned char c : s) {
                h ^= c;
                h *= 1099511628211ull;
            }
        };
        add(mime);
        add(std::string_view("\0", 1));
        add(bytes);
        static constexpr char hex[] = "0123456789abcdef";
        std::string out(16, '0');
        for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = hex[h & 15];
        return out + "-" + std::to_string(bytes.size());
    }

    void sweep() {
        std::erase_if(byBytes_, [](const auto& kv) { return kv.second.bytes.expired(); });
        for (auto& [name, typed] : byName_)
            std::erase_if(typed.holders, [](const auto& w) { return w.expired(); });
        std::erase_if(byName_, [](const auto& kv) { return kv.second.holders.empty(); });
        nextSweep_ = std::max<std::size_t>(256, 2 * (byName_.size() + byBytes_.size()));
    }

    struct Named {
        std::weak_ptr<const std::string> bytes;
        std::string name;
    };
    struct Typed {
        std::vector<std::weak_ptr<const std::string>> holders;  // every copy of these bytes that is shown
        std::string mime;
    };
    mutable std::mutex mutex_;
    std::unordered_map<const std::string*, Named> byBytes_;
    std::unordered_map<std::string, Typed> byName_;
    std::size_t nextSweep_ = 256;
};

PictureStore& Pictures() {
    static PictureStore store;
    return store;
}

}  // namespace

std::string RenderContext::ImageUrl(const std::string& key, std::shared_ptr<const std::string> data, std::string mime,
                                    unsigned /*version*/) {
    const std::string name = data ? Pictures().Register(data, mime) : std::string("none");
    images_[key] = {std::move(data), std::move(mime)};
    return "/img/" + name;
}

std::optional<SharedPicture> FindSharedPicture(const std::string& name) { return Pictures().Find(name); }

}  // namespace web
