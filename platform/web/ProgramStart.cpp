#include "platform/web/ProgramStart.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

std::string ProgramExtension(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

bool OpensBrowserAtStart(std::string_view programPath) { return ProgramExtension(programPath) == ".exe"; }

std::string ProgramFileName() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

void OpenDefaultBrowser(const std::string& url) {
    // The opener may stay until the browser closes; a shell starts it in the background and returns at
    // once, so nothing here waits for it and it leaves no zombie.
    std::string shell = "/bin/sh", dashC = "-c", script = "xdg-open \"$1\" >/dev/null 2>&1 &", name = "sh";
    std::string argument = url;
    char* argv[] = {shell.data(), dashC.data(), script.data(), name.data(), argument.data(), nullptr};
    // The server blocks its stop signals in its own threads; the browser gets the default mask.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawnattr_destroy(&attr);
}

namespace web {

void WriteBuiltInFiles(std::string_view folder, std::span<const char* const> names, BuiltInFileFinder find) {
    std::error_code ec;
    std::filesystem::create_directories(std::string(folder), ec);
    if (ec) throw std::runtime_error("Cannot create folder \"" + std::string(folder) + "\": " + ec.message());
    for (const char* name : names) {
        const auto bytes = find(name);
        if (!bytes) throw std::logic_error(std::string("picture not built in: ") + name);
        const std::string path = std::string(folder) + name;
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

int RunServerProgram(std::string_view programName, const std::string& title, const std::string& browserUrl,
                     const std::function<std::unique_ptr<ServerModule>()>& makeServer) {
    try {
        const auto server = makeServer();

        // The application title: there is no desktop window here; a terminal shows it as its title.
        if (isatty(STDOUT_FILENO)) std::printf("\033]0;%s\007", title.c_str());

        // Once the server answers, the browser opens at the program's built-in address, whatever port the
        // command line chose.
        server->Run([&browserUrl] {
            if (OpensBrowserAtStart(ProgramFileName())) OpenDefaultBrowser(browserUrl);
        });
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(programName.size()), programName.data(), e.what());
        return 1;
    }
}

}  // namespace web
