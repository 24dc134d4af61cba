#pragma once
// What the ordering server's session tests share: one waiter's session driven by the test, and the suite
// that runs the sessions in a working folder of their own against a demo database on the test server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/ServerModule.h"
#include "ordering/UFrameLogin.h"
#include "platform/db/Connection.h"
#include "tests/support/SessionDriver.h"
#include "tests/support/TempDatabase.h"

namespace ordering_test {

using test_support::Values;

class TestSession : public test_support::SessionDriver<TUniMainModule, TMainmForm> {
public:
    using SessionDriver::SessionDriver;

    // Chooses the user by name (absent: no item), types the password and taps "Entrar".
    void Login(const std::string& name, const std::string& password) {
        const auto& items = Form().FrameLogin->EditNome_Usuario->Items;
        std::string index;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == name) index = std::to_string(i);
        Tap("pBody-FrameLogin-UnimButtonEntrar",
            {{"pBody-FrameLogin-EditNome_Usuario", index}, {"pBody-FrameLogin-EditSenha_Usuario", password}});
    }
};

// The suite's working folder holds the demo's login backgrounds, the connection file naming the suite's
// demo database, and the program's pictures, as the server's own folder does.
class DemoSessionSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        database_ = std::make_unique<test_support::TempDatabase>(true, true);
        std::string pattern = (fs::temp_directory_path() / "ordering-session-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        for (const char* picture : {"fundo_mesquormobile.jpg", "fundo_brivantomobile.jpg"})
            fs::copy_file(fs::path(test_support::ProjectDir()) / "demo" / "ordering" / picture, fs::path(folder_) / picture);
        std::ofstream(fs::path(folder_) / "ConexaoFirebird.ini") << database_->Location() << "\r\n";
        previous_ = fs::current_path();
        fs::current_path(folder_);
        WriteProgramPictures();
    }

    static void TearDownTestSuite() {
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        database_.reset();
    }

    // Runs statements on the test database from a connection of the test's own.
    static void Execute(const std::vector<std::string>& statements) {
        db::Connection connection;
        test_support::PointAt(connection, *database_);
        connection.Open();
        for (const auto& sql : statements) connection.ExecuteDirect(sql);
    }

    static inline std::unique_ptr<test_support::TempDatabase> database_;
    static inline std::string folder_;
    static inline std::filesystem::path previous_;
};

}  // namespace ordering_test
