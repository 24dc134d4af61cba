#pragma once
// A browser session: its module, its main form, its events and message boxes.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/web/Form.h"

namespace web {

// Base of the application's session module (the state of one browser session).
class Module {
public:
    virtual ~Module() = default;
    // true: ShowMessage holds the handler until the user taps OK; events that arrive meanwhile run inside
    // that wait on the session's own worker thread. false: messages ride with the reply, the handler goes on.
    bool EnableSynchronousOperations = false;
};

// Ends a handler without showing anything; the screen stays as the handler left it.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};
[[noreturn]] void Abort();

// Thrown out of a message box wait when the session ends meanwhile; unwinds the handler. Deliberately
// not a std::exception: a screen's catch of std::exception (or of web::Error) must not swallow it and go
// on working for a session that has gone. Only the session's own event loop catches it.
class SessionEnded final {
public:
    const char* what() const noexcept { return "Session ended"; }
};

// One message box with an OK button, for the session on whose behalf this thread runs.
void ShowMessage(const std::string& text);

// One action of the browser: a tap on a control, with the values of the visible inputs.
struct Event {
    std::uint64_t Seq = 0;            // increases by one per event of the page; repeats are answered from store
    std::string Control;              // page id of the control, or "_box" for a message box's OK
    std::string Name;                 // "click", "item" (list line), "menu" (menu item)
    std::string Argument;             // list line index, menu id, message box number
    std::vector<std::pair<std::string, std::string>> Values;  // control id -> posted value
};

struct PageImage {
    std::shared_ptr<const std::string> Data;
    std::string MimeType;
};

class LoginThrottle;

// Bytes of kept replies. Each session keeps the reply to its last answered event for a repeated post of it
// (a phone whose answer was lost posts the same number again), when the reply fits within PerSession and
// the kept replies of all sessions stay within Total. A repeat whose reply is not kept is answered with the
// screen as it is now, rendered afresh: the handler never runs twice.
class ReplyBudget {
public:
    // The ordering screens' replies are a few KB; one long report's page is some MB and is not kept.
    static constexpr std::size_t DefaultPerSession = 2 * 1024 * 1024;
    // Far above a shop's phones' ordinary replies; a bound whatever the reports are.
    static constexpr std::size_t DefaultTotal = 64 * 1024 * 1024;

    explicit ReplyBudget(std::size_t perSession = DefaultPerSession, std::size_t total = DefaultTotal)
        : perSession_(perSession), total_(total) {}
    std::size_t PerSession() const { return perSession_; }
    // Takes bytes for a reply to keep; false when the total would pass its bound.
    bool Take(std::size_t bytes);
    void Give(std::size_t bytes);
    std::size_t Used() const;

private:
    const std::size_t perSession_, total_;
    mutable std::mutex mutex_;
    std::size_t used_ = 0;
};

// Tells the platform that the session on whose behalf this thread runs has logged in: a user's password was
// right. The login screens call it; nothing the browser sends can. A logged-in session in use keeps its
// place when a page load meets the session caps.
void MarkLoggedIn();

class Session {
public:
    using ModuleFactory = std::function<std::unique_ptr<Module>()>;
    using FormFactory = std::function<std::unique_ptr<Form>()>;

    // Creates the module (on the calling thread, with this session current); the form is created
    // by Start, on the session's event thread.
    Session(std::string id, const ModuleFactory& makeModule, FormFactory makeForm);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& Id() const { return id_; }
    bool Synchronous() const { return synchronous_; }

    // Creates the main form and runs its OnShow. Returns the form's HTML once the start finished or
    // stopped at a message box.
    std::string Start();

    // Runs one event. Returns the HTML of the whole form once the handler finished or stopped at a
    // message box; nullopt when that took longer than wait (the same Seq may be posted again), or when
    // the session has ended.
    std::optional<std::string> Dispatch(const Event& event,
                                        std::chrono::milliseconds wait = std::chrono::minutes(5));

    // Dispatch without waiting, for synchronous sessions: the event is queued for the session's event
    // thread and done is called once, on the thread that finishes the reply (or on this one when it is
    // known at once), with the page's HTML, or nullopt when the session ends first. Asynchronous sessions
    // run the handler on this thread, as Dispatch does.
    using ReplyCallback = std::function<void(std::optional<std::string>)>;
    void DispatchAsync(const Event& event, ReplyCallback done);

    // Ends the session: a waiting handler unwinds, the form and the module are freed. Idempotent.
    void End();
    // The first half of End, without waiting: a handler at a message box starts to unwind on its own thread.
    void RequestEnd();
    bool Ended() const;

    void Touch();
    std::chrono::steady_clock::time_point LastAccess() const;
    // True while a handler runs (not while it waits at a message box): the session is in use, not idle.
    bool Busy() const;

    // What decides whether the session may give way to a page load at a session cap.
    struct Activity {
        bool Ended = false;
        bool LoggedIn = false;   // told by MarkLoggedIn
        bool InFlight = false;   // not started yet, a handler running, or an event waiting for its turn
        bool AtABox = false;     // a handler waits at a message box for its OK (synchronous sessions)
        std::chrono::steady_clock::time_point LastAccess;
    };
    Activity State() const;
    void SetLoggedIn();

    // The pictures of the last rendered page, by key (used by the image route).
    std::optional<PageImage> FindImage(const std::string& key) const;

    // Texts of the open message boxes, oldest first (tests and diagnostics).
    std::vector<std::string> OpenMessages() const;

    // The address of the browser that began the session and its server's login throttle; set by the
    // server before Start. Sessions built without a server have neither.
    void SetClient(std::string address, LoginThrottle* throttle) {
        clientAddress_ = std::move(address);
        throttle_ = throttle;
    }
    const std::string& ClientAddress() const { return clientAddress_; }
    LoginThrottle* Throttle() const { return throttle_; }
    // The bound of kept replies that the session shares with its server's others; set before its events.
    // Without one (tests), a reply is kept within ReplyBudget::DefaultPerSession.
    void SetReplyBudget(ReplyBudget* budget) { replyBudget_ = budget; }

    Module* MainModule() const { return module_.get(); }
    Form* MainForm() const { return form_.get(); }

    // Used by ShowMessage; not for screens.
    void ShowMessageBox(const std::string& text);

private:
    struct Box {
        std::uint64_t Number;
        std::string Text;
        bool Alert;
    };
    struct Pending;    // one posted event (or the start, or a screen rendered afresh) and its reply
    struct Admission;  // how a post is answered

    void workerLoop();
    std::shared_ptr<Pending> waitNext();
    Admission admit(const Event& event);
    std::optional<std::string> runHere(const std::shared_ptr<Pending>& p);
    void run(const Pending& p);
    void process(const Event& event, bool start);
    bool accept(const Event& event, std::function<void()>& handler);
    void runHandler(const std::function<void()>& handler);
    std::string render();
    void finishCurrent(const std::string& html);
    void keep(const std::shared_ptr<Pending>& p);
    void dropKept();
    void destroyObjects();

    std::string id_;
    FormFactory makeForm_;
    std::unique_ptr<Module> module_;
    std::unique_ptr<Form> form_;
    bool synchronous_ = false;
    std::string clientAddress_;
    LoginThrottle* throttle_ = nullptr;
    ReplyBudget* replyBudget_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool ended_ = false;
    bool objectsFreed_ = false;
    bool started_ = false;
    bool loggedIn_ = false;
    std::chrono::steady_clock::time_point lastAccess_;

    // Events and replies.
    std::deque<std::shared_ptr<Pending>> queue_;
    std::map<std::uint64_t, std::shared_ptr<Pending>> owed_;  // posted events not answered yet, by number
    std::shared_ptr<Pending> kept_;     // the last answered event, its reply kept for a repeat; or none
    std::uint64_t lastSeq_ = 0;
    std::shared_ptr<Pending> current_;  // the event whose reply the running handler owes
    std::mutex runMutex_;               // one event at a time (asynchronous sessions)
    int toRun_ = 0;                     // asynchronous: posts admitted, waiting for runMutex_

    std::vector<Box> boxes_;
    std::uint64_t boxCounter_ = 0;
    int boxWaits_ = 0;                  // handlers waiting at a message box (nested on the event thread)

    mutable std::mutex imageMutex_;
    std::map<std::string, PageImage> images_;

    std::thread worker_;
};

// The session on whose behalf the calling thread runs, or nullptr.
Session* CurrentSession();

// Makes session current on this thread for the guard's lifetime.
class SessionScope {
public:
    explicit SessionScope(Session* session);
    ~SessionScope();
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;
private:
    Session* previous_;
};

// The current session's module and form, typed. Throw web::Error when no session is current.
template <class M>
M* CurrentModule() {
    Session* s = CurrentSession();
    M* m = s ? dynamic_cast<M*>(s->MainModule()) : nullptr;
    if (!m) throw Error("No session module on this thread");
    return m;
}

template <class F>
F* CurrentForm() {
    Session* s = CurrentSession();
    F* f = s ? dynamic_cast<F*>(s->MainForm()) : nullptr;
    if (!f) throw Error("No main form on this thread");
    return f;
}

}  // namespace web
