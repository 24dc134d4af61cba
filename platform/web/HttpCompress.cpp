/*
 * Chooses a reply's content coding from an Accept-Encoding header and compresses bytes with brotli
 * or zlib's gzip in one call. Choose ranks by coding alone, brotli before gzip: q weights only
 * accept (above zero) or refuse. Both compressors return an empty string on failure, which tells
 * the caller to send the bytes as they are.
 */
#include "platform/web/HttpCompress.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "platform/web/Text.h"

namespace web::http_compress {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

Coding Choose(std::string_view acceptEncoding) {
    const std::string header = text::ToLower(acceptEncoding);
    bool br = false, gzip = false, brRefused = false, gzipRefused = false, star = false;
    std::string_view rest = header;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string_view item = Trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        bool refused = false;
        // Only the text after the first ';' is read, and only when it begins "q=". So "br;q=0"
        // refuses brotli, but "br;x=1;q=0" does not.
        if (const auto semi = item.find(';'); semi != std::string_view::npos) {
            std::string_view param = Trim(item.substr(semi + 1));
            item = Trim(item.substr(0, semi));
            if (param.starts_with("q=")) {
                param.remove_prefix(2);
                // Text that strtod cannot read yields 0.0, so "q=abc" refuses the coding.
                refused = std::strtod(std::string(param).c_str(), nullptr) <= 0.0;
            }
        }
        // A refusal wins over an acceptance of the same coding in any order.
        if (item == "br") (refused ? brRefused : br) = true;
        else if (item == "gzip" || item == "x-gzip") (refused ? gzipRefused : gzip) = true;
        else if (item == "*" && !refused) star = true;
    }
    // Example: "gzip, br;q=0, *" refuses brotli and accepts gzip, so the result is Gzip; "*" alone
    // gives Brotli.
    if ((br || star) && !brRefused) return Coding::Brotli;
    if ((gzip || star) && !gzipRefused) return Coding::Gzip;
    return Coding::Identity;
}

const char* Name(Coding coding) {
    switch (coding) {
        case Coding::Brotli: return "br";
        case Coding::Gzip: return "gzip";
        case Coding::Identity: break;
    }
    return "";
}

std::string Gzip(std::string_view bytes, int level) {
    z_stream z{};
    // Window bits 15+16 make zlib write a gzip header and trailer instead of a zlib wrapper.
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound leaves room for the whole output, so a single Z_FINISH call can finish the
    // stream; if it does not reach Z_STREAM_END, the result is empty.
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return r == Z_STREAM_END ? out : std::string();
}

std::string Brotli(std::string_view bytes, int quality) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    // A size of zero means the input is too large to encode.
    if (size == 0) return {};
    std::string out(size, '\0');
    // size goes in as the buffer's capacity and comes back as the length written.
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return {};
    out.resize(size);
    return out;
}

}  // namespace web::http_compress
