/*
 * Gives the fuzz tests a throwaway server folder. The constructor creates a temporary database
 * with a canary, copies the chosen demo pictures into a fresh temporary folder, and writes
 * ConexaoFirebird.ini naming the database. It then makes that folder the process's current
 * directory, and the destructor restores the previous directory and deletes the folder. RunSeeds
 * drives fuzz::Run once per seed, printing figures and a replay command for each. The current
 * directory is process-wide, so two live Shops would fight over it; copying is deleted so the
 * folder is removed once.
 */
#pragma once
// The demo shop on the test server, in a working folder of its own as a server's program folder.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/Database.h"
#include "tests/fuzz/Fuzzer.h"
#include "tests/support/TempDatabase.h"

namespace fuzz {

class Shop {
public:
    explicit Shop(const std::vector<std::string>& pictures) : database(true, true) {
        namespace fs = std::filesystem;
        AddCanary(database);
        std::string pattern = (fs::temp_directory_path() / "fuzz-XXXXXX").string();
        // mkdtemp creates the folder and replaces the six X's in the buffer in place, so it needs
        // the writable pattern.data().
        folder_ = mkdtemp(pattern.data());
        for (const auto& picture : pictures)
            fs::copy_file(fs::path(test_support::ProjectDir()) / "demo" / picture, fs::path(folder_) / fs::path(picture).filename());
        // The file holds the database location followed by CRLF.
        std::ofstream(fs::path(folder_) / "ConexaoFirebird.ini") << database.Location() << "\r\n";
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    ~Shop() {
        std::error_code ec;
        // Both calls use the error_code overloads so the destructor never throws. The directory is
        // restored before removal so the process is not left inside a deleted folder.
        std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(folder_, ec);
    }
    Shop(const Shop&) = delete;
    Shop& operator=(const Shop&) = delete;

    test_support::TempDatabase database;

private:
    std::string folder_;
    std::filesystem::path previous_;
};

// Runs every seed of the run for the budget of each, printing the figures and how to replay.
inline void RunSeeds(const char* server, Options options, std::chrono::milliseconds budget) {
    for (auto seed : Seeds()) {
        options.seed = seed;
        // Budget is called afresh for each seed, so every seed gets the whole duration.
        options.budget = Budget(budget);
        options.maxTaps = MaxTaps();
        const Stats s = Run(options);
        std::printf("fuzz %s: seed %llu, %llu taps in %.1f s (%.0f taps/s), %llu posts refused by the parser, "
                    "%llu message boxes, %llu sessions started, %llu ended by the driver, %llu screens\n"
                    "  replay: FUZZ_SEED=%llu FUZZ_TAPS=%llu ctest -R fuzz_%s_test\n",
                    server, static_cast<unsigned long long>(seed), static_cast<unsigned long long>(s.taps), s.seconds,
                    s.seconds > 0 ? static_cast<double>(s.taps) / s.seconds : 0.0,
                    static_cast<unsigned long long>(s.refusedPosts), static_cast<unsigned long long>(s.boxes),
                    static_cast<unsigned long long>(s.sessionsStarted), static_cast<unsigned long long>(s.sessionsEnded),
                    static_cast<unsigned long long>(s.screens), static_cast<unsigned long long>(seed),
                    static_cast<unsigned long long>(s.taps), server);
        for (const auto& [text, n] : s.messages)
            std::printf("  %6llu x %s\n", static_cast<unsigned long long>(n), ::testing::PrintToString(text).c_str());
        std::fflush(stdout);
        // Stopping here leaves the failing seed's replay line as the last one printed.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace fuzz
