/*
 * Sets up the ordering server's HTTP module: its settings, its button style sheet, and the
 * factories that give each session its main module and main form. The print journal opened through
 * AbreDiarioImpressao is handed to each session module as that module is created, so it must be
 * opened before sessions start. WriteProgramPictures puts the program's picture resources into
 * TempFolder, and ProgramPicture gives their paths there.
 */
#include "ordering/ServerModule.h"

#include <string>

#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/Resources.h"
#include "platform/web/ProgramStart.h"

namespace {

// These are the names WriteProgramPictures writes into TempFolder, each fetched with
// FindProgramResource. The files ProgramPicture points at, such as menu.png, come from this list.
const char* const ProgramPictures[] = {
    "favicon.ico", "menu.png",    "entrar.png",      "cardapio.svg",   "codigo.svg", "favoritos.svg",
    "enviar.svg",  "consumo.svg", "fecharconta.svg", "trocarmesa.svg", "sair.svg",
};

}  // namespace

const std::string_view TUniServerModule::StyleSheet =
    ".bntLogin {\n"
    "  background-color: #1892d1 !important;\n"
    "  color: #fff !important;\n"
    "  -webkit-transition: background 0.5s ease-in-out;\n"
    "  transition: background 0.5s ease-in-out;\n"
    "}\n"
    ".bntLogin:hover {\n"
    "  background-color: #828282 !important;\n"
    "  -webkit-transition: background 0.5s ease-in-out;\n"
    "  transition: background 0.5s ease-in-out;\n"
    "}\n"
    ".BotaoEscuro {\n"
    "  background-color: #363636 !important;\n"
    "  color: #fff !important;\n"
    "  border-color: #363636;\n"
    "  -webkit-transition: background 0.5s ease-in-out;\n"
    "  transition: background 0.5s ease-in-out;\n"
    "}\n"
    ".BotaoVermelho {\n"
    "  background-color: #d9534f !important;\n"
    "  color: #fff !important;\n"
    "  border-color: #d9534f;\n"
    "  -webkit-transition: background 0.5s ease-in-out;\n"
    "  transition: background 0.5s ease-in-out;\n"
    "}\n"
    ".BotaoVerde {\n"
    "  background-color: #5cb85c !important;\n"
    "  color: #fff !important;\n"
    "  border-color: #5cb85c;\n"
    "  -webkit-transition: background 0.5s ease-in-out;\n"
    "  transition: background 0.5s ease-in-out;\n"
    "}\n"
    ".BotaoAzul {\n"
    "  background-color: #5bc0de !important;\n"
    "  color: #fff !important;\n"
    "  border-color: #5bc0de;\n"
    "  -webkit-transition: background 0.5s ease-in-out;\n"
    "  transition: background 0.5s ease-in-out;\n"
    "}\n"
    ".BotaoAzulEscuro {\n"
    "  background-color: #337ab7 !important;\n"
    "  color: #fff !important;\n"
    "  border-color: #337ab7;\n"
    "  -webkit-transition: background 0.5s ease-in-out;\n"
    "  transition: background 0.5s ease-in-out;\n"
    "}\n"
    ".BotaoBranco {\n"
    "  background-color: #FFFFFF !important;\n"
    "  color: #fff !important;\n"
    "  border-color: #FFFFFF;\n"
    "  -webkit-transition: background 0.5s ease-in-out;\n"
    "  transition: background 0.5s ease-in-out;\n"
    "}\n"
    ".BotaoLaranja {\n"
    "  background-color: #f0ad4e !important;\n"
    "  color: #fff !important;\n"
    "  border-color: #f0ad4e;\n"
    "  -webkit-transition: background 0.5s ease-in-out;\n"
    "  transition: background 0.5s ease-in-out;\n"
    "}\n";

// The base class gets the default port first. ParseCommandLine may then replace it, and the
// settings after FirstInit leave the port alone.
TUniServerModule::TUniServerModule(int argc, const char* const* argv) : web::ServerModule(DefaultPort) {
    ParseCommandLine(argc, argv);
    FirstInit();
    // The stored settings; the port is not among them.
    Title = "Mesquor";
    FaviconFile = ProgramPicture("favicon.ico");
    // The qualification separates the base class's member from the global constant of the same
    // name.
    web::ServerModule::TempFolder = std::string(::TempFolder);
    SessionTimeout = 300000;
    AjaxTimeout = 180000;
    RestartSessionOnTimeout = true;
    ConnectionErrorText = "Connection Error";
    RetryText = "Retrying...";
    CustomCSS = std::string(StyleSheet);
}

// Stop runs in the destructor body, before the journal member is destroyed, so no session outlives
// the journal it points at.
TUniServerModule::~TUniServerModule() { Stop(); }

void TUniServerModule::FirstInit() {
    RegisterFactories(
        [this] {
            auto module = std::make_unique<TUniMainModule>();
            // The raw pointer is read when each session starts, so a session made before the
            // journal is opened gets null.
            module->DiarioImpressao = diarioImpressao_.get();
            return std::unique_ptr<web::Module>(std::move(module));
        },
        [] { return std::unique_ptr<web::Form>(std::make_unique<TMainmForm>()); });
}

void TUniServerModule::AbreDiarioImpressao(const std::string& file) {
    diarioImpressao_ = std::make_unique<report::PrintJournal>(file);
}

void WriteProgramPictures() { web::WriteBuiltInFiles(TempFolder, ProgramPictures, FindProgramResource); }

// The path is a plain concatenation: "menu.png" gives "temp/menu.png", relative to the working
// folder.
std::string ProgramPicture(std::string_view name) { return std::string(TempFolder) + std::string(name); }
