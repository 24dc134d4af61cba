#pragma once
// The HTTP engine of the server module: Boost.Beast on Boost.Asio, one io_context on a few threads, a
// coroutine per connection with a deadline per request. Work that blocks (a session's start with its
// database attachment, the handlers of asynchronous sessions, ending a session) runs on a pool of its
// own; the reply to an event of a synchronous session is written when its handler finishes or stops at
// a message box, with no thread waiting for it.
#include <memory>

namespace web {

class ServerModule;
class SessionRegistry;
class LoginThrottle;

class HttpServer {
public:
    HttpServer(ServerModule& settings, SessionRegistry& registry, LoginThrottle& throttle);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Takes the address and port of the settings (port 0: any free one) and returns the port; throws
    // web::Error saying so when they cannot be taken (a port in use among them).
    int Bind();
    // Serves on threads of its own.
    void Serve();
    // Closes the listener and every connection, and waits for the threads. Idempotent.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace web
