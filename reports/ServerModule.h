#pragma once
// The reports server's server module: the HTTP server with the program's stored settings.
#include <string>
#include <string_view>

#include "platform/web/ServerModule.h"

// The folder for the program's temporary files, under the working folder. The program's own pictures
// (page icon, menu icon, tile icons, backgrounds) are written there at start-up and loaded from there.
inline constexpr std::string_view TempFolder = "temp/";

class TUniServerModule : public web::ServerModule {
public:
    static constexpr int DefaultPort = 8070;

    // Defaults, then the command line (/port=N), then FirstInit, then the stored settings.
    TUniServerModule(int argc, const char* const* argv);

private:
    // Hands the session module and main form classes to the server module.
    void FirstInit();
};

// Writes the program's pictures into TempFolder (creating it). Throws std::runtime_error when it cannot.
void WriteProgramPictures();
// The path of one of those pictures, e.g. "favicon.ico", "menu.png", "clientes.svg", "fundo_login.jpg".
std::string ProgramPicture(std::string_view name);
