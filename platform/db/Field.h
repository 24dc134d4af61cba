#pragma once
// A field of a dataset: its definition, its display properties and typed access to the value of the
// dataset's current row (or of the row being edited or appended).
//
// Reads on a dataset without a current row, and reads of a null value, give 0, 0.0, an empty text or a
// zero DateTime. A read that cannot convert (AsInteger of "abc", AsDateTime of a number) throws db::Error.
// Setters are allowed only while the dataset is in Edit or Insert state; they convert to the field's
// type (SetAsString("12,5") on a money field stores 12.5).
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/Currency.h"
#include "common/DateTime.h"

namespace db {

class DataSet;

enum class FieldType {
    Integer,    // SMALLINT, INTEGER
    LargeInt,   // BIGINT
    Boolean,
    Float,      // FLOAT, DOUBLE PRECISION
    Currency,   // NUMERIC/DECIMAL: an exact integer with a negative scale (in memory: scale -4)
    String,     // CHAR (fixed, keeps its trailing blanks) and VARCHAR; UTF-8 in the program
    Memo,       // text blob
    Blob,       // binary blob; also CHAR/VARCHAR of character set OCTETS: bytes, never converted
    Date,
    Time,
    DateTime,
};

// A date and time as Firebird keeps it: days since 17 Nov 1858 and ten-thousandths of a second since
// midnight. Kept raw so that a value read and written back (or put into a WHERE) is exactly the stored one.
struct Stamp {
    std::int32_t date = 0;
    std::uint32_t time = 0;
    auto operator<=>(const Stamp&) const = default;
};

// The value of one field of one row. monostate is NULL; integers and exact decimals are held as an
// integer at the field's scale; texts as UTF-8 (blob fields: raw bytes).
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Stamp, bool>;

struct FieldDef {
    std::string Name;
    FieldType Type = FieldType::String;
    int Size = 0;        // characters of a String field (0: any length)
    int Scale = 0;       // negative for Currency fields (-4 for those defined in memory)
    bool Required = false;
    // Where the column came from, for fields of a query.
    std::string Relation;    // table (or view) name; empty for an expression
    std::string Origin;      // the column's name in that table
};

class Field {
public:
    // Fields are made by their dataset only.
    class Key {
        friend class DataSet;
        Key() = default;
    };
    Field(Key, DataSet& owner, int index, FieldDef def);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const std::string& FieldName() const { return def_.Name; }
    FieldType DataType() const { return def_.Type; }
    int Size() const { return def_.Size; }
    int Scale() const { return def_.Scale; }
    const FieldDef& Def() const { return def_; }
    int Index() const { return index_; }

    bool IsNull() const;
    int AsInteger() const;               // rounds decimals half away from zero; throws outside 32 bits
    std::int64_t AsInt64() const;
    double AsFloat() const;
    ::Currency AsCurrency() const;       // exact for decimals of up to four places
    std::string AsString() const;        // untrimmed; numbers with a decimal comma, dates dd/mm/yyyy
    ::DateTime AsDateTime() const;
    std::string AsBytes() const;         // blob bytes; for texts, their Windows-1252 bytes
    bool AsBoolean() const;

    void SetAsString(std::string_view text);
    void SetAsInteger(std::int64_t value);
    void SetAsFloat(double value);
    void SetAsCurrency(::Currency value);
    void SetAsDateTime(const ::DateTime& value);
    void SetAsBytes(std::string_view bytes);
    void SetAsBoolean(bool value);
    void Clear();                        // NULL

    // Display properties, read by report grids (persistent fields set them).
    std::string DisplayLabel;            // the column header; defaults to the field name
    int DisplayWidth = 0;                // in characters; defaults to the size of the value
    std::string DisplayFormat;           // e.g. "##0.00"; empty: none

private:
    const Value& Current() const;
    void Store(Value value);

    DataSet* owner_;
    int index_;
    FieldDef def_;
};

}  // namespace db
