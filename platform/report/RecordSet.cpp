/*
 * Implements the in-memory record set. Field names are upper-cased when the set is built, and
 * every row key and lookup is upper-cased the same way, so names match regardless of ASCII case.
 * Append checks each name against the declared fields, stores the row and makes it the current
 * one. First and Next move a position; going past the end sets Eof while the last row stays
 * current. Every read goes through Find, which rejects unknown fields and yields null for an empty
 * set or for a field the row left out.
 */
#include "platform/report/RecordSet.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/report/Format.h"

namespace report {
namespace {

std::string Upper(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps bytes above 127 from reaching std::toupper as negative
    // values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

} // namespace

MemRecordSet::MemRecordSet(std::vector<std::string> fieldNames) {
    for (auto& f : fieldNames) fields_.push_back(Upper(f));
}

void MemRecordSet::Clear() {
    rows_.clear();
    pos_ = 0;
    eof_ = true;
}

void MemRecordSet::Append(Row row) {
    Row stored;
    for (auto& [name, value] : row) {
        std::string key = Upper(name);
        if (std::find(fields_.begin(), fields_.end(), key) == fields_.end())
            throw std::out_of_range("Campo não encontrado: " + name);
        stored[key] = std::move(value);
    }
    rows_.push_back(std::move(stored));
    // Each append makes the new row current and clears Eof, so after two appends pos_ is 1.
    pos_ = rows_.size() - 1;
    eof_ = false;
}

void MemRecordSet::First() {
    pos_ = 0;
    eof_ = rows_.empty();
}

void MemRecordSet::Next() {
    // On an empty set, or at the last row, pos_ stays where it is and only Eof is raised.
    if (rows_.empty() || pos_ + 1 >= rows_.size()) {
        eof_ = true;   // the last row stays current
        return;
    }
    ++pos_;
}

bool MemRecordSet::Eof() const { return eof_; }

const MemRecordSet::Value* MemRecordSet::Find(std::string_view field) const {
    std::string key = Upper(field);
    if (std::find(fields_.begin(), fields_.end(), key) == fields_.end())
        throw std::out_of_range("Campo não encontrado: " + std::string(field));
    // Field names are checked before this, so an empty set still throws on an unknown name and
    // otherwise reads as null.
    if (rows_.empty()) return nullptr;
    auto& row = rows_[pos_];
    auto it = row.find(key);
    return it == row.end() ? nullptr : &it->second;
}

bool MemRecordSet::IsNull(std::string_view field) const {
    const Value* v = Find(field);
    // Null when the row lacks the field or when the optional that matches the value's kind is
    // empty.
    return !v || (v->isNumber ? !v->number : !v->text);
}

std::string MemRecordSet::Text(std::string_view field) const {
    const Value* v = Find(field);
    if (!v) return {};
    // A null number is formatted from a default Currency rather than read as an empty text.
    if (v->isNumber) return GeneralNumber(v->number.value_or(Currency{}));
    return v->text.value_or(std::string{});
}

Currency MemRecordSet::Number(std::string_view field) const {
    const Value* v = Find(field);
    if (!v) return {};
    if (v->isNumber) return v->number.value_or(Currency{});
    try {
        // A text field read as a number is parsed; text that Currency::Parse rejects reads as a
        // default Currency.
        return v->text ? Currency::Parse(*v->text) : Currency{};
    } catch (const std::invalid_argument&) {
        return {};
    }
}

} // namespace report
