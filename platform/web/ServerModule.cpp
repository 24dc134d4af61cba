// The HTTP glue: the only file that includes httplib.h.
#include <httplib.h>

#include "platform/web/ServerModule.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <sys/random.h>

#include "platform/web/Assets.h"
#include "platform/web/Html.h"
#include "platform/web/LoginThrottle.h"
#include "platform/web/Text.h"

namespace web {

// ---- command line ----

std::map<std::string, std::string> ParseSlashArguments(const std::vector<std::string>& args) {
    std::map<std::string, std::string> out;
    for (const auto& a : args) {
        if (a.empty() || a.front() != '/') continue;
        const auto eq = a.find('=');
        if (eq == std::string::npos) continue;
        std::string lower = text::ToLower(a.substr(1));
        out[lower.substr(0, eq - 1)] = lower.substr(eq);
    }
    return out;
}

int PortFromArguments(const std::vector<std::string>& args, int defaultPort) {
    auto parsed = ParseSlashArguments(args);
    auto it = parsed.find("port");
    if (it == parsed.end()) return defaultPort;
    auto v = text::ParseDecimal(it->second);
    if (!v || *v == 0 || *v > 65535) return defaultPort;
    return static_cast<int>(*v);
}

// ---- sessions ----

namespace {

std::string NewSessionId() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error("No random numbers for a session id");
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

bool ValidSessionId(const std::string& id) {
    if (id.size() != 32) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

class SessionRegistry {
public:
    SessionRegistry(Session::ModuleFactory makeModule, Session::FormFactory makeForm, std::chrono::milliseconds timeout)
        : makeModule_(std::move(makeModule)), makeForm_(std::move(makeForm)), timeout_(timeout) {}
    ~SessionRegistry() { StopReaper(); EndAll(); }

    std::shared_ptr<Session> Create() {
        auto s = std::make_shared<Session>(NewSessionId(), makeModule_, makeForm_);
        std::lock_guard lock(mutex_);
        sessions_[s->Id()] = s;
        return s;
    }

    std::shared_ptr<Session> Find(const std::string& id) const {
        if (!ValidSessionId(id)) return nullptr;
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(id);
        return it == sessions_.end() ? nullptr : it->second;
    }

    // Ends the session of this id (the browser has left its page), as a time-out would. Unknown or
    // malformed ids change nothing.
    void End(const std::string& id) {
        if (!ValidSessionId(id)) return;
        std::shared_ptr<Session> s;
        {
            std::lock_guard lock(mutex_);
            auto it = sessions_.find(id);
            if (it == sessions_.end()) return;
            s = it->second;
            sessions_.erase(it);
        }
        EndEach({s});
    }

    // Idle sessions are taken out under the registry's lock and ended each under its own. A session
    // whose handler is running is in use however long ago its request came.
    void ReapIdle() {
        std::vector<std::shared_ptr<Session>> expired;
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(mutex_);
            for (auto it = sessions_.begin(); it != sessions_.end();) {
                const Session& s = *it->second;
                if (s.Ended() || (now - s.LastAccess() > timeout_ && !s.Busy())) {
                    expired.push_back(it->second);
                    it = sessions_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        EndEach(expired);
    }

    void EndAll() {
        std::map<std::string, std::shared_ptr<Session>> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(sessions_);
        }
        std::vector<std::shared_ptr<Session>> ending;
        for (auto& [id, s] : all) ending.push_back(s);
        EndEach(ending);
    }

    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return sessions_.size();
    }

    void StartReaper() {
        const auto period = std::clamp(timeout_ / 4, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
        reaper_ = std::thread([this, period] {
            std::unique_lock lock(reaperMutex_);
            while (!stop_) {
                reaperCv_.wait_for(lock, period, [&] { return stop_; });
                if (stop_) break;
                lock.unlock();
                ReapIdle();
                lock.lock();
            }
        });
    }

    void StopReaper() {
        {
            std::lock_guard lock(reaperMutex_);
            stop_ = true;
        }
        reaperCv_.notify_all();
        if (reaper_.joinable()) reaper_.join();
    }

private:
    // Every session is told first, so that those waiting at a message box let go of what their handler
    // holds (a transaction's locks) before any running handler, which may wait for it, is waited for.
    static void EndEach(const std::vector<std::shared_ptr<Session>>& sessions) {
        for (const auto& s : sessions) s->RequestEnd();
        for (const auto& s : sessions) s->End();
    }

    Session::ModuleFactory makeModule_;
    Session::FormFactory makeForm_;
    std::chrono::milliseconds timeout_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;

    std::mutex reaperMutex_;
    std::condition_variable reaperCv_;
    bool stop_ = false;
    std::thread reaper_;
};

// ---- HTTP ----

namespace {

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

// Only a browser that shows the page begins a session (and its database attachment): not a HEAD (a
// monitor, a link checker), nor a speculative prefetch or prerender, which may never be shown.
bool LoadsThePage(const httplib::Request& req) {
    if (req.method != "GET") return false;
    for (const char* header : {"Sec-Purpose", "Purpose", "X-Purpose", "X-Moz"}) {
        const std::string v = text::ToLower(req.get_header_value(header));
        if (v.find("prefetch") != std::string::npos || v.find("prerender") != std::string::npos) return false;
    }
    return true;
}

// Inline CSS must not close its <style> element.
std::string SafeCss(std::string css) {
    for (std::size_t p = 0; (p = css.find("</", p)) != std::string::npos; p += 3) css.replace(p, 2, "<\\/");
    return css;
}

}  // namespace

class HttpServer {
public:
    HttpServer(ServerModule& settings, SessionRegistry& registry, LoginThrottle& throttle)
        : m_(settings), registry_(registry), throttle_(throttle) {
        const int threads = std::max(4, m_.Threads);
        // httplib takes ownership of the queue it gets here and deletes it when it stops.
        svr_.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
        svr_.set_payload_max_length(m_.MaxRequestBytes);
        svr_.set_tcp_nodelay(true);  // answers go out at once, not after the peer's delayed ACK
        svr_.set_keep_alive_timeout(5);
        svr_.set_keep_alive_max_count(1000);
        svr_.set_read_timeout(10);
        svr_.set_write_timeout(10);
        svr_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("Internal error", "text/plain; charset=utf-8");
        });
        svr_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty())
                res.set_content(std::to_string(res.status), "text/plain; charset=utf-8");
        });
        if (!m_.FaviconFile.empty()) {
            std::ifstream in(m_.FaviconFile, std::ios::binary);
            if (in) favicon_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        svr_.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
            if (LoadsThePage(req))
                page(req, res);
            else
                noPage(req, res);
        });
        svr_.Post("/event", [this](const httplib::Request& req, httplib::Response& res) { event(req, res); });
        svr_.Post("/leave", [this](const httplib::Request& req, httplib::Response& res) {
            // The page's beacon as it is left for good. The answer is the same whatever the id.
            registry_.End(req.get_param_value("_s"));
            res.set_header("Cache-Control", "no-store");
            res.status = 204;
        });
        svr_.Get("/img", [this](const httplib::Request& req, httplib::Response& res) { image(req, res); });
        for (std::string_view name : PageAssets)
            if (auto a = FindAsset(name)) assetVersions_[std::string(name)] = ContentVersion(*a);
        svr_.Get(R"(/assets/([A-Za-z0-9_.\-]+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            auto a = FindAsset(name);
            if (!a) {
                res.status = 404;
                return;
            }
            // The URL that names the current content never changes meaning; any other may.
            auto v = assetVersions_.find(name);
            const bool current = v != assetVersions_.end() && req.get_param_value("v") == v->second;
            res.set_header("Cache-Control", current ? "public, max-age=31536000, immutable" : "no-cache");
            res.set_content(std::string(*a), MimeOf(name));
        });
        svr_.Get("/favicon.ico", [this](const httplib::Request&, httplib::Response& res) {
            if (favicon_.empty()) {
                res.status = 404;
                return;
            }
            const bool png = favicon_.compare(0, 4, "\x89PNG") == 0;
            res.set_header("Cache-Control", "public, max-age=86400");
            res.set_content(favicon_, png ? "image/png" : "image/x-icon");
        });
    }

    int Bind() {
        if (m_.Port == 0) {
            const int port = svr_.bind_to_any_port(m_.BindAddress);
            if (port <= 0) throw Error("Cannot listen on " + m_.BindAddress);
            return port;
        }
        if (!svr_.bind_to_port(m_.BindAddress, m_.Port))
            throw Error("Cannot listen on " + m_.BindAddress + ":" + std::to_string(m_.Port));
        return m_.Port;
    }

    void Serve() {
        listener_ = std::thread([this] { svr_.listen_after_bind(); });
        for (int i = 0; i < 5000 && !svr_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void Stop() {
        svr_.stop();
        if (listener_.joinable()) listener_.join();
    }

private:
    void page(const httplib::Request& req, httplib::Response& res) {
        auto session = registry_.Create();
        session->SetClient(req.remote_addr, &throttle_);
        session->Touch();
        std::string body = session->Start();
        std::string h;
        h.reserve(body.size() + 2048);
        h += "<!doctype html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover\">"
             "<meta name=\"theme-color\" content=\"#191919\"><meta name=\"htmx-config\" content='{\"timeout\":";
        h += std::to_string(static_cast<long long>(m_.AjaxTimeout) + 5000);
        h += ",\"defaultSwapStyle\":\"innerHTML\",\"historyEnabled\":false,\"allowScriptTags\":false,\"selfRequestsOnly\":true}'><title>";
        AppendEscaped(h, m_.Title);
        h += "</title>";
        if (!favicon_.empty()) h += "<link rel=\"icon\" href=\"/favicon.ico\">";
        h += "<link rel=\"stylesheet\" href=\"" + assetUrl("app.css") + "\">";
        if (!m_.CustomCSS.empty()) h += "<style>" + SafeCss(m_.CustomCSS) + "</style>";
        h += "<script src=\"" + assetUrl("htmx.min.js") + "\"></script><script src=\"" + assetUrl("app.js") +
             "\"></script></head><body>";
        h += "<div id=\"shell\" hx-sync=\"this:queue all\" hx-target=\"#root\" hx-swap=\"innerHTML\" hx-include=\"#root\"";
        h += " data-session=\"" + session->Id() + "\"";
        h += std::string(" data-restart=\"") + (m_.RestartSessionOnTimeout ? "1" : "0") + "\"";
        h += " data-error-text=\"" + HtmlEscape(m_.ConnectionErrorText) + "\"";
        h += " data-retry-text=\"" + HtmlEscape(m_.RetryText) + "\"";
        h += " data-ended-text=\"" + HtmlEscape(m_.SessionEndedText) + "\">";
        h += "<div id=\"banner\" class=\"w-banner\" hidden></div>";
        h += "<form id=\"root\" autocomplete=\"off\" onsubmit=\"return false\">";
        h += body;
        h += "</form></div></body></html>";
        res.set_header("Cache-Control", "no-store");
        res.set_content(h, "text/html; charset=utf-8");
    }

    // The answer to a request for the page that begins no session.
    static void noPage(const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        if (req.method == "HEAD") {
            res.set_content("", "text/html; charset=utf-8");
            return;
        }
        res.status = 503;  // a prefetched answer that is not 2xx is dropped; the real load comes later
        res.set_content("Not prefetched", "text/plain; charset=utf-8");
    }

    // "/assets/NAME?v=VERSION" (hex digits only, nothing to escape).
    std::string assetUrl(const std::string& name) const {
        auto v = assetVersions_.find(name);
        return "/assets/" + name + (v == assetVersions_.end() ? "" : "?v=" + v->second);
    }

    void event(const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        auto session = registry_.Find(req.get_param_value("_s"));
        if (!session || session->Ended()) {
            res.status = 410;
            res.set_content(m_.SessionEndedText, "text/plain; charset=utf-8");
            return;
        }
        auto seq = text::ParseDecimal(req.get_param_value("_n"));
        if (!seq || *seq == 0) {
            res.status = 400;
            return;
        }
        Event ev;
        ev.Seq = static_cast<std::uint64_t>(*seq);
        ev.Control = req.get_param_value("_c");
        ev.Name = req.get_param_value("_e");
        ev.Argument = req.get_param_value("_a");
        for (const auto& [key, value] : req.params) {
            if (key.empty() || key.front() == '_') continue;
            if (ev.Values.size() >= 1000) break;
            ev.Values.emplace_back(key, value);
        }
        auto html = session->Dispatch(ev, std::chrono::milliseconds(m_.AjaxTimeout));
        if (!html) {
            if (session->Ended()) {
                res.status = 410;
                res.set_content(m_.SessionEndedText, "text/plain; charset=utf-8");
            } else {
                res.status = 503;  // still running: the page posts the same number again
                res.set_header("Retry-After", "1");
            }
            return;
        }
        res.set_content(*html, "text/html; charset=utf-8");
    }

    void image(const httplib::Request& req, httplib::Response& res) {
        auto session = registry_.Find(req.get_param_value("s"));
        auto img = session ? session->FindImage(req.get_param_value("k")) : std::nullopt;
        if (!img || !img->Data) {
            res.status = 404;
            return;
        }
        res.set_header("Cache-Control", "private, max-age=86400");
        res.set_content(*img->Data, img->MimeType.c_str());
    }

    ServerModule& m_;
    SessionRegistry& registry_;
    LoginThrottle& throttle_;
    httplib::Server svr_;
    std::string favicon_;
    std::map<std::string, std::string> assetVersions_;  // asset name -> version of its bytes, fixed at start
    std::thread listener_;
};

// ---- the module ----

ServerModule::ServerModule(int defaultPort) : Port(defaultPort), throttle_(std::make_unique<LoginThrottle>()) {}

ServerModule::~ServerModule() { Stop(); }

void ServerModule::ParseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    Port = PortFromArguments(args, Port);
}

void ServerModule::RegisterFactories(Session::ModuleFactory module, Session::FormFactory form) {
    makeModule_ = std::move(module);
    makeForm_ = std::move(form);
}

int ServerModule::Start() {
    if (!makeModule_ || !makeForm_) throw Error("The session module and the main form must be registered before Start");
    if (http_) throw Error("The server is already running");
    registry_ = std::make_unique<SessionRegistry>(makeModule_, makeForm_, std::chrono::milliseconds(SessionTimeout));
    http_ = std::make_unique<HttpServer>(*this, *registry_, *throttle_);
    int port;
    try {
        port = http_->Bind();
    } catch (...) {
        http_.reset();
        registry_.reset();
        throw;
    }
    Port = port;
    if (!TempFolder.empty()) {
        std::error_code ignored;  // nothing of ours writes there; a folder that cannot be made is no reason to stop
        std::filesystem::create_directories(TempFolder, ignored);
    }
    registry_->StartReaper();
    http_->Serve();
    return port;
}

void ServerModule::Stop() {
    // Ending the sessions first releases the requests that wait for their handlers; the HTTP server
    // then stops without waiting for them, and sessions begun meanwhile are ended after it.
    if (registry_) {
        registry_->StopReaper();
        registry_->EndAll();
    }
    if (http_) http_->Stop();
    if (registry_) registry_->EndAll();
    http_.reset();
    registry_.reset();
}

void ServerModule::Run(const std::function<void()>& started) {
    // Block the stop signals in every thread the server starts; this thread alone waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    Start();
    if (started) started();
    int sig = 0;
    sigwait(&stopSignals, &sig);
    Stop();
}

std::size_t ServerModule::SessionCount() const { return registry_ ? registry_->Count() : 0; }

void ServerModule::ReapIdleSessions() {
    if (registry_) registry_->ReapIdle();
}

}  // namespace web
