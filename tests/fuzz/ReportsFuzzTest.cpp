// The reports server's sessions under the fuzzer: menu items with any argument, dates and texts of any
// kind in the parameter screens. The reports only read: no table changes.
#include <gtest/gtest.h>

#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ServerModule.h"
#include "tests/fuzz/Shop.h"

TEST(ReportsFuzz, TapsOnEveryScreen) {
    fuzz::Shop shop({});
    WriteProgramPictures();
    const auto before = fuzz::Take(shop.database);

    fuzz::Options o;
    o.makeModule = [] { return std::unique_ptr<web::Module>(std::make_unique<TUniMainModule>()); };
    o.makeForm = [] { return std::unique_ptr<web::Form>(std::make_unique<TMainmForm>()); };
    o.words = {"1234", "abc", "carla", "4321", "1111", "admin", "1", "2", "2026-12-01", "2026-12-31", "2020-01-01"};
    fuzz::RunSeeds("reports", o, std::chrono::seconds(8));

    for (const auto& f : fuzz::Compare(before, fuzz::Take(shop.database), {})) ADD_FAILURE() << f;
}
