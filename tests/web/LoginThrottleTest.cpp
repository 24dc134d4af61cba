// The login throttle: wrong passwords per user name and per client address, locks that grow, a correct
// password that clears the name. Each case is a script of attempts on a clock the test moves.
#include <gtest/gtest.h>

#include <vector>

#include "platform/web/LoginThrottle.h"

namespace {

using namespace std::chrono_literals;

struct Step {
    int at;               // seconds since the start of the case
    char what;            // 'F' wrong password, 'S' correct password, 'C' check only
    const char* name;
    const char* address;
    int wait;             // what Check answers before the step (seconds)
};

struct Case {
    const char* title;
    std::vector<Step> steps;
};

}  // namespace

TEST(LoginThrottle, TableOfCases) {
    const Case cases[] = {
        {"four wrong passwords leave the name open; the fifth locks it for 30 s, from any address",
         {{0, 'F', "ana", "10.0.0.1", 0}, {1, 'F', "ana", "10.0.0.2", 0}, {2, 'F', "ana", "10.0.0.3", 0},
          {3, 'F', "ana", "10.0.0.4", 0}, {4, 'F', "ana", "10.0.0.5", 0}, {4, 'C', "ana", "10.0.0.9", 30},
          {5, 'C', "bruno", "10.0.0.9", 0}, {33, 'C', "ana", "10.0.0.9", 1}, {34, 'C', "ana", "10.0.0.9", 0}}},
        {"five wrong passwords from one address lock that address for every name",
         {{0, 'F', "u1", "10.0.0.1", 0}, {0, 'F', "u2", "10.0.0.1", 0}, {0, 'F', "u3", "10.0.0.1", 0},
          {0, 'F', "u4", "10.0.0.1", 0}, {0, 'F', "u5", "10.0.0.1", 0}, {1, 'C', "u6", "10.0.0.1", 29},
          {1, 'C', "u1", "10.0.0.2", 0}}},
        {"wrong passwords older than a minute no longer count",
         {{0, 'F', "ana", "a1", 0}, {10, 'F', "ana", "a2", 0}, {20, 'F', "ana", "a3", 0},
          {30, 'F', "ana", "a4", 0}, {91, 'F', "ana", "a5", 0}, {92, 'C', "ana", "a6", 0}}},
        {"a correct password clears the name's count",
         {{0, 'F', "ana", "a1", 0}, {0, 'F', "ana", "a2", 0}, {0, 'F', "ana", "a3", 0}, {0, 'F', "ana", "a4", 0},
          {1, 'S', "ana", "a5", 0}, {2, 'F', "ana", "a6", 0}, {2, 'F', "ana", "a7", 0}, {2, 'F', "ana", "a8", 0},
          {2, 'F', "ana", "a9", 0}, {3, 'C', "ana", "b1", 0}}},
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
            EXPECT_EQ(throttle.Check(s.name, s.address).count(), s.wait);
            if (s.what == 'F') throttle.Failed(s.name, s.address);
            if (s.what == 'S') throttle.Succeeded(s.name);
        }
    }
}

TEST(LoginThrottle, TheMessageSaysHowLongToWait) {
    EXPECT_EQ(web::LoginWaitMessage(30s), "Muitas tentativas com senha incorreta. Aguarde 30 segundos e tente novamente.");
    EXPECT_EQ(web::LoginWaitMessage(0s), "Muitas tentativas com senha incorreta. Aguarde 1 segundo e tente novamente.");
}
