#pragma once
// Helpers for tests that print through the private CUPS daemon of the test run (scripts/lib/cups.sh exports
// CUPS_SERVER and CUPS_DIR) and read what came out.
#include <string>
#include <vector>

namespace print_test {

// Fails the calling test (by exception) when the test run has no private daemon.
void RequireCupsd();

// A queue writing PDF files, as add_pdf_queue of scripts/lib/cups.sh makes it.
void AddPdfQueue(const std::string& name, const std::string& description);
void RejectJobs(const std::string& queue);
void AcceptJobs(const std::string& queue);

// A name unique to this test process, for queues of a daemon that other test programs share.
std::string Unique(const std::string& stem);

// A valid one-page PDF (blank, 80 mm wide) that carries `note` in a comment line, so that a test can tell its
// jobs apart; the spooler's filter passes it through.
std::string TinyPdf(const std::string& note);

// The ids of the jobs that the daemon holds or held for a queue, oldest first.
std::vector<int> JobsOf(const std::string& queue);
// The document of a job, as the spooler received it.
std::string SpooledDocument(int jobId);

// `pdftotext -layout` of a PDF, and the same with each run of blanks made one blank and blank lines dropped.
std::string PdfText(const std::string& pdf);
std::string Squeezed(const std::string& text);
// The page sizes of a PDF in millimetres, rounded to tenths.
std::vector<std::pair<double, double>> PageSizesMm(const std::string& pdf);

// Runs a shell command; throws with its output when it fails.
std::string Shell(const std::string& command);

} // namespace print_test
