#pragma once
// A dataset filled from a query on a connection, whose changes are written back by ApplyUpdates().
//
//   db::ClientDataSet CDSTemp(conn, "CDSTemp");
//   CDSTemp.Close();
//   CDSTemp.CommandText = "SELECT * FROM MESA WHERE IDMESA = 3";
//   CDSTemp.Open();                        // runs the query and fetches every row
//   int pedido = CDSTemp.FieldByName("CODIGO_PEDIDO").AsInteger();
//
// Field names are the query's column names (aliases); a later column with the name of an earlier one
// is named NAME_1, the next NAME_2, in the query's column order.
//
// Writing back: ApplyUpdates() writes the table that the query's columns come from, the relation of
// the first column that names one in the result's metadata (for "SELECT A.*, B.* FROM A JOIN B" that is
// A). Only the fields whose column belongs to that table are written, each column once (its first field).
//   - an appended row: INSERT of the fields that were set;
//   - an edited row: UPDATE of the fields whose value changed, WHERE every column of the row (blobs
//     excepted) still holds the value read (a NULL as IS NULL);
//   - a deleted row: DELETE with the same WHERE.
// A row whose result holds no non-blob column of the table cannot be found again: its UPDATE or DELETE
// throws db::Error instead of reaching every row.
// Deleted rows are written first, then the others in row order. A row whose UPDATE or DELETE matches no
// row is a failed row. Writing stops once more than maxErrors rows have failed (maxErrors 0: at the first;
// -1: never) and the number of failed rows is returned; when it stopped, nothing of this apply stays
// written (its own transaction rolls back, or, inside an explicit transaction, a savepoint does), and
// every change stays pending. Otherwise the written rows become unmodified rows. A statement that
// Firebird rejects (a key violation, a lock conflict, a lost connection) throws db::Error with its text,
// after undoing the apply in the same way.
//
// Datasets built in memory (AddFieldDef + CreateDataSet) have no query and nothing to apply to.
#include <string>

#include "platform/db/DataSet.h"

namespace db {

namespace detail { class Session; }

class Connection;

class ClientDataSet : public DataSet {
public:
    explicit ClientDataSet(Connection& connection, std::string name = {});

    std::string CommandText;

    // Runs CommandText and fetches every row. An open dataset is closed first.
    void Open();
    void Close() override;
    // Runs CommandText as a statement (no result set).
    void Execute();
    // Writes the pending changes; returns the number of failed rows (see above).
    int ApplyUpdates(int maxErrors);

    // The table ApplyUpdates() writes; empty for a dataset not opened from a query.
    const std::string& UpdateTable() const { return updateTable_; }

private:
    void Read(detail::Session& session);
    int Apply(detail::Session& session, int maxErrors);

    Connection& connection_;
    std::string updateTable_;
};

}  // namespace db
