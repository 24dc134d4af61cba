// The program's own small rules: the connection file's first line, the Database parameter, the
// browser at start-up and the stored server settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ordering/Mainm.h"
#include "platform/web/ProgramStart.h"
#include "ordering/ServerModule.h"

namespace {

// Gives each test a folder of its own under the system temp directory, removed with its contents
// when the object goes out of scope.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ordering-unit-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX of the writable buffer in place and returns it, so
        // the path is unique for every ScratchFolder.
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        // The error_code overload of remove_all does not throw, so a folder that cannot be removed
        // never raises an exception from the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Binary mode keeps "\r" and "\n" exactly as given. A file with the same name is overwritten.
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // when the path is returned.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

TEST(ConnectionFile, FirstLineIsTakenUpToTheLineBreakWithItsBlanks) {
    ScratchFolder dir;
    // A CR LF pair, a lone LF or a lone CR each end the first line. Blanks around the text are
    // kept. An empty file, or one that starts with a line break, gives "".
    struct Case { std::string content, line; } cases[] = {
        {"srv/3050:/data/shop.fdb\r\nsecond line\r\n", "srv/3050:/data/shop.fdb"},
        {"srv:/data/shop.fdb\nsecond\n", "srv:/data/shop.fdb"},
        {"srv:/data/shop.fdb\rsecond", "srv:/data/shop.fdb"},
        {"/data/shop.fdb", "/data/shop.fdb"},
        {"  srv:/data/shop.fdb  \r\n", "  srv:/data/shop.fdb  "},
        {"", ""},
        {"\r\nsrv:/data/shop.fdb\r\n", ""},
    };
    // Every case rewrites the same file, so each read sees only that case's content.
    for (const auto& c : cases) EXPECT_EQ(ReadFirstLine(dir.Write("ConexaoFirebird.ini", c.content)), c.line) << c.content;
}

TEST(ConnectionFile, MissingFileIsFileNotFound) {
    ScratchFolder dir;
    // Only a std::runtime_error carrying exactly "File not found" passes. Any other exception type
    // escapes the catch and fails the test.
    try {
        ReadFirstLine(dir.Path() + "/ConexaoFirebird.ini");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
}

TEST(ConnectionFile, ReplacesTheFirstLineHoldingDatabaseOnly) {
    std::vector<std::string> params = {"DriverName=Firebird", "database=lower case", "Database=old", "Database=second"};
    // The key match is case-sensitive, so "database=lower case" is passed over. Only the first
    // "Database=" line is rewritten, with the key spelled "DataBase=" and the value kept verbatim,
    // trailing blank included. The later "Database=second" stays.
    EXPECT_TRUE(ReplaceDatabaseParam(params, "srv:/x.fdb "));
    EXPECT_EQ(params, (std::vector<std::string>{"DriverName=Firebird", "database=lower case", "DataBase=srv:/x.fdb ",
                                                "Database=second"}));

    std::vector<std::string> none = {"User_Name=sysdba"};
    // With no matching line the call returns false and leaves the list untouched.
    EXPECT_FALSE(ReplaceDatabaseParam(none, "srv:/x.fdb"));
    EXPECT_EQ(none, std::vector<std::string>{"User_Name=sysdba"});
}

TEST(ProgramStart, BrowserOpensOnlyForAnExactExeExtension) {
    struct Case { const char* path; bool opens; } cases[] = {
        {"C:\\Mesquor\\MesquorMobileWeb.exe", true},
        {"/opt/mesquor/MesquorMobileWeb.exe", true},
        {"/opt/mesquor/MesquorMobileWeb.EXE", false},
        {"/opt/mesquor/MesquorMobileWeb.Exe", false},
        {"/opt/mesquor/MesquorMobileWeb", false},
        {"/opt/app.exe/MesquorMobileWeb", false},
        {"/opt/mesquor/MesquorMobileWeb.exe.bak", false},
    };
    // The running test binary's own name does not end in ".exe", so the suite never opens a
    // browser.
    for (const auto& c : cases) EXPECT_EQ(OpensBrowserAtStart(c.path), c.opens) << c.path;
    EXPECT_FALSE(OpensBrowserAtStart(ProgramFileName()));
}

TEST(ServerSettings, StoredValuesAndThePortArgument) {
    const char* plain[] = {"MesquorMobileWeb"};
    // With only the program name as its single argument, every stored default applies.
    TUniServerModule server(1, plain);
    EXPECT_EQ(server.Port, 8077);
    EXPECT_EQ(server.Title, "Mesquor");
    EXPECT_EQ(server.SessionTimeout, 300000);
    EXPECT_EQ(server.AjaxTimeout, 180000);
    EXPECT_TRUE(server.RestartSessionOnTimeout);
    EXPECT_EQ(server.TempFolder, "temp/");
    EXPECT_EQ(server.BindAddress, "0.0.0.0");
    EXPECT_EQ(server.ConnectionErrorText, "Connection Error");
    EXPECT_EQ(server.RetryText, "Retrying...");

    // Only "/port=" in any letter case, followed by a number above zero, overrides 8077. Text,
    // zero, or a missing slash keep the default.
    struct Case { std::vector<const char*> args; int port; } cases[] = {
        {{"MesquorMobileWeb", "/port=9000"}, 9000},
        {{"MesquorMobileWeb", "/PORT=9000"}, 9000},
        {{"MesquorMobileWeb", "/port=abc"}, 8077},
        {{"MesquorMobileWeb", "/port=0"}, 8077},
        {{"MesquorMobileWeb", "port=9000"}, 8077},
    };
    for (const auto& c : cases) {
        TUniServerModule s(static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(s.Port, c.port) << c.args.back();
    }
}

TEST(ServerSettings, StyleSheetHoldsTheEightButtonClasses) {
    const std::string css(TUniServerModule::StyleSheet);
    struct Case { const char* cls; const char* background; } cases[] = {
        {".bntLogin {", "#1892d1"},        {".BotaoEscuro {", "#363636"},     {".BotaoVermelho {", "#d9534f"},
        {".BotaoVerde {", "#5cb85c"},      {".BotaoAzul {", "#5bc0de"},       {".BotaoAzulEscuro {", "#337ab7"},
        {".BotaoBranco {", "#FFFFFF"},     {".BotaoLaranja {", "#f0ad4e"},
    };
    for (const auto& c : cases) {
        const auto at = css.find(c.cls);
        ASSERT_NE(at, std::string::npos) << c.cls;
        // The rule runs from the selector to the first "}" after it, so each check below is
        // confined to that class's block.
        const std::string rule = css.substr(at, css.find('}', at) - at);
        EXPECT_NE(rule.find(std::string("background-color: ") + c.background + " !important;"), std::string::npos) << c.cls;
        EXPECT_NE(rule.find("color: #fff !important;"), std::string::npos) << c.cls;
        EXPECT_NE(rule.find("-webkit-transition: background 0.5s ease-in-out;"), std::string::npos) << c.cls;
        // The leading newline stops this search from matching the tail of the "-webkit-transition"
        // line.
        EXPECT_NE(rule.find("\n  transition: background 0.5s ease-in-out;"), std::string::npos) << c.cls;
        // Every class except .bntLogin must also set its border to its background colour.
        const bool bordered = std::string(c.cls) != ".bntLogin {";
        EXPECT_EQ(rule.find(std::string("border-color: ") + c.background + ";") != std::string::npos, bordered) << c.cls;
    }
    EXPECT_NE(css.find(".bntLogin:hover {\n  background-color: #828282 !important;"), std::string::npos);
}
