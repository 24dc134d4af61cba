#pragma once
// Internal to the data layer: an attachment with its settings, its explicit transaction, the transaction
// its reads run in and the statements of those reads, prepared once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

class Statement;

// Statements prepared before a change of the database's structure describe the old one (a SELECT * keeps
// the columns it had). Every statement of this process that changes the structure counts here, once it is
// committed, and the prepared statements of every attachment are then prepared again at their next use.
bool ChangesStructure(std::string_view sql);
void StructureChanged();

class Session {
public:
    // Attaches; throws db::Error. Keeps up to maxPrepared prepared statements.
    explicit Session(Settings settings, std::size_t maxPrepared = 16);
    // Frees the prepared statements, ends the read transaction, rolls back the explicit one, detaches.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Firebird::IAttachment* Attachment() const { return attachment_.get(); }
    const Settings& Config() const { return settings_; }

    FbRef<Firebird::ITransaction> NewTransaction();
    void Start();
    void Commit();
    void Rollback();
    Firebird::ITransaction* Explicit() const { return explicit_.get(); }
    // After a statement ran: one that changed the structure says so to every attachment, at once when its
    // transaction is committed already, else at the commit of the explicit transaction.
    void Executed(std::string_view sql, bool committed);

    // The transaction that reads outside an explicit transaction run in: read only and read committed, so
    // every statement sees what other attachments have committed by then. Started at the first read and
    // kept open: Firebird starts such a transaction as already committed, so it holds back neither the
    // garbage collection nor anyone's commit, and the reads spend no round trips and no waits on the
    // database's header and transaction pages (which every start and commit of a transaction takes, behind
    // the forced writes of other attachments' commits).
    Firebird::ITransaction* ReadTransaction();
    // Ends the read transaction after an error; the next read starts a new one. Never throws.
    void EndRead() noexcept;

    // The statement of this text, prepared (in tx) at its first use and kept for the next ones: the
    // screens open the same few queries again and again. The least recently used one is freed past
    // the session's limit (given at its making). Valid until the next call of Prepared() or Forget().
    Statement& Prepared(const std::string& sqlUtf8, Firebird::ITransaction* tx);
    // Frees the statement of this text (after an error in it); the next use prepares it again.
    void Forget(const std::string& sqlUtf8) noexcept;

    // An error said that the attachment is gone; the connection attaches again at its next use outside a
    // transaction.
    void MarkLost() { lost_ = true; }
    bool Lost() const { return lost_; }

    // Text to the database's bytes (SQL and parameters) and back.
    std::string ToDb(std::string_view utf8) const;
    std::string FromDb(std::string_view bytes) const;

    // Runs a statement with no parameters and no result in the given transaction.
    void Run(Firebird::ITransaction* tx, const std::string& sqlUtf8);

    // How many prepared statements the session keeps.
    std::size_t PreparedCount() const { return prepared_.size(); }
    std::size_t MaxPrepared() const { return maxPrepared_; }

private:
    Settings settings_;
    FbRef<Firebird::IProvider> provider_;
    FbRef<Firebird::IAttachment> attachment_;
    FbRef<Firebird::ITransaction> explicit_;
    FbRef<Firebird::ITransaction> read_;
    struct Cached {
        std::unique_ptr<Statement> statement;
        std::uint64_t lastUse = 0;
    };
    std::map<std::string, Cached> prepared_;
    std::size_t maxPrepared_;
    std::uint64_t structure_ = 0;          // the count of structure changes the prepared statements follow
    bool changesStructure_ = false;        // the explicit transaction changed the structure
    std::uint64_t uses_ = 0;
    bool lost_ = false;
};

// The attachments that reads outside an explicit transaction run on, shared by every connection of the
// process with the same settings. A screen's read needs nothing of its session's own attachment (it sees
// what is committed, and a session's own writes are committed before it reads outside a transaction),
// so a few attachments whose statements are prepared and whose metadata is loaded serve the reads of all
// sessions: a session's first query of a kind is not prepared again on a cold attachment of its own.
// A read takes an idle attachment; when none is, it waits up to GrowAfter for one to be given back, and
// then attaches a new one while fewer than MaxAttachments exist (else it waits on): under a burst of
// taps a few warm attachments serve the reads one after another in far less time than attaching (tens to
// hundreds of milliseconds under load) takes, and the pool grows only for reads that overlap for longer
// (a manager's month report). The attachments are kept until the last connection with the pool's
// settings closes.
class ReadPool {
public:
    // Above the reads that run at once on a shop's server (each takes a millisecond or so; a month report
    // of a manager takes one for longer), below what would load the database server with idle attachments.
    static constexpr std::size_t MaxAttachments = 32;
    static constexpr std::chrono::milliseconds GrowAfter{10};
    static constexpr std::size_t MaxPrepared = 64;   // per attachment: every session's texts meet here

    // The pool of these settings, made at the first connection that opens with them.
    static std::shared_ptr<ReadPool> For(const Settings& settings);
    explicit ReadPool(Settings settings) : settings_(std::move(settings)) {}
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    // An idle attachment (the last one given back: the warmest), a new one, or the next one given back;
    // throws the attach's error.
    std::unique_ptr<Session> Take();
    // Back to the pool after a read.
    void Give(std::unique_ptr<Session> session);
    // An attachment taken and not given back (lost, or its attach failed): another may be made.
    void Drop();
    // After an attachment was found lost: the idle ones went with the same server. Detaches them.
    void DropIdle();

private:
    Settings settings_;
    std::mutex mutex_;
    std::condition_variable given_;
    std::vector<std::unique_ptr<Session>> idle_;
    std::size_t count_ = 0;   // attachments made and not dropped, idle or taken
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
