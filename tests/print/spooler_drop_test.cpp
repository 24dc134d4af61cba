// A spooler that drops the connection while it receives a ticket, one that never answers and one that pauses
// within its answer: a spooler of the test's own on a local socket, reached through this thread's
// cupsSetServer. The print fails with the failure's own reason, within the spooler's wait, and a job that the
// spooler made is cancelled; a pause shorter than the wait is waited out.
#include <gtest/gtest.h>
#include <cups/cups.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PrintTestSupport.h"
#include "platform/report/Printers.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the fake spooler does with a Send-Document request.
enum class Drop {
    AtTheHead,        // closes on reading the request's head, before any go-ahead
    AfterTheGoAhead,  // stops reading on the request's head, then gives the go-ahead: the client learns of the
                      // drop only when it writes the rest, at the latest when it finishes the document
    MidDocument,      // gives the go-ahead, reads part of the document, closes
    AfterDocument,    // reads the whole document and closes without an answer
    NeverAnswers,     // answers nothing at all, from the first request on (a frozen spooler)
    PausesInTheAnswer,  // takes the whole document and answers it, with a pause between the answer's head and
                        // its body (a busy spooler)
};

class FakeSpooler {
public:
    explicit FakeSpooler(Drop drop) : drop_(drop) {
        std::string dir = (std::filesystem::temp_directory_path() / "fake-cups-XXXXXX").string();
        if (!mkdtemp(dir.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = dir;
        path_ = dir_ + "/cups.sock";
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 16) != 0)
            throw std::runtime_error("cannot listen on " + path_);
        accepting_ = std::thread([this] { Accept(); });
    }
    ~FakeSpooler() {
        Release();
        for (auto& t : connections_) t.join();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Gone: its connections are closed and new ones refused.
    void Release() {
        if (stop_.exchange(true)) return;
        accepting_.join();
        close(listener_);
        unlink(path_.c_str());
    }
    const std::string& Socket() const { return path_; }
    std::vector<ipp_op_t> Operations() const {
        std::lock_guard lock(mutex_);
        return ops_;
    }

private:
    void Accept() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd >= 0) connections_.emplace_back([this, fd] { Serve(fd); close(fd); });
        }
    }

    // Reads until `bytes` hold `until`, or the time of the test is up; false when the client went away.
    bool ReadUntil(int fd, std::string& bytes, std::size_t until) {
        char buf[65536];
        while (bytes.size() < until && !stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            bytes.append(buf, static_cast<std::size_t>(n));
        }
        return !stop_;
    }
    bool ReadHead(int fd, std::string& bytes, std::size_t& end) {
        while ((end = bytes.find("\r\n\r\n")) == std::string::npos)
            if (!ReadUntil(fd, bytes, bytes.size() + 1)) return false;
        end += 4;
        return true;
    }
    static void Write(int fd, const std::string& s) {
        for (std::size_t done = 0; done < s.size();) {
            const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    static std::size_t Header(const std::string& head, const std::string& name) {
        std::string lower;
        for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = lower.find("\r\n" + name + ":");
        return at == std::string::npos ? std::string::npos : at + name.size() + 3;
    }

    void Serve(int fd) {
        std::string bytes;
        for (;;) {
            std::size_t end = 0;
            if (!ReadHead(fd, bytes, end)) return;
            const std::string head = bytes.substr(0, end);
            bytes.erase(0, end);
            if (drop_ == Drop::NeverAnswers) {
                ReadUntil(fd, bytes, std::string::npos);   // until the client gives up
                return;
            }
            const bool chunked = Header(head, "transfer-encoding") != std::string::npos;
            const bool goAhead = Header(head, "expect") != std::string::npos;
            if (chunked) {
                // Send-Document: the only request that streams.
                Note(IPP_OP_SEND_DOCUMENT);
                if (drop_ == Drop::AtTheHead) return;
                if (drop_ == Drop::AfterTheGoAhead) {
                    shutdown(fd, SHUT_RD);
                    Write(fd, "HTTP/1.1 100 Continue\r\n\r\n");
                    return;
                }
                if (goAhead) Write(fd, "HTTP/1.1 100 Continue\r\n\r\n");
                if (drop_ == Drop::MidDocument) {
                    ReadUntil(fd, bytes, 64 * 1024);
                    return;
                }
                while (bytes.find("\r\n0\r\n\r\n") == std::string::npos && bytes.rfind("0\r\n\r\n", 0) != 0)
                    if (!ReadUntil(fd, bytes, bytes.size() + 1)) return;
                if (drop_ != Drop::PausesInTheAnswer) return;   // the whole document read: gone without an answer
                const std::string answer = Answer({});
                const std::size_t body = answer.find("\r\n\r\n") + 4;
                Write(fd, answer.substr(0, body));
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                Write(fd, answer.substr(body));
                bytes.clear();
                continue;
            }
            const std::size_t at = Header(head, "content-length");
            const std::size_t length = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at, nullptr, 10);
            if (goAhead) Write(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            if (!ReadUntil(fd, bytes, length)) return;
            const std::string body = bytes.substr(0, length);
            bytes.erase(0, length);
            Write(fd, Answer(body));
        }
    }

    void Note(ipp_op_t op) {
        std::lock_guard lock(mutex_);
        ops_.push_back(op);
    }

    // The answer to one IPP request: the one printer, a job for Create-Job, "ok" to anything else. A document's
    // answer is made from no request, and notes nothing.
    std::string Answer(const std::string& body) {
        struct Cursor {
            const std::string& s;
            std::size_t at = 0;
        } in{body};
        ipp_t* request = ippNew();
        ippReadIO(&in, [](void* c, ipp_uchar_t* buf, size_t n) -> ssize_t {
            auto& cur = *static_cast<Cursor*>(c);
            n = std::min(n, cur.s.size() - cur.at);
            std::memcpy(buf, cur.s.data() + cur.at, n);
            cur.at += n;
            return static_cast<ssize_t>(n);
        }, 1, nullptr, request);
        const ipp_op_t op = ippGetOperation(request);
        if (!body.empty()) Note(op);
        ipp_t* response = ippNewResponse(request);
        ippDelete(request);
        if (op == IPP_OP_CUPS_GET_PRINTERS || op == IPP_OP_CUPS_GET_DEFAULT || op == IPP_OP_GET_PRINTER_ATTRIBUTES) {
            ippAddSeparator(response);
            ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, "FAKE");
            ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr,
                         "ipp://localhost/printers/FAKE");
            ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, "Cozinha Falsa");
            ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", 0);
            ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
            ippAddBoolean(response, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
        } else if (op == IPP_OP_CREATE_JOB) {
            ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 41);
            ippAddString(response, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, "ipp://localhost/jobs/41");
            ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_PENDING);
        }
        std::string out;
        ipp_state_t state;
        while ((state = ippWriteIO(&out, [](void* o, ipp_uchar_t* buf, size_t n) -> ssize_t {
                   static_cast<std::string*>(o)->append(reinterpret_cast<char*>(buf), n);
                   return static_cast<ssize_t>(n);
               }, 1, nullptr, response)) != IPP_STATE_DATA && state != IPP_STATE_ERROR) {
        }
        ippDelete(response);
        return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(out.size()) +
               "\r\n\r\n" + out;
    }

    Drop drop_;
    std::string dir_, path_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread accepting_;
    std::vector<std::thread> connections_;   // touched by the accepting thread only, until the end
    mutable std::mutex mutex_;
    std::vector<ipp_op_t> ops_;
};

// A print through the fake spooler, on a thread of its own (the spooler's address is the thread's); what it
// raised, or "printed", and how long it took.
struct Outcome {
    std::string told;
    Clock::duration took{};
};

std::future<Outcome> StartPrint(const FakeSpooler& fake, report::Printers& printers, std::string_view pdf) {
    return std::async(std::launch::async, [&fake, &printers, pdf] {
        cupsSetServer(fake.Socket().c_str());
        Outcome o;
        const auto start = Clock::now();
        try {
            printers.Print("Cozinha Falsa", "Pedido 1", pdf);
            o.told = "printed";
        } catch (const report::PrintError& e) {
            o.told = e.what();
        }
        o.took = Clock::now() - start;
        return o;
    });
}

// A print still waiting after 10 s fails the test, and the fake goes away so that it ends.
Outcome Await(FakeSpooler& fake, std::future<Outcome>& print) {
    if (print.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the print still waits on the spooler after 10 s";
        fake.Release();
        return {"hung: " + print.get().told, {}};
    }
    return print.get();
}

}  // namespace

TEST(SpoolerLink, AConnectionDroppedWhileTheDocumentIsSentIsToldAsSuchAndTheJobIsCancelled) {
    const std::string small = print_test::TinyPdf("ticket");
    const std::string large = print_test::TinyPdf(std::string(400 * 1024, 'x'));
    struct Case {
        const char* name;
        Drop drop;
        const std::string& pdf;
    };
    const Case cases[] = {
        {"at the document's head", Drop::AtTheHead, small},
        {"after the go-ahead, noticed when the document is finished", Drop::AfterTheGoAhead, small},
        {"in the middle of the document", Drop::MidDocument, large},
        {"after the whole document, without an answer", Drop::AfterDocument, small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ipp_op_t> ops;
        Outcome o;
        {
            FakeSpooler fake(c.drop);
            report::Printers printers;
            printers.SpoolerWait = std::chrono::milliseconds(2000);
            auto print = StartPrint(fake, printers, c.pdf);
            o = Await(fake, print);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ops = fake.Operations();
        }
        EXPECT_EQ(o.told.rfind("Não foi possível imprimir em \"Cozinha Falsa\": a conexão com o serviço de impressão "
                               "caiu", 0), 0u) << o.told;
        EXPECT_EQ(o.told.find("successful-ok"), std::string::npos) << o.told;
        // The job made by Create-Job is cancelled: should the spooler have kept the document, it is not printed
        // besides the next sending's ticket.
        EXPECT_NE(std::find(ops.begin(), ops.end(), IPP_OP_CANCEL_JOB), ops.end());
    }
}

TEST(SpoolerLink, ASpoolerThatNeverAnswersIsToldWithinItsWaitAndHoldsUpNoOtherPrintBeyondThat) {
    FakeSpooler fake(Drop::NeverAnswers);
    // Two prints at once, before the list of printers was read: each reads it, neither waits for the other.
    report::Printers printers;
    printers.SpoolerWait = std::chrono::milliseconds(300);
    const std::string pdf = print_test::TinyPdf("ticket");
    auto first = StartPrint(fake, printers, pdf), second = StartPrint(fake, printers, pdf);
    for (const Outcome& o : {Await(fake, first), Await(fake, second)}) {
        EXPECT_EQ(o.told, "Não foi possível imprimir em \"Cozinha Falsa\": o serviço de impressão (CUPS) não responde.");
        // The list's two requests wait the library's own second for a request's go-ahead and then at most the
        // spooler's wait: some 2.6 s; one after the other, the later print would take twice that.
        EXPECT_LT(o.took, std::chrono::seconds(4));
    }
}

TEST(SpoolerLink, ASpoolerThatPausesWithinItsAnswerIsWaitedForWithinItsWait) {
    FakeSpooler fake(Drop::PausesInTheAnswer);
    report::Printers printers;
    printers.SpoolerWait = std::chrono::milliseconds(2000);
    const std::string pdf = print_test::TinyPdf("ticket");
    auto print = StartPrint(fake, printers, pdf);
    EXPECT_EQ(Await(fake, print).told, "printed");
    const std::vector<ipp_op_t> ops = fake.Operations();
    EXPECT_EQ(std::find(ops.begin(), ops.end(), IPP_OP_CANCEL_JOB), ops.end());
}
