// MesquorMobileWeb: the table-ordering server for waiters' phones.
// The leak report at exit is the sanitizer build's (-DSANITIZE=ON); nothing to switch on here.
#include <memory>

#include "ordering/ServerModule.h"
#include "platform/web/ProgramStart.h"

int main(int argc, char** argv) {
    return web::RunServerProgram("MesquorMobileWeb", "Teste Unigui", "http://127.0.0.1:8077", [&] {
        WriteProgramPictures();
        auto server = std::make_unique<TUniServerModule>(argc, argv);
        server->AbreDiarioImpressao();
        return server;
    });
}
