#include "reports/ServerModule.h"

#include <string>

#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/Resources.h"
#include "platform/web/ProgramStart.h"

namespace {

const char* const ProgramPictures[] = {
    "favicon.ico",  "menu.png",   "fundo_login.jpg", "fundo_vendas.jpg", "clientes.svg", "vendas.svg",
    "movimento.svg", "produtos.svg", "nfe.svg",       "resumo.svg",       "receber.svg",  "sair.svg",
};

}  // namespace

TUniServerModule::TUniServerModule(int argc, const char* const* argv) : web::ServerModule(DefaultPort) {
    ParseCommandLine(argc, argv);
    FirstInit();
    // The stored settings. A reports session lives until its page is left or the server stops: the
    // time-outs are nearly 28 hours, and a session that timed out is not restarted.
    Title = "Caldrin Mobile";
    FaviconFile = ProgramPicture("favicon.ico");
    web::ServerModule::TempFolder = std::string(::TempFolder);
    SessionTimeout = 99900000;
    AjaxTimeout = 99900000;
    RestartSessionOnTimeout = false;
    ConnectionErrorText = "Connection Error";
    RetryText = "Retrying...";
}

void TUniServerModule::FirstInit() {
    RegisterMainModuleClass<TUniMainModule>();
    RegisterMainFormClass<TMainmForm>();
}

void WriteProgramPictures() { web::WriteBuiltInFiles(TempFolder, ProgramPictures, FindProgramResource); }

std::string ProgramPicture(std::string_view name) { return std::string(TempFolder) + std::string(name); }
