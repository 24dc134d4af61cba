#include "platform/db/Connection.h"

#include <algorithm>
#include <cctype>

#include "platform/db/Charset.h"
#include "platform/db/Session.h"

#include "common/funcoes.h"

namespace db {

namespace {

bool IsTrue(const std::string& v) { return SameText(v, "True"); }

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

Session::Session(Settings settings) : settings_(std::move(settings)) {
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

Session::~Session() {
    statements_.Clear();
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

void Session::Start() {
    if (explicit_) throw Error("A transaction is already active");
    explicit_ = NewTransaction();
}

void Session::Commit() {
    if (!explicit_) throw Error("No transaction is active");
    Guard([&] {
        Status st;
        explicit_->commit(&st);
        explicit_.Done();
    });
}

void Session::Rollback() {
    if (!explicit_) throw Error("No transaction is active");
    try {
        Guard([&] {
            Status st;
            explicit_->rollback(&st);
            explicit_.Done();
        });
    } catch (...) {
        explicit_.Reset();   // the server undoes a transaction whose handle is gone
        throw;
    }
}

std::string Session::ToDb(std::string_view utf8) const { return Utf8ToCp1252(utf8); }
std::string Session::FromDb(std::string_view bytes) const { return Cp1252ToUtf8(bytes); }

void Session::Run(Firebird::ITransaction* tx, const std::string& sqlUtf8) {
    const std::string sql = ToDb(sqlUtf8);
    Guard([&] {
        Status st;
        attachment_->execute(&st, tx, static_cast<unsigned>(sql.size()), sql.c_str(), settings_.dialect,
                             nullptr, nullptr, nullptr, nullptr);
    });
}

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

void Connection::Open() {
    if (session_) return;
    auto settings = detail::Settings::FromParams(params_);
    if (settings.location.empty()) throw Error("No database location given (the Database parameter is empty)");
    session_ = std::make_unique<detail::Session>(std::move(settings));
}

void Connection::Close() noexcept { session_.reset(); }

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

void Connection::ExecuteDirect(const std::string& sql) {
    Run(false, [&](detail::Session& s) {
        detail::Work work(s);
        s.Run(work.Tx(), sql);
        work.Commit();
    });
}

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
