#include "reports/ProgramStart.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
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
