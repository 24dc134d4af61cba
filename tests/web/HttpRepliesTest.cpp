// What the engine sends back: compressed files and replies in the coding the phone takes, and pictures
// under URLs named by their bytes, shared by every session and kept for good.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <httplib.h>
#include <regex>
#include <string>

#include "TestForm.h"
#include "platform/web/HttpCompress.h"
#include "platform/web/ServerModule.h"

using namespace webtest;

namespace {

// The Accept-Encoding list a current browser sends. The cases below expect the server to pick
// Brotli from it.
const char* const BrowserEncodings = "gzip, deflate, br, zstd";

// Returns capture group 1 of the first match of pattern, or an empty string when nothing matches,
// so callers test empty() to mean "not found".
std::string Find(const std::string& html, const char* pattern) {
    std::smatch m;
    const std::string text = html;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

// A raw client: the bytes as the server sent them, not decoded.
httplib::Client RawClient(int port) {
    httplib::Client cli("127.0.0.1", port);
    // Without this the client would decode the body. The size checks below need the compressed
    // bytes, and the Content-Encoding header as sent.
    cli.set_decompress(false);
    return cli;
}

// The process id keeps parallel test processes from sharing one file. The writing test and every
// PictureForm call this, so they agree on the name.
std::string PicturePath() { return ::testing::TempDir() + "/fundo-" + std::to_string(getpid()) + ".svg"; }

// Each session reads its own copy of the same background, as the screens do.
class PictureForm : public TestForm {
public:
    PictureForm() {
        auto* background = Screen->add<web::Image>("imgFundo");
        background->LoadFromFile(PicturePath());
    }
};

}  // namespace

TEST(HttpReplies, FilesAndRepliesComeInTheCodingThePhoneTakes) {
    web::ServerModule server(0);
    server.BindAddress = "127.0.0.1";
    server.RegisterFactories([] { return std::make_unique<TestModule>(true); }, [] { return std::make_unique<TestForm>(); });
    const int port = server.Start();
    auto raw = RawClient(port);
    httplib::Client plain("127.0.0.1", port);
    auto page = plain.Get("/");
    ASSERT_TRUE(page);
    // Requests the exact versioned URL the page names, because that is the URL expected to be
    // served as immutable.
    const std::string htmx = Find(page->body, "src=\"(/assets/htmx.min.js\\?v=[0-9a-f]+)\"");
    ASSERT_FALSE(htmx.empty());

    struct Case {
        const char* accept;
        const char* coding;
    } cases[] = {{BrowserEncodings, "br"}, {"gzip, deflate", "gzip"}, {"br;q=0, gzip", "gzip"}, {"", ""}, {"identity", ""}};
    std::string identity;
    for (const auto& c : cases) {
        httplib::Headers h;
        if (*c.accept) h.emplace("Accept-Encoding", c.accept);
        auto r = raw.Get(htmx, h);
        ASSERT_TRUE(r) << c.accept;
        EXPECT_EQ(r->status, 200) << c.accept;
        EXPECT_EQ(r->get_header_value("Content-Encoding"), c.coding) << c.accept;
        EXPECT_EQ(r->get_header_value("Vary"), "Accept-Encoding") << c.accept;
        EXPECT_EQ(r->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
        // The compressed cases come before any identity case, so they are checked against the
        // fallback of 60000: size*3 < 180000, meaning under 60000 bytes. The last case stores the
        // uncompressed body for the decode check below.
        if (!*c.coding) identity = r->body;
        else EXPECT_LT(r->body.size() * 3, identity.empty() ? 60000 * 3 : identity.size()) << c.accept << ": not a third";
    }
    // The phone's client decodes what it is sent: the same bytes in every coding.
    for (const char* accept : {BrowserEncodings, "gzip"}) {
        // This client decodes, so the br and gzip replies must both come back as exactly the
        // stored identity bytes.
        auto r = plain.Get(htmx, httplib::Headers{{"Accept-Encoding", accept}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, identity) << accept;
    }

    // A reply made for the request (an event's page) is compressed too; a small one is not.
    const std::string sid = Find(page->body, "data-session=\"([0-9a-f]{32})\"");
    httplib::Params tap{{"_s", sid}, {"_n", "1"}, {"_c", "pBody-FrameTest-UnimButtonGo"}, {"_e", "click"}};
    // Clicking the test button through the raw client shows that a generated event reply is
    // Brotli-encoded, not only the static files.
    auto event = raw.Post("/event", httplib::Headers{{"Accept-Encoding", BrowserEncodings}}, tap);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->status, 200);
    EXPECT_EQ(event->get_header_value("Content-Encoding"), "br");
    EXPECT_EQ(event->get_header_value("Vary"), "Accept-Encoding");
    auto small = raw.Post("/event", httplib::Headers{{"Accept-Encoding", BrowserEncodings}},
                          httplib::Params{{"_s", std::string(32, 'a')}, {"_n", "1"}});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 410);
    EXPECT_EQ(small->get_header_value("Content-Encoding"), "");
    server.Stop();
}

TEST(HttpReplies, ChoosingTheCoding) {
    using web::http_compress::Choose;
    using web::http_compress::Coding;
    const struct {
        const char* header;
        Coding coding;
    } cases[] = {
        {"gzip, deflate, br, zstd", Coding::Brotli}, {"gzip, deflate", Coding::Gzip},   {"GZIP", Coding::Gzip},
        {"br;q=0, gzip;q=0.5", Coding::Gzip},       {"br; q=0.0, gzip;q=0", Coding::Identity},
        {"*", Coding::Brotli},                       {"*, br;q=0", Coding::Gzip},       {"", Coding::Identity},
        {"deflate, zstd", Coding::Identity},         {"identity", Coding::Identity},
    };
    // Matching is case-insensitive ("GZIP"). A q of 0 or 0.0 refuses a coding. "*" yields Brotli
    // unless br is refused. Codings offered only as deflate or zstd fall back to Identity.
    for (const auto& c : cases) EXPECT_EQ(Choose(c.header), c.coding) << c.header;
}

TEST(HttpReplies, PicturesHaveOneUrlForEverySessionAndAreKeptForGood) {
    const std::string picture = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"></svg>";
    // Written before Start, because each PictureForm loads the file in its constructor when a
    // session begins.
    std::ofstream(PicturePath(), std::ios::binary) << picture;
    web::ServerModule server(0);
    server.BindAddress = "127.0.0.1";
    server.RegisterFactories([] { return std::make_unique<TestModule>(true); },
                             [] { return std::make_unique<PictureForm>(); });
    httplib::Client cli("127.0.0.1", server.Start());
    auto a = cli.Get("/"), b = cli.Get("/");
    ASSERT_TRUE(a && b);
    const std::string urlA = Find(a->body, "<img [^>]*src=\"(/img/[^\"]+)\""), urlB = Find(b->body, "<img [^>]*src=\"(/img/[^\"]+)\"");
    ASSERT_FALSE(urlA.empty()) << a->body;
    EXPECT_EQ(urlA, urlB) << "the same picture has the same URL in every session";
    // The id of session a must not appear anywhere in the picture URL.
    EXPECT_EQ(urlA.find(Find(a->body, "data-session=\"([0-9a-f]{32})\"")), std::string::npos) << "no session id in it";

    auto got = cli.Get(urlA);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, picture);
    EXPECT_EQ(got->get_header_value("Content-Type"), "image/svg+xml");
    EXPECT_EQ(got->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");

    // The picture is there while some session shows it.
    const std::string sidA = Find(a->body, "data-session=\"([0-9a-f]{32})\"");
    // Only session a ends. Session b still shows the picture, so the URL keeps answering 200.
    ASSERT_TRUE(cli.Post("/leave", httplib::Params{{"_s", sidA}}));
    auto still = cli.Get(urlA);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200);
    server.Stop();
    // After Stop and a fresh Start no session has loaded the picture yet, so the URL from the
    // earlier run answers 404.
    httplib::Client after("127.0.0.1", server.Start());
    auto gone = after.Get(urlA);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
    server.Stop();
    std::remove(PicturePath().c_str());
}
