/*
 * Keeps a dataset's rows in memory with a cursor, an edit buffer and the cached changes that a
 * derived class applies. OpenWith() is the only way rows arrive: it renames duplicate columns,
 * builds the Field objects (one per column, or one per declared persistent field pointing at its
 * column) and loads the rows as unmodified. Fields read through CurrentValue() and write through
 * StoreValue(), so reads see the buffer while editing or appending, and writes are refused at any
 * other time. Post() moves the buffer into rows_ and sets the row's status, Delete() keeps the
 * original values of database rows in deleted_, and MergeChanges() turns every change back into
 * rows as read.
 */
#include "platform/db/DataSet.h"

#include <algorithm>
#include <cctype>

#include "platform/db/Error.h"

#include "common/funcoes.h"

namespace db {

namespace {

// Returned by reference when there is no current row, so it must outlive every caller; a
// namespace-scope constant does.
const Value kNull{};

}  // namespace

DataSet::DataSet(std::string name) : name_(std::move(name)) {}
DataSet::~DataSet() = default;

void DataSet::AddFieldDef(std::string name, FieldType type, int size) {
    if (Active()) throw Error(name_ + ": cannot change the fields of an open dataset");
    for (const auto& d : fieldDefs_)
        if (SameText(d.Name, name)) throw Error(name_ + ": duplicate field name '" + name + "'");
    FieldDef def;
    def.Name = std::move(name);
    def.Type = type;
    def.Size = size;
    // Currency values carry four decimal places, hence scale -4; every other type gets scale 0.
    def.Scale = type == FieldType::Currency ? -4 : 0;
    fieldDefs_.push_back(std::move(def));
}

void DataSet::CreateDataSet() {
    if (fieldDefs_.empty()) throw Error(name_ + ": no fields defined");
    OpenWith(fieldDefs_, {});
}

void DataSet::SetPersistentFields(std::vector<PersistentField> fields) { persistent_ = std::move(fields); }

void DataSet::OpenWith(std::vector<FieldDef> defs, std::vector<std::vector<Value>> rows) {
    Close();
    // A later column with the name of an earlier one becomes NAME_1, then NAME_2, ...
    std::vector<FieldDef> columns;
    // Only columns already placed are checked, so the first of equal names keeps its own. Example:
    // A, a, A becomes A, a_1, A_2, because A_1 is taken by a_1 without regard to case.
    auto taken = [&](std::string_view n) {
        return std::any_of(columns.begin(), columns.end(), [&](const FieldDef& d) { return SameText(d.Name, n); });
    };
    for (auto& def : defs) {
        if (taken(def.Name)) {
            int n = 1;
            while (taken(def.Name + "_" + std::to_string(n))) ++n;
            def.Name += "_" + std::to_string(n);
        }
        columns.push_back(std::move(def));
    }
    std::vector<std::unique_ptr<Field>> fields;
    if (persistent_.empty()) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            fields.push_back(std::make_unique<Field>(Field::Key{}, *this, static_cast<int>(i), columns[i]));
    } else {
        for (const auto& p : persistent_) {
            const auto it = std::find_if(columns.begin(), columns.end(),
                                         [&](const FieldDef& d) { return SameText(d.Name, p.FieldName); });
            if (it == columns.end()) throw Error(name_ + ": Field '" + p.FieldName + "' not found");
            // The index is the column's position in the row, not the field's position among the
            // persistent fields, so fields show in declared order but read their own column.
            auto f = std::make_unique<Field>(Field::Key{}, *this, static_cast<int>(it - columns.begin()), *it);
            if (!p.DisplayLabel.empty()) f->DisplayLabel = p.DisplayLabel;
            if (p.DisplayWidth > 0) f->DisplayWidth = p.DisplayWidth;
            f->DisplayFormat = p.DisplayFormat;
            fields.push_back(std::move(f));
        }
    }
    columns_ = std::move(columns);
    fields_ = std::move(fields);
    rows_.clear();
    rows_.reserve(rows.size());
    for (auto& values : rows) {
        Row r;
        r.values = std::move(values);
        rows_.push_back(std::move(r));
    }
    state_ = DataSetState::Browse;
    // Lands on the first row with Eof and Bof false, or on no row with both true when there are no
    // rows.
    MoveTo(rows_.empty() ? -1 : 0);
}

void DataSet::Close() {
    state_ = DataSetState::Inactive;
    fields_.clear();
    columns_.clear();
    rows_.clear();
    deleted_.clear();
    buffer_ = Row{};
    current_ = -1;
    eof_ = bof_ = true;
}

void DataSet::RequireActive() const {
    if (!Active()) throw Error(name_ + ": Cannot perform this operation on a closed dataset");
}

void DataSet::RequireBrowse() {
    RequireActive();
    // A pending Edit or Insert is posted, not dropped, before navigating or appending.
    if (state_ != DataSetState::Browse) Post();
}

void DataSet::MoveTo(int row) {
    current_ = row;
    // Both flags follow emptiness only; Last() sets eof_ again after calling this.
    bof_ = eof_ = rows_.empty();
}

void DataSet::First() {
    RequireBrowse();
    MoveTo(rows_.empty() ? -1 : 0);
}

void DataSet::Last() {
    RequireBrowse();
    MoveTo(static_cast<int>(rows_.size()) - 1);
    eof_ = true;   // on the last row, as after a Next() that found no more
}

void DataSet::Next() {
    RequireBrowse();
    bof_ = false;
    // Example: with 3 rows on index 2, 3 < 3 fails, so eof_ is set and the cursor stays on the
    // last row; with no rows current_ is -1 and 0 < 0 fails the same way.
    if (current_ + 1 < static_cast<int>(rows_.size())) {
        ++current_;
        eof_ = false;
    } else {
        eof_ = true;
    }
}

void DataSet::Prior() {
    RequireBrowse();
    eof_ = false;
    if (current_ > 0) {
        --current_;
        bof_ = false;
    } else {
        bof_ = true;
    }
}

int DataSet::RecordCount() const { return static_cast<int>(rows_.size()); }

int DataSet::RecNo() const { return current_ + 1; }

Field& DataSet::Fields(int position) {
    if (position < 0 || position >= FieldCount()) throw Error(name_ + ": field index out of range");
    return *fields_[static_cast<std::size_t>(position)];
}

Field* DataSet::FindField(std::string_view name) {
    for (auto& f : fields_)
        if (SameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

Field& DataSet::FieldByName(std::string_view name) {
    if (Field* f = FindField(name)) return *f;
    throw Error(name_ + ": Field '" + std::string(name) + "' not found");
}

const Value& DataSet::CurrentValue(int index) const {
    // While editing, fields read the buffer, so unposted changes show and the stored row stays as
    // it was until Post().
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return buffer_.values[index];
    if (current_ < 0 || current_ >= static_cast<int>(rows_.size())) return kNull;
    return rows_[static_cast<std::size_t>(current_)].values[static_cast<std::size_t>(index)];
}

void DataSet::StoreValue(int index, Value value) {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        throw Error(name_ + ": Dataset not in edit or insert mode");
    buffer_.values[static_cast<std::size_t>(index)] = std::move(value);
    // Marks the fields a setter touched; Post() keeps these marks for appended rows.
    buffer_.assigned[static_cast<std::size_t>(index)] = true;
}

void DataSet::Append() {
    RequireBrowse();
    buffer_ = Row{};
    // A new row starts with every value null and no field assigned.
    buffer_.values.assign(columns_.size(), Value{});
    buffer_.assigned.assign(columns_.size(), false);
    buffer_.status = RowStatus::Inserted;
    state_ = DataSetState::Insert;
}

void DataSet::Edit() {
    RequireActive();
    if (state_ != DataSetState::Browse) return;
    if (current_ < 0) {   // nothing to edit: start a new row, as an empty dataset does
        Append();
        return;
    }
    buffer_ = rows_[static_cast<std::size_t>(current_)];
    // The marks start clear so that Post() can tell which fields this edit set.
    buffer_.assigned.assign(columns_.size(), false);
    state_ = DataSetState::Edit;
}

void DataSet::Post() {
    RequireActive();
    if (state_ == DataSetState::Insert) {
        rows_.push_back(std::move(buffer_));
        state_ = DataSetState::Browse;
        MoveTo(static_cast<int>(rows_.size()) - 1);
    } else if (state_ == DataSetState::Edit) {
        Row& row = rows_[static_cast<std::size_t>(current_)];
        const bool wasInserted = row.status == RowStatus::Inserted;
        // The row's own marks are copied before its values move; for an appended row the edit's
        // marks are added to them, so assigned holds every field set since the row was appended.
        std::vector<bool> assigned = row.assigned;
        // An Unmodified row holds its read values only in values, so the first edit moves them
        // into original before they are overwritten. If the new values equal them, original is
        // cleared again and the row stays Unmodified; a Modified row keeps its original and its
        // status.
        if (row.status == RowStatus::Unmodified) row.original = std::move(row.values);
        row.values = std::move(buffer_.values);
        if (wasInserted) {
            for (std::size_t i = 0; i < assigned.size(); ++i)
                if (buffer_.assigned[i]) assigned[i] = true;
            row.assigned = std::move(assigned);
        } else if (row.values != row.original) {
            row.status = RowStatus::Modified;
        } else if (row.status == RowStatus::Unmodified) {
            row.original.clear();   // nothing changed: the values are the row as read again
        }
        state_ = DataSetState::Browse;
        // current_ is kept, and both flags are cleared because there is a current row again, even
        // after Last() had set eof_.
        eof_ = bof_ = false;
    }
    buffer_ = Row{};
}

void DataSet::Cancel() {
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) state_ = DataSetState::Browse;
    buffer_ = Row{};
}

void DataSet::Delete() {
    RequireActive();
    if (state_ == DataSetState::Insert) {
        // A row being appended was never stored, so dropping the buffer is all that deleting it
        // needs.
        Cancel();
        return;
    }
    Cancel();
    if (current_ < 0) throw Error(name_ + ": Cannot perform this operation on an empty dataset");
    Row& row = rows_[static_cast<std::size_t>(current_)];
    // Only rows read from the database leave their values as read in deleted_, to be applied as a
    // DELETE; an Inserted row goes with no record.
    if (row.status == RowStatus::Unmodified) deleted_.push_back(std::move(row.values));
    else if (row.status == RowStatus::Modified) deleted_.push_back(std::move(row.original));
    rows_.erase(rows_.begin() + current_);
    // The cursor keeps its index, which now holds the following row, or steps back from the end.
    // Example: with 3 rows, deleting index 2 gives min(2, 1) = 1; deleting the only row gives -1,
    // with Eof and Bof.
    MoveTo(std::min(current_, static_cast<int>(rows_.size()) - 1));
}

void DataSet::EmptyDataSet() {
    RequireActive();
    Cancel();
    rows_.clear();
    deleted_.clear();
    MoveTo(-1);
}

int DataSet::ChangeCount() const {
    const auto changed = std::count_if(rows_.begin(), rows_.end(),
                                       [](const Row& r) { return r.status != RowStatus::Unmodified; });
    // Example: one appended row, one edited row and two deleted rows give 4.
    return static_cast<int>(changed + static_cast<std::ptrdiff_t>(deleted_.size()));
}

void DataSet::MergeChanges() {
    for (auto& r : rows_) {
        // After applying, rows lose their originals and assigned marks, so each holds its values
        // once, as read.
        r.original.clear();
        r.assigned.clear();
        r.status = RowStatus::Unmodified;
    }
    deleted_.clear();
}

}  // namespace db
