#pragma once
// A phone's HTTP/1.1 client for the benchmarks: a browser's headers (Accept-Encoding included), its own
// source address, keep-alive, and the replies decoded (brotli, gzip) as a browser decodes them. Blocking
// sockets with 20 s time-outs: every call ends.
#include <arpa/inet.h>
#include <brotli/decode.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

// The address of phone i: each phone of a shop has its own, and loopback has a whole /8 of them.
inline std::string PhoneAddress(int i) { return "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }


// Empty or identity returns the body as is. br and gzip/deflate are inflated in 64 KiB steps, and
// any other encoding yields an empty string.
inline std::string Decode(const std::string& encoding, const std::string& body) {
    if (encoding.empty() || encoding == "identity") return body;
    std::string out;
    if (encoding == "br") {
        BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        std::size_t inLeft = body.size();
        const auto* in = reinterpret_cast<const std::uint8_t*>(body.data());
        BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
        // The loop ends on success, on needing more input, or on an error; whatever output was
        // produced is still returned.
        while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            std::uint8_t buf[65536];
            std::size_t outLeft = sizeof buf;
            std::uint8_t* next = buf;
            r = BrotliDecoderDecompressStream(st, &inLeft, &in, &outLeft, &next, nullptr);
            out.append(reinterpret_cast<char*>(buf), sizeof buf - outLeft);
        }
        BrotliDecoderDestroyInstance(st);
        return out;
    }
    if (encoding == "gzip" || encoding == "deflate") {
        z_stream z{};
        // A window of 16 + MAX_WBITS makes zlib expect a gzip header and trailer. Plain MAX_WBITS
        // expects a zlib wrapper.
        inflateInit2(&z, encoding == "gzip" ? 16 + MAX_WBITS : MAX_WBITS);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
        z.avail_in = static_cast<uInt>(body.size());
        int r = Z_OK;
        // The loop ends at Z_STREAM_END or at any error, such as Z_BUF_ERROR once the input runs
        // out.
        while (r == Z_OK) {
            char buf[65536];
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            r = inflate(&z, Z_NO_FLUSH);
            out.append(buf, sizeof buf - z.avail_out);
        }
        inflateEnd(&z);
        return out;
    }
    return {};  // zstd: never chosen by our servers
}

struct Reply {
    int status = 0;
    std::string body;  // decoded
    // Counts the head (through the CRLF of the last header) plus the body before decoding. Chunk
    // size lines and the blank line are not included.
    std::size_t wireBytes = 0;
};

class Phone {
public:
    // Each phone of a shop has an address of its own; loopback has a whole /8 of them.
    Phone(int port, std::string fromAddress) : port_(port), from_(std::move(fromAddress)) {}
    ~Phone() { Close(); }
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    // Connects; returns the time it took, or nullopt when it failed.
    std::optional<double> Connect() {
        // Reconnecting drops the old socket and any unread bytes first.
        Close();
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return std::nullopt;
        // With these time-outs, a stuck send or recv fails after 20 s instead of blocking, so fill
        // returns false.
        timeval tv{20, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from_.c_str(), &local.sin_addr);
        // Port 0 lets the kernel pick an ephemeral port, so the server sees from_ as the peer
        // address.
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        // Only connect(), the handshake, is timed.
        const auto t0 = Clock::now();
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            Close();
            return std::nullopt;
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }

    bool Connected() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        // Leftover bytes belong to this socket only, so they go with it.
        buffer_.clear();
    }

    std::optional<Reply> Get(const std::string& target) { return exchange("GET", target, {}); }
    std::optional<Reply> Post(const std::string& target, const std::string& form) { return exchange("POST", target, form); }

    int Fd() const { return fd_; }

private:
    // A non-empty form adds the htmx and form headers with Content-Length. An empty form sends
    // none.
    std::optional<Reply> exchange(const char* method, const std::string& target, const std::string& form) {
        std::string req = std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nUser-Agent: Mozilla/5.0 (Linux; Android 14; SM-A155M) AppleWebKit/537.36 (KHTML, like "
                          "Gecko) Chrome/131.0.0.0 Mobile Safari/537.36\r\n"
                          "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                          "Accept-Encoding: gzip, deflate, br, zstd\r\nAccept-Language: pt-BR,pt;q=0.9,en;q=0.8\r\n"
                          "Connection: keep-alive\r\n";
        if (!form.empty()) {
            req += "HX-Request: true\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(form.size()) + "\r\n";
        }
        req += "\r\n" + form;
        // A short write counts as failure. MSG_NOSIGNAL turns a closed peer into an error instead
        // of SIGPIPE.
        if (send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return std::nullopt;
        std::size_t headEnd;
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return std::nullopt;
        // Keeping the last header's CRLF means every header line ends in CRLF, which the lookup's
        // find relies on.
        const std::string head = buffer_.substr(0, headEnd + 2);
        buffer_.erase(0, headEnd + 4);
        Reply r;
        // "HTTP/1.1 200" is 12 bytes, and the three-digit status starts at offset 9.
        if (head.size() < 12) return std::nullopt;
        r.status = std::atoi(head.c_str() + 9);
        // The head is matched case-insensitively on a lowercased copy, but the value is sliced
        // from the original head at the same offsets. Example: in "\r\ncontent-length: 42\r\n", b
        // = p + 2 + 14 + 1, spaces are skipped, and the result is "42". The status line never
        // matches.
        auto header = [&](const char* name) -> std::string {
            std::string lower = head;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const auto p = lower.find(std::string("\r\n") + name + ":");
            if (p == std::string::npos) return {};
            auto b = p + 3 + std::strlen(name);
            while (b < head.size() && head[b] == ' ') ++b;
            return head.substr(b, head.find("\r\n", b) - b);
        };
        std::string body;
        const std::string te = header("transfer-encoding");
        if (te.find("chunked") != std::string::npos) {
            for (;;) {
                std::size_t eol;
                while ((eol = buffer_.find("\r\n")) == std::string::npos)
                    if (!fill()) return std::nullopt;
                // The chunk size is hex, so "1a" gives 26.
                const std::size_t size = std::stoul(buffer_.substr(0, eol), nullptr, 16);
                // The buffer must hold the size line, its CRLF, the data and the trailing CRLF.
                // With "1a" and eol = 2, that is 2 + 2 + 26 + 2 = 32 bytes.
                while (buffer_.size() < eol + 2 + size + 2)
                    if (!fill()) return std::nullopt;
                body += buffer_.substr(eol + 2, size);
                buffer_.erase(0, eol + 2 + size + 2);
                // The zero chunk ends the body, and its erase has already consumed the final CRLF.
                if (size == 0) break;
            }
        } else {
            const std::string cl = header("content-length");
            // Without Content-Length the body is taken as empty, with no read until close.
            const std::size_t size = cl.empty() ? 0 : std::stoul(cl);
            // HEAD, 204 and 304 replies carry no body, so there is nothing to wait for.
            if (std::string(method) != "HEAD" && r.status != 204 && r.status != 304)
                while (buffer_.size() < size)
                    if (!fill()) return std::nullopt;
            body = buffer_.substr(0, size);
            buffer_.erase(0, size);
        }
        r.wireBytes = head.size() + body.size();
        r.body = Decode(header("content-encoding"), body);
        // An exact "close" makes Connected() false, so callers reconnect.
        if (header("connection") == "close") Close();
        return r;
    }

    // Makes one recv of up to 64 KiB. It returns false on peer close, error or time-out.
    bool fill() {
        char buf[65536];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        buffer_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int port_;
    std::string from_;
    // A value of -1 means not connected.
    int fd_ = -1;
    std::string buffer_;
};


}  // namespace bench
