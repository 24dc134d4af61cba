#pragma once
// The ordering server's server module: the HTTP server with the program's stored settings.
#include <string_view>

#include "platform/web/ServerModule.h"

// The folder for the program's temporary files, under the working folder. The program's own pictures
// (page icon, menu icon, button glyph) are written there at start-up and loaded from there.
inline constexpr std::string_view TempFolder = "temp/";

class TUniServerModule : public web::ServerModule {
public:
    static constexpr int DefaultPort = 8077;
    static const std::string_view StyleSheet;   // the eight button classes

    // Defaults, then the command line (/port=N), then FirstInit, then the stored settings.
    TUniServerModule(int argc, const char* const* argv);

private:
    // Hands the session module and main form classes to the server module.
    void FirstInit();
};

// Writes the program's pictures into TempFolder (creating it). Throws std::runtime_error when it cannot.
void WriteProgramPictures();
// The path of one of those pictures: "favicon.ico", "menu.png", "entrar.png".
std::string ProgramPicture(std::string_view name);
