#include "reports/ServerModule.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/Resources.h"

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

void WriteProgramPictures() {
    std::error_code ec;
    std::filesystem::create_directories(std::string(TempFolder), ec);
    if (ec) throw std::runtime_error("Cannot create folder \"" + std::string(TempFolder) + "\": " + ec.message());
    for (const char* name : ProgramPictures) {
        const auto bytes = FindProgramResource(name);
        if (!bytes) throw std::logic_error(std::string("picture not built in: ") + name);
        const std::string path = ProgramPicture(name);
        const std::string partial = path + ".tmp";
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
            if (!out.flush()) throw std::runtime_error("Cannot write file \"" + partial + "\"");
        }
        std::filesystem::rename(partial, path, ec);
        if (ec) throw std::runtime_error("Cannot write file \"" + path + "\": " + ec.message());
    }
}

std::string ProgramPicture(std::string_view name) { return std::string(TempFolder) + std::string(name); }
