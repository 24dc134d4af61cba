/*
 * Adapts a db::DataSet to the report's RecordSet. Every call checks Active() first, so a closed
 * set reads as empty: First and Next do nothing, Eof and IsEmpty are true, and Find gives nullptr.
 * IsNull, Text and Number all look their field up through Find.
 */
#include "ordering/UFrameGravaPedidoRecordSet.h"

#include "platform/db/Error.h"

void TDBRecordSet::First() {
    if (dataSet_.Active()) dataSet_.First();
}

void TDBRecordSet::Next() {
    if (dataSet_.Active()) dataSet_.Next();
}

bool TDBRecordSet::Eof() const { return !dataSet_.Active() || dataSet_.Eof(); }

bool TDBRecordSet::IsEmpty() const { return !dataSet_.Active() || dataSet_.IsEmpty(); }

db::Field* TDBRecordSet::Find(std::string_view field) const {
    if (!dataSet_.Active()) return nullptr;
    return &dataSet_.FieldByName(field);   // a name the layout gets wrong is an error, not an empty text
}

bool TDBRecordSet::IsNull(std::string_view field) const {
    const db::Field* f = Find(field);
    // An open but empty set also reads as null, because its fields exist but there is no current
    // record.
    return !f || dataSet_.IsEmpty() || f->IsNull();
}

std::string TDBRecordSet::Text(std::string_view field) const {
    const db::Field* f = Find(field);
    if (!f) return {};
    switch (f->DataType()) {
    case db::FieldType::Integer:
    case db::FieldType::LargeInt:
    case db::FieldType::Float:
    case db::FieldType::Currency:
        if (f->IsNull()) return "0";
        break;
    default:
        break;
    }
    return f->AsString();
}

Currency TDBRecordSet::Number(std::string_view field) const {
    const db::Field* f = Find(field);
    return f ? f->AsCurrency() : Currency{};
}
