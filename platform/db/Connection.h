#pragma once
// One attachment to a Firebird database, with at most one explicit transaction.
//
// Params() holds "Name=Value" lines; Open() reads them (names compare without regard to case):
//   Database      host:path, host/port:path, or a bare path (embedded engine); taken as is
//   User_Name, Password
//   SQLDialect    1 or 3
//   IsolationLevel ReadCommitted (record versions) | RepeatableRead | SnapShot
//   WaitOnLocks   True | False
//   TrimChar      True | False   (True drops the trailing blanks of CHAR values when read)
//   ServerCharSet empty or NONE: no connection character set, texts cross as Windows-1252 bytes;
//                 any other value fails the open
// A commit always ends its transaction (CommitRetain is not honoured), blobs are read whole, and the
// stored "RoleName" is a placeholder that is not sent as a role.
// Other lines are kept for the record and ignored.
//
// Outside an explicit transaction every statement and apply runs in a transaction of its own that commits
// when it succeeds and rolls back when it fails. StartTransaction() opens the explicit one, and everything
// on this connection runs inside it until Commit() or Rollback().
//
// A dataset's Open() outside an explicit transaction is a read of what is committed: it runs on one of the
// attachments that the process's connections to the same database share for reads (detail::ReadPool),
// in that attachment's long read-only read-committed transaction, on a statement prepared once there. It
// sees everything committed before it, by any attachment, and holds back nothing (see Session.h). A
// SELECT ... WITH LOCK, or one that writes, still runs in a transaction of its own.
//
// A lost attachment (the server stopped or restarted) is noticed by the error of the statement that meets
// it. The connection then attaches again at its next use outside an explicit transaction, never inside
// one: the transaction died with the attachment, and its owner learns that from the error and rolls back.
// The start of a transaction that meets a lost attachment attaches again and runs once more at once, and
// so does a read outside a transaction that meets a lost shared attachment (the pool drops it with its
// idle ones, which went with the same server), since nothing of theirs can have been written. While the
// server is down, each use fails with the error of the attempt to attach.
//
// Not copyable, not movable: datasets keep a reference to their connection. The destructor rolls back
// an open transaction and detaches; it never throws.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace db {

namespace detail {
class ReadPool;
class Session;
}

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::vector<std::string>& Params() { return params_; }
    const std::vector<std::string>& Params() const { return params_; }
    // Value of the first line whose name matches (without regard to case); empty when there is none.
    std::string Param(const std::string& name) const;
    // The Database parameter.
    std::string Database() const { return Param("Database"); }

    // Attaches with the parameters. Throws db::Error with Firebird's text on a bad location, an
    // unreachable server, a missing file or a refused login; an empty location fails the same way.
    // Opening an open connection does nothing.
    void Open();
    // Rolls back an open transaction and detaches. Never throws; closing a closed connection does nothing.
    void Close() noexcept;
    bool Connected() const;

    void StartTransaction();   // throws when one is already open or the connection is closed
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // Runs one statement (no result set) as the text says.
    void ExecuteDirect(const std::string& sql);

    // For the datasets of this layer: the session, attached again first when it was lost and no
    // transaction is open.
    detail::Session& Session();
    // Runs a piece of work on the session. An error that says the attachment is gone marks it lost; when
    // `again` and no explicit transaction was open, the work then runs once more on a new attachment.
    void Run(bool again, const std::function<void(detail::Session&)>& work);

    // Runs a read: inside an explicit transaction on this attachment (it sees what the transaction wrote);
    // outside one on an attachment of the process's shared pool (see detail::ReadPool), in that
    // attachment's read transaction. A read outside a transaction that meets a lost attachment runs once
    // more on a new one.
    void Read(const std::function<void(detail::Session&)>& work);

private:
    void Reattach();

    std::vector<std::string> params_;
    std::unique_ptr<detail::Session> session_;
    std::shared_ptr<detail::ReadPool> readPool_;
};

}  // namespace db
