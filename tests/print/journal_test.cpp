// The print journal on its own: records kept across a restart and handed to the next sending of their order
// alone, one process at a time, damaged lines skipped and told once, a file that does not grow without bound.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/report/PrintJournal.h"

using report::HandOver;
using report::JournalInUse;
using report::PrintJournal;

namespace {

class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "journal-test-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        path = folder_ + "/producao.journal";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    std::string Text() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::string& text) const { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }

    static HandOver Ticket(const std::string& order, const std::string& name) {
        return {order, "TK_COZINHA", name, 0, {{"1", "10", "20:15:07", "2", "bem passada"}, {"2", "11", "", "1", ""}}};
    }
    // The job names of the records taken, one text.
    static std::string Names(const std::vector<std::pair<PrintJournal::Id, HandOver>>& taken) {
        std::string out;
        for (const auto& [id, h] : taken) out += (out.empty() ? "" : ",") + h.jobName;
        return out;
    }

    std::string path;

private:
    std::string folder_;
};

TEST_F(Journal, ARecordLeftOpenGoesToTheNextSendingOfItsOrderAloneAndOutlivesTheProcess) {
    // What a record keeps, any byte included.
    HandOver odd{"pedido 1/57 #0c5d19aa", "TK_BAR", "pedido 1/57 #0c5d19aa 5f3e-1",
                 0, {{"3", "12", "20:15:07.250", "1.5", "sem cebola | 100% \"bem\"\r\nnão\tgelo"}, {"", "", "", "", ""}}};
    {
        PrintJournal j(path);
        ASSERT_TRUE(j.Usable());
        const auto ids = j.Open({odd, Ticket("pedido 1/57 #0c5d19aa", "b"), Ticket("pedido 1/58 #77aa0011", "c")});
        ASSERT_EQ(ids.size(), 3u);
        j.SetJobId(ids[0], 41);
        // A sending's own records are its own until it lets them go.
        EXPECT_FALSE(j.HasLeftOpen());
        EXPECT_TRUE(j.Take("pedido 1/57 #0c5d19aa").empty());
        j.Close({ids[1]});
        j.Leave({ids[0], ids[2]});
        EXPECT_TRUE(j.HasLeftOpen());
        const auto taken = j.Take("pedido 1/57 #0c5d19aa");
        ASSERT_EQ(taken.size(), 1u);
        odd.jobId = 41;
        EXPECT_EQ(taken[0].second.items, odd.items);
        EXPECT_TRUE(j.Take("pedido 1/57 #0c5d19aa").empty());   // taken: no other sending gets it
        // The process ends (a crash) with both records open.
    }
    PrintJournal again(path);
    EXPECT_TRUE(again.HasLeftOpen());
    const auto taken = again.Take("pedido 1/57 #0c5d19aa");
    ASSERT_EQ(taken.size(), 1u);
    const HandOver& h = taken[0].second;
    EXPECT_EQ(h.order, odd.order);
    EXPECT_EQ(h.queue, odd.queue);
    EXPECT_EQ(h.jobName, odd.jobName);
    EXPECT_EQ(h.jobId, 41);
    EXPECT_EQ(h.items, odd.items);
    const auto other = again.Take("pedido 1/58 #77aa0011");
    EXPECT_EQ(Names(other), "c");
    EXPECT_TRUE(again.Take("pedido 1/5 #0c5d19aa").empty());
    // Settled: nothing is left in the file.
    again.Close({taken[0].first, other[0].first});
    EXPECT_EQ(Text(), "");
}

TEST_F(Journal, ASecondJournalOnTheSameFileRefusesToOpenWhileTheFirstLives) {
    auto first = std::make_unique<PrintJournal>(path);
    try {
        PrintJournal second(path);
        ADD_FAILURE() << "two journals on one file";
    } catch (const JournalInUse& e) {
        EXPECT_NE(std::string(e.what()).find("in use by another server process"), std::string::npos) << e.what();
    }
    first.reset();
    EXPECT_NO_THROW(PrintJournal third(path));
}

TEST_F(Journal, JobNamesStartWithTheOrderAndAreNeverGivenTwice) {
    std::set<std::string> names;
    PrintJournal one(path);
    const std::string otherFolder = path + ".d";
    std::filesystem::create_directory(otherFolder);
    PrintJournal other(otherFolder + "/producao.journal");
    for (PrintJournal* j : {&one, &other, &one, &other}) {
        const std::string name = j->JobName("pedido 1/57 #0c5d19aa");
        EXPECT_EQ(name.rfind("pedido 1/57 #0c5d19aa ", 0), 0u) << name;
        EXPECT_LT(name.size(), 64u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 4u);
}

TEST_F(Journal, TheFileIsEmptiedWhenNothingIsOpenAndKeepsTheOpenRecordsAloneWhenRewritten) {
    {
        PrintJournal j(path);
        const auto ids = j.Open({Ticket("pedido 1/1 #a", "a"), Ticket("pedido 1/2 #b", "b")});
        j.Close({ids[0]});
        EXPECT_NE(Text().find("closed"), std::string::npos);
        j.Close({ids[1]});
        EXPECT_EQ(Text(), "");
        // One record stays open while many come and go: past a megabyte the file is rewritten.
        const auto kept = j.Open({Ticket("pedido 1/3 #c", "kept")});
        j.SetJobId(kept[0], 7);
        const HandOver big{"pedido 1/4 #d", "TK_COZINHA", "n", 0,
                           std::vector<std::vector<std::string>>(60, {"60", "10", "20:15:07", "2", "bem passada"})};
        for (int i = 0; i < 1000; ++i) j.Close(j.Open({big}));
        EXPECT_LT(std::filesystem::file_size(path), 1200u * 1024);
        j.Leave(kept);
    }
    // At start, the file holds the open records alone.
    PrintJournal j(path);
    const std::string text = Text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;   // its record and its job's id
    const auto taken = j.Take("pedido 1/3 #c");
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].second.jobId, 7);
}

// The CRC-checked line of an entry, as the journal writes it.
std::string Line(const std::string& payload) {
    char crc[10];
    std::snprintf(crc, sizeof crc, "%08lx ",
                  crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
    return crc + payload + "\n";
}

TEST_F(Journal, WhatCannotBeReadIsSkippedAndToldOnceAndNothingStopsTheServer) {
    const std::string now = std::to_string(std::time(nullptr)), lastWeek = std::to_string(std::time(nullptr) - 8 * 86400);
    const std::string a = Line("open 1 " + now + " pedido%201/1 Q a 1|10|20:15:07|1|"),
                      b = Line("open 2 " + now + " pedido%201/1 Q b 2|10|20:15:07|1|"), idA = Line("id 1 41");
    struct Case {
        const char* what;
        std::function<void()> write;
        const char* left;   // the job names of the records read back
        const char* told;   // what stderr says, once; empty: nothing
    };
    const Case cases[] = {
        {"whole", [&] { Write(a + b + idA); }, "a,b", ""},
        {"its last line cut short", [&] { Write(a + b + idA.substr(0, 10)); }, "a,b", "1 damaged or cut line(s) skipped"},
        {"a record's byte changed", [&] { std::string t = a + b; t[20] ^= 1; Write(t); }, "b",
         "1 damaged or cut line(s) skipped"},
        {"lines of no entry, and a write cut short before a whole one",
         [&] { Write(a + "garbage\n\n" + b.substr(0, 12) + "\n" + b + Line("closed 9") + Line("flush 2")); }, "a,b",
         "4 damaged or cut line(s) skipped"},
        {"a record older than a week", [&] { Write(Line("open 1 " + lastWeek + " pedido%201/1 Q a 1|10||1|") + b); },
         "b", "record(s) left open for more than a week dropped"},
        {"missing", [&] { std::filesystem::remove(path); }, "", ""},
        {"a folder in its place",
         [&] {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         "", "tickets print without it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        c.write();
        testing::internal::CaptureStderr();
        std::string left;
        {
            PrintJournal j(path);
            left = Names(j.Take("pedido 1/1"));
            // Whatever it could read, it goes on: a sending records what it can, and prints all the same.
            const auto ids = j.Open({Ticket("pedido 1/2", "c")});
            j.Close(ids);
            EXPECT_EQ(j.Usable(), std::string(c.what) != "a folder in its place");
        }
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(left, c.left);
        if (*c.told) {
            EXPECT_NE(told.find(c.told), std::string::npos) << told;
            EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        } else {
            EXPECT_EQ(told, "");
        }
    }
}

}  // namespace
