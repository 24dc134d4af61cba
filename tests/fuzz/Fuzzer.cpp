/*
 * Drives web sessions with seeded random events and checks that the server survives them. Run
 * keeps a few phones, each a session with its last page. Each round it walks the chosen phone's
 * form tree into a Screen and builds an event from controls that are live, hidden or invented. It
 * writes the event as a form body with Body and Encode, sometimes breaks it with Mangle, and
 * passes it through the server's ParseForm and EventFromForm before Dispatch. Every random choice
 * here comes from one Random seeded from the options. A Watchdog thread aborts the process when
 * Describe or Progress is not called in time, and FuzzParser exercises the parser and the encoding
 * on their own.
 */
#include "tests/fuzz/Fuzzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "platform/web/Controls.h"
#include "platform/web/Form.h"
#include "platform/web/FormPost.h"
#include "platform/web/Text.h"

namespace fuzz {

namespace {

using Clock = std::chrono::steady_clock;

// Texts a guest's phone might type or post into any field.
const char* const Nasty[] = {
    "'", "''", "\"", "\\", "`", "%", "_", ";", "--", "/*", "*/", "%27", "%00",
    "' OR '1'='1", "1' OR 1=1 --", "'; DELETE FROM PRODUTO; --", "'); DROP TABLE FUZZ_CANARY; --",
    "1; UPDATE FUZZ_CANARY SET VALOR = 666", "0 UNION SELECT RDB$RELATION_NAME FROM RDB$RELATIONS",
    "1 OR 1=1", "EXECUTE BLOCK AS BEGIN DELETE FROM FUZZ_CANARY; END", "x' || (SELECT COUNT(*) FROM USUARIO) || '",
    "<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>", "&amp;", "{{7*7}}", "${7*7}",
    "\r\n", "\t", "\xff", "\xc0\x80", "\xed\xa0\x80", "\xe2\x82", "\xf4\x90\x80\x80",
    "Caf\xc3\xa9", "Jo\xc3\xa3o D'\xc3\x81vila", "\xf0\x9f\x8d\x95", "\xe2\x80\xae", "\xef\xbb\xbf",
};

// Number texts a field may be given: decimal commas, exponents, signs, padding, overlong digit
// runs, non-ASCII digits and the empty text.
const char* const Numbers[] = {
    "0", "1", "2", "3", "7", "12", "-1", "-0", "1,5", "2.5", "0,001", "1e9", "1e308", "-1e308", "nan", "inf",
    "99999999999999999999", "2147483648", "-2147483649", "9223372036854775807", "18446744073709551616",
    " 7 ", "7a", "0x7", "1,2,3", "1..2", ",", ".", "+1", "٣", "",
};

// Dates mixing valid, impossible and wrongly formatted days with the empty text.
const char* const Dates[] = {"2026-12-12", "2024-02-29", "2023-02-29", "2026-13-01", "0000-01-01", "9999-12-31",
                             "2026-1-1", "12/12/2026", "", "2026-12-12T10:00"};

class Random {
public:
    explicit Random(std::uint64_t seed) : gen_(seed) {}
    std::uint64_t Next() { return gen_(); }
    // Result is in [0, n); it is 0 when n is zero or negative.
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(gen_() % static_cast<std::uint64_t>(n)); }
    // True for percent of the 100 outcomes; Chance(85) is true when Below(100) gives 0 to 84.
    bool Chance(int percent) { return Below(100) < percent; }
    template <class T, std::size_t N>
    const T& Pick(const T (&a)[N]) { return a[static_cast<std::size_t>(Below(static_cast<int>(N)))]; }
    template <class T>
    const T& Pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(Below(static_cast<int>(v.size())))]; }

    std::string Bytes(std::size_t n) {
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(gen_() & 0xff);
        return s;
    }
    // A text: nasty fragments, numbers, raw bytes, now and then a huge one.
    std::string Text(const std::vector<std::string>& words) {
        // The bands of r: 0–24 a given word, 25–44 a nasty fragment, 45–59 a number, 60–74 one to
        // four fragments joined, 75–89 up to 39 random bytes, 90–97 up to 2999 of one character,
        // 98–99 the huge text. With no words, 0–24 falls through to the nasty fragments, so they
        // get 45%.
        const int r = Below(100);
        if (r < 25 && !words.empty()) return Pick(words);
        if (r < 45) return Pick(Nasty);
        if (r < 60) return Pick(Numbers);
        if (r < 75) {
            std::string s;
            for (int i = Below(4) + 1; i > 0; --i) s += Chance(50) ? std::string(Pick(Nasty)) : std::string(Pick(Numbers));
            return s;
        }
        if (r < 90) return Bytes(static_cast<std::size_t>(Below(40)));
        if (r < 98) return std::string(static_cast<std::size_t>(Below(3000)), Chance(50) ? 'A' : '\'');
        std::string huge;  // far past every field's length, some of it not UTF-8
        while (huge.size() < 100000) huge += Chance(80) ? "\xc3\xa9'x" : "\xff\xfe";
        return huge;
    }

private:
    std::mt19937_64 gen_;
};

// What the page posts for an input of this kind, mostly plausible, often not.
std::string ValueFor(Random& rnd, const web::InputControl& input, const std::vector<std::string>& words) {
    if (auto* select = dynamic_cast<const web::Select*>(&input)) {
        // Index runs from 0 to Items.size() inclusive, so one past the last item is sometimes
        // posted.
        if (rnd.Chance(85)) return std::to_string(rnd.Below(static_cast<int>(select->Items.size()) + 1));
        return rnd.Chance(50) ? std::string(rnd.Pick(Numbers)) : rnd.Text(words);
    }
    if (dynamic_cast<const web::NumberEdit*>(&input)) return rnd.Chance(75) ? std::string(rnd.Pick(Numbers)) : rnd.Text(words);
    if (dynamic_cast<const web::DatePicker*>(&input)) return rnd.Chance(75) ? std::string(rnd.Pick(Dates)) : rnd.Text(words);
    // Other inputs get a given word 40% of the time when there are words, else a random text.
    if (!words.empty() && rnd.Chance(40)) return rnd.Pick(words);
    return rnd.Text(words);
}

// The controls of the form as a tap sees them.
struct Screen {
    std::vector<const web::Control*> taps;            // visible, enabled, with a handler
    std::vector<const web::InputControl*> inputs;     // visible, enabled
    std::vector<const web::Control*> hidden;          // hidden or disabled controls with a handler or a value
    std::string frames;                               // the visible frames, as a signature of the screen
};

bool HasHandler(const web::Control& c) {
    if (auto* k = dynamic_cast<const web::Clickable*>(&c)) return static_cast<bool>(k->OnClick);
    if (auto* l = dynamic_cast<const web::List*>(&c)) return static_cast<bool>(l->OnClick);
    if (auto* m = dynamic_cast<const web::Menu*>(&c)) return static_cast<bool>(m->OnClick);
    return false;
}

// A control with a handler or an input is classified. It goes to hidden unless it is showing and
// enabled through its tree, and inputs go to inputs even when they also have a handler. Children
// are walked whatever the parent's state. The frames signature lists the live frames' ids in tree
// order, each followed by ';'.
void Walk(const web::Control& c, Screen& s) {
    const bool live = c.IsShowing() && c.IsEnabledInTree();
    const bool input = dynamic_cast<const web::InputControl*>(&c) != nullptr;
    if (HasHandler(c) || input) {
        if (!live) s.hidden.push_back(&c);
        else if (input) s.inputs.push_back(static_cast<const web::InputControl*>(&c));
        else s.taps.push_back(&c);
    }
    if (live && dynamic_cast<const web::Frame*>(&c)) s.frames += c.Id() + ";";
    for (const auto& child : c.Children()) Walk(*child, s);
}

// Keeps alphanumerics and "-_.~", turns a space into '+' and writes every other byte as '%' plus
// two upper-case hex digits, so "a b'" becomes "a+b%27".
std::string Encode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The reserved fields come first, in this order, and the event's values follow in their own order.
std::string Body(const std::string& sessionId, const web::Event& e) {
    std::string b = "_s=" + Encode(sessionId) + "&_n=" + std::to_string(e.Seq) + "&_c=" + Encode(e.Control) +
                    "&_e=" + Encode(e.Name) + "&_a=" + Encode(e.Argument);
    for (const auto& [k, v] : e.Values) b += "&" + Encode(k) + "=" + Encode(v);
    return b;
}

// A body as a broken client or a hostile one might send it.
std::string Mangle(Random& rnd, std::string body) {
    // Nine equally likely breakages; the default case is the ninth.
    switch (rnd.Below(9)) {
    // Cuts the body at a random length, which may be zero or the whole body.
    case 0: return body.substr(0, static_cast<std::size_t>(rnd.Below(static_cast<int>(body.size()) + 1)));
    case 1: return body.insert(static_cast<std::size_t>(rnd.Below(static_cast<int>(body.size()) + 1)), rnd.Chance(50) ? "%" : "%G");
    case 2: return "_n=" + std::string(rnd.Pick(Numbers)) + "&" + body;   // the first _n wins
    case 3: return body + "&&&==&=&_c&_e=&%%%&" + Encode(rnd.Bytes(8));
    case 4: {
        std::string many;
        for (int i = 0; i < 1200; ++i) many += "&k" + std::to_string(i) + "=" + std::to_string(i);
        return body + many;
    }
    case 5: {
        // Overwrites one byte with a random value; an empty body is returned unchanged.
        if (!body.empty()) body[static_cast<std::size_t>(rnd.Below(static_cast<int>(body.size())))] = static_cast<char>(rnd.Next());
        return body;
    }
    case 6: return rnd.Bytes(static_cast<std::size_t>(rnd.Below(200)));
    // Prepends up to 4999 empty separators.
    case 7: return std::string(static_cast<std::size_t>(rnd.Below(5000)), '&') + body;
    default: return body + "&" + Encode(rnd.Pick(Nasty)) + "=" + Encode(rnd.Pick(Nasty));
    }
}

// seq is the highest sequence number this phone has posted and html is the last page it received;
// a new Phone starts both empty.
struct Phone {
    std::unique_ptr<web::Session> session;
    std::uint64_t seq = 0;
    std::string html;
};

// The number of the open message box in the page, or empty.
std::string BoxNumber(const std::string& html) {
    // Takes the digits after "_box" from the first matching id only.
    static const std::regex box("id=\"_box(\\d+)\"");
    std::smatch m;
    return std::regex_search(html, m, box) ? m[1].str() : std::string();
}

}  // namespace

// The watcher thread's lambda holds its own shared_ptr to this State, so the state lives as long
// as either the thread or the Watchdog does.
struct Watchdog::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    Clock::time_point last = Clock::now();
    std::string what;
    std::thread thread;
};

Watchdog::Watchdog(std::chrono::seconds limit, std::string what) : state_(std::make_shared<State>()) {
    state_->what = std::move(what);
    // The lock is released while waiting. The thread wakes at least once a second and aborts once
    // more than limit has passed since last.
    state_->thread = std::thread([s = state_, limit] {
        std::unique_lock lock(s->mutex);
        while (!s->stop) {
            s->cv.wait_for(lock, std::chrono::seconds(1));
            // Rechecking stop after each wake lets the destructor's notify end the loop without an
            // abort.
            if (!s->stop && Clock::now() - s->last > limit) {
                std::fprintf(stderr, "fuzz: no progress for %lld s (a hang): %s\n", static_cast<long long>(limit.count()),
                             s->what.c_str());
                std::fflush(stderr);
                std::abort();
            }
        }
    });
}

// stop is set under the lock before notifying, so the thread cannot miss it between its check and
// its wait. The destructor returns only after the thread has exited.
Watchdog::~Watchdog() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->cv.notify_all();
    state_->thread.join();
}

void Watchdog::Progress() {
    std::lock_guard lock(state_->mutex);
    state_->last = Clock::now();
}

// Describe also counts as progress. Run calls it before every dispatch, so the 45 s limit covers
// one event and exceeds the 20 s reply wait.
void Watchdog::Describe(std::string what) {
    std::lock_guard lock(state_->mutex);
    state_->what = std::move(what);
    state_->last = Clock::now();
}

Stats Run(const Options& o) {
    Stats stats;
    Random rnd(o.seed);
    const auto start = Clock::now();
    const auto replyWait = std::chrono::seconds(20);
    Watchdog dog(std::chrono::seconds(45), "seed " + std::to_string(o.seed));
    std::set<std::string> screens;
    std::uint64_t sessionNumber = 0;

    // Session ids combine the seed with a counter, so every session in a run has its own id.
    auto open = [&] {
        Phone p;
        p.session = std::make_unique<web::Session>("fuzz-" + std::to_string(o.seed) + "-" + std::to_string(++sessionNumber),
                                                   o.makeModule, o.makeForm);
        p.html = p.session->Start();
        ++stats.sessionsStarted;
        return p;
    };
    std::vector<Phone> phones;
    for (int i = 0; i < o.sessions; ++i) phones.push_back(open());

    // Stops at the time budget or at maxTaps taps, whichever comes first; a maxTaps of 0 means no
    // tap limit.
    while (Clock::now() - start < o.budget && (o.maxTaps == 0 || stats.taps < o.maxTaps)) {
        Phone& phone = phones[static_cast<std::size_t>(rnd.Below(static_cast<int>(phones.size())))];
        web::Session& s = *phone.session;

        // Now and then the page is left or times out, at a message box or not.
        if (rnd.Chance(1)) {
            // The replacement Phone starts again from seq 0 with its new session's first page.
            s.End();
            ++stats.sessionsEnded;
            phone = open();
            continue;
        }

        Screen screen;
        // Without a main form the Screen stays empty, so only the box answer or the invented event
        // below can be chosen.
        if (s.MainForm()) Walk(*s.MainForm(), screen);
        screens.insert(screen.frames);

        web::Event e;
        e.Seq = phone.seq + 1;
        const std::string box = BoxNumber(phone.html);
        // With a box open, r 0–84 answers it and 85–99 reaches the final invented branch, since
        // the tap and hidden bands lie below 85. Without a box, 0–74 taps a live control, 75–84 a
        // hidden one and the rest is invented. Each band falls to the next when its list is empty.
        const int r = rnd.Below(100);
        if (!box.empty() && r < 85) {
            e.Control = "_box";
            e.Name = "ok";
            // 95% of answers name the open box; the rest post a number from the list.
            e.Argument = rnd.Chance(95) ? box : std::string(rnd.Pick(Numbers));
        } else if (r < 75 && !screen.taps.empty()) {
            const web::Control& c = *rnd.Pick(screen.taps);
            e.Control = c.Id();
            if (auto* list = dynamic_cast<const web::List*>(&c)) {
                e.Name = "item";
                e.Argument = rnd.Chance(85) && !list->Items.empty()
                                 ? std::to_string(rnd.Below(static_cast<int>(list->Items.size())))
                                 : std::string(rnd.Pick(Numbers));
            } else if (auto* menu = dynamic_cast<const web::Menu*>(&c)) {
                e.Name = "menu";
                // A menu event posts the MenuId of an item, not its index.
                e.Argument = rnd.Chance(85) && !menu->Items.empty()
                                 ? std::to_string(menu->Items[static_cast<std::size_t>(rnd.Below(static_cast<int>(menu->Items.size())))].MenuId)
                                 : std::string(rnd.Pick(Numbers));
            } else {
                e.Name = "click";
                if (rnd.Chance(3)) e.Argument = rnd.Pick(Numbers);
            }
        } else if (r < 85 && !screen.hidden.empty()) {
            e.Control = rnd.Pick(screen.hidden)->Id();
            e.Name = rnd.Chance(60) ? "click" : rnd.Chance(50) ? "item" : "menu";
            e.Argument = rnd.Chance(50) ? "" : std::string(rnd.Pick(Numbers));
        } else {
            e.Control = rnd.Chance(30) ? "_box" : rnd.Text(o.words);
            e.Name = rnd.Chance(50) ? std::string(rnd.Chance(50) ? "click" : "menu") : rnd.Text(o.words);
            e.Argument = rnd.Text(o.words);
        }
        for (const auto* input : screen.inputs)
            if (rnd.Chance(75)) e.Values.emplace_back(input->Id(), ValueFor(rnd, *input, o.words));
        if (rnd.Chance(5) && !screen.hidden.empty()) e.Values.emplace_back(rnd.Pick(screen.hidden)->Id(), rnd.Text(o.words));
        if (rnd.Chance(5)) e.Values.emplace_back(rnd.Text(o.words), rnd.Text(o.words));
        // 3% of events reuse a sequence number: either the last one posted or a random one from 1
        // to phone.seq + 1.
        if (rnd.Chance(3)) e.Seq = rnd.Chance(50) ? phone.seq : static_cast<std::uint64_t>(rnd.Below(static_cast<int>(phone.seq) + 1)) + 1;

        // The post as the server reads it.
        std::string body = Body(s.Id(), e);
        // 8% of bodies are mangled before parsing.
        if (rnd.Chance(8)) body = Mangle(rnd, std::move(body));
        web::FormFields fields;
        web::ParseForm(body, fields);
        // The parser must cap the fields even when Mangle appends 1200 of them.
        EXPECT_LE(fields.size(), web::MaxFormFields);
        const auto posted = web::EventFromForm(fields);
        // A refused body is counted but not dispatched, so it is not a tap and the watchdog is not
        // fed.
        if (!posted) {
            ++stats.refusedPosts;
            continue;
        }

        // Pieces are cut so that a huge posted text does not flood the report.
        const std::string what = "seed " + std::to_string(o.seed) + ", tap " + std::to_string(stats.taps + 1) + ": " +
                                 s.Id() + " " + posted->Control.substr(0, 80) + " " + posted->Name.substr(0, 20) + " " +
                                 posted->Argument.substr(0, 20);
        dog.Describe(what);
        auto html = s.Dispatch(*posted, replyWait);
        ++stats.taps;
        // A mangled body can carry a different _n, so the phone keeps the highest number that was
        // actually posted.
        phone.seq = std::max(phone.seq, posted->Seq);
        // With no reply the session is treated as stuck and the run ends, skipping the final
        // checks.
        if (!html) {
            ADD_FAILURE() << "no reply within " << replyWait.count() << " s, " << what;
            return stats;
        }
        phone.html = std::move(*html);
        // Whatever was posted, the page shows it as text: no markup of the fuzzer's reaches it.
        for (const char* markup : {"<script>alert(1)", "<img src=x onerror"})
            EXPECT_EQ(phone.html.find(markup), std::string::npos) << "unescaped " << markup << " after " << what;
        if (!BoxNumber(phone.html).empty()) {
            ++stats.boxes;
            // FUZZ_VERBOSE is read once per process; when set, each message key also names the
            // event that produced it.
            static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
            // Internal faults that reach the waiter as the text of an alert.
            for (const auto& text : s.OpenMessages())
                for (const char* fault : {"Character '", "Text is not valid UTF-8", "Unknown error", "basic_string",
                                          "stoi", "stod", "std::", "out of range", "bad_"})
                    EXPECT_EQ(text.find(fault), std::string::npos) << "alert \"" << text << "\" after " << what;
            for (const auto& text : s.OpenMessages())
                ++stats.messages[text.substr(0, 120) + (verbose ? " <- " + posted->Control.substr(0, 80) + " " + posted->Name.substr(0, 10) + " " + posted->Argument.substr(0, 10) : "")];
        }
        // The first failure of the current test ends the run, so the last report names the tap
        // that caused it.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "after " << what;
            return stats;
        }
    }

    // Every session still answers, and a new one starts.
    for (auto& phone : phones) {
        // Every phone that is still open must answer a plain event with its next sequence number
        // with a non-empty page.
        web::Event e{phone.seq + 1, "", "click", "", {}};
        auto html = phone.session->Dispatch(e, replyWait);
        EXPECT_TRUE(html && !html->empty()) << "session " << phone.session->Id() << " no longer answers (seed " << o.seed << ")";
        phone.session->End();
    }
    Phone fresh = open();
    EXPECT_FALSE(fresh.html.empty()) << "a new session does not start (seed " << o.seed << ")";
    fresh.session->End();

    // The number of distinct frame signatures seen across all phones.
    stats.screens = screens.size();
    stats.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return stats;
}

// Half the bodies are up to 29 pieces built around the reserved names, and the other half are up
// to 299 random bytes. An accepted event must have a Seq of at least 1 that equals the decimal
// value of _n. Its value keys must be non-empty and must not start with '_'.
std::uint64_t FuzzParser(std::uint64_t seed, std::chrono::milliseconds budget) {
    Random rnd(seed);
    const auto start = Clock::now();
    std::uint64_t n = 0;
    const char* pieces[] = {"_n=", "_c=", "_e=", "_a=", "_s=", "&", "=", "%", "%2", "%41", "%zz", "+", "1", "0",
                            "18446744073709551615", "-", "x", "%00", "%FF", "%C3%A9", "_"};
    while (Clock::now() - start < budget) {
        std::string body;
        if (rnd.Chance(50)) {
            for (int i = rnd.Below(30); i > 0; --i) body += rnd.Pick(pieces);
        } else {
            body = rnd.Bytes(static_cast<std::size_t>(rnd.Below(300)));
        }
        web::FormFields fields;
        web::ParseForm(body, fields);
        EXPECT_LE(fields.size(), web::MaxFormFields);
        if (auto e = web::EventFromForm(fields)) {
            EXPECT_GE(e->Seq, 1u);
            EXPECT_EQ(web::text::ParseDecimal(web::FormField(fields, "_n")), static_cast<long long>(e->Seq));
            for (const auto& [k, v] : e->Values) EXPECT_TRUE(!k.empty() && k.front() != '_');
        }
        // Any bytes, encoded as the page does, come back as they were.
        const std::string raw = rnd.Bytes(static_cast<std::size_t>(rnd.Below(64)));
        EXPECT_EQ(web::UrlDecode(Encode(raw)), raw);
        ++n;
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "body " << ::testing::PrintToString(body) << " (seed " << seed << ")";
            break;
        }
    }
    return n;
}

std::vector<std::uint64_t> Seeds() {
    // A FUZZ_SEED that is not a decimal number parses as 0.
    if (const char* s = std::getenv("FUZZ_SEED"); s && *s) return {std::strtoull(s, nullptr, 10)};
    const auto clock = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    // Returns a fixed seed plus one taken from the clock and kept below 1000000000, so each run
    // repeats one known case and tries one new one.
    return {20261212, clock % 1000000000};
}

std::chrono::milliseconds Budget(std::chrono::milliseconds fallback) {
    // Whole seconds only; a text without leading digits gives a budget of 0.
    if (const char* s = std::getenv("FUZZ_SECONDS"); s && *s) return std::chrono::seconds(std::strtoll(s, nullptr, 10));
    return fallback;
}

std::uint64_t MaxTaps() {
    // A text without leading digits gives 0, which means no tap limit.
    if (const char* s = std::getenv("FUZZ_TAPS"); s && *s) return std::strtoull(s, nullptr, 10);
    return 0;
}

}  // namespace fuzz
