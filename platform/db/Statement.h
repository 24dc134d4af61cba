#pragma once
// Internal to the data layer: one prepared statement with its result columns, fetched whole.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/FbClient.h"
#include "platform/db/Field.h"

namespace db::detail {

class Session;

// A parameter value with the type of the field it comes from (which says how to send it).
struct Param {
    Value value;
    FieldType type = FieldType::String;
    int scale = 0;
};

class Statement {
public:
    // Prepares the text (UTF-8, sent as Windows-1252 bytes) in the transaction.
    Statement(Session& session, Firebird::ITransaction* tx, const std::string& sqlUtf8);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // True for a SELECT (or anything else that returns columns).
    bool ReturnsRows() const { return !columns_.empty(); }
    // True for a SELECT that locks nothing (not one WITH LOCK).
    bool PlainSelect() const { return type_ == isc_info_sql_stmt_select; }
    // The result's columns as the metadata gives them (aliases as names, duplicates not renamed).
    const std::vector<FieldDef>& Columns() const { return columns_; }

    // Runs the statement and fetches every row it returns.
    std::vector<std::vector<Value>> FetchAll(Firebird::ITransaction* tx);
    // Runs the statement with these parameter values; returns the number of rows it changed.
    unsigned Execute(Firebird::ITransaction* tx, const std::vector<Param>& params = {});
    // False once a run failed: the statement may be left mid-way (a cursor open) and is not run again.
    bool Reusable() const { return reusable_; }

private:
    struct Column {
        unsigned type, subType, length, charSet, offset, nullOffset;
        int scale;
    };
    // The blobs of one fetch by their id: a join repeats one stored blob on many rows (a product's picture
    // on each of its items), and each read of a blob costs round trips.
    using BlobsRead = std::map<std::pair<ISC_LONG, ISC_ULONG>, std::string>;
    Value Read(Firebird::ITransaction* tx, const Column& c, const unsigned char* buffer, BlobsRead& blobs);
    std::string ReadBlob(Firebird::ITransaction* tx, ISC_QUAD id);
    ISC_QUAD WriteBlob(Firebird::ITransaction* tx, const std::string& bytes);
    FbRef<Firebird::IMessageMetadata> InputMessage(Firebird::ITransaction* tx, const std::vector<Param>& params,
                                                  std::vector<unsigned char>& buffer);

    Session& session_;
    FbRef<Firebird::IStatement> statement_;
    FbRef<Firebird::IMessageMetadata> output_;
    std::vector<Column> layout_;
    std::vector<FieldDef> columns_;
    unsigned type_ = 0;
    bool reusable_ = true;
};

}  // namespace db::detail
