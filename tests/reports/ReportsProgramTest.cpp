// The reports server's stored settings and the port argument.
#include <gtest/gtest.h>

#include <vector>

#include "reports/ServerModule.h"

// Builds the module from an argument vector shaped like the one main receives. With only the
// program name, every setting holds its stored default.
TEST(ReportsServerSettings, StoredValuesAndThePortArgument) {
    const char* plain[] = {"CaldrinWebMobile"};
    TUniServerModule server(1, plain);
    EXPECT_EQ(server.Port, 8070);
    EXPECT_EQ(server.Title, "Caldrin Mobile");
    EXPECT_EQ(server.SessionTimeout, 99900000);   // 27 h 45 min: a session idle for a day lives on
    EXPECT_EQ(server.AjaxTimeout, 99900000);
    EXPECT_FALSE(server.RestartSessionOnTimeout);
    EXPECT_EQ(server.TempFolder, "temp/");
    EXPECT_EQ(server.BindAddress, "0.0.0.0");
    EXPECT_EQ(server.CustomCSS, "");
    EXPECT_EQ(server.ConnectionErrorText, "Connection Error");
    EXPECT_EQ(server.RetryText, "Retrying...");

    // Each case pairs an argument list with the port it should yield. The switch name matches in
    // any letter case. A non-numeric value, a zero, or an argument without the leading slash all
    // leave the default of 8070.
    struct Case { std::vector<const char*> args; int port; } cases[] = {
        {{"CaldrinWebMobile", "/port=9000"}, 9000},
        {{"CaldrinWebMobile", "/PORT=9000"}, 9000},
        {{"CaldrinWebMobile", "/port=abc"}, 8070},
        {{"CaldrinWebMobile", "/port=0"}, 8070},
        {{"CaldrinWebMobile", "port=9000"}, 8070},
    };
    for (const auto& c : cases) {
        TUniServerModule s(static_cast<int>(c.args.size()), c.args.data());
        // Appending the last argument to the failure message names the failing case.
        EXPECT_EQ(s.Port, c.port) << c.args.back();
    }
}
