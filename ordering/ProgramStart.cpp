/*
 * Start-up helpers for Linux: find the running program's path and its extension, and open an
 * address in the desktop's default browser through xdg-open.
 */
#include "ordering/ProgramStart.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <system_error>

extern char** environ;

// Only the name after the last slash is searched, and the dot is kept: "/opt/a.b/srv" gives "" and
// "srv.exe" gives ".exe".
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
    // Returns an empty string when /proc/self/exe cannot be read.
    return ec ? std::string() : path.string();
}

void OpenDefaultBrowser(const std::string& url) {
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // A spawn that fails leaves nothing to wait for and is otherwise ignored.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
        // xdg-open hands the address to the browser and returns; reap it so it leaves no zombie.
        int status = 0;
        waitpid(pid, &status, 0);
    }
}
