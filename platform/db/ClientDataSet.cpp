#include "platform/db/ClientDataSet.h"

#include <ibase.h>

#include <memory>

#include "platform/db/Connection.h"
#include "platform/db/Session.h"
#include "platform/db/Statement.h"

#include "common/funcoes.h"

namespace db {

namespace {

constexpr const char* kSavepoint = "DB_APPLY_UPDATES";

bool IsBlob(FieldType t) { return t == FieldType::Memo || t == FieldType::Blob; }

// Whether the text names a monitoring table (MON$ATTACHMENTS, MON$DATABASE, ...).
bool ReadsMonitoring(const std::string& sql) {
    for (std::size_t p = 0; p + 4 <= sql.size(); ++p)
        if (SameText(std::string_view(sql).substr(p, 4), "MON$")) return true;
    return false;
}

detail::Param ParamOf(const FieldDef& def, const Value& v) { return detail::Param{v, def.Type, def.Scale}; }

}  // namespace

ClientDataSet::ClientDataSet(Connection& connection, std::string name)
    : DataSet(std::move(name)), connection_(connection) {}

void ClientDataSet::Open() {
    Close();
    // A read writes nothing: on a lost attachment outside a transaction it runs again on a new one.
    connection_.Read([&](detail::Session& session) { Read(session); });
}

void ClientDataSet::Read(detail::Session& session) {
    Firebird::ITransaction* const inside = session.Explicit();
    bool ownTransaction = false;
    for (int attempt = 1;; ++attempt) {
        try {
            detail::Statement& statement = session.Prepared(CommandText, inside ? inside : session.ReadTransaction());
            if (!statement.ReturnsRows()) throw Error(Name() + ": the command text returns no result set");
            std::vector<std::vector<Value>> rows;
            if (inside) {
                rows = statement.FetchAll(inside);
            } else if (statement.PlainSelect() && !ownTransaction && !ReadsMonitoring(CommandText)) {
                rows = statement.FetchAll(session.ReadTransaction());
            } else {
                // A SELECT ... WITH LOCK takes its locks in a transaction of its own, as any statement
                // outside an explicit transaction does; the monitoring tables show the state as of the first
                // look of a transaction, so a look at them needs a transaction of its own.
                detail::Work work(session);
                rows = statement.FetchAll(work.Tx());
                work.Commit();
            }
            std::string table;
            for (const auto& c : statement.Columns())
                if (!c.Relation.empty()) { table = c.Relation; break; }
            OpenWith(statement.Columns(), std::move(rows));
            updateTable_ = std::move(table);
            return;
        } catch (const Error& e) {
            session.Forget(CommandText);
            // A SELECT that writes (from a procedure that changes data) runs again in a transaction that
            // can. A blob whose record another attachment changed between the fetch and the blob's read
            // (the read transaction keeps no older record versions for itself) is read again with its record.
            const bool writes = e.IscCode() == isc_read_only_trans;
            const bool blobGone = e.IscCode() == isc_bad_segstr_id;
            if (attempt > 1 || inside || !(writes || blobGone)) throw;
            ownTransaction = writes;
        }
    }
}

void ClientDataSet::Close() {
    DataSet::Close();
    updateTable_.clear();
}

void ClientDataSet::Execute() {
    connection_.Run(false, [&](detail::Session& session) {
        detail::Work work(session);
        const bool own = work.Own();
        detail::Statement statement(session, work.Tx(), CommandText);
        statement.Execute(work.Tx());
        work.Commit();
        session.Executed(CommandText, own);
    });
}

int ClientDataSet::ApplyUpdates(int maxErrors) {
    RequireBrowse();
    if (ChangeCount() == 0) return 0;
    if (updateTable_.empty()) throw Error(Name() + ": there is no table to apply the changes to");
    int errors = 0;
    connection_.Run(false, [&](detail::Session& session) { errors = Apply(session, maxErrors); });
    return errors;
}

int ClientDataSet::Apply(detail::Session& session, int maxErrors) {
    const bool dialect3 = session.Config().dialect == 3;
    auto quote = [&](const std::string& id) {
        if (!dialect3) return id;
        std::string q = "\"";
        for (char c : id) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + "\"";
    };

    // The columns that belong to the table, each once.
    const auto& columns = ColumnDefs();
    std::vector<std::size_t> writable;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].Relation != updateTable_ || columns[i].Origin.empty()) continue;
        bool seen = false;
        for (std::size_t j : writable) seen = seen || columns[j].Origin == columns[i].Origin;
        if (!seen) writable.push_back(i);
    }
    const std::string table = quote(updateTable_);

    auto whereOf = [&](const std::vector<Value>& original, std::vector<detail::Param>& params) {
        std::string where;
        for (std::size_t i : writable) {
            if (IsBlob(columns[i].Type)) continue;
            where += where.empty() ? " WHERE " : " AND ";
            if (std::holds_alternative<std::monostate>(original[i])) {
                where += quote(columns[i].Origin) + " IS NULL";
            } else {
                where += quote(columns[i].Origin) + " = ?";
                params.push_back(ParamOf(columns[i], original[i]));
            }
        }
        // Without a WHERE the statement would change every row of the table.
        if (where.empty()) throw Error(Name() + ": Unable to find record. No key specified");
        return where;
    };

    detail::Work work(session);
    Firebird::ITransaction* tx = work.Tx();
    const bool savepoint = !work.Own();
    if (savepoint) session.Run(tx, std::string("SAVEPOINT ") + kSavepoint);
    auto undo = [&]() noexcept {
        if (!savepoint) return;   // the apply's own transaction rolls back with `work`
        try {
            session.Run(tx, std::string("ROLLBACK TO SAVEPOINT ") + kSavepoint);
        } catch (...) {
        }
    };
    // Rows that give the same text (inserts of the same columns, updates of the same columns) run on one
    // prepared statement, which the attachment keeps for later applies of the same text.
    auto run = [&](const std::string& sql, const std::vector<detail::Param>& params) {
        return session.Prepared(sql, tx).Execute(tx, params);
    };

    int errors = 0;
    std::vector<bool> deletedFailed(DeletedRows().size(), false);
    std::vector<bool> rowFailed(Rows().size(), false);
    auto stop = [&] { return maxErrors >= 0 && errors > maxErrors; };
    try {
        for (std::size_t d = 0; d < DeletedRows().size() && !stop(); ++d) {
            std::vector<detail::Param> params;
            const std::string sql = "DELETE FROM " + table + whereOf(DeletedRows()[d], params);
            if (run(sql, params) == 0) { deletedFailed[d] = true; ++errors; }
        }
        for (std::size_t r = 0; r < Rows().size() && !stop(); ++r) {
            const Row& row = Rows()[r];
            std::vector<detail::Param> params;
            std::string sql;
            if (row.status == RowStatus::Inserted) {
                std::string names, marks;
                for (std::size_t i : writable) {
                    if (!row.assigned[i]) continue;
                    names += (names.empty() ? "" : ", ") + quote(columns[i].Origin);
                    marks += marks.empty() ? "?" : ", ?";
                    params.push_back(ParamOf(columns[i], row.values[i]));
                }
                sql = names.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                    : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
                run(sql, params);
            } else if (row.status == RowStatus::Modified) {
                std::string set;
                for (std::size_t i : writable) {
                    if (row.values[i] == row.original[i]) continue;
                    set += (set.empty() ? " SET " : ", ") + quote(columns[i].Origin) + " = ?";
                    params.push_back(ParamOf(columns[i], row.values[i]));
                }
                if (set.empty()) continue;
                sql = "UPDATE " + table + set + whereOf(row.original, params);
                if (run(sql, params) == 0) { rowFailed[r] = true; ++errors; }
            }
        }
        if (stop()) {
            undo();
            return errors;
        }
        if (savepoint) session.Run(tx, std::string("RELEASE SAVEPOINT ") + kSavepoint);
        work.Commit();
    } catch (...) {
        undo();
        throw;
    }

    // What was written becomes the rows as read; failed rows stay pending.
    std::vector<std::vector<Value>> stillDeleted;
    for (std::size_t d = 0; d < deletedFailed.size(); ++d)
        if (deletedFailed[d]) stillDeleted.push_back(std::move(DeletedRows()[d]));
    std::vector<Row> failedRows;
    for (std::size_t r = 0; r < rowFailed.size(); ++r)
        if (rowFailed[r]) failedRows.push_back(Rows()[r]);
    MergeChanges();
    DeletedRows() = std::move(stillDeleted);
    for (std::size_t r = 0, k = 0; r < rowFailed.size(); ++r)
        if (rowFailed[r]) Rows()[r] = std::move(failedRows[k++]);
    return errors;
}

}  // namespace db
