#pragma once
// Internal to the data layer: an attachment with its settings and its explicit transaction.
#include <string>
#include <vector>

#include "platform/db/FbClient.h"
#include "platform/db/Statement.h"

namespace db::detail {

struct Settings {
    std::string location;
    std::string user = "sysdba";
    std::string password;
    unsigned dialect = 3;
    std::string isolation = "ReadCommitted";
    bool waitOnLocks = true;
    bool trimChar = false;

    static Settings FromParams(const std::vector<std::string>& params);
};

class Session {
public:
    explicit Session(Settings settings);   // attaches; throws db::Error
    ~Session();                             // rolls back the explicit transaction, detaches
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Firebird::IAttachment* Attachment() const { return attachment_.get(); }
    const Settings& Config() const { return settings_; }

    FbRef<Firebird::ITransaction> NewTransaction();
    void Start();
    void Commit();
    void Rollback();
    Firebird::ITransaction* Explicit() const { return explicit_.get(); }

    // An error said that the attachment is gone; the connection attaches again at its next use outside a
    // transaction.
    void MarkLost() { lost_ = true; }
    bool Lost() const { return lost_; }

    // Text to the database's bytes (SQL and parameters) and back.
    std::string ToDb(std::string_view utf8) const;
    std::string FromDb(std::string_view bytes) const;

    // Runs a statement with no parameters and no result in the given transaction.
    void Run(Firebird::ITransaction* tx, const std::string& sqlUtf8);

    // The statements prepared on this attachment that are kept for reuse.
    StatementCache& Statements() { return statements_; }

private:
    Settings settings_;
    FbRef<Firebird::IProvider> provider_;
    FbRef<Firebird::IAttachment> attachment_;
    FbRef<Firebird::ITransaction> explicit_;
    StatementCache statements_;   // freed before the attachment detaches
    bool lost_ = false;
};

// The transaction a piece of work runs in: the explicit one when it is open, else one of its own that
// Commit() commits and that the destructor rolls back when Commit() was not reached.
class Work {
public:
    explicit Work(Session& session);
    ~Work();
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    Firebird::ITransaction* Tx() const { return own_ ? own_.get() : session_.Explicit(); }
    bool Own() const { return static_cast<bool>(own_); }
    void Commit();

private:
    Session& session_;
    FbRef<Firebird::ITransaction> own_;
};

}  // namespace db::detail
