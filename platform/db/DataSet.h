#pragma once
// Rows held in memory with a cursor and cached changes: the common part of ClientDataSet and MemTable.
//
// Navigation follows the usual dataset rules: First() goes to the first row, Last() to the last one (and
// sets Eof()); Next() on the last row sets Eof() and stays on that row, so
// `for (ds.First(); !ds.Eof(); ds.Next())` walks every row and leaves the dataset on its last one. An
// empty dataset is at Eof() and Bof() and has no current row.
//
// Append() starts a new row at the end, Edit() changes the current one (on an empty dataset it starts a
// new row); setters then change that row only, Post() keeps it (and remembers it as a change to apply),
// Cancel() drops it. Append() and navigation post a row being edited first; Edit() while editing does
// nothing.
//
// Fields are looked up by name without regard to case. A Field& stays valid until the dataset is closed
// or opened again.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Field.h"

namespace db {

enum class DataSetState { Inactive, Browse, Edit, Insert };

// A field as a report grid shows it: declared once, in the order the grid shows them.
struct PersistentField {
    std::string FieldName;
    std::string DisplayLabel;
    int DisplayWidth = 0;
    std::string DisplayFormat;
};

class DataSet {
public:
    explicit DataSet(std::string name = {});
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    const std::string& Name() const { return name_; }

    // Field definitions for a dataset built in memory; CreateDataSet() opens it empty with them.
    void AddFieldDef(std::string name, FieldType type, int size = 0);
    const std::vector<FieldDef>& FieldDefs() const { return fieldDefs_; }
    void CreateDataSet();

    // Persistent fields: when declared, an opened dataset has exactly these fields, in this order, with
    // these display properties (a declared field that the result lacks makes the open fail).
    void SetPersistentFields(std::vector<PersistentField> fields);
    const std::vector<PersistentField>& PersistentFields() const { return persistent_; }

    virtual void Close();        // drops the rows, the fields and any change not applied
    bool Active() const { return state_ != DataSetState::Inactive; }
    DataSetState State() const { return state_; }

    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const { return rows_.empty() && state_ != DataSetState::Insert; }
    int RecordCount() const;
    int RecNo() const;           // 1-based position of the current row; 0 when there is none

    // The fields in their order (the persistent fields' order when declared).
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    Field& Fields(int position);
    Field& FieldByName(std::string_view name);   // throws db::Error "Field 'X' not found"
    Field* FindField(std::string_view name);     // nullptr when there is no such field

    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();               // removes the current row (applied as a DELETE when it came from the database)
    void EmptyDataSet();         // removes every row and forgets every change not applied
    int ChangeCount() const;     // rows appended, edited or deleted and not applied yet

protected:
    enum class RowStatus { Unmodified, Inserted, Modified };
    struct Row {
        std::vector<Value> values;
        std::vector<Value> original;      // as read from the database (Modified rows; an Unmodified row's
                                          // values are the row as read, held once)
        std::vector<bool> assigned;       // fields set since the row was appended (Inserted rows)
        RowStatus status = RowStatus::Unmodified;
    };

    // For derived classes: open with these fields and rows (rows as read, unmodified).
    void OpenWith(std::vector<FieldDef> defs, std::vector<std::vector<Value>> rows);
    void RequireActive() const;
    void RequireBrowse();        // posts a pending edit
    std::vector<Row>& Rows() { return rows_; }
    std::vector<std::vector<Value>>& DeletedRows() { return deleted_; }
    // Every column of the open dataset, in row order, with the duplicate names already renamed.
    const std::vector<FieldDef>& ColumnDefs() const { return columns_; }
    // The applied changes become the rows as read.
    void MergeChanges();

private:
    friend class Field;
    const Value& CurrentValue(int index) const;
    void StoreValue(int index, Value value);
    void MoveTo(int row);

    std::string name_;
    std::vector<FieldDef> fieldDefs_;
    std::vector<PersistentField> persistent_;
    std::vector<FieldDef> columns_;
    std::vector<std::unique_ptr<Field>> fields_;   // in display order; Field::Index() is the column
    std::vector<Row> rows_;
    std::vector<std::vector<Value>> deleted_;   // original values of deleted database rows
    Row buffer_;                                // the row being appended or edited
    DataSetState state_ = DataSetState::Inactive;
    int current_ = -1;
    bool eof_ = true;
    bool bof_ = true;
};

}  // namespace db
