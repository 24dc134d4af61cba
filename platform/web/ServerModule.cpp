// The server module: settings, the command line, the sessions and the HTTP engine's life.
#include "platform/web/ServerModule.h"

#include <csignal>
#include <filesystem>
#include <pthread.h>

#include "platform/web/HttpServer.h"
#include "platform/web/HttpSessions.h"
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
    registry_ = std::make_unique<SessionRegistry>(makeModule_, makeForm_, std::chrono::milliseconds(SessionTimeout),
                                                  SessionLimits{.PerAddress = MaxSessionsPerAddress, .Total = MaxSessions});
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
