/*
 * Helpers for print tests that drive the test run's private cupsd and inspect what it produced.
 * Most of them go through Shell, which runs a command built from ShellQuote'd parts and throws
 * with the command's combined output when it fails. AddPdfQueue sources the project's cups.sh
 * through bash, so PROJECT_DIR or PROJECT_SOURCE_DIR must point at the sources. SpooledDocument
 * reads spool files under CUPS_DIR. PdfText and PageSizesMm write the PDF to a temporary file for
 * pdftotext or pdfinfo and remove it on success or failure.
 */
#include "PrintTestSupport.h"

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace print_test {
namespace {

// An unset variable comes back empty, so callers treat unset and empty alike.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The environment wins over the compile-time source directory; with neither, the result is empty.
std::string ProjectDir() {
    std::string dir = Env("PROJECT_DIR");
#ifdef PROJECT_SOURCE_DIR
    if (dir.empty()) dir = PROJECT_SOURCE_DIR;
#endif
    return dir;
}

// Each embedded quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string TempFile(const std::string& content) {
    // mkstemp rewrites the trailing XXXXXX in place, so the template is copied into a writable,
    // NUL-terminated buffer.
    std::string path = (std::filesystem::temp_directory_path() / ("print-test-XXXXXX")).string();
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // The file stays on disk after this function; the caller must remove it.
    close(fd);
    std::ofstream(buf.data(), std::ios::binary) << content;
    return buf.data();
}

} // namespace

std::string Shell(const std::string& command) {
    // Merging stderr puts diagnostics both in the return value and in the thrown message.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("popen failed: " + command);
    std::string out;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
    // Releasing first keeps the unique_ptr from calling pclose a second time; any nonzero wait
    // status throws.
    const int status = pclose(pipe.release());
    if (status != 0) throw std::runtime_error("command failed: " + command + "\n" + out);
    return out;
}

void RequireCupsd() {
    if (Env("CUPS_SERVER").empty() || Env("CUPS_DIR").empty())
        throw std::runtime_error("no private cupsd: run through scripts/test.sh, or `source scripts/lib/cups.sh; "
                                 "start_cupsd DIR` first");
}

void AddPdfQueue(const std::string& name, const std::string& description) {
    RequireCupsd();
    // The inner arguments are quoted for the bash script, and the whole script is quoted again for
    // the shell that popen starts.
    Shell("bash -c " + ShellQuote("source " + ShellQuote(ProjectDir() + "/scripts/lib/cups.sh") +
                                  " && add_pdf_queue " + ShellQuote(name) + " " + ShellQuote(description)));
}

void RejectJobs(const std::string& queue) { Shell("cupsreject " + ShellQuote(queue)); }
void AcceptJobs(const std::string& queue) { Shell("cupsaccept " + ShellQuote(queue)); }

// Only the process id is appended, so the same stem yields the same name within one process.
std::string Unique(const std::string& stem) { return stem + "_" + std::to_string(getpid()); }

std::string TinyPdf(const std::string& note) {
    std::string pdf = "%PDF-1.4\n% " + note + "\n";
    const char* objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 227 100] >>",
    };
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        // Each object's starting byte offset is recorded for the cross-reference table.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj " + objects[i] + " endobj\n";
    }
    const std::size_t xref = pdf.size();
    // There is one free entry for object 0 plus one per object, so Size is 4 here. Each entry is
    // exactly 20 bytes: a 10-digit offset, a 5-digit generation, a flag and the line end.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer << /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::vector<int> JobsOf(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<int> ids;
    for (int i = 0; i < n; ++i) ids.push_back(jobs[i].id);
    cupsFreeJobs(n, jobs);
    // Sorting gives ascending ids, which the header treats as oldest first.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string SpooledDocument(int jobId) {
    char name[32];
    // Job 42's first document is spooled as d00042-001.
    std::snprintf(name, sizeof name, "d%05d-001", jobId);
    std::ifstream in(Env("CUPS_DIR") + "/spool/" + name, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("no spooled document ") + name);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string PdfText(const std::string& pdf) {
    const std::string file = TempFile(pdf);
    std::string text;
    try {
        text = Shell("pdftotext -layout " + ShellQuote(file) + " -");
    } catch (...) {
        std::filesystem::remove(file);
        throw;
    }
    std::filesystem::remove(file);
    return text;
}

std::string Squeezed(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        std::string squeezed;
        for (char c : line) {
            // Form feeds become blanks, and leading, repeated and trailing blanks drop, so "  A  B
            // \f" yields "A B".
            if (c == '\f') c = ' ';
            if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
            squeezed += c;
        }
        while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
        if (!squeezed.empty()) out += squeezed + "\n";
    }
    return out;
}

std::vector<std::pair<double, double>> PageSizesMm(const std::string& pdf) {
    const std::string file = TempFile(pdf);
    std::string info;
    try {
        // Asking for pages 1 to 1000 makes pdfinfo print one size line for each page in that
        // range.
        info = Shell("pdfinfo -f 1 -l 1000 " + ShellQuote(file));
    } catch (...) {
        std::filesystem::remove(file);
        throw;
    }
    std::filesystem::remove(file);
    std::vector<std::pair<double, double>> sizes;
    std::regex size(R"(Page\s+\d+\s+size:\s+([0-9.]+) x ([0-9.]+) pts)");
    for (std::sregex_iterator it(info.begin(), info.end(), size), end; it != end; ++it) {
        // Points convert at 25.4/72 mm and round to tenths, so 227 pts gives 80.08 and then 80.1.
        auto mm = [](const std::string& pt) { return std::round(std::stod(pt) * 25.4 / 72 * 10) / 10; };
        sizes.emplace_back(mm((*it)[1]), mm((*it)[2]));
    }
    return sizes;
}

} // namespace print_test
