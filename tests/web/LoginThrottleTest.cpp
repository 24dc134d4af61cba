// The login throttle: wrong passwords per user name and client address and per client address, locks that
// grow, a correct password that clears the pair, attempts in flight that count until their outcome is told,
// a slot per name for the addresses that guess it. Each case is a
// script of attempts on a clock the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "platform/web/LoginThrottle.h"

namespace {

using namespace std::chrono_literals;

struct Step {
    int at;               // seconds since the start of the case
    // An attempt, checked first (when let through, its outcome told at once): 'F' wrong password, 'S' correct
    // password, 'C' released (no such user, an error), 'P' left in flight. The outcome of an attempt left in
    // flight, not checked: 'f' wrong, 's' correct, 'r' released.
    char what;
    const char* name;
    const char* address;
    int wait;             // what Check answers before an attempt (seconds)
};

struct Case {
    const char* title;
    std::vector<Step> steps;
};

}  // namespace

TEST(LoginThrottle, TableOfCases) {
    const Case cases[] = {
        {"five wrong passwords for a name from one address lock that address for 30 s, not the name elsewhere",
         {{0, 'F', "ana", "10.0.0.1", 0}, {1, 'F', "ana", "10.0.0.1", 0}, {2, 'F', "ana", "10.0.0.1", 0},
          {3, 'F', "ana", "10.0.0.1", 0}, {4, 'F', "ana", "10.0.0.1", 0}, {4, 'C', "ana", "10.0.0.9", 0},
          {5, 'C', "ana", "10.0.0.1", 29}, {5, 'C', "bruno", "10.0.0.1", 29}, {33, 'C', "ana", "10.0.0.1", 1},
          {34, 'C', "ana", "10.0.0.1", 0}}},
        {"wrong passwords for one name from five addresses lock nothing",
         {{0, 'F', "ana", "10.0.0.1", 0}, {1, 'F', "ana", "10.0.0.2", 0}, {2, 'F', "ana", "10.0.0.3", 0},
          {3, 'F', "ana", "10.0.0.4", 0}, {4, 'F', "ana", "10.0.0.5", 0}, {4, 'C', "ana", "10.0.0.9", 0},
          {5, 'C', "ana", "10.0.0.1", 0}}},
        {"five wrong passwords from one address lock that address for every name",
         {{0, 'F', "u1", "10.0.0.1", 0}, {0, 'F', "u2", "10.0.0.1", 0}, {0, 'F', "u3", "10.0.0.1", 0},
          {0, 'F', "u4", "10.0.0.1", 0}, {0, 'F', "u5", "10.0.0.1", 0}, {1, 'C', "u6", "10.0.0.1", 29},
          {1, 'C', "u1", "10.0.0.2", 0}}},
        {"wrong passwords older than a minute no longer count",
         {{0, 'F', "ana", "a1", 0}, {10, 'F', "ana", "a1", 0}, {20, 'F', "ana", "a1", 0},
          {30, 'F', "ana", "a1", 0}, {91, 'F', "ana", "a1", 0}, {92, 'C', "ana", "a1", 0}}},
        {"a correct password clears the pair's count (without an address the pair alone counts)",
         {{0, 'F', "ana", "", 0}, {0, 'F', "ana", "", 0}, {0, 'F', "ana", "", 0}, {0, 'F', "ana", "", 0},
          {1, 'S', "ana", "", 0}, {2, 'F', "ana", "", 0}, {2, 'F', "ana", "", 0}, {2, 'F', "ana", "", 0},
          {2, 'F', "ana", "", 0}, {3, 'C', "ana", "", 0}}},
        {"a correct password does not clear the address: the guesser stays locked",
         {{0, 'F', "ana", "x", 0}, {0, 'F', "ana", "x", 0}, {0, 'F', "ana", "x", 0}, {0, 'F', "ana", "x", 0},
          {0, 'F', "bia", "x", 0}, {1, 'S', "ana", "y", 0}, {2, 'C', "ana", "y", 0}, {2, 'C', "ana", "x", 28}}},
        {"the minute slides: five wrong passwords in any sixty seconds lock",
         {{0, 'F', "ana", "", 0}, {50, 'F', "ana", "", 0}, {55, 'F', "ana", "", 0}, {58, 'F', "ana", "", 0},
          {61, 'F', "ana", "", 0}, {62, 'F', "ana", "", 0}, {62, 'C', "ana", "", 30}}},
        {"each new lock doubles, up to fifteen minutes",
         {{0, 'F', "ana", "", 0}, {0, 'F', "ana", "", 0}, {0, 'F', "ana", "", 0}, {0, 'F', "ana", "", 0},
          {0, 'F', "ana", "", 0}, {30, 'F', "ana", "", 0}, {30, 'F', "ana", "", 0}, {30, 'F', "ana", "", 0},
          {30, 'F', "ana", "", 0}, {30, 'F', "ana", "", 0}, {30, 'C', "ana", "", 60}, {90, 'F', "ana", "", 0},
          {90, 'F', "ana", "", 0}, {90, 'F', "ana", "", 0}, {90, 'F', "ana", "", 0}, {90, 'F', "ana", "", 0},
          {90, 'C', "ana", "", 120}, {210, 'F', "ana", "", 0}, {210, 'F', "ana", "", 0}, {210, 'F', "ana", "", 0},
          {210, 'F', "ana", "", 0}, {210, 'F', "ana", "", 0}, {210, 'C', "ana", "", 240},
          {450, 'F', "ana", "", 0}, {450, 'F', "ana", "", 0}, {450, 'F', "ana", "", 0},
          {450, 'F', "ana", "", 0}, {450, 'F', "ana", "", 0}, {450, 'C', "ana", "", 480},
          {930, 'F', "ana", "", 0}, {930, 'F', "ana", "", 0}, {930, 'F', "ana", "", 0},
          {930, 'F', "ana", "", 0}, {930, 'F', "ana", "", 0}, {930, 'C', "ana", "", 900}}},
        {"a name and an address quiet for an hour start afresh",
         {{0, 'F', "ana", "x", 0}, {0, 'F', "ana", "x", 0}, {0, 'F', "ana", "x", 0}, {0, 'F', "ana", "x", 0},
          {0, 'F', "ana", "x", 0}, {4000, 'F', "ana", "x", 0}, {4000, 'F', "ana", "x", 0},
          {4000, 'F', "ana", "x", 0}, {4000, 'F', "ana", "x", 0}, {4000, 'F', "ana", "x", 0},
          {4000, 'C', "ana", "x", 30}}},
        {"no address, no name: nothing is counted for them",
         {{0, 'F', "", "", 0}, {0, 'F', "", "", 0}, {0, 'F', "", "", 0}, {0, 'F', "", "", 0}, {0, 'F', "", "", 0},
          {0, 'C', "", "", 0}, {0, 'C', "ana", "x", 0}}},
        {"five attempts in flight from one address hold back a sixth for any name, until one ends",
         {{0, 'P', "u1", "x", 0}, {0, 'P', "u2", "x", 0}, {0, 'P', "u3", "x", 0}, {0, 'P', "u4", "x", 0},
          {0, 'P', "u5", "x", 0}, {0, 'C', "u6", "x", 1}, {0, 'C', "u6", "y", 0}, {0, 'r', "u1", "x", 0},
          {0, 'P', "u6", "x", 0}, {0, 'C', "u7", "x", 1}}},
        {"five attempts in flight for one name from one address: a sixth is held back there only, and they lock "
         "when told",
         {{0, 'P', "ana", "a1", 0}, {0, 'P', "ana", "a1", 0}, {0, 'P', "ana", "a1", 0}, {0, 'P', "ana", "a1", 0},
          {0, 'P', "ana", "a1", 0}, {0, 'C', "ana", "a1", 1}, {0, 'C', "ana", "a2", 0}, {1, 'f', "ana", "a1", 0},
          {1, 'f', "ana", "a1", 0}, {1, 'f', "ana", "a1", 0}, {1, 'f', "ana", "a1", 0}, {1, 'f', "ana", "a1", 0},
          {2, 'C', "ana", "a1", 29}, {2, 'C', "ana", "a2", 0}}},
        {"wrong passwords and attempts in flight add up: four wrong leave room for one more from that address",
         {{0, 'F', "ana", "x", 0}, {0, 'F', "ana", "x", 0}, {0, 'F', "ana", "x", 0}, {0, 'F', "ana", "x", 0},
          {0, 'P', "ana", "x", 0}, {0, 'C', "ana", "y", 0}, {0, 'C', "bia", "x", 1}, {0, 'C', "bia", "y", 0}}},
        {"released attempts (no such user, an error) count for nothing",
         {{0, 'P', "zé", "x", 0}, {0, 'P', "zé", "x", 0}, {0, 'P', "zé", "x", 0}, {0, 'P', "zé", "x", 0},
          {0, 'P', "zé", "x", 0}, {0, 'r', "zé", "x", 0}, {0, 'r', "zé", "x", 0}, {0, 'r', "zé", "x", 0},
          {0, 'r', "zé", "x", 0}, {0, 'r', "zé", "x", 0}, {0, 'F', "zé", "x", 0}, {0, 'F', "zé", "x", 0},
          {0, 'F', "zé", "x", 0}, {0, 'F', "zé", "x", 0}, {0, 'C', "zé", "x", 0}}},
        {"a correct password in flight clears the pair when told; the address keeps its wrong ones",
         {{0, 'F', "ana", "x", 0}, {0, 'F', "ana", "x", 0}, {0, 'F', "ana", "x", 0}, {0, 'F', "ana", "x", 0},
          {0, 'P', "ana", "x", 0}, {0, 'C', "ana", "y", 0}, {0, 's', "ana", "x", 0}, {0, 'P', "ana", "y", 0},
          {0, 'P', "ana", "z", 0}, {0, 'C', "bia", "x", 0}, {0, 'F', "bia", "x", 0}, {0, 'C', "carla", "x", 30},
          {0, 'C', "ana", "w", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto start = web::LoginThrottle::Clock::now();
        auto now = start;
        web::LoginThrottle throttle({}, [&] { return now; });
        int index = 0;
        for (const auto& s : c.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            now = start + std::chrono::seconds(s.at);
            switch (s.what) {
                case 'f': throttle.Failed(s.name, s.address); continue;
                case 's': throttle.Succeeded(s.name, s.address); continue;
                case 'r': throttle.Released(s.name, s.address); continue;
            }
            const auto wait = throttle.Check(s.name, s.address).count();
            EXPECT_EQ(wait, s.wait);
            if (wait > 0) continue;
            if (s.what == 'F') throttle.Failed(s.name, s.address);
            if (s.what == 'S') throttle.Succeeded(s.name, s.address);
            if (s.what == 'C') throttle.Released(s.name, s.address);
        }
    }
}

TEST(LoginThrottle, TheMessageSaysHowLongToWait) {
    EXPECT_EQ(web::LoginWaitMessage(30s), "Muitas tentativas com senha incorreta. Aguarde 30 segundos e tente novamente.");
    EXPECT_EQ(web::LoginWaitMessage(0s), "Muitas tentativas com senha incorreta. Aguarde 1 segundo e tente novamente.");
}

// Wrong passwords sent at once from one phone's sessions: however they interleave, no more than the allowed
// five reach the password check before the name and the address are locked.
TEST(LoginThrottle, AttemptsSentAtOnceLetNoMoreThanFiveReachThePasswordCheck) {
    web::LoginThrottle throttle;
    constexpr int Sessions = 16;
    std::latch checked(Sessions);
    std::atomic<int> compared{0}, held{0};
    std::vector<std::thread> sessions;
    for (int i = 0; i < Sessions; ++i)
        sessions.emplace_back([&] {
            const bool through = throttle.Check("ana", "192.0.2.7").count() == 0;
            // Every attempt is checked before any wrong password is told, as when they all arrive together.
            checked.arrive_and_wait();
            if (!through) {
                ++held;
                return;
            }
            ++compared;
            throttle.Failed("ana", "192.0.2.7");
        });
    for (auto& t : sessions) t.join();
    EXPECT_EQ(compared.load(), 5);
    EXPECT_EQ(held.load(), Sessions - 5);
    // Locked now, that phone for any name; another phone is not held back.
    EXPECT_EQ(throttle.Check("ana", "192.0.2.7").count(), 30);
    EXPECT_EQ(throttle.Check("bia", "192.0.2.7").count(), 30);
    EXPECT_EQ(throttle.Check("ana", "192.0.2.8").count(), 0);
}

// An attempt whose outcome is never told is released when it ends, once, also after a move.
TEST(LoginThrottle, AnAttemptEndingWithoutAnOutcomeIsReleasedOnce) {
    web::LoginThrottle throttle;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(throttle.Check("ana", "x").count(), 0) << i;
        web::LoginAttempt attempt(throttle, "ana", "x");
        web::LoginAttempt moved = std::move(attempt);
    }
    std::vector<web::LoginAttempt> inFlight;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(throttle.Check("ana", "x").count(), 0);
        inFlight.emplace_back(throttle, "ana", "x");
    }
    inFlight.back().Failed();
    inFlight.back().Release();   // told already: nothing more
    ASSERT_EQ(throttle.Check("ana", "x").count(), 0);
    web::LoginAttempt last(throttle, "ana", "x");
    EXPECT_EQ(throttle.Check("ana", "x").count(), 1);   // 3 in flight, 1 wrong, 1 more in flight
    inFlight.clear();
    EXPECT_EQ(throttle.Check("ana", "x").count(), 0);
}

// A stranger who knows the names from the login list and types wrong passwords for one of them slows
// himself only: the user logs in at once from another phone, the stranger's phone stays refused.
TEST(LoginThrottle, AStrangersWrongPasswordsSlowTheStrangerNotTheUser) {
    const auto start = web::LoginThrottle::Clock::now();
    auto now = start;
    web::LoginThrottle throttle({}, [&] { return now; });
    // All evening: every time the stranger's lock runs out, five more wrong passwords.
    int wrong = 0;
    for (int second = 0; second < 4 * 3600; ++second) {
        now = start + std::chrono::seconds(second);
        while (throttle.Check("Administrador", "10.0.0.66").count() == 0) {
            throttle.Failed("Administrador", "10.0.0.66");
            ++wrong;
        }
        if (second % 600 == 0) {
            SCOPED_TRACE(second);
            ASSERT_EQ(throttle.Check("Administrador", "10.0.0.7").count(), 0) << "the user's own phone";
            throttle.Succeeded("Administrador", "10.0.0.7");
            EXPECT_GT(throttle.Check("Administrador", "10.0.0.66").count(), 0) << "the stranger stays throttled";
        }
    }
    // Five per lock at first; past 30 for the name, its slot opens ever more rarely, at last once a minute.
    EXPECT_GE(wrong, 30);
    EXPECT_LE(wrong, 4 * 60 + 30);
}

// Guessing one name from many addresses: each address's first try is let through, as a phone that has
// never failed must be; past a few dozen wrong passwords for the name, the addresses that have failed
// share one slot that opens ever more rarely. A phone that never failed still logs in at once.
TEST(LoginThrottle, GuessingOneNameFromManyAddressesIsSlowed) {
    const auto start = web::LoginThrottle::Clock::now();
    auto now = start;
    web::LoginThrottle throttle({}, [&] { return now; });
    constexpr int Addresses = 100, Seconds = 600;
    auto address = [](int i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250); };
    int compared = 0;
    for (int second = 0; second < Seconds; ++second) {
        now = start + std::chrono::seconds(second);
        for (int i = 0; i < Addresses; ++i)
            if (throttle.Check("Ana", address(i)).count() == 0) {
                throttle.Failed("Ana", address(i));
                ++compared;
            }
    }
    // Without a limit per name: about 25 tries per address in ten minutes (5 per lock), 2,500 in all.
    EXPECT_LE(compared, Addresses + 60);
    EXPECT_EQ(throttle.Check("Ana", "10.2.0.1").count(), 0) << "a phone that has not failed";
    const auto wait = throttle.Check("Ana", address(7)).count();
    EXPECT_GT(wait, 0) << "a guesser";
    EXPECT_LE(wait, 60) << "bounded";
    // A phone that has failed and then logs in (its turn came) is a clean phone again.
    now += std::chrono::seconds(wait);
    ASSERT_EQ(throttle.Check("Ana", address(7)).count(), 0);
    throttle.Succeeded("Ana", address(7));
    EXPECT_EQ(throttle.Check("Ana", address(7)).count(), 0);
}
