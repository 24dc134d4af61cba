#pragma once
// Small parts of the program block that tests can reach.
#include <string>
#include <string_view>

// The extension of a program file name: from the last dot of its file name on ("" when it has none).
std::string ProgramExtension(std::string_view path);
// The desktop habit of opening the default browser at start-up applies only to a program file whose
// extension is exactly ".exe" (same case).
bool OpensBrowserAtStart(std::string_view programPath);
// The program's own file, as the system reports it.
std::string ProgramFileName();
// Opens the default browser at url without waiting for it; any failure is ignored.
void OpenDefaultBrowser(const std::string& url);
