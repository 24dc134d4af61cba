#pragma once
// The generic parts of a server program's block: the browser at start-up, the built-in pictures written
// to the temporary folder, and the run of the server module with its failure reported.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/web/ServerModule.h"

// The extension of a program file name: from the last dot of its file name on ("" when it has none).
std::string ProgramExtension(std::string_view path);
// The desktop habit of opening the default browser at start-up applies only to a program file whose
// extension is exactly ".exe" (same case).
bool OpensBrowserAtStart(std::string_view programPath);
// The program's own file, as the system reports it.
std::string ProgramFileName();
// Opens the default browser at url without waiting for it; any failure is ignored.
void OpenDefaultBrowser(const std::string& url);

namespace web {

// Looks up a file built into the program by its name (a FindProgramResource of embed_files).
using BuiltInFileFinder = std::optional<std::string_view> (*)(std::string_view name);

// Writes the built-in files names into folder (created when missing; folder ends with '/'), each through a
// ".tmp" file renamed into place. Throws std::runtime_error when it cannot write, std::logic_error when a
// name is not built in.
void WriteBuiltInFiles(std::string_view folder, std::span<const char* const> names, BuiltInFileFinder find);

// The program block of a server: makeServer() builds the server module (after whatever the program writes
// first), the terminal shows title, the server runs until SIGINT or SIGTERM, and once it answers the
// default browser opens at browserUrl when OpensBrowserAtStart(ProgramFileName()). A failure is printed
// on stderr as "programName: what" and gives 1; a normal end gives 0.
int RunServerProgram(std::string_view programName, const std::string& title, const std::string& browserUrl,
                     const std::function<std::unique_ptr<ServerModule>()>& makeServer);

}  // namespace web
