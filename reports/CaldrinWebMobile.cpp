// CaldrinWebMobile: the management-reports server for the manager's phone.
// The leak report at exit is the sanitizer build's (-DSANITIZE=ON); nothing to switch on here.
#include <memory>

#include "platform/web/ProgramStart.h"
#include "reports/ServerModule.h"

int main(int argc, char** argv) {
    return web::RunServerProgram("CaldrinWebMobile", "Teste Unigui", "http://127.0.0.1:8070", [&] {
        WriteProgramPictures();
        return std::make_unique<TUniServerModule>(argc, argv);
    });
}
