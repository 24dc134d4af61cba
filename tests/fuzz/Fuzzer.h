#pragma once
// A bounded, seeded random driver of the event endpoint: phones' sessions built without HTTP, each event
// written as the page would post it (sometimes mangled), read back by the server's own post parser and
// dispatched. The controls to tap are found by walking the form's control tree, so every screen a
// session reaches is covered. Replays: the same seed and the same number of taps give the same run.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/web/Session.h"

namespace fuzz {

struct Options {
    std::uint64_t seed = 1;
    std::chrono::milliseconds budget{10000};   // stops at the budget or at maxTaps, whichever comes first
    std::uint64_t maxTaps = 0;                 // 0: no limit
    int sessions = 3;                          // phones at once
    web::Session::ModuleFactory makeModule;
    web::Session::FormFactory makeForm;
    std::vector<std::string> words;            // values that lead somewhere on this server (passwords, codes)
};

struct Stats {
    std::uint64_t taps = 0;          // events dispatched
    std::uint64_t refusedPosts = 0;  // bodies the parser turned down (the endpoint's 400)
    std::uint64_t boxes = 0;         // taps that left a message box open
    std::uint64_t sessionsStarted = 0;
    std::uint64_t sessionsEnded = 0; // ended by the driver, some of them at a message box
    std::uint64_t screens = 0;       // distinct sets of visible frames seen
    double seconds = 0;
    std::map<std::string, std::uint64_t> messages;  // the texts of the boxes shown, cut at 120 bytes
};

// Runs the sessions; a failed invariant (a session that stops answering, an event that hangs) is
// reported through gtest with the seed and the tap. Every session still open answers at the end.
Stats Run(const Options& options);

// Feeds the post parser malformed bodies for the given time: it must neither crash nor take an event
// from a body without a valid number. Returns the bodies parsed.
std::uint64_t FuzzParser(std::uint64_t seed, std::chrono::milliseconds budget);

// The seeds of a run: FUZZ_SEED when set (a replay), else a fixed one and one taken from the clock.
std::vector<std::uint64_t> Seeds();
// FUZZ_SECONDS (a whole number) when set, else fallback; FUZZ_TAPS when set, else 0.
std::chrono::milliseconds Budget(std::chrono::milliseconds fallback);
std::uint64_t MaxTaps();

// Aborts the process, naming the seed, when the run makes no progress for the given time.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what);
    ~Watchdog();
    void Progress();
    void Describe(std::string what);
private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace fuzz
