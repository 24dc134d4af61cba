// A month's sales report over 10,000 orders: its time and rows per second, three ways, each beside a floor
// measured in the same run.
//   - data layer: the report's bare SELECT opened in a client dataset (the floor of everything else);
//   - in process: the "Consultar" event of a session built without HTTP (query, grid, total, page);
//   - over loopback HTTP, from a client that sends what a phone's browser sends (keep-alive, its
//     Accept-Encoding, a form post), beside the round trip of a small event on the same connection.
// Failures and stalls (replies slower than StallMs) are counted apart from the latencies.
//
//   reports_bench [RUNS]       database: a fresh one on $FB_TEST_SERVER (FB_TEST_DIR as for the tests)
#include <arpa/inet.h>
#include <brotli/decode.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/web/Session.h"
#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ServerModule.h"
#include "tests/support/TempDatabase.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Number of orders seeded below. Each one is dated within March 2021 and belongs to company 1, so
// the report's SELECT is expected to return all of them, and this is the row count behind the
// rows/s figures.
constexpr int Orders = 10000;
// Any sample above this many milliseconds is counted as a stall rather than a latency, so one hung
// reply cannot inflate the min, p50 or max.
constexpr double StallMs = 5000;

// The report's bare query, shared by the data-layer floor and the memory measure. Its date
// literals are written day-first, so the range runs from the first to the last minute of March
// 2021.
const char* const SalesStatement =
    "SELECT A.codigo_pedido, A.CODIGO_CLIENTE, A.NOME_CLIENTE,  A.data_pedido, A.valor_pedido FROM pedido A "
    " WHERE A.CODIGO_EMPRESA = 1  AND A.DATA_PEDIDO BETWEEN '01.03.2021 00:00' AND  '31.03.2021 23:59'";

// Wall time elapsed since a point, in milliseconds, taken on the steady clock so that changes to
// the system clock do not affect it.
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// CPU time of the calling thread, in ms: the work of the program's side, whatever else runs on the machine.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds are folded into milliseconds; for example 1 s and 500,000 ns give
    // 1000.5 ms.
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Takes the samples by value, so sorting here leaves the caller's vector unchanged. An empty
// vector prints nothing. The p50 is the element at size/2, which for 10 runs is the 6th smallest.
void PrintCpu(const char* what, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    std::printf("  %-40s CPU of the calling thread: min %6.2f ms  p50 %6.2f ms  max %6.2f ms\n", what, ms.front(),
                ms[ms.size() / 2], ms.back());
}

// Only samples at or below StallMs reach ms; stalls are counted by Add. Failures are counted by
// the callers, and a failed run adds no sample at all.
struct Figures {
    std::vector<double> ms;
    int failures = 0, stalls = 0;
    void Add(double v) {
        if (v > StallMs) ++stalls;
        else ms.push_back(v);
    }
};

// Rows per second are derived from the p50. For example, 10,000 rows with a p50 of 250 ms give
// 40,000 rows/s. Passing 0 rows leaves that column out, which the tile floor does.
void Print(const char* what, Figures f, long rows) {
    std::sort(f.ms.begin(), f.ms.end());
    // No samples means every run either failed or stalled, so only the counts are printed.
    if (f.ms.empty()) {
        std::printf("  %-40s no samples (failures %d, stalls %d)\n", what, f.failures, f.stalls);
        return;
    }
    const double p50 = f.ms[f.ms.size() / 2];
    std::printf("  %-40s n=%-3zu min %8.2f ms  p50 %8.2f ms  max %8.2f ms", what, f.ms.size(), f.ms.front(), p50, f.ms.back());
    if (rows > 0) std::printf("  %9.0f rows/s", static_cast<double>(rows) * 1000.0 / p50);
    std::printf("  failures %d  stalls %d\n", f.failures, f.stalls);
}

// ---- a phone's browser over one keep-alive connection ----

std::string UrlEncode(const std::string& s) {
    // Keeps the unreserved characters letters, digits, '-', '_', '.' and '~', and writes every
    // other byte as %XX. A space becomes %20, not '+', and a multibyte UTF-8 character becomes
    // several %XX groups.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else { out += '%'; out += hex[c >> 4]; out += hex[c & 15]; }
    }
    return out;
}

std::string Inflate(const std::string& in) {
    z_stream z{};
    // Window bits of 15+32 let zlib detect a gzip or a zlib header on its own, so replies in both
    // "gzip" and "deflate" go through this one function.
    if (inflateInit2(&z, 15 + 32) != Z_OK) throw std::runtime_error("zlib");
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc;
    // Each pass drains up to 64 KB of output into the result until the stream ends. Any code other
    // than OK or end frees the stream before throwing.
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) { inflateEnd(&z); throw std::runtime_error("bad gzip reply"); }
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc != Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

std::string Unbrotli(const std::string& in) {
    // The deleter destroys the decoder on every exit, including the throws below.
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> st(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr),
                                                                          BrotliDecoderDestroyInstance);
    std::string out;
    const uint8_t* next_in = reinterpret_cast<const uint8_t*>(in.data());
    size_t avail_in = in.size();
    uint8_t buf[65536];
    // Output still pending simply loops for another 64 KB. Success returns. An error, or a need
    // for more input when none is left (a truncated body), throws.
    for (;;) {
        uint8_t* next_out = buf;
        size_t avail_out = sizeof buf;
        auto rc = BrotliDecoderDecompressStream(st.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (rc == BROTLI_DECODER_RESULT_ERROR || (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0))
            throw std::runtime_error("bad br reply");
    }
}

class Phone {
public:
    struct Reply {
        int status = 0;
        std::string body;           // decoded
        // Body length after any chunk framing is removed but before content decoding, which is the
        // size actually sent compressed.
        std::size_t wireBytes = 0;  // as sent
        std::string encoding;
    };

    // Connects at once, so a port that is not listening throws here rather than on the first
    // request.
    explicit Phone(int port) : port_(port) { Connect(); }
    ~Phone() { if (fd_ >= 0) close(fd_); }
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    Reply Get(const std::string& path) {
        return Exchange("GET " + path + " HTTP/1.1\r\n" + Headers() +
                        "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n\r\n");
    }

    Reply Post(const std::string& path, const std::vector<std::pair<std::string, std::string>>& form) {
        std::string body;
        // Each key and value is encoded separately and the pairs are joined with '&'.
        // Content-Length below is the byte length of that encoded body.
        for (const auto& [k, v] : form) body += (body.empty() ? "" : "&") + UrlEncode(k) + "=" + UrlEncode(v);
        return Exchange("POST " + path + " HTTP/1.1\r\n" + Headers() + "Accept: */*\r\nHX-Request: true\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
    }

private:
    // Headers shared by every request, sent in front of the method-specific ones.
    std::string Headers() const {
        return "Host: 127.0.0.1:" + std::to_string(port_) +
               "\r\nUser-Agent: Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/124.0.0.0 Mobile Safari/537.36\r\nAccept-Encoding: gzip, deflate, br, zstd\r\n"
               "Accept-Language: pt-BR,pt;q=0.9\r\nConnection: keep-alive\r\n";
    }

    void Connect() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("cannot connect");
        int one = 1;
        // TCP_NODELAY sends each small request immediately instead of holding it back for
        // coalescing, which would add delay to every round trip.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Drops bytes left over from an earlier connection so they are not read as part of the new
        // one.
        buf_.clear();
    }

    Reply Exchange(const std::string& request) {
        // A previous reply with "Connection: close" left fd_ at -1, so this reconnects.
        if (fd_ < 0) Connect();
        for (std::size_t sent = 0; sent < request.size();) {
            // Loops over partial sends. MSG_NOSIGNAL makes a closed peer return an error instead
            // of raising SIGPIPE.
            const ssize_t n = send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            sent += static_cast<std::size_t>(n);
        }
        Reply r;
        std::size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos) Fill();
        const std::string head = buf_.substr(0, end);
        buf_.erase(0, end + 4);
        std::map<std::string, std::string> h;
        std::size_t pos = head.find("\r\n");
        // The status code is taken from bytes 9 to 11 of the status line; "HTTP/1.1 200 OK" gives
        // 200.
        r.status = std::atoi(head.substr(9, 3).c_str());
        // pos sits on the CRLF in front of each header line. Names are lower-cased so lookups
        // ignore case, leading spaces are trimmed from values, and a repeated header keeps its
        // last value.
        while (pos != std::string::npos) {
            const std::size_t next = head.find("\r\n", pos + 2);
            const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string k = line.substr(0, colon), v = line.substr(colon + 1);
                for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                v.erase(0, v.find_first_not_of(' '));
                h[k] = v;
            }
            pos = next;
        }
        std::string raw;
        // Each chunk is a hex size line, the data and a CRLF. The code waits for size+2 bytes,
        // keeps size of them and drops the CRLF, so "1a" yields 26 bytes. A zero-size chunk ends
        // the body.
        if (h["transfer-encoding"].find("chunked") != std::string::npos) {
            for (;;) {
                std::size_t eol;
                while ((eol = buf_.find("\r\n")) == std::string::npos) Fill();
                const std::size_t size = std::strtoul(buf_.substr(0, eol).c_str(), nullptr, 16);
                buf_.erase(0, eol + 2);
                while (buf_.size() < size + 2) Fill();
                raw += buf_.substr(0, size);
                buf_.erase(0, size + 2);
                if (size == 0) break;
            }
        } else if (h.count("content-length")) {
            // Waits for exactly the declared length. Bytes past it stay in buf_ for the next
            // reply.
            const std::size_t size = std::strtoul(h["content-length"].c_str(), nullptr, 10);
            while (buf_.size() < size) Fill();
            raw = buf_.substr(0, size);
            buf_.erase(0, size);
        } else {
            // With neither framing, the body runs until the server closes, so everything received
            // up to EOF is the body.
            while (Fill(true)) {}
            raw.swap(buf_);
        }
        if (h["connection"] == "close") { close(fd_); fd_ = -1; }
        r.wireBytes = raw.size();
        r.encoding = h["content-encoding"];
        // The body is decoded according to Content-Encoding. An encoding not listed here throws,
        // and that exchange is counted as an HTTP failure by main.
        if (r.encoding.empty() || r.encoding == "identity") r.body = std::move(raw);
        else if (r.encoding == "gzip" || r.encoding == "deflate") r.body = Inflate(raw);
        else if (r.encoding == "br") r.body = Unbrotli(raw);
        else throw std::runtime_error("reply in " + r.encoding + ", which this client does not decode");
        return r;
    }

    // One recv of up to 64 KB is appended to buf_. EOF or an error returns false only when eofOk
    // is set; otherwise it throws, so a close in the middle of a reply aborts the exchange.
    bool Fill(bool eofOk = false) {
        char tmp[65536];
        const ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) {
            if (eofOk) return false;
            throw std::runtime_error("connection closed");
        }
        buf_.append(tmp, static_cast<std::size_t>(n));
        return true;
    }

    int port_;
    // -1 means there is no open connection.
    int fd_ = -1;
    std::string buf_;
};

// Bytes the allocator has handed out and not taken back (every arena, big mapped blocks included): the live
// heap, whatever the resident size says about memory the allocator keeps for later.
long LiveHeapKb() {
    const struct mallinfo2 m = mallinfo2();
    // Arena bytes in use plus bytes in mapped blocks, truncated to whole KB; for example, 3,000
    // bytes give 2.
    return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

// Returns the first capture group of the first match, or an empty string, which the callers treat
// as not found.
std::string Find(const std::string& html, const std::regex& re) {
    std::smatch m;
    return std::regex_search(html, m, re) ? m[1].str() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    // A missing argument gives 10 runs. An argument that is 0, negative or not a number gives 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    try {
        test_support::TempDatabase database(true, false);
        {
            // The seeding connection lives in its own scope, so it is closed before any
            // measurement starts.
            db::Connection c;
            test_support::PointAt(c, database);
            c.Open();
            c.ExecuteDirect("INSERT INTO EMPRESA (CODIGO_EMPRESA, FANTASIA_EMPRESA) VALUES (1, 'Bench')");
            c.ExecuteDirect("INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (1, 'Gerente', 'x')");
            c.ExecuteDirect("INSERT INTO CAIXA (CODIGO_EMPRESA, CODIGO_CAIXA, NOME_CAIXA) VALUES (1, 1, 'CAIXA 1')");
            // One server round trip inserts 50 clients and then the orders. Order i is MOD(i*7,
            // 43200) minutes after 1 March, which stays within 30 days, so i=1 falls at 00:07. Its
            // client is MOD(i,50)+1, always one of the 50 seeded. Its value is
            // (MOD(i*37,20000)+100)/100, so i=1 gives 1.37.
            c.ExecuteDirect(
                "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN "
                "WHILE (i <= 50) DO BEGIN INSERT INTO CLIENTE (CODIGO_CLIENTE, NOME_CLIENTE) VALUES (:i, 'CLIENTE ' || :i); i = i + 1; END "
                "i = 1; WHILE (i <= " + std::to_string(Orders) + ") DO BEGIN "
                "INSERT INTO PEDIDO (CODIGO_EMPRESA, CODIGO_PEDIDO, DATA_PEDIDO, STATUS_PEDIDO, CODIGO_CLIENTE, NOME_CLIENTE, VALOR_PEDIDO) "
                "VALUES (1, :i, DATEADD(MOD(:i * 7, 43200) MINUTE TO TIMESTAMP '2021-03-01 00:00:00'), 'F', MOD(:i, 50) + 1, "
                "'CLIENTE ' || (MOD(:i, 50) + 1), (MOD(:i * 37, 20000) + 100) / 100.0); i = i + 1; END END");
        }
        // mkdtemp fills in the XXXXXX of the pattern's own buffer. The folder receives the ini
        // with the database location and then becomes the current directory for the sessions
        // below.
        std::string pattern = (fs::temp_directory_path() / "reports-bench-XXXXXX").string();
        const fs::path folder = mkdtemp(pattern.data());
        std::ofstream(folder / "ConexaoFirebird.ini") << database.Location() << "\r\n";
        // The previous directory is kept so it can be restored before the folder is removed at the
        // end.
        const fs::path previous = fs::current_path();
        fs::current_path(folder);
        WriteProgramPictures();

        std::printf("sales report benchmark: one month, %d orders, %d runs each\n", Orders, runs);

        // Floor: the bare SELECT through the data layer.
        Figures bare;
        std::vector<double> bareCpu, inProcessCpu;
        long rows = 0;
        {
            db::Connection c;
            test_support::PointAt(c, database);
            c.Open();
            db::ClientDataSet cds(c, "CDSBench");
            cds.CommandText = SalesStatement;
            // Only Open is timed, both in wall time and in thread CPU. Close after each run makes
            // the next Open run the query again. The row count of the last run is the one reported
            // for every section.
            for (int r = 0; r < runs; ++r) {
                const auto t = Clock::now();
                const double cpu = ThreadCpuMs();
                cds.Open();
                bareCpu.push_back(ThreadCpuMs() - cpu);
                bare.Add(Ms(t));
                rows = cds.RecordCount();
                cds.Close();
            }
        }
        Print("floor: bare SELECT in a client dataset", bare, rows);

        // In process: the "Consultar" event of a session, page included.
        Figures inProcess;
        std::size_t pageBytes = 0;
        {
            web::Session s("bench", [] { return std::unique_ptr<web::Module>(std::make_unique<TUniMainModule>()); },
                           [] { return std::unique_ptr<web::Form>(std::make_unique<TMainmForm>()); });
            s.Start();
            // Every dispatch gets the next sequence number. A dispatch that produces no HTML
            // yields an empty string, which then counts as a failure below.
            std::uint64_t seq = 0;
            auto tap = [&](const std::string& control, std::vector<std::pair<std::string, std::string>> values = {}) {
                return s.Dispatch({++seq, control, "click", "", std::move(values)}).value_or("");
            };
            tap("UnimPanelPrincipal-FrameLogin-UnimButtonEntrar", {{"UnimPanelPrincipal-FrameLogin-EditNome_Usuario", "0"},
                                                                   {"UnimPanelPrincipal-FrameLogin-EditSenha_Usuario", "x"}});
            // Each run opens the report screen and times only the Consultar click. It then leaves
            // the result, so the next run starts from the same screen.
            for (int r = 0; r < runs; ++r) {
                tap("UnimPanelPrincipal-FrameOpcoes-UnimPanelVendas-UnimImageVendasPorPeriodo");
                const auto t = Clock::now();
                const double cpu = ThreadCpuMs();
                const std::string html = tap("UnimPanelPrincipal-FrameVendaPorPeriodo-UnimBitBtnConsultarVendas",
                                             {{"UnimPanelPrincipal-FrameVendaPorPeriodo-EditDataInicial", "2021-03-01"},
                                              {"UnimPanelPrincipal-FrameVendaPorPeriodo-EditDataFinal", "2021-03-31"}});
                inProcessCpu.push_back(ThreadCpuMs() - cpu);
                const double ms = Ms(t);
                // A page without the total label, or a session holding open messages, counts as a
                // failure, and its time is left out of the latencies.
                if (html.find("UnimLabelTotal_Pedido") == std::string::npos || !s.OpenMessages().empty()) ++inProcess.failures;
                else inProcess.Add(ms);
                pageBytes = html.size();
                tap("UnimPanelPrincipal-FrameResultadoVendaPorPeriodo-UnimPanel3-UnimButtonGravarPedido");
            }
            s.End();
        }
        Print("in process: Consultar (query, grid, page)", inProcess, rows);
        PrintCpu("floor: bare SELECT", bareCpu);
        PrintCpu("in process: Consultar", inProcessCpu);
        std::printf("  %-40s %zu bytes of HTML\n", "page with the result", pageBytes);

        // Memory of a session, live heap: what one session holds after a month's report, after leaving the
        // result, and what stays once it ends.
        {
            // Baseline for the session's end figures. The other figures are measured against
            // loggedIn.
            const long before = LiveHeapKb();
            long dataSetOnly = 0;
            {
                db::Connection c;
                test_support::PointAt(c, database);
                c.Open();
                db::ClientDataSet cds(c, "CDSBench");
                cds.CommandText = SalesStatement;
                const long open = LiveHeapKb();
                cds.Open();
                dataSetOnly = LiveHeapKb() - open;
            }
            // The session is held in a unique_ptr so that ending it and destroying it can be
            // measured apart.
            auto s = std::make_unique<web::Session>(
                "bench", [] { return std::unique_ptr<web::Module>(std::make_unique<TUniMainModule>()); },
                [] { return std::unique_ptr<web::Form>(std::make_unique<TMainmForm>()); });
            s->Start();
            std::uint64_t seq = 0;
            auto tap = [&](const std::string& control, std::vector<std::pair<std::string, std::string>> values = {}) {
                return s->Dispatch({++seq, control, "click", "", std::move(values)}).value_or("");
            };
            tap("UnimPanelPrincipal-FrameLogin-UnimButtonEntrar", {{"UnimPanelPrincipal-FrameLogin-EditNome_Usuario", "0"},
                                                                   {"UnimPanelPrincipal-FrameLogin-EditSenha_Usuario", "x"}});
            const long loggedIn = LiveHeapKb();
            long shown = 0, left = 0;
            // Three rounds of report and leave. shown and left are taken on the first round only,
            // and the total after the third.
            for (int r = 0; r < 3; ++r) {
                tap("UnimPanelPrincipal-FrameOpcoes-UnimPanelVendas-UnimImageVendasPorPeriodo");
                tap("UnimPanelPrincipal-FrameVendaPorPeriodo-UnimBitBtnConsultarVendas",
                    {{"UnimPanelPrincipal-FrameVendaPorPeriodo-EditDataInicial", "2021-03-01"},
                     {"UnimPanelPrincipal-FrameVendaPorPeriodo-EditDataFinal", "2021-03-31"}});
                if (r == 0) shown = LiveHeapKb();
                tap("UnimPanelPrincipal-FrameResultadoVendaPorPeriodo-UnimPanel3-UnimButtonGravarPedido");
                if (r == 0) left = LiveHeapKb();
            }
            const long threeReports = LiveHeapKb();
            s->End();
            const long ended = LiveHeapKb();
            // Destroying the session gives the "freed" figure, set against "ended", which is taken
            // with the session object still alive.
            s.reset();
            const long freed = LiveHeapKb();
            std::printf("session memory, live heap (mallinfo2):\n");
            std::printf("  %-40s %+ld KB (floor: the rows alone in a client dataset, %+ld KB)\n",
                        "a month's report on screen", shown - loggedIn, dataSetOnly);
            std::printf("  %-40s %+ld KB\n", "after its \"OK\"", left - loggedIn);
            std::printf("  %-40s %+ld KB\n", "after three reports", threeReports - loggedIn);
            std::printf("  %-40s %+ld KB (ended), %+ld KB (freed), against the heap before the session\n",
                        "the session ended", ended - before, freed - before);
        }

        // Over loopback HTTP, as a phone.
        const char* args[] = {"CaldrinWebMobile", "/port=0"};
        TUniServerModule server(2, args);
        // Port 0 leaves the choice of port to the system. The client connects to whatever port
        // Start returns.
        server.Port = 0;
        server.BindAddress = "127.0.0.1";
        const int port = server.Start();
        Figures http, floor;
        std::size_t wire = 0;
        std::string encoding;
        // A failure of the HTTP client counts one failure and still prints the figures and stops
        // the server.
        try {
            Phone phone(port);
            const Phone::Reply page = phone.Get("/");
            // The session id and the code of the "Gerente" user are taken from the first page, and
            // a missing one stops the HTTP part.
            const std::string sid = Find(page.body, std::regex("data-session=\"([0-9a-f]+)\""));
            const std::string user = Find(page.body, std::regex("<option value=\"(\\d+)\"[^>]*>Gerente</option>"));
            if (page.status != 200 || sid.empty() || user.empty()) throw std::runtime_error("no session in the page");
            int seq = 0;
            // Adds the session id and the next sequence number to every form before posting it on
            // the same connection.
            auto post = [&](std::vector<std::pair<std::string, std::string>> form) {
                form.push_back({"_s", sid});
                form.push_back({"_n", std::to_string(++seq)});
                return phone.Post("/event", form);
            };
            post({{"_c", "UnimPanelPrincipal-FrameLogin-UnimButtonEntrar"}, {"_e", "click"},
                  {"UnimPanelPrincipal-FrameLogin-EditNome_Usuario", user},
                  {"UnimPanelPrincipal-FrameLogin-EditSenha_Usuario", "x"}});
            for (int r = 0; r < runs; ++r) {
                auto t = Clock::now();
                // The tile click is timed as the floor, a small event round trip on the same
                // connection as the report.
                Phone::Reply tile = post({{"_c", "UnimPanelPrincipal-FrameOpcoes-UnimPanelVendas-UnimImageVendasPorPeriodo"}, {"_e", "click"}});
                if (tile.status != 200) ++floor.failures; else floor.Add(Ms(t));
                t = Clock::now();
                Phone::Reply report = post({{"_c", "UnimPanelPrincipal-FrameVendaPorPeriodo-UnimBitBtnConsultarVendas"}, {"_e", "click"},
                                            {"UnimPanelPrincipal-FrameVendaPorPeriodo-EditDataInicial", "2021-03-01"},
                                            {"UnimPanelPrincipal-FrameVendaPorPeriodo-EditDataFinal", "2021-03-31"},
                                            {"UnimPanelPrincipal-FrameVendaPorPeriodo-EditCodigo_Cliente", "0"}});
                const double ms = Ms(t);
                if (report.status != 200 || report.body.find("UnimLabelTotal_Pedido") == std::string::npos) ++http.failures;
                else http.Add(ms);
                // Wire size and encoding are taken from the last run's reply.
                wire = report.wireBytes;
                encoding = report.encoding.empty() ? "identity" : report.encoding;
                post({{"_c", "UnimPanelPrincipal-FrameResultadoVendaPorPeriodo-UnimPanel3-UnimButtonGravarPedido"}, {"_e", "click"}});
            }
        } catch (const std::exception& e) {
            std::printf("  HTTP client: %s\n", e.what());
            ++http.failures;
        }
        Print("floor: a small event over HTTP (a tile)", floor, 0);
        Print("over HTTP: Consultar, as a phone", http, rows);
        std::printf("  %-40s %zu bytes on the wire (%s)\n", "reply with the result", wire, encoding.c_str());
        server.Stop();

        fs::current_path(previous);
        // Errors while removing the folder are left in ec and ignored, so cleanup never changes
        // the exit code.
        std::error_code ec;
        fs::remove_all(folder, ec);
        return 0;
    } catch (const std::exception& e) {
        // Any exception outside the HTTP part ends the run with its message on stderr and exit
        // code 1.
        std::fprintf(stderr, "reports benchmark: %s\n", e.what());
        return 1;
    }
}
