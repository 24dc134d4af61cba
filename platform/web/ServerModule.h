#pragma once
// The program's HTTP server and its stored settings; owns the registry of sessions.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/HttpSessions.h"
#include "platform/web/Session.h"

namespace web {

// Arguments of the form "/name=value": lower-cased, slash dropped, split at the first '='.
// Arguments without the leading slash or without '=' are not taken.
std::map<std::string, std::string> ParseSlashArguments(const std::vector<std::string>& args);
// The port that "/port=N" asks for; 0, a missing value or anything but a decimal number keeps defaultPort.
int PortFromArguments(const std::vector<std::string>& args, int defaultPort);

class SessionRegistry;
class HttpServer;
class LoginThrottle;

class ServerModule {
public:
    explicit ServerModule(int defaultPort);
    // A program's server module (a class of its own) is owned and ended through this class.
    virtual ~ServerModule();
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

    // Settings; set them before Start.
    int Port;
    std::string BindAddress = "0.0.0.0";        // all of the machine's addresses
    std::string Title;                           // the page's title
    std::string FaviconFile;                     // path of the page icon (.ico or .png); empty: none
    std::string TempFolder;                      // made at Start when set (e.g. "temp/"); nothing of ours writes there
    int SessionTimeout = 600000;                 // ms without requests after which a session ends
    int AjaxTimeout = 30000;                     // ms the browser waits for the answer to one event
    std::string CustomCSS;                       // style sheet sent to every session
    bool RestartSessionOnTimeout = false;        // the page of an ended session starts a new one
    std::string ConnectionErrorText = "Connection Error";
    std::string RetryText = "Retrying...";
    std::string SessionEndedText = "Sessão encerrada. Recarregue a página.";
    // Shown by the page that follows an ended session which took unsent work with it (RestartSessionOnTimeout).
    std::string LostWorkText =
        "A sessão anterior terminou e o que não tinha sido enviado se perdeu. Lance de novo o que faltou enviar.";
    int Threads = 64;                            // threads for work that blocks: session starts (with their
                                                 // attachments), handlers of asynchronous sessions
    std::size_t MaxRequestBytes = 64 * 1024;     // any request body, checked while it is read (413 past it)
    // Open connections in all (below the descriptors the process may hold) and from one client address (a
    // browser keeps 6 per site: room for a few phones behind one router). At either cap a new connection
    // takes the place of the longest-idle one between requests, or of a request sent only in part for too
    // long (see ConnectionAdmission.h); it is refused only when none may give way.
    std::size_t MaxConnections = 4000;
    std::size_t MaxConnectionsPerAddress = 64;
    // Live sessions in all and from one client address (see HttpSessions.h).
    std::size_t MaxSessions = web::MaxSessions;
    std::size_t MaxSessionsPerAddress = web::MaxSessionsPerAddress;

    // Takes "/port=N" from the command line (argv[0] is the program).
    void ParseCommandLine(int argc, const char* const* argv);

    // The application's session module and main form; both are required before Start.
    template <class M>
    void RegisterMainModuleClass() { makeModule_ = [] { return std::unique_ptr<Module>(std::make_unique<M>()); }; }
    template <class F>
    void RegisterMainFormClass() { makeForm_ = [] { return std::unique_ptr<Form>(std::make_unique<F>()); }; }
    void RegisterFactories(Session::ModuleFactory module, Session::FormFactory form);

    // Binds and serves on a thread of its own. Port 0 picks a free port. Returns the port, or throws.
    int Start();
    // Stops serving and ends every session (their modules and forms are freed). Idempotent.
    void Stop();
    // Start, then started() (what the program does once it answers), then serve until SIGINT or SIGTERM,
    // then Stop.
    void Run(const std::function<void()>& started = {});

    std::size_t SessionCount() const;
    // Ends the sessions idle for longer than SessionTimeout (the registry also does it by itself).
    void ReapIdleSessions();

private:
    Session::ModuleFactory makeModule_;
    Session::FormFactory makeForm_;
    std::unique_ptr<LoginThrottle> throttle_;  // the logins of every session, kept across Stop and Start
    std::unique_ptr<SessionRegistry> registry_;
    std::unique_ptr<HttpServer> http_;
};

}  // namespace web
