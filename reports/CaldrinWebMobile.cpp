// CaldrinWebMobile: the management-reports server for the manager's phone.
// The leak report at exit is the sanitizer build's (-DSANITIZE=ON); nothing to switch on here.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "reports/ProgramStart.h"
#include "reports/ServerModule.h"

int main(int argc, char** argv) {
    try {
        WriteProgramPictures();
        TUniServerModule server(argc, argv);

        // The application title: there is no desktop window here; a terminal shows it as its title.
        const std::string title = "Teste Unigui";
        if (isatty(STDOUT_FILENO)) std::printf("\033]0;%s\007", title.c_str());

        // Once the server answers, the browser opens at the program's built-in address, whatever port the
        // command line chose.
        server.Run([] {
            if (OpensBrowserAtStart(ProgramFileName())) OpenDefaultBrowser("http://127.0.0.1:8070");
        });
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "CaldrinWebMobile: %s\n", e.what());
        return 1;
    }
}
