// The post parser of the event endpoint under malformed bodies, and the bodies of regression cases.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/web/FormPost.h"
#include "tests/fuzz/Fuzzer.h"

// Each seed from fuzz::Seeds() gets a two-second budget. The printed line carries the FUZZ_SEED
// value that replays that seed. The loop stops at the first seed whose run left a failure.
TEST(ParserFuzz, MalformedBodies) {
    for (auto seed : fuzz::Seeds()) {
        const auto n = fuzz::FuzzParser(seed, fuzz::Budget(std::chrono::seconds(2)));
        std::printf("fuzz parser: seed %llu, %llu bodies (replay: FUZZ_SEED=%llu)\n", static_cast<unsigned long long>(seed),
                    static_cast<unsigned long long>(n), static_cast<unsigned long long>(seed));
        if (HasFailure()) break;
    }
}

TEST(ParserFuzz, EventNumbersAndFields) {
    struct Case {
        const char* body;
        bool event;
    } cases[] = {
        {"_n=1&_c=a", true}, {"_n=0&_c=a", false}, {"_n=-1", false}, {"_n=1e3", false}, {"_n=", false}, {"", false},
        {"_n=99999999999999999999", false}, {"_n=%31", true}, {"_n=1&_n=x", true}, {"_n=x&_n=1", false},
        {"%%%&&&==", false}, {"_n=1%", false},
    };
    // The cases show how "_n" is read. It must be a positive decimal: "0", "-1", "1e3", empty and
    // overflowing values give no event. Percent-decoding runs first, so "%31" is read as 1. Only
    // the first "_n" counts, so "1&_n=x" passes and "x&_n=1" fails.
    for (const auto& c : cases) {
        web::FormFields f;
        web::ParseForm(c.body, f);
        EXPECT_EQ(web::EventFromForm(f).has_value(), c.event) << c.body;
    }
    web::FormFields f;
    // Per the expected result, Values keeps only fields whose name is non-empty and has no leading
    // underscore. So "_e", "_a", "_" and "=2" are dropped. "y", which has no '=', stays with an
    // empty value, and "+" decodes to a space.
    web::ParseForm("_n=7&_c=a-b&_e=click&_a=&x=%27%3B+DROP&_=1&=2&y", f);
    auto e = web::EventFromForm(f);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Seq, 7u);
    EXPECT_EQ(e->Control, "a-b");
    EXPECT_EQ(e->Values, (web::FormFields{{"x", "'; DROP"}, {"y", ""}}));
    // Past the cap, further fields are dropped.
    std::string many;
    // Every copy of the duplicate key "k" counts toward the cap, so 3000 of them overrun
    // MaxFormFields.
    for (int i = 0; i < 3000; ++i) many += "k=v&";
    f.clear();
    web::ParseForm(many, f);
    EXPECT_EQ(f.size(), web::MaxFormFields);
}
