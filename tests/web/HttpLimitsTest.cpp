// The HTTP engine against hostile and unlucky clients: slow senders, oversized and malformed requests,
// too many sessions, a port already taken, SIGTERM with clients still connected.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <iostream>
#include <httplib.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestForm.h"
#include "platform/web/ConnectionAdmission.h"
#include "platform/web/HttpSessions.h"
#include "platform/web/ServerModule.h"

using namespace webtest;
using Clock = std::chrono::steady_clock;

namespace {

struct SyncModule : TestModule {
    SyncModule() : TestModule(true) {}
};
struct AsyncModule : TestModule {
    AsyncModule() : TestModule(false) {}
};

// A TCP connection from a chosen loopback address (the server tells clients apart by address).
class Socket {
public:
    Socket(int port, const char* from) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Socket() { close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool Connected() const { return connected_; }
    bool Send(const std::string& data) {
        return send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    }
    // Everything the server sends until it closes (or 10 s pass).
    std::string ReadAll() {
        std::string out;
        char buf[16384];
        for (;;) {
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            closed_ = n == 0 || (n < 0 && errno == ECONNRESET);
            if (n <= 0) return out;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    // One answer (its header and a body of Content-Length bytes); empty when the server closes first.
    std::string ReadReply() {
        std::string out;
        char buf[16384];
        for (;;) {
            const auto end = out.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto length = out.find("Content-Length: ");
                const std::size_t body = length < end ? std::stoul(out.substr(length + 16)) : 0;
                if (out.size() >= end + 4 + body) return out;
            }
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return {};
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Whether the server closed the connection (within ms) with nothing more to read.
    bool ClosedWithin(int ms) {
        if (!Readable(ms)) return false;
        char c;
        const ssize_t n = recv(fd_, &c, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
    // Whether the last ReadAll ended because the server closed the connection (not at the time-out).
    bool Closed() const { return closed_; }
    bool Readable(int ms) {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }
    int Fd() const { return fd_; }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
};

// One request on a connection of its own, from an address; the whole answer.
std::string Exchange(int port, const char* from, const std::string& request) {
    Socket s(port, from);
    if (!s.Connected() || !s.Send(request)) return {};
    return s.ReadAll();
}

std::string GetPage(int port, const char* from) {
    return Exchange(port, from, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

int StatusOf(const std::string& answer) { return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0; }

std::string SessionOf(const std::string& page) {
    const auto p = page.find("data-session=\"");
    return p == std::string::npos ? std::string() : page.substr(p + 14, 32);
}

template <class Module, class Form = TestForm>
std::unique_ptr<web::ServerModule> Started(int& port, const std::function<void(web::ServerModule&)>& settings = {}) {
    auto server = std::make_unique<web::ServerModule>(0);
    server->BindAddress = "127.0.0.1";
    server->RegisterMainModuleClass<Module>();
    server->RegisterMainFormClass<Form>();
    if (settings) settings(*server);
    port = server->Start();
    return server;
}

}  // namespace

TEST(HttpLimits, SlowClientsDoNotDelayAnotherClientsPage) {
    int port = 0;
    auto server = Started<SyncModule>(port);
    // Three hundred connections from one address send half a request and stop; the server holds a
    // few of them (a coroutine each) and closes the rest.
    std::vector<std::unique_ptr<Socket>> slow;
    for (int i = 0; i < 300; ++i) {
        slow.push_back(std::make_unique<Socket>(port, "127.0.0.2"));
        slow.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n");
    }
    const auto t0 = Clock::now();
    const std::string page = GetPage(port, "127.0.0.1");
    const auto took = Clock::now() - t0;
    EXPECT_EQ(StatusOf(page), 200);
    EXPECT_EQ(SessionOf(page).size(), 32u);
    EXPECT_LT(took, std::chrono::seconds(2)) << "the page waited for the slow clients";
    EXPECT_EQ(server->SessionCount(), 1u) << "half a request begins nothing";
    server->Stop();
}

TEST(HttpLimits, OversizedAndMalformedRequestsAreRefusedBeforeTheyAreReadWhole) {
    int port = 0;
    auto server = Started<SyncModule>(port);

    // A chunked body that never ends: the refusal comes once the limit is passed, and the server closes
    // the connection long before the client could send it all.
    {
        Socket s(port, "127.0.0.1");
        ASSERT_TRUE(s.Send("POST /event HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\n\r\n"));
        const std::string chunk = "4000\r\n" + std::string(0x4000, 'a') + "\r\n";
        std::size_t sent = 0;
        bool refused = false;
        while (sent < 64u * 1024 * 1024) {
            if (s.Readable(0)) {
                refused = true;
                break;
            }
            if (!s.Send(chunk)) break;  // the server closed
            sent += chunk.size();
        }
        const std::string answer = s.ReadAll();
        EXPECT_TRUE(refused || sent < 64u * 1024 * 1024);
        EXPECT_EQ(StatusOf(answer), 413) << answer.substr(0, 200);
        EXPECT_LT(sent, 8u * 1024 * 1024) << "the server read far more than its limit";
    }

    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    std::string manyHeaders = "GET /assets/app.js HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 5000; ++i) manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
    const std::string form = "_s=" + std::string(32, 'a') + "&_n=1";
    const Case cases[] = {
        {"5,000 header fields", manyHeaders + "\r\n", 431},
        {"a header of 20 KB", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n", 431},
        {"150 header fields", [] {
             std::string r = "GET /assets/app.js HTTP/1.1\r\nHost: x\r\n";
             for (int i = 0; i < 150; ++i) r += "X-" + std::to_string(i) + ": 1\r\n";
             return r + "\r\n";
         }(), 431},
        {"a compressed body", "POST /event HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd", 415},
        {"a body over the limit, announced", "POST /event HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\n", 413},
        {"not HTTP", "HELLO\r\n\r\n", 400},
        {"a form within the limits still works",
         "POST /event HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form, 410},
    };
    for (const auto& c : cases) {
        const std::string answer = Exchange(port, "127.0.0.1", c.request);
        EXPECT_EQ(StatusOf(answer), c.status) << c.what << ": " << answer.substr(0, 200);
    }
    EXPECT_EQ(server->SessionCount(), 0u);
    server->Stop();
}

namespace {

// Sessions whose users are logged in and at work never give way to a page load.
struct LoggedInForm : TestForm {
    LoggedInForm() {
        OnShow = [] { web::MarkLoggedIn(); };
    }
};

}  // namespace

TEST(HttpLimits, PastTheSessionCapsThePageSaysBusyAndOpensNothing) {
    const int before = modulesAlive;
    int port = 0;
    auto server = Started<AsyncModule, LoggedInForm>(port);

    std::vector<std::string> mine;
    for (std::size_t i = 0; i < web::MaxSessionsPerAddress; ++i) {
        const std::string page = GetPage(port, "127.0.0.1");
        ASSERT_EQ(StatusOf(page), 200) << i;
        mine.push_back(SessionOf(page));
    }
    const std::string busy = GetPage(port, "127.0.0.1");
    EXPECT_EQ(StatusOf(busy), 503);
    EXPECT_NE(busy.find("Servidor ocupado. Tente novamente em alguns instantes."), std::string::npos) << busy;
    EXPECT_EQ(SessionOf(busy), "");
    EXPECT_EQ(modulesAlive, before + static_cast<int>(web::MaxSessionsPerAddress)) << "no module for the busy page";
    EXPECT_EQ(StatusOf(GetPage(port, "127.0.0.2")), 200) << "another phone is not held up";

    // Leaving a page frees its place.
    const std::string leave = "_s=" + mine.front();
    EXPECT_EQ(StatusOf(Exchange(port, "127.0.0.1",
                                "POST /leave HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(leave.size()) + "\r\n\r\n" + leave)),
              204);
    EXPECT_EQ(StatusOf(GetPage(port, "127.0.0.1")), 200);

    // In all: many addresses fill the server up to its cap.
    std::size_t live = server->SessionCount();
    for (int a = 10; live < web::MaxSessions; ++a) {
        const std::string from = "127.0.1." + std::to_string(a);
        for (std::size_t i = 0; i < web::MaxSessionsPerAddress && live < web::MaxSessions; ++i, ++live)
            ASSERT_EQ(StatusOf(GetPage(port, from.c_str())), 200) << from;
    }
    EXPECT_EQ(StatusOf(GetPage(port, "127.0.2.1")), 503) << "a new address past the cap in all";
    EXPECT_EQ(server->SessionCount(), web::MaxSessions);
    server->Stop();
    EXPECT_EQ(modulesAlive, before);
}

// A phone whose browser was killed again and again (no leave beacon): each new load of the page takes the
// place of its oldest session, which never logged in, instead of a "busy" page until the time-out.
TEST(HttpLimits, APhoneWhoseBrowserWasKilledOftenStillGetsItsPage) {
    const int before = modulesAlive;
    int port = 0;
    auto server = Started<SyncModule>(port);
    constexpr std::size_t Extra = 4;
    std::vector<std::string> sessions;
    for (std::size_t i = 0; i < web::MaxSessionsPerAddress + Extra; ++i) {
        const std::string page = GetPage(port, "127.0.0.1");
        ASSERT_EQ(StatusOf(page), 200) << i;
        sessions.push_back(SessionOf(page));
    }
    EXPECT_EQ(server->SessionCount(), web::MaxSessionsPerAddress);
    auto tap = [&](const std::string& sid) {
        const std::string form = "_s=" + sid + "&_n=1&_c=pBody-FrameTest-UnimLabelResult&_e=click";
        return StatusOf(Exchange(port, "127.0.0.1",
                                 "POST /event HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                                 "application/x-www-form-urlencoded\r\nContent-Length: " +
                                     std::to_string(form.size()) + "\r\n\r\n" + form));
    };
    for (std::size_t i = 0; i < sessions.size(); ++i) EXPECT_EQ(tap(sessions[i]), i < Extra ? 410 : 200) << i;
    // The sessions that gave way end as a time-out ends them: module, form and thread freed.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (modulesAlive != before + static_cast<int>(web::MaxSessionsPerAddress) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(modulesAlive, before + static_cast<int>(web::MaxSessionsPerAddress));
    server->Stop();
    EXPECT_EQ(modulesAlive, before);
}

TEST(HttpLimits, APortInUseIsAnErrorAtStart) {
    int port = 0;
    auto first = Started<SyncModule>(port);
    web::ServerModule second(port);
    second.BindAddress = "127.0.0.1";
    second.RegisterMainModuleClass<SyncModule>();
    second.RegisterMainFormClass<TestForm>();
    try {
        second.Start();
        ADD_FAILURE() << "a second server took port " << port;
    } catch (const web::Error& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
    EXPECT_EQ(StatusOf(GetPage(port, "127.0.0.1")), 200) << "the first one still serves";
    first->Stop();
}

TEST(HttpLimits, SigtermEndsTheProcessSoonWhateverTheClientsDo) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        int code = 0;
        {
            web::ServerModule server(0);
            server.BindAddress = "127.0.0.1";
            server.RegisterMainModuleClass<SyncModule>();
            server.RegisterFactories([] { return std::make_unique<SyncModule>(); },
                                     [] {
                                         auto f = std::make_unique<TestForm>();
                                         f->Screen->Go->OnClick = [] { web::ShowMessage("espera"); };
                                         return f;
                                     });
            server.Run([&] {
                const int port = server.Port;
                if (write(ready[1], &port, sizeof port) != sizeof port) code = 3;
            });
            code = server.SessionCount() == 0 ? code : 4;
        }
        std::_Exit(code);
    }
    close(ready[1]);
    int port = 0;
    ASSERT_EQ(read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(ready[0]);

    // A session waiting at a message box, a client that sends half a request, one that sends a body
    // slowly, and one that never reads its answers.
    const std::string page = GetPage(port, "127.0.0.1");
    const std::string sid = SessionOf(page);
    ASSERT_EQ(sid.size(), 32u);
    const std::string tap = "_s=" + sid + "&_n=1&_c=pBody-FrameTest-UnimButtonGo&_e=click";
    const std::string atBox = Exchange(port, "127.0.0.1",
                                       "POST /event HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                                       "application/x-www-form-urlencoded\r\nContent-Length: " +
                                           std::to_string(tap.size()) + "\r\n\r\n" + tap);
    ASSERT_NE(atBox.find("espera"), std::string::npos);
    Socket half(port, "127.0.0.2"), slowBody(port, "127.0.0.3"), noReader(port, "127.0.0.4");
    half.Send("GET / HTTP/1.1\r\nHost: x\r\n");
    slowBody.Send("POST /event HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n_s=");
    std::string many;
    for (int i = 0; i < 200; ++i) many += "GET /assets/htmx.min.js HTTP/1.1\r\nHost: x\r\n\r\n";
    noReader.Send(many);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto t0 = Clock::now();
    kill(child, SIGTERM);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - t0 < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto took = Clock::now() - t0;
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "still running 5 s after SIGTERM";
    }
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(half.ReadAll(), "") << "the connection was closed";
}

namespace {

// A tap on the button whose handler runs until the test lets it end (or 5 s pass).
std::atomic<bool> holdHandler{false};

struct HeldForm : TestForm {
    HeldForm() {
        Screen->Go->OnClick = [] {
            const auto until = Clock::now() + std::chrono::seconds(5);
            while (holdHandler && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
    }
};

}  // namespace

// Connections kept alive between requests fill the caps; a new phone must still get in, and nobody's
// request is cut for it.
TEST(HttpLimits, AtTheConnectionCapsTheLongestIdleGivesWayButNoRequestInFlight) {
    const std::string get = "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string half = "GET /nothing HTTP/1.1\r\nHost: x\r\n";
    auto opened = [&](int port, const char* from) {
        auto s = std::make_unique<Socket>(port, from);
        EXPECT_TRUE(s->Send(get));
        EXPECT_EQ(StatusOf(s->ReadReply()), 404) << from;
        // The server begins the connection's rest once the reply is written: connections opened one after
        // another rest in that order.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return s;
    };
    // Let the server take in what was sent before the next connection arrives.
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };

    {
        int port = 0;
        auto server = Started<SyncModule>(port, [](web::ServerModule& s) {
            s.MaxConnections = 8;
            s.MaxConnectionsPerAddress = 3;
        });
        // At the cap of one address, that address's own longest-idle connection gives way, not another's
        // that has been idle longer.
        auto other = opened(port, "127.0.0.2");
        std::vector<std::unique_ptr<Socket>> mine;
        for (int i = 0; i < 3; ++i) mine.push_back(opened(port, "127.0.0.1"));
        auto fourth = opened(port, "127.0.0.1");
        EXPECT_TRUE(mine[0]->ClosedWithin(2000)) << "the address's longest-idle connection";
        EXPECT_FALSE(mine[1]->ClosedWithin(100));
        EXPECT_FALSE(other->ClosedWithin(100)) << "another address's connection";
        server->Stop();
    }

    int port = 0;
    auto server = Started<SyncModule, HeldForm>(port, [](web::ServerModule& s) { s.MaxConnections = 8; });
    const std::string sid = SessionOf(GetPage(port, "127.0.0.5"));
    ASSERT_EQ(sid.size(), 32u);
    settle();
    std::vector<std::unique_ptr<Socket>> idle;
    for (int i = 0; i < 8; ++i) idle.push_back(opened(port, "127.0.0.1"));
    // A new phone gets its answer: the connection idle longest gives way.
    auto fresh = opened(port, "127.0.0.2");
    EXPECT_TRUE(idle[0]->ClosedWithin(2000)) << "the longest-idle connection";
    EXPECT_FALSE(idle[1]->ClosedWithin(100)) << "only one gives way";

    // Seven connections now have a request in flight (six have sent half a header, one waits for its
    // event's handler): the only idle one, the new phone's, gives way to the next; once that one has a
    // request in flight too, nothing may give way and a new connection is refused.
    holdHandler = true;
    const std::string tap = "_s=" + sid + "&_n=1&_c=pBody-FrameTest-UnimButtonGo&_e=click";
    for (std::size_t i = 1; i + 1 < idle.size(); ++i) ASSERT_TRUE(idle[i]->Send(half));
    ASSERT_TRUE(idle.back()->Send("POST /event HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: " + std::to_string(tap.size()) + "\r\n\r\n" + tap));
    settle();
    auto next = opened(port, "127.0.0.3");
    EXPECT_TRUE(fresh->ClosedWithin(2000)) << "the idle one";
    ASSERT_TRUE(next->Send(half));
    settle();
    Socket refused(port, "127.0.0.4");
    refused.Send(get);
    EXPECT_EQ(refused.ReadAll(), "") << "no connection was idle";
    EXPECT_TRUE(refused.Closed());

    // Every request that was in flight ends and is answered.
    for (std::size_t i = 1; i + 1 < idle.size(); ++i) {
        ASSERT_TRUE(idle[i]->Send("\r\n")) << i;
        EXPECT_EQ(StatusOf(idle[i]->ReadReply()), 404) << i;
    }
    holdHandler = false;
    EXPECT_EQ(StatusOf(idle.back()->ReadReply()), 200) << "the tap whose handler was running";
    ASSERT_TRUE(next->Send("\r\n"));
    EXPECT_EQ(StatusOf(next->ReadReply()), 404);
    server->Stop();
}

// A stranger with many addresses fills the cap in all with connections that send half a request and no
// more, and opens another as soon as the server closes one. Past a short grace those give way to a phone
// from another address, and the flood's addresses do not push each other out in turn (which would keep
// every one of them within the grace).
TEST(HttpLimits, HalfSentRequestsGiveWayToAPhoneAtTheConnectionCaps) {
    int port = 0;
    auto server = Started<SyncModule>(port, [](web::ServerModule& s) {
        s.MaxConnections = 40;
        s.MaxConnectionsPerAddress = 4;
    });
    constexpr std::size_t Addresses = 12, PerAddress = 4;  // 48 connections wanted, 40 held
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> opened{0};
    std::thread flood([&] {
        std::vector<std::unique_ptr<Socket>> held(Addresses * PerAddress);
        while (!stop) {
            for (std::size_t i = 0; i < held.size(); ++i) {
                if (held[i] && !held[i]->ClosedWithin(0)) continue;
                const std::string from = "127.0.5." + std::to_string(1 + i / PerAddress);
                held[i] = std::make_unique<Socket>(port, from.c_str());
                held[i]->Send("GET / HTTP/1.1\r\nX-Slow: ");
                ++opened;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (opened < Addresses * PerAddress) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(web::ArrivingRequestGrace + std::chrono::milliseconds(500));

    // A phone's requests, each on a connection of its own, as a browser opens them after a drop.
    constexpr int Tries = 5;
    int served = 0;
    for (int i = 0; i < Tries; ++i) {
        served += StatusOf(Exchange(port, "127.0.0.200",
                                    "GET /assets/app.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")) == 200;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    stop = true;
    flood.join();
    std::cout << "[ figures  ] a phone was served " << served << " times of " << Tries
              << " while half-sent requests held the connection cap\n";
    EXPECT_EQ(served, Tries);
    server->Stop();
}

namespace {

// Go stands for the login's "Entrar": the password was right.
struct LoginForm : TestForm {
    LoginForm() {
        Screen->Go->OnClick = [] { web::MarkLoggedIn(); };
    }
};

}  // namespace

// A stranger's addresses load the page again and again at the session cap in all. Waiters who load the
// page, take a while to type the password and tap "Entrar", and later tap again, keep their sessions: the
// flood's addresses hold the most sessions, and theirs give way.
TEST(HttpLimits, APageLoadFloodAtTheSessionCapPushesOutNoWaiterAtTheLogin) {
    int port = 0;
    auto server = Started<AsyncModule, LoginForm>(port, [](web::ServerModule& s) { s.MaxSessions = 40; });
    constexpr int FloodAddresses = 10;
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::thread flood([&] {
        for (int i = 0; !stop; ++i) {
            const std::string from = "127.0.6." + std::to_string(1 + i % FloodAddresses);
            loads += StatusOf(GetPage(port, from.c_str())) == 200;
        }
    });
    while (server->SessionCount() < 40) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    constexpr int Waiters = 3, TapsEach = 2;
    std::atomic<int> pages{0}, answered{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < Waiters; ++w)
        waiters.emplace_back([&, w] {
            const std::string from = "127.0.0." + std::to_string(201 + w);
            const std::string page = GetPage(port, from.c_str());
            pages += StatusOf(page) == 200;
            for (int n = 1; n <= TapsEach; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // typing; reading the screen
                const std::string form = "_s=" + SessionOf(page) + "&_n=" + std::to_string(n) +
                                         "&_c=pBody-FrameTest-UnimButtonGo&_e=click";
                answered += StatusOf(Exchange(port, from.c_str(),
                                              "POST /event HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                                              "application/x-www-form-urlencoded\r\nContent-Length: " +
                                                  std::to_string(form.size()) + "\r\n\r\n" + form)) == 200;
            }
        });
    for (auto& t : waiters) t.join();
    stop = true;
    flood.join();
    std::cout << "[ figures  ] waiters' taps answered " << answered << " of " << Waiters * TapsEach << " ("
              << pages << " of " << Waiters << " pages) during a flood of " << loads << " page loads\n";
    EXPECT_EQ(pages, Waiters);
    EXPECT_EQ(answered, Waiters * TapsEach);
    EXPECT_EQ(server->SessionCount(), 40u);
    server->Stop();
}

// A body is framed by its length or by a final "chunked" and nothing else: any other framing is refused
// and the connection closed, so what follows it is never read as a request of its own.
TEST(HttpLimits, ABodyFramedAnyOtherWayIsRefusedAndWhatFollowsIsNotARequest) {
    int port = 0;
    auto server = Started<SyncModule>(port);
    const std::string smuggled = "GET /assets/app.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const std::string empty = "0\r\n\r\n";
    struct Case {
        const char* what;
        std::string headers, body;
        int status;
    };
    const Case cases[] = {
        {"an unknown coding", "Transfer-Encoding: xchunked\r\n", smuggled, 501},
        {"an unknown coding, then chunked", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
         empty + smuggled, 501},
        {"chunked, then another coding", "Transfer-Encoding: chunked, identity\r\n", smuggled, 400},
        {"chunked twice", "Transfer-Encoding: chunked, chunked\r\n", empty + smuggled, 400},
        {"a coding of nothing", "Transfer-Encoding: ,\r\n", smuggled, 400},
        {"an unknown coding beside a length", "Transfer-Encoding: xchunked\r\nContent-Length: 5\r\n",
         empty + smuggled, 400},
        {"chunked beside a length", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", empty + smuggled, 400},
    };
    for (const auto& c : cases) {
        Socket s(port, "127.0.0.1");
        ASSERT_TRUE(s.Send("POST /event HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
                           c.headers + "\r\n" + c.body));
        const std::string answer = s.ReadAll();
        EXPECT_EQ(StatusOf(answer), c.status) << c.what << ": " << answer.substr(0, 200);
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.what;
        EXPECT_TRUE(s.Closed()) << c.what;
        std::size_t answers = 0;
        for (std::size_t p = 0; (p = answer.find("HTTP/1.1 ", p)) != std::string::npos; ++p) ++answers;
        EXPECT_EQ(answers, 1u) << c.what << ": what followed was answered as a request";
    }
    // A chunked body as it should be still works.
    Socket s(port, "127.0.0.1");
    ASSERT_TRUE(s.Send("POST /event HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                       "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: Chunked\r\n\r\n"
                       "5\r\n_s=ab\r\n0\r\n\r\n"));
    EXPECT_EQ(StatusOf(s.ReadAll()), 410);
    server->Stop();
}

// Every reply forbids guessing its type and being shown inside another site's page, and lets a page load
// only what comes from its own server.
TEST(HttpLimits, EveryReplyCarriesTheSecurityHeaders) {
    int port = 0;
    auto server = Started<SyncModule>(port);
    const std::string page = GetPage(port, "127.0.0.1");
    const std::string form = "_s=" + SessionOf(page) + "&_n=1&_c=pBody-FrameTest-UnimLabelResult&_e=click";
    struct Case {
        const char* what;
        std::string answer;
        int status;
    };
    const Case cases[] = {
        {"the page", page, 200},
        {"an event", Exchange(port, "127.0.0.1",
                              "POST /event HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nContent-Length: " +
                                  std::to_string(form.size()) + "\r\n\r\n" + form), 200},
        {"a script", Exchange(port, "127.0.0.1", "GET /assets/app.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"), 200},
        {"nothing there", Exchange(port, "127.0.0.1", "GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"), 404},
        {"not HTTP", Exchange(port, "127.0.0.1", "HELLO\r\n\r\n"), 400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusOf(c.answer), c.status) << c.what;
        const std::string head = c.answer.substr(0, c.answer.find("\r\n\r\n"));
        EXPECT_NE(head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << c.what << ": " << head;
        const auto csp = head.find("\r\nContent-Security-Policy: ");
        ASSERT_NE(csp, std::string::npos) << c.what << ": " << head;
        const std::string policy = head.substr(csp + 27, head.find("\r\n", csp + 2) - csp - 27);
        for (const char* directive : {"default-src 'self'", "script-src 'self'", "frame-ancestors 'none'",
                                      "base-uri 'none'", "form-action 'self'", "object-src 'none'"})
            EXPECT_NE(policy.find(directive), std::string::npos) << c.what << ": " << policy;
        EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos) << policy;
    }
    server->Stop();
}

namespace {

std::atomic<int> goTaps{0};

struct CountingForm : TestForm {
    CountingForm() {
        Screen->Go->OnClick = [] { ++goTaps; };
    }
};

// Posts taps on the button with and without an Origin, on a server whose sessions are of this module.
template <class Module>
void CheckOrigins(const char* server) {
    int port = 0;
    auto running = Started<Module, CountingForm>(port);
    const std::string sid = SessionOf(GetPage(port, "127.0.0.1"));
    ASSERT_EQ(sid.size(), 32u) << server;
    const std::string self = "127.0.0.1:" + std::to_string(port), selfOrigin = "http://" + self;
    struct Case {
        const char* origin;  // nullptr: none sent
        std::string host;
        int status;
    };
    const Case cases[] = {
        {nullptr, "x", 200},
        {"http://x", "x", 200},
        {"http://X:80", "x", 200},
        {"http://x", "x:80", 200},
        {nullptr, self, 200},
        {selfOrigin.c_str(), self, 200},
        {"http://[::1]:8080", "[::1]:8080", 200},
        {"http://evil.example", "x", 403},
        {"null", "x", 403},
        {"http://x:8080", "x", 403},
        {"https://x", "x", 403},
        {"http://x.evil", "x", 403},
        {"http://x/", "x", 403},
        {"http://[::1]:8081", "[::1]:8080", 403},
        {"", "x", 403},
    };
    int n = 0, taps = 0;
    for (const auto& c : cases) {
        const std::string form = "_s=" + sid + "&_n=" + std::to_string(++n) + "&_c=pBody-FrameTest-UnimButtonGo&_e=click";
        const int before = goTaps;
        const std::string answer = Exchange(
            port, "127.0.0.1",
            "POST /event HTTP/1.1\r\nHost: " + c.host + "\r\n" + (c.origin ? "Origin: " + std::string(c.origin) + "\r\n" : "") +
                "Connection: close\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(form.size()) + "\r\n\r\n" + form);
        const std::string what = std::string(server) + ", Origin " + (c.origin ? c.origin : "(none)") + ", Host " + c.host;
        EXPECT_EQ(StatusOf(answer), c.status) << what << ": " << answer.substr(0, 200);
        EXPECT_EQ(goTaps - before, c.status == 200 ? 1 : 0) << what;
        taps += c.status == 200;
    }
    EXPECT_EQ(goTaps, taps) << server;
    running->Stop();
    goTaps = 0;
}

}  // namespace

// A page of another site may make the phone's browser post to /event; the browser names that page's
// origin, and only the server's own is let through.
TEST(HttpLimits, AnEventPostedFromAnotherSitesPageIsRefused) {
    goTaps = 0;
    CheckOrigins<SyncModule>("synchronous sessions");
    CheckOrigins<AsyncModule>("asynchronous sessions");
}
