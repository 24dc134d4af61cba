#include "platform/web/Session.h"

#include <algorithm>

#include "platform/web/Html.h"
#include "platform/web/Text.h"

namespace web {

namespace {

thread_local Session* tlsSession = nullptr;
thread_local const Session* tlsWorkerOf = nullptr;  // the session whose event thread this is

// Events waiting for the session's thread: a phone's page sends one tap at a time, so more than this are
// a client that posts new numbers while a handler waits; they are answered "try again" instead of queued
// without bound.
constexpr std::size_t MaxQueuedEvents = 16;

std::optional<int> ParseInt(std::string_view s) {
    bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    auto v = text::ParseDecimal(s);
    if (!v || *v > 2147483647LL) return std::nullopt;
    return static_cast<int>(negative ? -*v : *v);
}

}  // namespace

Session* CurrentSession() { return tlsSession; }

SessionScope::SessionScope(Session* session) : previous_(tlsSession) { tlsSession = session; }
SessionScope::~SessionScope() { tlsSession = previous_; }

void Abort() { throw EAbort(); }

void ShowMessage(const std::string& text) {
    Session* s = CurrentSession();
    if (!s) throw Error("ShowMessage called outside a session");
    s->ShowMessageBox(text);
}

bool ReplyBudget::Take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes > total_ - used_) return false;
    used_ += bytes;
    return true;
}

void ReplyBudget::Give(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    used_ -= std::min(bytes, used_);
}

std::size_t ReplyBudget::Used() const {
    std::lock_guard lock(mutex_);
    return used_;
}

void MarkLoggedIn() {
    if (Session* s = CurrentSession()) s->SetLoggedIn();
}

struct Session::Pending {
    enum class Kind {
        Start,    // the session's start: the form is made and shown
        Posted,   // an event of the page
        Screen,   // a repeat whose reply is not kept: the screen as it is, no handler
    };
    Kind kind = Kind::Posted;
    Event event;
    bool done = false;
    std::string html;
    std::vector<ReplyCallback> waiters;  // DispatchAsync callers owed this reply
};

struct Session::Admission {
    std::shared_ptr<Pending> pending;   // the reply to wait for; null when answered at once
    bool runHere = false;               // asynchronous: the caller runs it
    std::optional<std::string> reply;   // the answer at once (nullopt: ended, or post again later)
};

Session::Session(std::string id, const ModuleFactory& makeModule, FormFactory makeForm)
    : id_(std::move(id)), makeForm_(std::move(makeForm)), lastAccess_(std::chrono::steady_clock::now()) {
    SessionScope scope(this);
    module_ = makeModule();
    synchronous_ = module_ && module_->EnableSynchronousOperations;
}

Session::~Session() { End(); }

void Session::Touch() {
    std::lock_guard lock(mutex_);
    lastAccess_ = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::time_point Session::LastAccess() const {
    std::lock_guard lock(mutex_);
    return lastAccess_;
}

bool Session::Busy() const {
    std::lock_guard lock(mutex_);
    return current_ != nullptr;
}

Session::Activity Session::State() const {
    std::lock_guard lock(mutex_);
    return {.Ended = ended_,
            .LoggedIn = loggedIn_,
            .InFlight = !started_ || current_ != nullptr || !queue_.empty() || toRun_ > 0,
            .AtABox = boxWaits_ > 0,
            .LastAccess = lastAccess_};
}

void Session::SetLoggedIn() {
    std::lock_guard lock(mutex_);
    loggedIn_ = true;
}

bool Session::Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

std::vector<std::string> Session::OpenMessages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& b : boxes_) out.push_back(b.Text);
    return out;
}

std::optional<PageImage> Session::FindImage(const std::string& key) const {
    std::lock_guard lock(imageMutex_);
    auto it = images_.find(key);
    if (it == images_.end()) return std::nullopt;
    return it->second;
}

// ---- entry points ----

std::string Session::Start() {
    auto p = std::make_shared<Pending>();
    p->kind = Pending::Kind::Start;
    if (synchronous_) {
        {
            std::lock_guard lock(mutex_);
            if (ended_ || worker_.joinable()) return {};
            started_ = true;
            queue_.push_back(p);
            worker_ = std::thread([this] { workerLoop(); });
        }
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return p->done || ended_; });
        return p->html;
    }
    {
        std::lock_guard lock(mutex_);
        if (started_) return {};
        started_ = true;
        ++toRun_;
    }
    return runHere(p).value_or(std::string());
}

Session::Admission Session::admit(const Event& event) {
    Admission a;
    if (ended_) return a;
    lastAccess_ = std::chrono::steady_clock::now();
    if (auto it = owed_.find(event.Seq); it != owed_.end()) {
        a.pending = it->second;  // a repeated post of an event in flight: its reply, once there
        return a;
    }
    if (kept_ && kept_->event.Seq == event.Seq) {
        a.reply = kept_->html;  // a repeated post: never run twice, answer with the first one's reply
        return a;
    }
    if (synchronous_ && queue_.size() >= MaxQueuedEvents) return a;  // nullopt: the page posts it again
    auto p = std::make_shared<Pending>();
    if (event.Seq <= lastSeq_) {
        // Answered already and its reply not kept (too large, or an older number than the last): the screen
        // as it is now, rendered afresh after what is in flight. The handler never runs again.
        p->kind = Pending::Kind::Screen;
    } else {
        lastSeq_ = event.Seq;
        p->event = event;
        owed_[event.Seq] = p;
    }
    a.pending = p;
    if (synchronous_) {
        queue_.push_back(p);
        cv_.notify_all();
    } else {
        a.runHere = true;
        ++toRun_;
    }
    return a;
}

std::optional<std::string> Session::Dispatch(const Event& event, std::chrono::milliseconds wait) {
    Admission a;
    {
        std::unique_lock lock(mutex_);
        a = admit(event);
        if (!a.pending) return std::move(a.reply);
        if (!a.runHere) {
            const auto& p = a.pending;
            if (!cv_.wait_for(lock, wait, [&] { return p->done || ended_; }) || !p->done) return std::nullopt;
            return p->html;
        }
    }
    return runHere(a.pending);
}

// Asynchronous sessions: the handler runs on the calling thread, one event of the session at a time.
std::optional<std::string> Session::runHere(const std::shared_ptr<Pending>& p) {
    std::lock_guard one(runMutex_);
    {
        std::lock_guard lock(mutex_);
        --toRun_;
        if (ended_) return std::nullopt;
        current_ = p;
    }
    SessionScope scope(this);
    run(*p);
    finishCurrent(render());
    return p->html;
}

void Session::run(const Pending& p) {
    if (p.kind != Pending::Kind::Screen) process(p.event, p.kind == Pending::Kind::Start);
}

void Session::DispatchAsync(const Event& event, ReplyCallback done) {
    if (!synchronous_) {
        done(Dispatch(event));
        return;
    }
    std::optional<std::string> reply;
    {
        std::lock_guard lock(mutex_);
        Admission a = admit(event);
        if (a.pending) {
            a.pending->waiters.push_back(std::move(done));  // queued or in flight: never done here
            return;
        }
        reply = std::move(a.reply);
    }
    done(std::move(reply));
}

void Session::RequestEnd() {
    std::vector<ReplyCallback> owed;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        cv_.notify_all();
        auto collect = [&](Pending& p) {
            for (auto& w : p.waiters) owed.push_back(std::move(w));
            p.waiters.clear();
        };
        for (auto& [seq, p] : owed_) collect(*p);
        for (auto& p : queue_) collect(*p);
        if (current_) collect(*current_);
        dropKept();
    }
    for (auto& w : owed) w(std::nullopt);
}

void Session::End() {
    RequestEnd();
    // The event thread may have freed the objects already (after RequestEnd); it is joined all the same.
    if (worker_.joinable()) {
        if (tlsWorkerOf == this) return;  // the event thread frees them on its way out
        worker_.join();
        return;
    }
    std::lock_guard run(runMutex_);
    destroyObjects();
}

void Session::destroyObjects() {
    {
        std::lock_guard lock(mutex_);
        if (objectsFreed_) return;
        objectsFreed_ = true;
    }
    SessionScope scope(this);
    form_.reset();
    module_.reset();
    std::lock_guard lock(imageMutex_);
    images_.clear();
}

// ---- the synchronous event thread ----

std::shared_ptr<Session::Pending> Session::waitNext() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return ended_ || !queue_.empty(); });
    if (ended_) return nullptr;
    auto p = queue_.front();
    queue_.pop_front();
    current_ = p;
    return p;
}

void Session::workerLoop() {
    SessionScope scope(this);
    tlsWorkerOf = this;
    try {
        while (auto p = waitNext()) {
            run(*p);
            finishCurrent(render());
        }
    } catch (const SessionEnded&) {
        // the session ended while a handler waited at a message box
    }
    destroyObjects();
}

void Session::ShowMessageBox(const std::string& text) {
    std::uint64_t number;
    {
        std::lock_guard lock(mutex_);
        number = ++boxCounter_;
        boxes_.push_back({number, text, false});
    }
    if (!synchronous_ || tlsWorkerOf != this) return;

    // Release the reply that this handler owes, then run the session's events until this box is closed.
    // The session counts as waiting at a box from before the reply is released until the loop is left.
    struct Waiting {
        Session& s;
        explicit Waiting(Session& session) : s(session) {
            std::lock_guard lock(s.mutex_);
            ++s.boxWaits_;
        }
        ~Waiting() {
            std::lock_guard lock(s.mutex_);
            --s.boxWaits_;
        }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
    } waiting(*this);
    finishCurrent(render());
    auto open = [&] {
        std::lock_guard lock(mutex_);
        for (const auto& b : boxes_)
            if (b.Number == number) return true;
        return false;
    };
    while (open()) {
        auto p = waitNext();
        if (!p) throw SessionEnded();
        run(*p);
        if (open()) finishCurrent(render());
        // else: the OK's reply is owed by the handler that goes on now
    }
}

// ---- one event ----

void Session::process(const Event& event, bool start) {
    if (start) {
        runHandler([this] {
            form_ = makeForm_();
            if (form_ && form_->OnShow) form_->OnShow();
        });
        return;
    }
    std::function<void()> handler;
    if (!accept(event, handler)) return;  // refused: nothing changes, the page is sent again
    if (handler) runHandler(handler);
}

void Session::runHandler(const std::function<void()>& handler) {
    auto alert = [this](std::string text) {
        std::lock_guard lock(mutex_);
        boxes_.push_back({++boxCounter_, std::move(text), true});
    };
    try {
        handler();
    } catch (const EAbort&) {
        // silent
    } catch (const SessionEnded&) {
        throw;
    } catch (const std::exception& e) {
        alert(e.what());
    } catch (...) {
        alert("Unknown error");
    }
}

bool Session::accept(const Event& event, std::function<void()>& handler) {
    {
        std::lock_guard lock(mutex_);
        if (event.Control == "_box") {
            if (event.Name != "ok" || boxes_.empty() || event.Argument != std::to_string(boxes_.front().Number))
                return false;
            boxes_.erase(boxes_.begin());
            return true;
        }
        if (!boxes_.empty()) return false;  // an open message box takes every tap
    }
    if (!form_) return false;
    Control* target = form_->FindById(event.Control);
    if (!target || !target->IsShowing() || !target->IsEnabledInTree()) return false;

    if (event.Name == "click") {
        auto* c = dynamic_cast<Clickable*>(target);
        if (!c || !c->OnClick || !event.Argument.empty()) return false;
        handler = c->OnClick;
    } else if (event.Name == "item") {
        auto* list = dynamic_cast<List*>(target);
        auto index = text::ParseDecimal(event.Argument);
        if (!list || !list->OnClick || !index || *index >= static_cast<long long>(list->Items.size())) return false;
        const int i = static_cast<int>(*index);
        // The page posts the text of the line tapped as the list's value: a tap made on lines that an earlier
        // tap's answer has replaced names another line, and runs nothing.
        for (const auto& [id, value] : event.Values)
            if (id == event.Control && value != list->Items[static_cast<std::size_t>(i)]) return false;
        handler = [list, i, line = list->Items[static_cast<std::size_t>(i)], onClick = list->OnClick] {
            list->ItemIndex = i;
            onClick(i, line);
        };
    } else if (event.Name == "menu") {
        auto* menu = dynamic_cast<Menu*>(target);
        auto id = ParseInt(event.Argument);
        if (!menu || !menu->OnClick || !id) return false;
        bool known = false;
        for (const auto& item : menu->Items) known = known || (item.Visible && item.MenuId == *id);
        if (!known) return false;
        handler = [onClick = menu->OnClick, menuId = *id] { onClick(menuId); };
    } else {
        return false;
    }

    // What the user entered reaches the controls before the handler reads them.
    for (const auto& [id, value] : event.Values) {
        auto* input = dynamic_cast<InputControl*>(form_->FindById(id));
        if (input && input->IsShowing() && input->IsEnabledInTree()) input->TakePostedValue(value);
    }
    return true;
}

// ---- rendering ----

std::string Session::render() {
    Box front{};
    bool hasBox = false;
    {
        std::lock_guard lock(mutex_);
        if (!boxes_.empty()) {
            front = boxes_.front();
            hasBox = true;
        }
    }
    RenderContext ctx(id_, form_ && !hasBox ? form_->FocusRequest() : nullptr);
    if (form_) form_->Render(ctx);
    if (hasBox) {
        // The box is a modal dialog named by its own text.
        const std::string id = "_box" + std::to_string(front.Number);
        ctx.Raw(front.Alert ? "<div class=\"w-modal w-alert\">" : "<div class=\"w-modal\">");
        ctx.Raw("<div class=\"w-box\" role=\"alertdialog\" aria-modal=\"true\" aria-labelledby=\"" + id +
                "-text\"><div class=\"w-box-text\" id=\"" + id + "-text\">");
        ctx.Text(front.Text);
        std::string vals = "{\"_c\":\"_box\",\"_e\":\"ok\",\"_a\":\"" + std::to_string(front.Number) + "\"}";
        ctx.Raw("</div><button type=\"button\" id=\"" + id +
                "\" class=\"w-box-ok\" autofocus hx-post=\"/event\" hx-vals=\"" +
                HtmlEscape(vals) + "\">OK</button></div></div>");
    } else if (form_) {
        form_->ClearFocusRequest();
    }
    {
        std::lock_guard lock(imageMutex_);
        images_.clear();
        for (auto& [key, img] : ctx.Images()) images_[key] = PageImage{img.first, img.second};
    }
    return std::move(ctx.Html);
}

void Session::finishCurrent(const std::string& html) {
    std::vector<ReplyCallback> owed;
    {
        std::lock_guard lock(mutex_);
        if (current_ && !current_->done) {
            current_->html = html;
            current_->done = true;
            owed.swap(current_->waiters);
            cv_.notify_all();
            if (current_->kind == Pending::Kind::Posted) {
                owed_.erase(current_->event.Seq);
                keep(current_);
            }
        }
        current_.reset();
        lastAccess_ = std::chrono::steady_clock::now();  // a long handler does not count as idle time
    }
    for (auto& w : owed) w(html);
}

// The page posts one event at a time and repeats only the one it is owed: the reply of the newest
// answered event is all a repeat needs, when it fits.
void Session::keep(const std::shared_ptr<Pending>& p) {
    if (ended_ || (kept_ && kept_->event.Seq > p->event.Seq)) return;
    dropKept();
    const std::size_t bytes = p->html.size();
    if (bytes > (replyBudget_ ? replyBudget_->PerSession() : ReplyBudget::DefaultPerSession)) return;
    if (replyBudget_ && !replyBudget_->Take(bytes)) return;
    kept_ = p;
}

void Session::dropKept() {
    if (kept_ && replyBudget_) replyBudget_->Give(kept_->html.size());
    kept_.reset();
}

}  // namespace web
