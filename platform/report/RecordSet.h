#pragma once
// What a layout reads from its data: a cursor over rows whose fields are read by name.
// The engine never depends on where the rows come from (a query, an in-memory table, a test).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Currency.h"

namespace report {

class RecordSet {
public:
    virtual ~RecordSet() = default;

    virtual void First() = 0;
    // Moving past the last row sets Eof and keeps the last row current, so bands printed after a data band
    // read the values of its last row.
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    virtual bool IsEmpty() const = 0;

    // Reads of the current row; with no row (an empty set) a text reads as "" and a number as 0.
    // A field name that the set does not have is an error (std::out_of_range).
    virtual bool IsNull(std::string_view field) const = 0;
    // The field's display text: texts as stored, whole and decimal numbers in the regional general format
    // ("2", "1,5"), dates and times as their regional display text.
    virtual std::string Text(std::string_view field) const = 0;
    virtual Currency Number(std::string_view field) const = 0;
};

// A small in-memory record set: rows of named values, text or number. Used for one-row records that
// a print builds itself and in tests.
class MemRecordSet final : public RecordSet {
public:
    struct Value {
        std::optional<std::string> text;     // a text field
        std::optional<Currency> number;      // a number field
        bool isNumber = false;
    };
    using Row = std::map<std::string, Value, std::less<>>;

    explicit MemRecordSet(std::vector<std::string> fieldNames);

    static Value Str(std::string s) { return Value{std::move(s), std::nullopt, false}; }
    static Value Num(Currency c) { return Value{std::nullopt, c, true}; }
    static Value NullText() { return Value{}; }
    static Value NullNumber() { return Value{std::nullopt, std::nullopt, true}; }

    void Clear();
    void Append(Row row);                   // unnamed fields of the row are null texts
    std::size_t RecordCount() const { return rows_.size(); }

    void First() override;
    void Next() override;
    bool Eof() const override;
    bool IsEmpty() const override { return rows_.empty(); }
    bool IsNull(std::string_view field) const override;
    std::string Text(std::string_view field) const override;
    Currency Number(std::string_view field) const override;

private:
    const Value* Find(std::string_view field) const;

    std::vector<std::string> fields_;
    std::vector<Row> rows_;
    std::size_t pos_ = 0;
    bool eof_ = true;
};

} // namespace report
