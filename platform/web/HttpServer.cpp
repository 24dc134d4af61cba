// The HTTP glue: the only file that includes Beast and Asio. Routes: the page, events, the leave beacon,
// pictures, assets and the icon; every limit a named constant below.
#include <utility>  // before Asio: 1.74's awaitable.hpp uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/web/HttpServer.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/Assets.h"
#include "platform/web/ConnectionAdmission.h"
#include "platform/web/FormPost.h"
#include "platform/web/Html.h"
#include "platform/web/HttpCompress.h"
#include "platform/web/HttpSessions.h"
#include "platform/web/LoginThrottle.h"
#include "platform/web/ServerModule.h"
#include "platform/web/Text.h"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// ---- limits ----

// A whole request, headers and body, must arrive within this: a client that sends slowly holds no more
// than one connection's few KB, and not for long.
constexpr auto RequestDeadline = 10s;
// A kept-alive connection with no new request is closed after this; a phone reconnects in one round trip.
constexpr auto IdleKeepAlive = 15s;
// A reply must be taken within this (a phone on a weak signal still takes the 20 KB of htmx in it).
constexpr auto WriteDeadline = 15s;
// Request line and headers: browsers send about 1 KB; we set no cookies.
constexpr std::uint32_t MaxHeaderBytes = 16 * 1024;
// Header fields: browsers send about 20.
constexpr std::ptrdiff_t MaxHeaderFields = 100;
// After refusing a request whose body is still coming, read and drop this much (for at most this long)
// so that the refusal reaches the client before the connection is closed.
constexpr std::size_t DrainBytes = 1024 * 1024;
constexpr auto DrainTime = 1s;
// Replies made per request (pages, events) are compressed only from this size: below it the saving is
// a fraction of one packet.
constexpr std::size_t MinCompressBytes = 1024;
// Their level: fast, so a tap costs tens of microseconds more, not milliseconds.
constexpr int DynamicBrotliQuality = 1;
constexpr int DynamicGzipLevel = 1;
// Files sent to every phone (script, style sheet, htmx, the icon) are compressed once, at the best ratio.
constexpr int StaticBrotliQuality = 11;
constexpr int StaticGzipLevel = 9;

namespace compress = http_compress;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using Params = FormFields;

Response Plain(unsigned status, std::string text) {
    Response res{static_cast<http::status>(status), 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.body() = std::move(text);
    return res;
}

Response Html(std::string html) {
    Response res{http::status::ok, 11};
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.body() = std::move(html);
    return res;
}

// The page past the session caps: nothing was opened for it.
Response Busy() {
    Response res{http::status::service_unavailable, 11};
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.set(http::field::retry_after, "10");
    res.body() =
        "<!doctype html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Servidor ocupado</title></head>"
        "<body><p>Servidor ocupado. Tente novamente em alguns instantes.</p></body></html>";
    return res;
}

const char* MimeOf(std::string_view name) {
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    return "application/octet-stream";
}

// The files of web/ that the page names.
constexpr std::string_view PageAssets[] = {"app.js", "app.css", "htmx.min.js"};

// A short name of an asset's bytes (64-bit FNV-1a in hex): its URL changes whenever its content does.
std::string ContentVersion(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = hex[h & 15];
    return out;
}

// A file served from memory as it is and compressed, with the version of its bytes.
struct StaticFile {
    std::string type;
    std::string identity, brotli, gzip;  // a compressed form is empty when it would not be smaller
    std::string version;

    StaticFile(std::string mime, std::string bytes) : type(std::move(mime)), identity(std::move(bytes)) {
        version = ContentVersion(identity);
        brotli = compress::Brotli(identity, StaticBrotliQuality);
        gzip = compress::Gzip(identity, StaticGzipLevel);
        if (brotli.size() * 10 > identity.size() * 9) brotli.clear();  // pictures that do not compress
        if (gzip.size() * 10 > identity.size() * 9) gzip.clear();
    }

    // The body for this coding, and the coding actually used.
    std::pair<const std::string*, compress::Coding> For(compress::Coding c) const {
        if (c == compress::Coding::Brotli && !brotli.empty()) return {&brotli, c};
        if (c != compress::Coding::Identity && !gzip.empty()) return {&gzip, compress::Coding::Gzip};
        return {&identity, compress::Coding::Identity};
    }
};

// The files of web/, compressed on first use: once per process, whatever the servers it starts.
const std::map<std::string, StaticFile, std::less<>>& PageFiles() {
    static const auto files = [] {
        std::map<std::string, StaticFile, std::less<>> out;
        for (std::string_view name : PageAssets)
            if (auto a = FindAsset(name)) out.emplace(std::string(name), StaticFile(MimeOf(name), std::string(*a)));
        return out;
    }();
    return files;
}

std::string Lower(beast::string_view v) { return text::ToLower(std::string_view(v.data(), v.size())); }

// Only a browser that shows the page begins a session (and its database attachment): not a HEAD (a
// monitor, a link checker), nor a speculative prefetch or prerender, which may never be shown.
bool LoadsThePage(const Request& req) {
    if (req.method() != http::verb::get) return false;
    for (const char* header : {"Sec-Purpose", "Purpose", "X-Purpose", "X-Moz"}) {
        auto it = req.find(header);
        if (it == req.end()) continue;
        const std::string v = Lower(it->value());
        if (v.find("prefetch") != std::string::npos || v.find("prerender") != std::string::npos) return false;
    }
    return true;
}

// Inline CSS must not close its <style> element.
std::string SafeCss(std::string css) {
    for (std::size_t p = 0; (p = css.find("</", p)) != std::string::npos; p += 3) css.replace(p, 2, "<\\/");
    return css;
}

// Lets the process hold as many descriptors as it is allowed to: each connection is one.
void RaiseDescriptorLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

// What every reply says of itself: its type is what it names, it is never shown inside another site's page,
// and a page loads only what comes from this server. The pages have inline styles (style attributes, the
// settings' style sheet) and CSS pictures as data: URLs; htmx runs with no eval (no hx-on, no js: values).
constexpr std::string_view SecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

void AddSecurityHeaders(Response& res) {
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Content-Security-Policy", beast::string_view(SecurityPolicy.data(), SecurityPolicy.size()));
}

// The status that refuses a request whose body is framed any way but by its length or by a final, single
// "chunked" (the only transfer coding taken); 0 when it is framed soundly. A coding we do not know is 501;
// a framing that could be read two ways (a length beside a coding, chunked not last or twice, a coding in
// HTTP/1.0) is 400, and the connection is closed after either, since where the body ends is unknown.
unsigned FramingRefusal(const Request& req) {
    const auto fields = req.equal_range(http::field::transfer_encoding);
    if (fields.first == fields.second) return 0;
    if (req.find(http::field::content_length) != req.end() || req.version() < 11) return 400;
    std::vector<std::string> codings;
    for (auto it = fields.first; it != fields.second; ++it) {
        const std::string value = Lower(it->value());
        for (std::size_t p = 0; p <= value.size();) {
            std::size_t comma = value.find(',', p);
            if (comma == std::string::npos) comma = value.size();
            std::string_view coding = std::string_view(value).substr(p, comma - p);
            while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
            while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
            if (!coding.empty()) codings.emplace_back(coding);
            p = comma + 1;
        }
    }
    const auto chunked = std::count(codings.begin(), codings.end(), "chunked");
    if (!codings.empty() && codings.back() == "chunked" && chunked == 1) return codings.size() == 1 ? 0 : 501;
    return codings.empty() || chunked > 0 ? 400 : 501;
}

// "host[:port]" (a name, an IPv4 address or a bracketed IPv6 one) split into the host and its port, "80"
// when none is named; nullopt when it is not of that form.
std::optional<std::pair<std::string_view, std::string_view>> HostAndPort(std::string_view authority) {
    std::size_t colon = std::string_view::npos;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            colon = close + 1;
        }
    } else {
        colon = authority.find(':');
    }
    const std::string_view host = authority.substr(0, colon);
    std::string_view port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    if (host.empty() || host.find_first_of("/?#@ ") != std::string_view::npos) return std::nullopt;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    if (port.empty()) port = "80";
    return std::pair{host, port};
}

// Whether a request made by a browser came from a page of this server: a browser names the page that
// posts (its Origin) and the server the request goes to (Host); with no proxy in between, the page's own
// origin is "http://" and that Host. A request with no Origin is not from another site's page.
bool FromOwnPage(const Request& req) {
    const auto origin = req.find(http::field::origin);
    if (origin == req.end()) return true;
    const auto host = req.find(http::field::host);
    if (host == req.end()) return false;
    const std::string from = Lower(origin->value()), to = Lower(host->value());
    constexpr std::string_view scheme = "http://";
    if (!std::string_view(from).starts_with(scheme)) return false;  // another scheme, or "null"
    const auto a = HostAndPort(std::string_view(from).substr(scheme.size()));
    const auto b = HostAndPort(to);
    return a && b && *a == *b;
}

}  // namespace

struct HttpServer::Impl {
    Impl(ServerModule& settings, SessionRegistry& registry, LoginThrottle& throttle)
        : m(settings), registry(registry), throttle(throttle),
          admission({.PerAddress = settings.MaxConnectionsPerAddress, .Total = settings.MaxConnections}),
          work(static_cast<std::size_t>(std::max(4, settings.Threads))) {
        PageFiles();  // compressed now, not while the first phones wait
        if (!m.FaviconFile.empty()) {
            std::ifstream in(m.FaviconFile, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (in && !bytes.empty()) {
                const bool png = bytes.compare(0, 4, "\x89PNG") == 0;
                favicon = std::make_unique<StaticFile>(png ? "image/png" : "image/x-icon", std::move(bytes));
            }
        }
    }

    // Replies owed by sessions' event threads are handed to the connections only while this is open.
    struct Gate {
        std::mutex mutex;
        bool open = true;
    };

    // The reply to one event of a synchronous session, filled in on the connection's strand.
    struct ReplyWait {
        explicit ReplyWait(asio::any_io_executor ex) : timer(std::move(ex)) {}
        asio::steady_timer timer;
        std::optional<std::string> html;
        bool done = false;
    };

    // A connection and its place in the caps; the admission closes it through a weak reference when it
    // gives way.
    struct OpenConnection {
        explicit OpenConnection(tcp::socket socket) : stream(std::move(socket)) {}
        beast::tcp_stream stream;
        ConnectionAdmission::Place place;
    };

    // On the strand of a connection that gave way: nothing more is read from it, and the read under way
    // stops, so that it closes unless a whole request has arrived already. One whose request became
    // complete meanwhile is closed after its reply instead.
    static void GiveWay(const std::weak_ptr<OpenConnection>& gone) {
        auto c = gone.lock();
        if (!c || !c->place.MayClose()) return;
        boost::system::error_code ignored;
        c->stream.socket().shutdown(tcp::socket::shutdown_receive, ignored);
        c->stream.socket().cancel(ignored);
    }

    // Runs f on the pool for blocking work; the awaiting coroutine resumes on its own executor with f's
    // result or exception. Not a coroutine itself: g++ 12 may destroy a coroutine's by-value arguments
    // twice when they are temporaries of a co_await expression.
    template <class F>
    auto OffLoop(F f) {
        using R = decltype(f());
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, R)>(
            [this](auto handler, F job) {
                asio::post(work, [job = std::move(job), handler = std::move(handler)]() mutable {
                    std::exception_ptr error;
                    R result{};
                    try {
                        result = job();
                    } catch (...) {
                        error = std::current_exception();
                    }
                    auto ex = asio::get_associated_executor(handler);
                    asio::post(ex, [handler = std::move(handler), error, result = std::move(result)]() mutable {
                        handler(error, std::move(result));
                    });
                });
            },
            asio::use_awaitable, std::move(f));
    }

    // ---- connections ----

    asio::awaitable<void> Accept() {
        for (;;) {
            tcp::socket socket(asio::make_strand(ioc));
            boost::system::error_code ec;
            co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            if (ec) {
                // Out of descriptors or memory: wait a little rather than spin.
                asio::steady_timer pause(ioc, 50ms);
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                continue;
            }
            auto ex = socket.get_executor();
            asio::co_spawn(ex, Serve(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> Serve(tcp::socket socket) {
        boost::system::error_code ec;
        const auto remote = socket.remote_endpoint(ec);
        if (ec) co_return;
        const std::string address = remote.address().to_string();
        const auto connection = std::make_shared<OpenConnection>(std::move(socket));
        connection->place = admission.Admit(
            address, [ex = connection->stream.get_executor(), weak = std::weak_ptr<OpenConnection>(connection)] {
                asio::post(ex, [weak] { GiveWay(weak); });
            });
        // The socket closes: this address (or everyone) has too many open, none of which may give way.
        if (!connection->place) co_return;
        beast::tcp_stream& stream = connection->stream;
        ConnectionAdmission::Place& place = connection->place;
        beast::flat_buffer buffer;
        bool first = true;
        for (;;) {
            if (buffer.size() == 0) {
                // Between requests the connection may rest for IdleKeepAlive; a new one's request is due at
                // once (it is arriving from the admission on).
                if (!first) place.Rest();
                stream.expires_after(first ? RequestDeadline : IdleKeepAlive);
                const std::size_t n =
                    co_await stream.async_read_some(buffer.prepare(4096), asio::redirect_error(asio::use_awaitable, ec));
                if (ec) break;
                buffer.commit(n);
            }
            first = false;
            place.Arriving();
            http::request_parser<http::string_body> parser;
            parser.header_limit(MaxHeaderBytes);
            parser.body_limit(m.MaxRequestBytes);
            stream.expires_after(RequestDeadline);
            co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            const unsigned framing = ec ? 0 : FramingRefusal(parser.get());
            if (!ec && !framing)
                co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            place.Work();  // a request to answer (or to refuse): from now on until its reply is written
            Response res;
            bool close = false, head = false;
            unsigned version = 11;
            if (framing) {
                res = Plain(framing, framing == 501 ? "Not Implemented" : "Bad Request");
                close = true;
            } else if (ec == http::error::body_limit) {
                res = Plain(413, "Payload Too Large");
                close = true;
            } else if (ec == http::error::header_limit) {
                res = Plain(431, "Request Header Fields Too Large");
                close = true;
            } else if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof ||
                       ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
                break;
            } else if (ec) {
                res = Plain(400, "Bad Request");
                close = true;
            } else {
                Request& req = parser.get();
                version = req.version();
                head = req.method() == http::verb::head;
                close = !req.keep_alive();
                if (std::distance(req.begin(), req.end()) > MaxHeaderFields) {
                    res = Plain(431, "Request Header Fields Too Large");
                    close = true;
                } else if (auto enc = req.find(http::field::content_encoding);
                           enc != req.end() && Lower(enc->value()) != "identity") {
                    // No body of ours is compressed; one that is could expand past any limit.
                    res = Plain(415, "Unsupported Media Type");
                    close = true;
                } else {
                    const auto accept = req.find(http::field::accept_encoding);
                    const auto coding = compress::Choose(accept == req.end() ? std::string_view()
                                                                             : std::string_view(accept->value().data(),
                                                                                                accept->value().size()));
                    try {
                        res = co_await Route(req, address, coding);
                    } catch (...) {
                        res = Plain(500, "Internal error");
                    }
                    CompressDynamic(res, coding);
                }
            }
            if (!place.Kept()) close = true;  // it gave way to a newer connection while this request was read
            AddSecurityHeaders(res);
            res.version(version);
            res.keep_alive(!close);
            res.prepare_payload();
            stream.expires_after(WriteDeadline);
            if (head) {
                http::response<http::empty_body> h{res.base()};
                co_await http::async_write(stream, h, asio::redirect_error(asio::use_awaitable, ec));
            } else {
                co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
            }
            if (ec) break;
            if (close) {
                co_await Drain(stream);
                break;
            }
        }
        stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    }

    // Closing a socket with unread input resets it, and the client may lose the answer just sent: stop
    // sending, then read and drop what still comes, within bounds.
    asio::awaitable<void> Drain(beast::tcp_stream& stream) {
        boost::system::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream.expires_after(DrainTime);
        std::size_t total = 0;
        char sink[16384];
        while (total < DrainBytes) {
            const std::size_t n =
                co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
            total += n;
        }
    }

    // A reply made for this request, compressed at a fast level when it is text and worth it.
    static void CompressDynamic(Response& res, compress::Coding coding) {
        if (res.find(http::field::content_encoding) != res.end()) return;  // a static file, already chosen
        const auto type = res.find(http::field::content_type);
        if (type == res.end() || !type->value().starts_with("text/")) return;
        res.set(http::field::vary, "Accept-Encoding");
        if (coding == compress::Coding::Identity || res.body().size() < MinCompressBytes) return;
        std::string packed = coding == compress::Coding::Brotli ? compress::Brotli(res.body(), DynamicBrotliQuality)
                                                                : compress::Gzip(res.body(), DynamicGzipLevel);
        if (packed.empty() || packed.size() >= res.body().size()) return;
        res.body() = std::move(packed);
        res.set(http::field::content_encoding, compress::Name(coding));
    }

    // ---- routes ----

    asio::awaitable<Response> Route(const Request& req, const std::string& address, compress::Coding coding) {
        const std::string_view target(req.target().data(), req.target().size());
        const auto q = target.find('?');
        const std::string_view path = target.substr(0, q);
        Params params;
        if (q != std::string_view::npos) ParseForm(target.substr(q + 1), params);
        const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
        const bool post = req.method() == http::verb::post;
        if (post) {
            auto type = req.find(http::field::content_type);
            if (type != req.end() && Lower(type->value()).starts_with("application/x-www-form-urlencoded"))
                ParseForm(req.body(), params);
        }

        if (path == "/" && get) {
            if (LoadsThePage(req)) co_return co_await Page(address);
            co_return NoPage(req);
        }
        if (path == "/event" && post) {
            // Another site's page must not work a phone's session through its browser.
            if (!FromOwnPage(req)) co_return Plain(403, "Forbidden");
            co_return co_await EventRoute(params);
        }
        if (path == "/leave" && post) {
            // The page's beacon as it is left for good. The answer is the same whatever the id.
            auto leave = [this, id = FormField(params, "_s")] {
                registry.End(id);
                return 0;
            };
            co_await OffLoop(std::move(leave));
            Response res{http::status::no_content, 11};
            res.set(http::field::cache_control, "no-store");
            co_return res;
        }
        if (path.starts_with("/img/") && get) co_return Picture(std::string(path.substr(5)));
        if (path.starts_with("/assets/") && get) {
            auto file = PageFiles().find(path.substr(8));
            if (file == PageFiles().end()) co_return Plain(404, "Not Found");
            co_return Static(file->second, FormField(params, "v"), coding);
        }
        if (path == "/favicon.ico" && get) {
            if (!favicon) co_return Plain(404, "Not Found");
            co_return Static(*favicon, FormField(params, "v"), coding);
        }
        co_return Plain(404, "Not Found");
    }

    asio::awaitable<Response> Page(const std::string& address) {
        auto start = [this, address]() -> std::optional<std::string> {
            auto session = registry.Create(address, &throttle);
            if (!session) return std::nullopt;
            session->Touch();
            return Shell(*session, session->Start());
        };
        auto html = co_await OffLoop(std::move(start));
        if (!html) co_return Busy();
        co_return Html(std::move(*html));
    }

    std::string Shell(const Session& session, const std::string& body) const {
        std::string h;
        h.reserve(body.size() + 2048);
        h += "<!doctype html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover\">"
             "<meta name=\"theme-color\" content=\"#191919\"><meta name=\"htmx-config\" content='{\"timeout\":";
        h += std::to_string(static_cast<long long>(m.AjaxTimeout) + 5000);
        h += ",\"defaultSwapStyle\":\"innerHTML\",\"historyEnabled\":false,\"allowScriptTags\":false,\"selfRequestsOnly\":true}'><title>";
        AppendEscaped(h, m.Title);
        h += "</title>";
        if (favicon) h += "<link rel=\"icon\" href=\"/favicon.ico?v=" + favicon->version + "\">";
        h += "<link rel=\"stylesheet\" href=\"" + AssetUrl("app.css") + "\">";
        if (!m.CustomCSS.empty()) h += "<style>" + SafeCss(m.CustomCSS) + "</style>";
        h += "<script src=\"" + AssetUrl("htmx.min.js") + "\"></script><script src=\"" + AssetUrl("app.js") +
             "\"></script></head><body>";
        // The client script takes every tap and posts them one at a time itself: no hx-sync here.
        h += "<main id=\"shell\" hx-target=\"#root\" hx-swap=\"innerHTML\" hx-include=\"#root\"";
        h += " data-session=\"" + session.Id() + "\"";
        h += std::string(" data-restart=\"") + (m.RestartSessionOnTimeout ? "1" : "0") + "\"";
        h += " data-error-text=\"" + HtmlEscape(m.ConnectionErrorText) + "\"";
        h += " data-retry-text=\"" + HtmlEscape(m.RetryText) + "\"";
        h += " data-ended-text=\"" + HtmlEscape(m.SessionEndedText) + "\"";
        h += " data-lost-text=\"" + HtmlEscape(m.LostWorkText) + "\">";
        h += "<div id=\"busy\" class=\"w-busy\" aria-hidden=\"true\" hidden></div>";
        h += "<div id=\"banner\" class=\"w-banner\" role=\"alert\" hidden></div>";
        h += "<form id=\"root\" autocomplete=\"off\">";
        h += body;
        h += "</form></main></body></html>";
        return h;
    }

    // The answer to a request for the page that begins no session.
    static Response NoPage(const Request& req) {
        if (req.method() == http::verb::head) {
            Response res = Html("");
            return res;
        }
        return Plain(503, "Not prefetched");  // a prefetched answer that is not 2xx is dropped; the real load comes later
    }

    // "/assets/NAME?v=VERSION" (hex digits only, nothing to escape).
    static std::string AssetUrl(const std::string& name) {
        auto file = PageFiles().find(name);
        return "/assets/" + name + (file == PageFiles().end() ? "" : "?v=" + file->second.version);
    }

    // A file from memory, in the coding the browser takes best. The URL that names its current content
    // never changes meaning and is kept for good; any other may change.
    static Response Static(const StaticFile& file, const std::string& version, compress::Coding coding) {
        Response res{http::status::ok, 11};
        res.set(http::field::cache_control,
                version == file.version ? "public, max-age=31536000, immutable" : "no-cache");
        res.set(http::field::content_type, file.type);
        if (!file.brotli.empty() || !file.gzip.empty()) res.set(http::field::vary, "Accept-Encoding");
        const auto [body, used] = file.For(coding);
        if (used != compress::Coding::Identity) res.set(http::field::content_encoding, compress::Name(used));
        res.body() = *body;
        return res;
    }

    // "/img/NAME": a picture of some session's page, named by its bytes; the same for every session.
    static Response Picture(const std::string& name) {
        auto picture = FindSharedPicture(name);
        if (!picture || !picture->Data) return Plain(404, "Not Found");
        Response res{http::status::ok, 11};
        res.set(http::field::cache_control, "public, max-age=31536000, immutable");
        res.set(http::field::content_type, picture->MimeType);
        res.body() = *picture->Data;
        return res;
    }

    asio::awaitable<Response> EventRoute(const Params& params) {
        auto session = registry.Find(FormField(params, "_s"));
        if (!session || session->Ended()) co_return Plain(410, m.SessionEndedText);
        auto parsed = EventFromForm(params);
        if (!parsed) co_return Plain(400, "Bad Request");
        const Event ev = std::move(*parsed);
        const auto wait = std::chrono::milliseconds(m.AjaxTimeout);
        std::optional<std::string> html;
        if (session->Synchronous()) {
            html = co_await AwaitReply(session, ev, wait);
        } else {
            // The handler runs here, as it would on the request's thread: off the connections' threads.
            auto run = [session, ev, wait] { return session->Dispatch(ev, wait); };
            html = co_await OffLoop(std::move(run));
        }
        if (!html) {
            if (session->Ended()) co_return Plain(410, m.SessionEndedText);
            Response res = Plain(503, "");  // still running: the page posts the same number again
            res.set(http::field::retry_after, "1");
            co_return res;
        }
        co_return Html(std::move(*html));
    }

    // Queues the event on the session's own thread and waits, without holding a thread, until its
    // handler finishes or stops at a message box, the session ends, or wait passes (nullopt).
    asio::awaitable<std::optional<std::string>> AwaitReply(const std::shared_ptr<Session>& session, const Event& ev,
                                                           std::chrono::milliseconds wait) {
        auto w = std::make_shared<ReplyWait>(co_await asio::this_coro::executor);
        w->timer.expires_after(wait);
        std::weak_ptr<ReplyWait> weak = w;
        session->DispatchAsync(ev, [gate = gate, weak](std::optional<std::string> html) {
            std::lock_guard lock(gate->mutex);
            if (!gate->open) return;
            auto w = weak.lock();
            if (!w) return;  // the connection gave up waiting
            asio::post(w->timer.get_executor(), [weak, html = std::move(html)]() mutable {
                if (auto w = weak.lock()) {
                    w->html = std::move(html);
                    w->done = true;
                    w->timer.cancel();
                }
            });
        });
        boost::system::error_code ec;
        if (!w->done) co_await w->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (!w->done) co_return std::nullopt;
        co_return std::move(w->html);
    }

    ServerModule& m;
    SessionRegistry& registry;
    LoginThrottle& throttle;
    std::unique_ptr<StaticFile> favicon;  // the page icon, when the settings name one

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ConnectionAdmission admission;

    // Declared before the pool: work that is still queued there at the end refers to coroutines of
    // this context, which must outlive it.
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::vector<std::thread> threads;
    asio::thread_pool work;
    bool stopped = false;
};

HttpServer::HttpServer(ServerModule& settings, SessionRegistry& registry, LoginThrottle& throttle)
    : impl_(std::make_unique<Impl>(settings, registry, throttle)) {}

HttpServer::~HttpServer() { Stop(); }

int HttpServer::Bind() {
    auto& i = *impl_;
    const std::string where = i.m.BindAddress + ":" + std::to_string(i.m.Port);
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(i.m.BindAddress, ec);
    if (ec) throw Error("Cannot listen on " + where + ": not an address");
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(i.m.Port));
    i.acceptor.open(endpoint.protocol(), ec);
    // Reuse of a port whose last connections are still closing, but never SO_REUSEPORT: a port that
    // another program listens on must fail here.
    if (!ec) i.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) i.acceptor.bind(endpoint, ec);
    if (!ec) i.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        boost::system::error_code ignored;
        i.acceptor.close(ignored);
        throw Error("Cannot listen on " + where + ": " + ec.message());
    }
    return i.acceptor.local_endpoint().port();
}

void HttpServer::Serve() {
    auto& i = *impl_;
    RaiseDescriptorLimit();
    asio::co_spawn(i.ioc, i.Accept(), asio::detached);
    // A few threads carry every connection; blocking work has its own pool.
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    for (unsigned n = 0; n < count; ++n) i.threads.emplace_back([&i] { i.ioc.run(); });
}

void HttpServer::Stop() {
    auto& i = *impl_;
    if (i.stopped) return;
    i.stopped = true;
    {
        std::lock_guard lock(i.gate->mutex);
        i.gate->open = false;
    }
    asio::post(i.ioc, [&i] {
        boost::system::error_code ignored;
        i.acceptor.close(ignored);
    });
    i.ioc.stop();
    for (auto& t : i.threads) t.join();
    i.threads.clear();
    i.work.stop();
    i.work.join();
}

}  // namespace web
