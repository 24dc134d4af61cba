// Which connection gives way at the connection caps, with small caps and a clock the test moves.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/web/ConnectionAdmission.h"

using namespace std::chrono_literals;
using web::ConnectionAdmission;

namespace {

// Connections numbered in the order they were admitted; told() lists those told to give way.
class Door {
public:
    explicit Door(web::ConnectionLimits limits) : admission_(limits, [this] { return now_; }) {}

    // The number of the new connection, or -1 when it was refused.
    int Open(const std::string& address) {
        const int n = static_cast<int>(places_.size());
        auto place = admission_.Admit(address, [this, n] { told_.push_back(n); });
        if (!place) return -1;
        places_.push_back(std::move(place));
        return n;
    }
    ConnectionAdmission::Place& operator[](int n) { return places_[static_cast<std::size_t>(n)]; }
    void Close(int n) { places_[static_cast<std::size_t>(n)] = {}; }
    void Pass(std::chrono::steady_clock::duration d) { now_ += d; }
    std::vector<int> Told() { return std::exchange(told_, {}); }
    std::size_t Count() const { return admission_.Count(); }

private:
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
    std::vector<int> told_;
    ConnectionAdmission admission_;
    std::vector<ConnectionAdmission::Place> places_;  // closed before the admission goes
};

const auto PastGrace = web::ArrivingRequestGrace + 1ms;

}  // namespace

TEST(ConnectionAdmission, AtTheCapInAllIdleGoFirstThenHalfSentRequestsPastTheGraceOldestFirst) {
    Door door({.PerAddress = 10, .Total = 5});
    const int halfOld = door.Open("10.0.0.1");  // a flood's address: their requests never complete
    door.Pass(1s);
    const int halfNew = door.Open("10.0.0.1");
    const int working = door.Open("10.0.0.3");  // a complete request: its handler runs, its reply is written
    door[working].Work();
    const int resting = door.Open("10.0.0.4");  // answered, waits for the next request
    door[resting].Work();
    door[resting].Rest();
    door.Pass(5s);
    door.Open("10.0.0.1");  // within the grace

    // The idle one first, however young the others' requests.
    EXPECT_GE(door.Open("10.0.1.1"), 0);
    EXPECT_EQ(door.Told(), std::vector<int>{resting});
    EXPECT_FALSE(door[resting].Kept());
    EXPECT_TRUE(door[resting].MayClose());
    // Then the requests arriving longest; never one within the grace, nor a complete one.
    EXPECT_GE(door.Open("10.0.1.2"), 0);
    EXPECT_GE(door.Open("10.0.1.3"), 0);
    EXPECT_EQ(door.Told(), (std::vector<int>{halfOld, halfNew}));
    EXPECT_EQ(door.Open("10.0.1.4"), -1);
    EXPECT_TRUE(door[working].Kept());
    EXPECT_EQ(door.Count(), 5u);
}

TEST(ConnectionAdmission, ARequestArrivesFromItsFirstBytesAndOnceCompleteNeverGivesWay) {
    Door door({.PerAddress = 10, .Total = 3});
    const int kept = door.Open("10.0.0.1");
    const int next = door.Open("10.0.0.1");
    door[door.Open("10.0.0.1")].Work();
    door[kept].Arriving();
    door[kept].Work();
    door[next].Arriving();  // arriving since its admission: later bytes do not start the grace again
    door.Pass(PastGrace);
    door[kept].Arriving();  // its next request (pipelined, or after a long handler) begins now
    EXPECT_GE(door.Open("10.0.1.1"), 0);
    EXPECT_EQ(door.Told(), std::vector<int>{next});
    EXPECT_EQ(door.Open("10.0.1.2"), -1);
    door.Pass(PastGrace);
    EXPECT_GE(door.Open("10.0.1.3"), 0);
    EXPECT_EQ(door.Told(), std::vector<int>{kept});

    // Chosen while its request was arriving, it completed before it was closed: it is answered, then closed.
    door[kept].Work();
    EXPECT_FALSE(door[kept].MayClose());
    EXPECT_FALSE(door[kept].Kept());
}

// A request past the grace gives way at the cap in all only to an address that holds at least two fewer
// connections than its own: a flood's addresses, holding about as many each, do not push each other out.
TEST(ConnectionAdmission, AtTheCapInAllAHalfSentRequestGivesWayOnlyToAnAddressHoldingFewer) {
    struct Case {
        int held, newcomerHeld;
        bool givesWay;
    };
    const Case cases[] = {{3, 2, false}, {3, 3, false}, {3, 1, true}, {2, 0, true}, {1, 0, false}};
    for (const auto& c : cases) {
        Door door({.PerAddress = 10, .Total = static_cast<std::size_t>(c.held + c.newcomerHeld)});
        for (int i = 0; i < c.newcomerHeld; ++i) door[door.Open("10.0.0.9")].Work();
        for (int i = 0; i < c.held; ++i) door.Open("10.0.0.1");
        door.Pass(PastGrace);
        const std::string what = std::to_string(c.held) + " against " + std::to_string(c.newcomerHeld);
        EXPECT_EQ(door.Open("10.0.0.9") >= 0, c.givesWay) << what;
        EXPECT_EQ(door.Told().size(), c.givesWay ? 1u : 0u) << what;
    }
}

TEST(ConnectionAdmission, AtTheCapPerAddressOnlyThatAddresssOwnGiveWay) {
    Door door({.PerAddress = 2, .Total = 10});
    const int other = door.Open("10.0.0.2");
    const int first = door.Open("10.0.0.1");
    const int second = door.Open("10.0.0.1");
    door[second].Work();
    door.Pass(PastGrace);
    EXPECT_GE(door.Open("10.0.0.1"), 0) << "its own half-sent request, past the grace";
    EXPECT_EQ(door.Told(), std::vector<int>{first});
    EXPECT_EQ(door.Open("10.0.0.1"), -1) << "another address's, though past the grace, does not give way";
    EXPECT_TRUE(door[other].Kept());
}
