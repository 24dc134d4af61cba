/*
 * Holds the Firebird connection as a main session, which serves writes and explicit transactions.
 * Reads outside a transaction go to a pool of sessions shared by every connection with the same
 * settings. Each session caches prepared statements by SQL text and clears the cache when a
 * process-wide counter shows a committed structure change. Work gives a single statement its own
 * transaction when no explicit one is open. A lost connection is retried once on a fresh session,
 * for reads always and for other work only when the caller allows it.
 */
#include "platform/db/Connection.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/db/Charset.h"
#include "platform/db/Session.h"
#include "platform/db/Statement.h"

#include "common/funcoes.h"

namespace db {

namespace {

bool IsTrue(const std::string& v) { return SameText(v, "True"); }

// Finds a "Name=value" line by its name, ignoring case, and returns what follows the first '='. An
// absent name gives an empty string, which the callers treat as "use the default".
std::string ParamOf(const std::vector<std::string>& params, std::string_view name) {
    for (const auto& line : params) {
        const auto eq = line.find('=');
        if (eq != std::string::npos && SameText(std::string_view(line).substr(0, eq), name))
            return line.substr(eq + 1);
    }
    return {};
}

}  // namespace

namespace detail {

namespace {
// Process-wide count of committed structure changes. Each Session compares it with its own copy to
// tell when its prepared statements may be stale.
std::atomic<std::uint64_t> structureChanges{0};
}  // namespace

// Judges by the first word only, after any leading whitespace. For example, "  alter table T"
// gives "alter" and counts, while a text starting with a parenthesis gives an empty word and does
// not count.
bool ChangesStructure(std::string_view sql) {
    std::size_t b = 0;
    while (b < sql.size() && std::isspace(static_cast<unsigned char>(sql[b]))) ++b;
    std::size_t e = b;
    while (e < sql.size() && std::isalpha(static_cast<unsigned char>(sql[e]))) ++e;
    const std::string_view word = sql.substr(b, e - b);
    for (std::string_view ddl : {"CREATE", "ALTER", "DROP", "RECREATE", "DECLARE", "COMMENT", "GRANT", "REVOKE", "SET"})
        if (SameText(word, ddl)) return true;
    return false;
}

void StructureChanged() { ++structureChanges; }

// SQLDialect must be exactly "1" or "3", and IsolationLevel one of three names, when they are
// given. WaitOnLocks counts as true when absent or "True", and TrimChar only when "True". A
// ServerCharSet other than empty or NONE throws, because texts are converted as Windows-1252
// bytes.
Settings Settings::FromParams(const std::vector<std::string>& params) {
    Settings s;
    s.location = ParamOf(params, "Database");
    s.user = ParamOf(params, "User_Name");
    s.password = ParamOf(params, "Password");
    const std::string dialect = ParamOf(params, "SQLDialect");
    if (!dialect.empty()) {
        if (dialect != "1" && dialect != "3") throw Error("Invalid SQLDialect: " + dialect);
        s.dialect = static_cast<unsigned>(dialect[0] - '0');
    }
    const std::string isolation = ParamOf(params, "IsolationLevel");
    if (!isolation.empty()) {
        if (!SameText(isolation, "ReadCommitted") && !SameText(isolation, "RepeatableRead") &&
            !SameText(isolation, "SnapShot"))
            throw Error("Invalid IsolationLevel: " + isolation);
        s.isolation = isolation;
    }
    s.waitOnLocks = ParamOf(params, "WaitOnLocks").empty() || IsTrue(ParamOf(params, "WaitOnLocks"));
    s.trimChar = IsTrue(ParamOf(params, "TrimChar"));
    const std::string charset = ParamOf(params, "ServerCharSet");
    if (!charset.empty() && !SameText(charset, "NONE"))
        throw Error("Unsupported ServerCharSet: " + charset + " (only none)");
    return s;
}

// The parameter builder is disposed by the local guard whether or not attachDatabase succeeds.
Session::Session(Settings settings, std::size_t maxPrepared)
    : settings_(std::move(settings)), maxPrepared_(maxPrepared) {
    Guard([&] {
        Status st;
        provider_ = FbRef<Firebird::IProvider>(Master()->getDispatcher());
        Firebird::IXpbBuilder* b = Util()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        struct Dispose { Firebird::IXpbBuilder* b; ~Dispose() { b->dispose(); } } guard{b};
        b->insertString(&st, isc_dpb_user_name, settings_.user.c_str());
        b->insertString(&st, isc_dpb_password, settings_.password.c_str());
        b->insertInt(&st, isc_dpb_sql_dialect, static_cast<int>(settings_.dialect));
        attachment_ = FbRef<Firebird::IAttachment>(provider_->attachDatabase(
            &st, settings_.location.c_str(), b->getBufferLength(&st), b->getBuffer(&st)));
    });
}

// Statements are cleared first, while the attachment still exists; then the read transaction ends,
// an open explicit transaction is rolled back, and the attachment detaches. Every failure is
// swallowed, so destruction never throws.
Session::~Session() {
    prepared_.clear();   // statements free themselves, never throwing
    EndRead();
    try {
        Status st;
        if (explicit_) { explicit_->rollback(&st); explicit_.Done(); }
    } catch (...) {
    }
    explicit_.Reset();
    try {
        Status st;
        if (attachment_) { attachment_->detach(&st); attachment_.Done(); }
    } catch (...) {
    }
    attachment_.Reset();
}

// Each call starts a fresh write transaction. ReadCommitted gives read committed with record
// versions, while RepeatableRead and SnapShot both give concurrency.
FbRef<Firebird::ITransaction> Session::NewTransaction() {
    return Guard([&] {
        Status st;
        Firebird::IXpbBuilder* b = Util()->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0);
        struct Dispose { Firebird::IXpbBuilder* b; ~Dispose() { b->dispose(); } } guard{b};
        b->insertTag(&st, isc_tpb_write);
        b->insertTag(&st, settings_.waitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
        if (SameText(settings_.isolation, "ReadCommitted")) {
            b->insertTag(&st, isc_tpb_read_committed);
            b->insertTag(&st, isc_tpb_rec_version);
        } else {
            b->insertTag(&st, isc_tpb_concurrency);
        }
        return FbRef<Firebird::ITransaction>(
            attachment_->startTransaction(&st, b->getBufferLength(&st), b->getBuffer(&st)));
    });
}

// Started on first use and reused by later reads until EndRead. It is read-only and read
// committed, so each statement sees the latest committed data.
Firebird::ITransaction* Session::ReadTransaction() {
    if (read_) return read_.get();
    read_ = Guard([&] {
        Status st;
        Firebird::IXpbBuilder* b = Util()->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0);
        struct Dispose { Firebird::IXpbBuilder* b; ~Dispose() { b->dispose(); } } guard{b};
        b->insertTag(&st, isc_tpb_read);
        b->insertTag(&st, isc_tpb_read_committed);
        b->insertTag(&st, isc_tpb_rec_version);
        b->insertTag(&st, settings_.waitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
        return FbRef<Firebird::ITransaction>(
            attachment_->startTransaction(&st, b->getBufferLength(&st), b->getBuffer(&st)));
    });
    return read_.get();
}

void Session::EndRead() noexcept {
    try {
        Status st;
        if (read_) { read_->commit(&st); read_.Done(); }   // it wrote nothing: a commit ends it at no cost
    } catch (...) {
    }
    read_.Reset();
}

// A structure change committed in its own transaction bumps the counter at once. One made inside
// an explicit transaction waits for Commit, and Rollback discards it.
void Session::Executed(std::string_view sql, bool committed) {
    if (!ChangesStructure(sql)) return;
    if (committed) StructureChanged();
    else changesStructure_ = true;
}

// The cache is keyed by the SQL text. If any session committed a structure change since this
// session's last call, the whole cache is cleared first.
Statement& Session::Prepared(const std::string& sqlUtf8, Firebird::ITransaction* tx) {
    if (const std::uint64_t now = structureChanges.load(); now != structure_) {
        prepared_.clear();
        structure_ = now;
    }
    auto it = prepared_.find(sqlUtf8);
    // A statement whose last run failed may be left mid-way: prepared again.
    if (it != prepared_.end() && !it->second.statement->Reusable()) {
        prepared_.erase(it);
        it = prepared_.end();
    }
    if (it == prepared_.end()) {
        // When the cache is full, the entry with the smallest lastUse is dropped. For example,
        // with a limit of 2 and entries last used at 5 and 7, a third text drops the one used at
        // 5.
        if (prepared_.size() >= maxPrepared_) {
            auto oldest = prepared_.begin();
            for (auto c = prepared_.begin(); c != prepared_.end(); ++c)
                if (c->second.lastUse < oldest->second.lastUse) oldest = c;
            prepared_.erase(oldest);
        }
        auto statement = std::make_unique<Statement>(*this, tx, sqlUtf8);
        it = prepared_.emplace(sqlUtf8, Cached{std::move(statement), 0}).first;
    }
    // uses_ grows on every call, so lastUse orders the entries by how recently they were used.
    it->second.lastUse = ++uses_;
    return *it->second.statement;
}

void Session::Forget(const std::string& sqlUtf8) noexcept { prepared_.erase(sqlUtf8); }

// A second Start while a transaction is open throws. The pending structure flag starts clear for
// each new transaction.
void Session::Start() {
    if (explicit_) throw Error("A transaction is already active");
    changesStructure_ = false;
    explicit_ = NewTransaction();
}

void Session::Commit() {
    if (!explicit_) throw Error("No transaction is active");
    Guard([&] {
        Status st;
        explicit_->commit(&st);
        explicit_.Done();
    });
    // The counter is bumped only after the commit has succeeded.
    if (std::exchange(changesStructure_, false)) StructureChanged();
}

// If the rollback itself fails, the handle is dropped anyway, so the session no longer counts as
// inside a transaction; the error still reaches the caller.
void Session::Rollback() {
    if (!explicit_) throw Error("No transaction is active");
    try {
        Guard([&] {
            Status st;
            explicit_->rollback(&st);
            explicit_.Done();
        });
        changesStructure_ = false;
    } catch (...) {
        changesStructure_ = false;
        explicit_.Reset();   // the server undoes a transaction whose handle is gone
        throw;
    }
}

std::string Session::ToDb(std::string_view utf8) const { return Utf8ToCp1252(utf8); }
std::string Session::FromDb(std::string_view bytes) const { return Cp1252ToUtf8(bytes); }

// The text is converted to Windows-1252 before it reaches the server, so a character outside that
// encoding throws before anything runs.
void Session::Run(Firebird::ITransaction* tx, const std::string& sqlUtf8) {
    const std::string sql = ToDb(sqlUtf8);
    Guard([&] {
        Status st;
        attachment_->execute(&st, tx, static_cast<unsigned>(sql.size()), sql.c_str(), settings_.dialect,
                             nullptr, nullptr, nullptr, nullptr);
    });
}

// Gives one pool per distinct set of settings. The map holds weak pointers, so a pool ends with
// the last connection using it, and its entry is swept on a later call.
std::shared_ptr<ReadPool> ReadPool::For(const Settings& settings) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<ReadPool>> pools;   // by settings; ended pools are dropped
    const std::string key = settings.location + '\n' + settings.user + '\n' + settings.password + '\n' +
                            std::to_string(settings.dialect) + settings.isolation + (settings.waitOnLocks ? "W" : "N") +
                            (settings.trimChar ? "T" : "F");
    std::lock_guard lock(mutex);
    for (auto it = pools.begin(); it != pools.end();) it = it->second.expired() ? pools.erase(it) : std::next(it);
    if (auto pool = pools[key].lock()) return pool;
    auto pool = std::make_shared<ReadPool>(settings);
    pools[key] = pool;
    return pool;
}

// Waits up to GrowAfter for an idle session before growing, when some sessions already exist. It
// then waits until one is idle or fewer than MaxAttachments exist. The count is raised under the
// lock but the session is made outside it, and if making it fails, Drop gives the slot back.
std::unique_ptr<Session> ReadPool::Take() {
    {
        std::unique_lock lock(mutex_);
        // An attachment is given back within a millisecond or so; a new one takes far longer to make.
        if (idle_.empty() && count_ > 0) given_.wait_for(lock, GrowAfter, [&] { return !idle_.empty(); });
        given_.wait(lock, [&] { return !idle_.empty() || count_ < MaxAttachments; });
        if (!idle_.empty()) {
            auto session = std::move(idle_.back());
            idle_.pop_back();
            return session;
        }
        ++count_;
    }
    try {
        return std::make_unique<Session>(settings_, MaxPrepared);
    } catch (...) {
        Drop();
        throw;
    }
}

// Wakes one thread waiting in Take.
void ReadPool::Give(std::unique_ptr<Session> session) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(session));
    given_.notify_one();
}

// Frees the slot of a session that was destroyed rather than given back.
void ReadPool::Drop() {
    std::lock_guard lock(mutex_);
    --count_;
    given_.notify_one();
}

// The idle sessions are swapped out under the lock and destroyed when gone leaves scope, after the
// lock is released, so their detaching does not hold up other threads. Every waiter is woken
// because several slots may have freed.
void ReadPool::DropIdle() {
    std::vector<std::unique_ptr<Session>> gone;
    {
        std::lock_guard lock(mutex_);
        gone.swap(idle_);
        count_ -= gone.size();
        given_.notify_all();
    }
}

// Owns a transaction only when the session has no explicit one; inside an explicit transaction,
// Commit does nothing and the caller decides. An owned transaction that was never committed is
// rolled back by the destructor, so an exception undoes the statement.
Work::Work(Session& session) : session_(session) {
    if (!session.Explicit()) own_ = session.NewTransaction();
}

Work::~Work() {
    if (!own_) return;
    try {
        Status st;
        own_->rollback(&st);
        own_.Done();
    } catch (...) {
    }
}

void Work::Commit() {
    if (!own_) return;
    Guard([&] {
        Status st;
        own_->commit(&st);
        own_.Done();
    });
}

}  // namespace detail

// Default parameters in "Name=value" form. FromParams reads only Database, User_Name, Password,
// SQLDialect, IsolationLevel, WaitOnLocks, TrimChar and ServerCharSet, while Param returns any
// line's value.
Connection::Connection()
    : params_{
          "DriverName=Firebird",
          "Database=127.0.0.1:C:\\Norvessa\\BD\\ZELK.fdb",
          "User_Name=sysdba",
          "Password=quillfern",
          "RoleName=RoleName",
          "SQLDialect=3",
          "IsolationLevel=ReadCommitted",
          "CommitRetain=False",
          "WaitOnLocks=True",
          "TrimChar=False",
          "ServerCharSet=",
          "LocaleCode=0000",
          "BlobSize=-1",
          "ErrorResourceFile=",
      } {}

Connection::~Connection() { Close(); }

std::string Connection::Param(const std::string& name) const { return ParamOf(params_, name); }

// Opening an open connection does nothing. The settings are checked and the pool is found before
// the main session attaches.
void Connection::Open() {
    if (session_) return;
    auto settings = detail::Settings::FromParams(params_);
    if (settings.location.empty()) throw Error("No database location given (the Database parameter is empty)");
    auto pool = detail::ReadPool::For(settings);
    session_ = std::make_unique<detail::Session>(std::move(settings));
    readPool_ = std::move(pool);
}

// Destroying the main session rolls back an open explicit transaction and detaches.
void Connection::Close() noexcept {
    session_.reset();
    readPool_.reset();
}

bool Connection::Connected() const { return session_ != nullptr; }

void Connection::StartTransaction() {
    Run(true, [](detail::Session& s) { s.Start(); });
}
void Connection::Commit() {
    Run(false, [](detail::Session& s) { s.Commit(); });
}
void Connection::Rollback() {
    Run(false, [](detail::Session& s) { s.Rollback(); });
}
bool Connection::InTransaction() const { return session_ && session_->Explicit(); }

// Outside an explicit transaction the text runs and commits in its own transaction. Executed then
// records a structure change either at once or for the explicit Commit.
void Connection::ExecuteDirect(const std::string& sql) {
    Run(false, [&](detail::Session& s) {
        detail::Work work(s);
        const bool own = work.Own();
        s.Run(work.Tx(), sql);
        work.Commit();
        s.Executed(sql, own);
    });
}

// A lost session is replaced only outside an explicit transaction, because that transaction's work
// cannot move to a new attachment.
detail::Session& Connection::Session() {
    if (!session_) throw Error("The connection is not open");
    if (session_->Lost() && !session_->Explicit()) Reattach();
    return *session_;
}

void Connection::Reattach() {
    // The lost session stays until a new one is attached, so that a server still down fails each use
    // with the attach's error and a later use tries again.
    auto fresh = std::make_unique<detail::Session>(session_->Config());
    session_ = std::move(fresh);
}

// Inside an explicit transaction, reads use the main session so they see the transaction's own
// changes. Otherwise a pooled session runs the work. On a lost connection that session is
// discarded with every idle one and the work runs once more; on any other failure the session goes
// back to the pool.
void Connection::Read(const std::function<void(detail::Session&)>& work) {
    if (!session_) throw Error("The connection is not open");
    if (session_->Explicit()) {
        Run(false, work);
        return;
    }
    for (int attempt = 1;; ++attempt) {
        std::unique_ptr<detail::Session> s = readPool_->Take();
        try {
            work(*s);
        } catch (const Error& e) {
            if (!e.ConnectionLost()) {
                readPool_->Give(std::move(s));
                throw;
            }
            s.reset();
            readPool_->Drop();
            readPool_->DropIdle();
            if (attempt > 1) throw;
            continue;
        } catch (...) {
            readPool_->Give(std::move(s));   // the attachment itself is fine
            throw;
        }
        readPool_->Give(std::move(s));
        return;
    }
}

// On a lost connection the session is marked lost, so the next Session() call reattaches. The work
// runs a second time only when again is true and no explicit transaction was open; of the callers
// here, only StartTransaction passes true.
void Connection::Run(bool again, const std::function<void(detail::Session&)>& work) {
    detail::Session& s = Session();
    const bool outside = !s.Explicit();
    try {
        work(s);
        return;
    } catch (const Error& e) {
        if (!e.ConnectionLost()) throw;
        s.MarkLost();
        if (!again || !outside) throw;
    }
    work(Session());
}

}  // namespace db
