#pragma once
// The ordering server's server module: the HTTP server with the program's stored settings.
#include <memory>
#include <string>
#include <string_view>

#include "platform/report/PrintJournal.h"
#include "platform/web/ServerModule.h"

// The folder for the program's temporary files, under the working folder. The program's own pictures
// (page icon, menu icon, button glyph) are written there at start-up and loaded from there.
inline constexpr std::string_view TempFolder = "temp/";

// The journal of the production tickets that the server handed to the spooler and has not settled yet
// (report::PrintJournal), in the working folder: after a crash, the next sending of an order asks the spooler
// about those tickets alone.
inline constexpr std::string_view PrintJournalFile = "producao.journal";

class TUniServerModule : public web::ServerModule {
public:
    static constexpr int DefaultPort = 8077;
    static const std::string_view StyleSheet;   // the eight button classes

    // Defaults, then the command line (/port=N), then FirstInit, then the stored settings.
    TUniServerModule(int argc, const char* const* argv);
    // Ends the sessions before the journal that they use.
    ~TUniServerModule() override;

    // Opens the print journal at `file`; every session started afterwards uses it. Throws
    // report::JournalInUse when another server process works in the same folder.
    void AbreDiarioImpressao(const std::string& file = std::string(PrintJournalFile));

private:
    // Hands the session module and main form classes to the server module.
    void FirstInit();

    std::unique_ptr<report::PrintJournal> diarioImpressao_;
};

// Writes the program's pictures into TempFolder (creating it). Throws std::runtime_error when it cannot.
void WriteProgramPictures();
// The path of one of those pictures: "favicon.ico", "menu.png", "entrar.png".
std::string ProgramPicture(std::string_view name);
