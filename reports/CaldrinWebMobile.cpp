// CaldrinWebMobile: the management-reports server for the manager's phone.
// The leak report at exit is the sanitizer build's (-DSANITIZE=ON); nothing to switch on here.
#include <malloc.h>

#include <memory>

#include "platform/web/ProgramStart.h"
#include "reports/ServerModule.h"

// Reports run on whichever of the server's threads serves the request, and each builds a month of rows and
// a page of them. With the allocator's default of an arena per thread (up to eight per core), the memory one
// report freed stays in its thread's arena, out of reach of the next report on another thread, and the
// process grows to about twice what its sessions hold. A few arenas shared by all threads keep it near that.
constexpr int MallocArenas = 4;

int main(int argc, char** argv) {
    mallopt(M_ARENA_MAX, MallocArenas);
    return web::RunServerProgram("CaldrinWebMobile", "Teste Unigui", "http://127.0.0.1:8070", [&] {
        WriteProgramPictures();
        return std::make_unique<TUniServerModule>(argc, argv);
    });
}
