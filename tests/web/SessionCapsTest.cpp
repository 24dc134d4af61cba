// The session caps with small numbers and a clock the test moves: which session gives way to a page load,
// and that sessions at work never do.
#include <gtest/gtest.h>

#include <future>

#include "TestForm.h"
#include "platform/web/HttpSessions.h"

using namespace webtest;
using namespace std::chrono_literals;

namespace {

const std::string Go = "pBody-FrameTest-UnimButtonGo";

// A registry of synchronous sessions whose Go button does what the name box says: "login" logs in, "box"
// logs in and asks a question, "wait" runs until the test lets it go.
class Caps {
public:
    explicit Caps(web::SessionLimits limits)
        : registry_([] { return std::make_unique<TestModule>(true); },
                    [this] {
                        auto f = std::make_unique<TestForm>();
                        f->Screen->Go->OnClick = [this, form = f.get()] {
                            const std::string what = form->Screen->Nome->Text;
                            if (what == "login" || what == "box") web::MarkLoggedIn();
                            if (what == "box") web::ShowMessage("Confirma?");
                            if (what == "wait") released_.wait();
                        };
                        return f;
                    },
                    std::chrono::hours(30), limits, [this] { return now_; }) {}
    ~Caps() {
        release_.set_value();
        registry_.EndAll();
    }

    std::shared_ptr<web::Session> Load(const std::string& address) {
        auto s = registry_.Create(address, nullptr);
        if (s) s->Start();
        return s;
    }
    // A tap on Go; "wait" is not waited for.
    void Tap(web::Session& s, const std::string& what) {
        const auto e = Click(++seq_, Go, {{"pBody-FrameTest-EditNome", what}});
        if (what == "wait")
            s.DispatchAsync(e, [](std::optional<std::string>) {});
        else
            ASSERT_TRUE(s.Dispatch(e));
    }
    void Pass(std::chrono::steady_clock::duration d) { now_ += d; }
    web::SessionRegistry& Registry() { return registry_; }

private:
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::uint64_t seq_ = 0;
    web::SessionRegistry registry_;
};

}  // namespace

TEST(SessionCaps, AtTheCapPerAddressThatAddresssIdlestSessionGivesWay) {
    const int before = modulesAlive;
    Caps caps({.PerAddress = 3, .Total = 10});
    auto a = caps.Load("10.0.0.1"), b = caps.Load("10.0.0.1"), c = caps.Load("10.0.0.1");
    auto other = caps.Load("10.0.0.2");
    ASSERT_TRUE(a && b && c && other);
    a->Touch();  // b is now the one idle longest
    auto d = caps.Load("10.0.0.1");
    ASSERT_TRUE(d) << "a phone whose sessions never logged in gets its page";
    EXPECT_TRUE(b->Ended());
    EXPECT_FALSE(a->Ended() || c->Ended() || other->Ended());
    EXPECT_EQ(caps.Registry().Count(), 4u);
    EXPECT_EQ(modulesAlive, before + 4) << "the one that gave way is freed";

    // Logged in and at work: no session of that address may give way, and other phones are not held up.
    for (auto* s : {a.get(), c.get(), d.get()}) caps.Tap(*s, "login");
    EXPECT_EQ(caps.Load("10.0.0.1"), nullptr);
    EXPECT_TRUE(caps.Load("10.0.0.2"));
    // Silent for longer than a pause between taps: the idlest of them gives way.
    caps.Pass(web::IdleBeforeGivingWay - 1s);
    EXPECT_EQ(caps.Load("10.0.0.1"), nullptr);
    caps.Pass(2s);
    EXPECT_TRUE(caps.Load("10.0.0.1"));
    EXPECT_TRUE(a->Ended()) << "its last tap was the oldest";
    EXPECT_FALSE(c->Ended() || d->Ended());
}

TEST(SessionCaps, SessionsAtWorkNeverGiveWay) {
    Caps caps({.PerAddress = 3, .Total = 10});
    auto running = caps.Load("10.0.0.1");   // never logged in, its handler running
    auto atBox = caps.Load("10.0.0.1");     // logged in, its handler waiting at a question
    ASSERT_TRUE(running && atBox);
    caps.Tap(*running, "wait");
    caps.Tap(*atBox, "box");
    ASSERT_EQ(atBox->OpenMessages(), std::vector<std::string>{"Confirma?"});
    auto starting = caps.Registry().Create("10.0.0.1", nullptr);  // its page not sent yet
    ASSERT_TRUE(starting);
    EXPECT_EQ(caps.Load("10.0.0.1"), nullptr);
    caps.Pass(web::IdleBeforeGivingWay + 1s);
    EXPECT_EQ(caps.Load("10.0.0.1"), nullptr) << "a question waits longer than a screen";
    caps.Pass(web::IdleAtABoxBeforeGivingWay);
    EXPECT_TRUE(caps.Load("10.0.0.1"));
    EXPECT_TRUE(atBox->Ended());
    EXPECT_EQ(atBox->MainForm(), nullptr) << "its handler unwound and its objects freed";
    EXPECT_FALSE(running->Ended() || starting->Ended());
}

TEST(SessionCaps, AtTheCapInAllAStrangersPageLoadsPushOutNoWaiterAtWork) {
    Caps caps({.PerAddress = 3, .Total = 5});
    auto waiter1 = caps.Load("10.0.0.1"), waiter2 = caps.Load("10.0.0.2");
    ASSERT_TRUE(waiter1 && waiter2);
    caps.Tap(*waiter1, "login");
    caps.Tap(*waiter2, "box");
    std::vector<std::shared_ptr<web::Session>> strangers;
    // From ever new addresses: each load takes the place of the stranger's session idle longest.
    for (int i = 0; i < 20; ++i) {
        auto s = caps.Load("10.9.0." + std::to_string(i));
        ASSERT_TRUE(s) << i;
        strangers.push_back(s);
        EXPECT_EQ(caps.Registry().Count(), std::min<std::size_t>(5, 2 + strangers.size())) << i;
        for (std::size_t k = 0; k + 3 < strangers.size(); ++k) EXPECT_TRUE(strangers[k]->Ended()) << i << " " << k;
    }
    EXPECT_FALSE(waiter1->Ended() || waiter2->Ended());
    // Once every session is logged in and at work, a new phone is refused; once they have been silent for
    // long, the one silent longest gives way, but not one at a question.
    for (std::size_t k = strangers.size() - 3; k < strangers.size(); ++k) caps.Tap(*strangers[k], "login");
    EXPECT_EQ(caps.Load("10.8.0.1"), nullptr);
    caps.Pass(web::IdleBeforeGivingWay + 1s);
    ASSERT_TRUE(caps.Load("10.8.0.1"));
    EXPECT_TRUE(waiter1->Ended());
    EXPECT_FALSE(waiter2->Ended());
}

// A flood of page loads holds many sessions on each of its addresses; a waiter's phone holds one. At the cap
// in all the address holding the most gives way first, whatever its sessions' rank; a lone phone's session
// only once every address holds as few.
TEST(SessionCaps, AtTheCapInAllTheAddressHoldingTheMostGivesWayFirst) {
    Caps caps({.PerAddress = 5, .Total = 6});
    auto load = [&](const std::string& address) {
        auto s = caps.Load(address);
        caps.Pass(1s);
        return s;
    };
    auto waiter = load("10.0.0.1");  // at the login, never logged in: idle longest of all
    std::vector<std::shared_ptr<web::Session>> shared, flood;
    for (int i = 0; i < 3; ++i) shared.push_back(load("10.0.0.2"));  // one router, logged in, put away
    for (auto& s : shared) caps.Tap(*s, "login");
    for (int i = 0; i < 2; ++i) flood.push_back(load("10.0.0.3"));
    caps.Pass(web::IdleBeforeGivingWay + 1s);

    struct Step {
        const char* from;
        std::shared_ptr<web::Session> givesWay;
    };
    const Step steps[] = {
        {"10.0.0.4", shared[0]},  // three sessions: the most, though logged in
        {"10.0.0.5", flood[0]},   // two each: never logged in before logged in
        {"10.0.0.6", shared[1]},
        {"10.0.0.7", waiter},     // one each: the longest idle that never logged in
    };
    std::vector<std::shared_ptr<web::Session>> all = {waiter, shared[0], shared[1], shared[2], flood[0], flood[1]};
    for (const auto& step : steps) {
        ASSERT_TRUE(caps.Load(step.from)) << step.from;
        for (const auto& s : all) EXPECT_EQ(s->Ended(), s == step.givesWay) << step.from;
        std::erase(all, step.givesWay);
    }
}
