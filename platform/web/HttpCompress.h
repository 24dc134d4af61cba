#pragma once
// Compression of replies: what the browser accepts, and brotli or gzip at a chosen level.
#include <string>
#include <string_view>

namespace web::http_compress {

enum class Coding { Identity, Gzip, Brotli };

// The coding to answer with for this Accept-Encoding: brotli when accepted, else gzip, else none.
// "q=0" refuses a coding; "*" accepts those not named.
Coding Choose(std::string_view acceptEncoding);
const char* Name(Coding coding);  // "br", "gzip", "" for identity

// The bytes compressed; empty when the library failed. Levels: gzip 1-9, brotli 0-11.
std::string Gzip(std::string_view bytes, int level);
std::string Brotli(std::string_view bytes, int quality);

}  // namespace web::http_compress
