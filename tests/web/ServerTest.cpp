// The server over HTTP on a free port: the page, events, assets, limits and idle sessions.
#include <gtest/gtest.h>

#include <httplib.h>
#include <future>
#include <map>
#include <regex>

#include "TestForm.h"
#include "platform/web/ServerModule.h"

using namespace webtest;

namespace {

// The click handler stops at ShowMessage. It sets Result from Nome only after the box is answered
// by a "_box" "ok" event.
class SyncForm : public TestForm {
public:
    SyncForm() {
        Screen->Go->OnClick = [this] {
            web::ShowMessage("Pedido Enviado com Sucesso!");
            Screen->Result->Caption = "Olá " + Screen->Nome->Text;
        };
    }
};

// Passes true to TestModule; the repeat test below passes the same flag under the name
// synchronous.
struct SyncModule : TestModule {
    SyncModule() : TestModule(true) {}
};

// Extracts the 32-digit lowercase hex id from the page's data-session attribute, or an empty
// string when the page has none.
std::string SessionOf(const std::string& page) {
    std::smatch m;
    std::regex re("data-session=\"([0-9a-f]{32})\"");
    return std::regex_search(page, m, re) ? m[1].str() : std::string();
}

httplib::Result PostEvent(httplib::Client& cli, const std::string& session, int seq, const std::string& control,
                          const std::string& event, const std::string& arg = {}, httplib::Params extra = {}) {
    // The fields /event reads: _s session id, _n sequence number, _c control path, _e event name,
    // _a argument. Extra pairs carry control values such as an edit's text.
    httplib::Params p{{"_s", session}, {"_n", std::to_string(seq)}, {"_c", control}, {"_e", event}, {"_a", arg}};
    for (auto& kv : extra) p.insert(kv);
    return cli.Post("/event", p);
}

}  // namespace

TEST(Server, PageEventsAndAssetsOverHttp) {
    web::ServerModule server(0);
    server.BindAddress = "127.0.0.1";
    // The angle brackets check that the title is HTML-escaped.
    server.Title = "Mesquor <teste>";
    server.CustomCSS = ".bntLogin { color: #fff; } </style><script>";
    server.RegisterMainModuleClass<SyncModule>();
    server.RegisterMainFormClass<SyncForm>();
    const int port = server.Start();
    ASSERT_GT(port, 0);

    httplib::Client cli("127.0.0.1", port);
    auto page = cli.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>Mesquor &lt;teste&gt;</title>"), std::string::npos);
    EXPECT_EQ(page->body.find("</style><script>"), std::string::npos);
    EXPECT_NE(page->body.find("<main id=\"shell\""), std::string::npos);
    EXPECT_NE(page->body.find("data-lost-text=\"A sessão anterior terminou"), std::string::npos);
    const std::string sid = SessionOf(page->body);
    ASSERT_EQ(sid.size(), 32u);
    auto page2 = cli.Get("/");
    ASSERT_TRUE(page2);
    EXPECT_NE(SessionOf(page2->body), sid) << "every page load is a new session";
    // Two GETs of the page, so two sessions.
    EXPECT_EQ(server.SessionCount(), 2u);

    // The edit's value rides along as a field named by its control path. The reply holds the box,
    // since the handler waits there.
    auto atBox = PostEvent(cli, sid, 1, "pBody-FrameTest-UnimButtonGo", "click", "", {{"pBody-FrameTest-EditNome", "Ana"}});
    ASSERT_TRUE(atBox);
    EXPECT_EQ(atBox->status, 200);
    EXPECT_NE(atBox->body.find("Pedido Enviado com Sucesso!"), std::string::npos);
    // Sequence 2 answers the box. The handler resumes and the reply shows the caption built from
    // "Ana".
    auto afterOk = PostEvent(cli, sid, 2, "_box", "ok", "1");
    ASSERT_TRUE(afterOk);
    EXPECT_NE(afterOk->body.find("Olá Ana"), std::string::npos);
    // The same sequence number again gets the stored reply byte for byte instead of running
    // anything twice.
    auto replay = PostEvent(cli, sid, 2, "_box", "ok", "1");
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->body, afterOk->body);

    for (const char* asset : {"/assets/app.js", "/assets/app.css", "/assets/htmx.min.js"}) {
        auto r = cli.Get(asset);
        ASSERT_TRUE(r) << asset;
        EXPECT_EQ(r->status, 200) << asset;
        EXPECT_GT(r->body.size(), 100u) << asset;
    }
    auto missing = cli.Get("/assets/nothing.js");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    // An id that matches no session gets 410.
    auto unknown = PostEvent(cli, std::string(32, 'a'), 1, "x", "click");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 410);
    // A sequence number of 0 is rejected with 400.
    auto badSeq = PostEvent(cli, sid, 0, "x", "click");
    ASSERT_TRUE(badSeq);
    EXPECT_EQ(badSeq->status, 400);
    // A 200000-character field pushes the request over the server's size limit, so it gets 413.
    auto tooBig = PostEvent(cli, sid, 3, "x", "click", "", {{"pBody-FrameTest-EditNome", std::string(200000, 'a')}});
    ASSERT_TRUE(tooBig);
    EXPECT_EQ(tooBig->status, 413);

    server.Stop();
    // Stop ends every session.
    EXPECT_EQ(server.SessionCount(), 0u);
}

TEST(Server, ThePageNamesItsAssetsByVersionAndThoseAreCachedForGood) {
    // After an upgrade the page names new URLs, so a phone never runs an old script with a new page.
    web::ServerModule server(0);
    server.BindAddress = "127.0.0.1";
    server.RegisterMainModuleClass<SyncModule>();
    server.RegisterMainFormClass<SyncForm>();
    httplib::Client cli("127.0.0.1", server.Start());
    auto page = cli.Get("/");
    ASSERT_TRUE(page);

    std::map<std::string, std::string> versions;
    // Captures the asset file name and a version of at least 8 hex digits from src or href
    // attributes. Exactly three assets are expected.
    const std::regex re(R"re((?:src|href)="/assets/([a-z.]+)\?v=([0-9a-f]{8,})")re");
    for (std::sregex_iterator it(page->body.begin(), page->body.end(), re), end; it != end; ++it)
        versions[(*it)[1].str()] = (*it)[2].str();
    ASSERT_EQ(versions.size(), 3u) << page->body.substr(0, 1500);
    // Different versions per file show that each asset carries its own version, not one shared
    // number.
    EXPECT_NE(versions["app.js"], versions["app.css"]);
    EXPECT_NE(versions["app.js"], versions["htmx.min.js"]);
    EXPECT_EQ(page->body.find("/assets/app.js\""), std::string::npos) << "no unversioned URL";

    for (const auto& [name, version] : versions) {
        auto versioned = cli.Get("/assets/" + name + "?v=" + version);
        ASSERT_TRUE(versioned) << name;
        EXPECT_EQ(versioned->status, 200) << name;
        EXPECT_EQ(versioned->get_header_value("Cache-Control"), "public, max-age=31536000, immutable") << name;
        // The same bytes under an unversioned or outdated URL must not be kept: it may change under that name.
        for (const std::string& other : {"/assets/" + name, "/assets/" + name + "?v=0123abcd"}) {
            auto r = cli.Get(other);
            ASSERT_TRUE(r) << other;
            EXPECT_EQ(r->status, 200) << other;
            EXPECT_EQ(r->body, versioned->body) << other;
            EXPECT_EQ(r->get_header_value("Cache-Control").find("immutable"), std::string::npos) << other;
        }
    }
    server.Stop();
}

TEST(Server, OnlyLoadingThePageBeginsASession) {
    // Link checkers, load balancers and speculative prefetches ask for the page without showing it;
    // each session holds a database attachment until it ends, so they must not begin one.
    const int before = modulesAlive;
    web::ServerModule server(0);
    server.BindAddress = "127.0.0.1";
    server.RegisterMainModuleClass<SyncModule>();
    server.RegisterMainFormClass<SyncForm>();
    httplib::Client cli("127.0.0.1", server.Start());
    // A HEAD request, the two prefetch/prerender headers, the older Purpose header and a POST must
    // each get a page without a data-session attribute, and the session count must stay at 0.
    struct Case { const char* what; std::function<httplib::Result()> send; } cases[] = {
        {"HEAD /", [&] { return cli.Head("/"); }},
        {"prefetch", [&] { return cli.Get("/", httplib::Headers{{"Sec-Purpose", "prefetch"}}); }},
        {"prerender", [&] { return cli.Get("/", httplib::Headers{{"Sec-Purpose", "prefetch;prerender"}}); }},
        {"older prefetch", [&] { return cli.Get("/", httplib::Headers{{"Purpose", "prefetch"}}); }},
        {"POST /", [&] { return cli.Post("/", "x", "text/plain"); }},
    };
    for (auto& c : cases) {
        auto r = c.send();
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->body.find("data-session"), std::string::npos) << c.what;
        EXPECT_EQ(server.SessionCount(), 0u) << c.what;
        EXPECT_EQ(modulesAlive, before) << c.what;
    }
    auto head = cli.Head("/");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // A HEAD request still gets 200, marked no-store so the page is not cached.
    EXPECT_EQ(head->get_header_value("Cache-Control"), "no-store");

    auto page = cli.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(SessionOf(page->body).size(), 32u);
    EXPECT_EQ(server.SessionCount(), 1u);
    server.Stop();
}

TEST(Server, IdleSessionsEndAndFreeTheirModules) {
    const int before = modulesAlive;
    web::ServerModule server(0);
    server.BindAddress = "127.0.0.1";
    // Set short enough that the idle session ends within the test's polling window below.
    server.SessionTimeout = 200;
    server.RegisterMainModuleClass<SyncModule>();
    server.RegisterMainFormClass<SyncForm>();
    const int port = server.Start();
    httplib::Client cli("127.0.0.1", port);
    auto page = cli.Get("/");
    ASSERT_TRUE(page);
    const std::string sid = SessionOf(page->body);
    // a session waiting at a message box times out as well
    ASSERT_TRUE(PostEvent(cli, sid, 1, "pBody-FrameTest-UnimButtonGo", "click"));
    EXPECT_EQ(modulesAlive, before + 1);
    // Polls up to 200 times 20 ms (4 seconds) for the idle session's module to be freed.
    for (int i = 0; i < 200 && modulesAlive != before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(modulesAlive, before);
    EXPECT_EQ(server.SessionCount(), 0u);
    // The answer to the box arrives after the session has ended, so it gets 410.
    auto gone = PostEvent(cli, sid, 2, "_box", "ok", "1");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 410);
    server.Stop();
}

TEST(Server, LeavingThePageEndsThatSessionOnly) {
    const int before = modulesAlive;
    web::ServerModule server(0);
    server.BindAddress = "127.0.0.1";
    server.RegisterMainModuleClass<SyncModule>();
    server.RegisterMainFormClass<SyncForm>();
    httplib::Client cli("127.0.0.1", server.Start());
    auto pageA = cli.Get("/");
    auto pageB = cli.Get("/");
    ASSERT_TRUE(pageA && pageB);
    const std::string a = SessionOf(pageA->body), b = SessionOf(pageB->body);
    // a waits at a message box: leaving unwinds its handler as a time-out does
    ASSERT_TRUE(PostEvent(cli, a, 1, "pBody-FrameTest-UnimButtonGo", "click"));
    ASSERT_EQ(modulesAlive, before + 2);

    std::string upper = a;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Near misses of a's id: empty, short, uppercased, one character longer, one shorter, all
    // zeros, a trailing newline and a path prefix. Each is answered 204 yet ends nothing, so only
    // an exact, case-sensitive match counts.
    const std::string harmless[] = {"", "zz", upper, a + "0", a.substr(1), std::string(32, '0'), a + "\n", "../" + a};
    for (const auto& id : harmless) {
        auto r = cli.Post("/leave", httplib::Params{{"_s", id}});
        ASSERT_TRUE(r) << id;
        EXPECT_EQ(r->status, 204) << id;
        EXPECT_EQ(server.SessionCount(), 2u) << id;
        EXPECT_EQ(modulesAlive, before + 2) << id;
    }
    // Sending the id by GET ends nothing.
    auto asGet = cli.Get("/leave?_s=" + a);
    ASSERT_TRUE(asGet);
    EXPECT_EQ(server.SessionCount(), 2u) << "only the page's post ends a session";

    auto left = cli.Post("/leave", httplib::Params{{"_s", a}});
    ASSERT_TRUE(left);
    EXPECT_EQ(left->status, 204);
    EXPECT_EQ(server.SessionCount(), 1u);
    // Module and form are freed while the request is handled, before the 204 goes out.
    EXPECT_EQ(modulesAlive, before + 1) << "module and form freed by the time the post is answered";
    auto gone = PostEvent(cli, a, 2, "_box", "ok", "1");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 410);
    // Leaving a session that is already gone is still answered 204.
    auto again = cli.Post("/leave", httplib::Params{{"_s", a}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 204);

    // Session b is untouched and still runs its handler normally.
    auto other = PostEvent(cli, b, 1, "pBody-FrameTest-UnimButtonGo", "click");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    EXPECT_NE(other->body.find("Pedido Enviado com Sucesso!"), std::string::npos);
    server.Stop();
    EXPECT_EQ(modulesAlive, before);
}

TEST(Server, StopEndsEverySession) {
    const int before = modulesAlive;
    {
        web::ServerModule server(0);
        server.BindAddress = "127.0.0.1";
        server.RegisterMainModuleClass<SyncModule>();
        server.RegisterMainFormClass<SyncForm>();
        httplib::Client cli("127.0.0.1", server.Start());
        ASSERT_TRUE(cli.Get("/"));
        ASSERT_TRUE(cli.Get("/"));
        EXPECT_EQ(modulesAlive, before + 2);
        server.Stop();
        EXPECT_EQ(modulesAlive, before);
    }
    web::ServerModule unregistered(0);
    // With no module or form class registered, Start throws web::Error.
    EXPECT_THROW(unregistered.Start(), web::Error);
}

TEST(Server, ASessionWhoseHandlerRunsIsNotIdle) {
    // A handler that runs longer than the time-out (a lock wait, a slow printer) keeps its session,
    // and does not hold up the ending of the sessions that are idle.
    std::promise<void> entered, release;
    // The handler waits on this future until the test releases it, which keeps the handler running
    // past the time-out.
    auto released = release.get_future().share();
    web::ServerModule server(0);
    server.BindAddress = "127.0.0.1";
    server.SessionTimeout = 200;
    server.RegisterFactories([] { return std::make_unique<SyncModule>(); },
                             [&] {
                                 auto f = std::make_unique<TestForm>();
                                 // Captures the raw pointer because the unique_ptr is moved out on
                                 // return. The handler signals entry, then blocks until released.
                                 f->Screen->Go->OnClick = [&, raw = f.get()] {
                                     entered.set_value();
                                     released.wait();
                                     raw->Screen->Result->Caption = "feito";
                                 };
                                 return f;
                             });
    const int port = server.Start();
    httplib::Client cli("127.0.0.1", port), other("127.0.0.1", port);
    auto busyPage = cli.Get("/");
    ASSERT_TRUE(busyPage);
    ASSERT_TRUE(other.Get("/"));
    const std::string busy = SessionOf(busyPage->body);
    // The post runs on another thread, because it cannot return while the handler is blocked.
    auto reply = std::async(std::launch::async, [&] { return PostEvent(cli, busy, 1, "pBody-FrameTest-UnimButtonGo", "click"); });
    // Waits until the handler is actually running before timing anything.
    entered.get_future().wait();

    // Polls up to 4 seconds for the other, idle session to end. The blocked handler must not stall
    // the expiry.
    for (int i = 0; i < 200 && server.SessionCount() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(server.SessionCount(), 1u) << "the idle session ends while the other's handler runs";
    // 600 ms is several time-outs. The session with a running handler must still be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(server.SessionCount(), 1u) << "the running one stays";

    release.set_value();
    auto r = reply.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("feito"), std::string::npos);
    server.Stop();
}

// A phone whose answer has not come gives up its request and posts the same number again on another
// connection (a connection gone silent after a move between access points): the repeat gets the first run's
// answer once it is ready, and the handler runs once. Both kinds of session.
TEST(Server, ARepeatPostedWhileTheFirstStillRunsGetsItsAnswerAndRunsOnce) {
    // Runs the same scenario for a synchronous and an asynchronous TestModule.
    for (const bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "asynchronous");
        std::promise<void> entered, release;
        auto released = release.get_future().share();
        std::atomic<int> clicks{0};
        web::ServerModule server(0);
        server.BindAddress = "127.0.0.1";
        server.RegisterFactories([synchronous] { return std::make_unique<TestModule>(synchronous); },
                                 [&] {
                                     auto f = std::make_unique<TestForm>();
                                     f->Screen->Go->OnClick = [&, raw = f.get()] {
                                         // Only the first run signals entry; a second set_value on
                                         // the same promise would throw. The counter also records
                                         // how many runs happened.
                                         if (++clicks == 1) entered.set_value();
                                         released.wait();
                                         raw->Screen->Result->Caption = "feito " + std::to_string(clicks.load());
                                     };
                                     return f;
                                 });
        const int port = server.Start();
        httplib::Client cli("127.0.0.1", port), gaveUp("127.0.0.1", port);
        auto page = cli.Get("/");
        ASSERT_TRUE(page);
        const std::string sid = SessionOf(page->body);
        // A read time-out of 300 ms (0 s plus 300000 µs) makes this client give up while the
        // handler is blocked, so its result is empty.
        gaveUp.set_read_timeout(0, 300000);
        EXPECT_FALSE(PostEvent(gaveUp, sid, 1, "pBody-FrameTest-UnimButtonGo", "click")) << "no answer yet";
        entered.get_future().wait();
        // Same session and sequence number 1, sent on another connection.
        auto repeat = std::async(std::launch::async, [&] { return PostEvent(cli, sid, 1, "pBody-FrameTest-UnimButtonGo", "click"); });
        // After 200 ms the repeat has not returned: it waits for the first run rather than
        // starting a second one.
        EXPECT_EQ(repeat.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "it waits for the first run";
        release.set_value();
        auto r = repeat.get();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        // "feito 1" and a click count of 1 show that the repeat got the first run's answer.
        EXPECT_NE(r->body.find("feito 1"), std::string::npos);
        EXPECT_EQ(clicks, 1);
        server.Stop();
    }
}

TEST(Server, StopEndsSessionsAtABoxBeforeWaitingForRunningHandlers) {
    // Sessions that wait at a message box hold what their handler took (a transaction's locks); running
    // handlers may wait for exactly that. Stopping first releases every waiting box, then waits for the
    // handlers, whatever the order of the sessions.
    constexpr int pairs = 4;
    std::mutex m;
    std::condition_variable cv;
    int unwound = 0, made = 0, sawRelease = 0;
    // Its destructor runs when a holder's handler unwinds. It counts the unwind under the mutex
    // and wakes the waiters.
    struct Unwind {
        std::mutex& m;
        std::condition_variable& cv;
        int& count;
        ~Unwind() {
            std::lock_guard lock(m);
            ++count;
            cv.notify_all();
        }
    };
    web::ServerModule server(0);
    server.BindAddress = "127.0.0.1";
    server.RegisterFactories([] { return std::make_unique<SyncModule>(); },
                             [&] {
                                 auto f = std::make_unique<TestForm>();
                                 // Forms are made in page-load order, so the first pairs sessions
                                 // become holders parked at a message box. The rest become waiters
                                 // that wait up to 5 seconds for every holder to unwind.
                                 if (made++ < pairs) {
                                     f->Screen->Go->OnClick = [&] {
                                         Unwind u{m, cv, unwound};
                                         web::ShowMessage("segura");
                                     };
                                 } else {
                                     f->Screen->Go->OnClick = [&] {
                                         std::unique_lock lock(m);
                                         if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return unwound == pairs; }))
                                             ++sawRelease;
                                     };
                                 }
                                 return f;
                             });
    const int port = server.Start();
    std::vector<std::string> holders, waiters;
    for (int i = 0; i < 2 * pairs; ++i) {
        httplib::Client cli("127.0.0.1", port);
        auto page = cli.Get("/");
        ASSERT_TRUE(page);
        (i < pairs ? holders : waiters).push_back(SessionOf(page->body));
    }
    for (const auto& sid : holders) {
        httplib::Client cli("127.0.0.1", port);
        auto r = PostEvent(cli, sid, 1, "pBody-FrameTest-UnimButtonGo", "click");
        ASSERT_TRUE(r);
        ASSERT_NE(r->body.find("segura"), std::string::npos);
    }
    std::vector<std::future<void>> running;
    for (const auto& sid : waiters)
        running.push_back(std::async(std::launch::async, [&, sid] {
            httplib::Client cli("127.0.0.1", port);
            PostEvent(cli, sid, 1, "pBody-FrameTest-UnimButtonGo", "click");
        }));
    // Gives the waiters' handlers time to start before Stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the waiters' handlers are running

    const auto t0 = std::chrono::steady_clock::now();
    server.Stop();
    // If Stop waited for running handlers before releasing the boxes, each waiter would sit out
    // its full 5 seconds. Finishing under 3 seconds shows the boxes were released first.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    for (auto& r : running) r.get();
    // Every waiter saw all holders unwind, not a time-out.
    EXPECT_EQ(sawRelease, pairs);
}
