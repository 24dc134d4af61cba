/*
 * Prepares one SQL text on a session's attachment and converts between Firebird's message buffers
 * and Values. The constructor reads the output metadata once into layout_ (where each value and
 * null flag sit in a row buffer) and columns_ (what callers see), and every later run reuses both.
 * FetchAll decodes each fetched row column by column, reading blobs through one cache per call.
 * Execute builds an input message whose types follow the Values given, and writes blobs only for
 * texts too long to send as text. A run that throws marks the statement as not reusable.
 */
#include "platform/db/Statement.h"

#include "platform/db/Session.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace db::detail {

using namespace Firebird;

namespace {

// Text columns in this character set hold raw bytes: they are read and sent without conversion and
// are typed as Blob.
constexpr unsigned kOctets = 1;
// The longest text value Firebird takes (VARCHAR(32765) of one-byte characters); a message field cannot
// say more than 65535 bytes, so a longer text would otherwise arrive cut.
constexpr std::size_t kMaxTextBytes = 32765;

// A negative scale marks an exact decimal stored as an integer, so NUMERIC(15,2), an SQL_INT64 of
// scale -2, becomes Currency while a plain INTEGER stays Integer. Blob sub type 1 becomes Memo. A
// type not listed throws, so the statement fails while it is being prepared.
FieldType TypeOf(unsigned type, unsigned subType, int scale, unsigned charSet) {
    switch (type) {
        case SQL_SHORT:
        case SQL_LONG: return scale < 0 ? FieldType::Currency : FieldType::Integer;
        case SQL_INT64: return scale < 0 ? FieldType::Currency : FieldType::LargeInt;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return FieldType::Float;
        case SQL_TEXT:
        case SQL_VARYING: return charSet == kOctets ? FieldType::Blob : FieldType::String;
        case SQL_BLOB: return subType == 1 ? FieldType::Memo : FieldType::Blob;
        case SQL_TYPE_DATE: return FieldType::Date;
        case SQL_TYPE_TIME: return FieldType::Time;
        case SQL_TIMESTAMP: return FieldType::DateTime;
        case SQL_BOOLEAN: return FieldType::Boolean;
        case SQL_NULL: return FieldType::String;
        default: throw Error("Unsupported column type " + std::to_string(type));
    }
}

// Copies a T out of a message buffer, because the offsets the metadata gives need not be aligned
// for T.
template <class T>
T Get(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Put(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// The text is converted before preparing, so the length passed to prepare is the byte length of
// the converted text.
Statement::Statement(Session& session, ITransaction* tx, const std::string& sqlUtf8) : session_(session) {
    const std::string sql = session.ToDb(sqlUtf8);
    Guard([&] {
        Status st;
        statement_ = FbRef<IStatement>(session.Attachment()->prepare(
            &st, tx, static_cast<unsigned>(sql.size()), sql.c_str(), session.Config().dialect,
            IStatement::PREPARE_PREFETCH_METADATA));
        type_ = statement_->getType(&st);
        output_ = FbRef<IMessageMetadata>(statement_->getOutputMetadata(&st));
        const unsigned count = output_->getCount(&st);
        for (unsigned i = 0; i < count; ++i) {
            // The offsets are kept per column so that Read can locate each value and null flag
            // without calling the metadata again.
            Column c{output_->getType(&st, i), static_cast<unsigned>(output_->getSubType(&st, i)),
                     output_->getLength(&st, i), output_->getCharSet(&st, i),
                     output_->getOffset(&st, i), output_->getNullOffset(&st, i), output_->getScale(&st, i)};
            FieldDef def;
            def.Name = output_->getAlias(&st, i);
            def.Relation = output_->getRelation(&st, i);
            def.Origin = output_->getField(&st, i);
            def.Type = TypeOf(c.type, c.subType, c.scale, c.charSet);
            def.Scale = c.scale;
            // Only text columns carry a size, taken from the metadata's byte length; other types
            // report 0.
            def.Size = (c.type == SQL_TEXT || c.type == SQL_VARYING) ? static_cast<int>(c.length) : 0;
            def.Required = !output_->isNullable(&st, i);
            layout_.push_back(c);
            columns_.push_back(std::move(def));
        }
    });
}

// Any error from freeing is swallowed, because a destructor must not throw.
Statement::~Statement() {
    try {
        Status st;
        if (statement_) { statement_->free(&st); statement_.Done(); }
    } catch (...) {
    }
}

// Reads the whole blob in chunks of up to 32768 bytes. A segment larger than the chunk arrives
// over several calls, each appending what it got, and the loop stops only when no data is left.
std::string Statement::ReadBlob(ITransaction* tx, ISC_QUAD id) {
    Status st;
    FbRef<IBlob> blob(session_.Attachment()->openBlob(&st, tx, &id, 0, nullptr));
    std::string bytes;
    char chunk[32768];
    for (;;) {
        unsigned got = 0;
        const int r = blob->getSegment(&st, sizeof chunk, chunk, &got);
        if (r == IStatus::RESULT_NO_DATA) break;
        bytes.append(chunk, got);
    }
    blob->close(&st);
    blob.Done();
    return bytes;
}

// Segments are at most 32768 bytes, so 70000 bytes go as 32768, 32768 and 4464. An empty text
// makes an empty blob, and the returned id is the one createBlob filled in.
ISC_QUAD Statement::WriteBlob(ITransaction* tx, const std::string& bytes) {
    Status st;
    ISC_QUAD id{};
    FbRef<IBlob> blob(session_.Attachment()->createBlob(&st, tx, &id, 0, nullptr));
    for (std::size_t pos = 0; pos < bytes.size(); pos += 32768) {
        const std::size_t n = std::min<std::size_t>(32768, bytes.size() - pos);
        blob->putSegment(&st, static_cast<unsigned>(n), bytes.data() + pos);
    }
    blob->close(&st);
    blob.Done();
    return id;
}

Value Statement::Read(ITransaction* tx, const Column& c, const unsigned char* buffer, BlobsRead& blobs) {
    // A nonzero null flag gives the empty Value, whatever bytes the column holds.
    if (Get<short>(buffer + c.nullOffset)) return std::monostate{};
    const unsigned char* p = buffer + c.offset;
    switch (c.type) {
        case SQL_TEXT:
        // A CHAR value fills its declared length. A VARCHAR value starts with a two-byte length,
        // followed by that many bytes.
        case SQL_VARYING: {
            std::string_view bytes;
            if (c.type == SQL_TEXT) {
                bytes = std::string_view(reinterpret_cast<const char*>(p), c.length);
            } else {
                bytes = std::string_view(reinterpret_cast<const char*>(p + 2), Get<unsigned short>(p));
            }
            if (c.charSet == kOctets) return std::string(bytes);
            // Padding is trimmed only for CHAR and only when the settings ask for it. "AB   "
            // becomes "AB", and a value made only of blanks becomes empty because find_last_not_of
            // returns npos.
            if (c.type == SQL_TEXT && session_.Config().trimChar) {
                const auto end = bytes.find_last_not_of(' ');
                bytes = bytes.substr(0, end == std::string_view::npos ? 0 : end + 1);
            }
            return session_.FromDb(bytes);
        }
        case SQL_SHORT: return static_cast<std::int64_t>(Get<std::int16_t>(p));
        case SQL_LONG: return static_cast<std::int64_t>(Get<std::int32_t>(p));
        case SQL_INT64: return Get<std::int64_t>(p);
        case SQL_FLOAT: return static_cast<double>(Get<float>(p));
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return Get<double>(p);
        // A timestamp holds its date in the first four bytes and its time in the next four. A date
        // alone keeps time 0, and a time alone keeps date 0.
        case SQL_TIMESTAMP: return Stamp{Get<std::int32_t>(p), Get<std::uint32_t>(p + 4)};
        case SQL_TYPE_DATE: return Stamp{Get<std::int32_t>(p), 0};
        case SQL_TYPE_TIME: return Stamp{0, Get<std::uint32_t>(p)};
        case SQL_BOOLEAN: return *p != 0;
        case SQL_BLOB: {
            const ISC_QUAD id = Get<ISC_QUAD>(p);
            // The cache is keyed by the id's two halves, so one picture repeated on five item rows
            // costs a single ReadBlob.
            auto [read, fresh] = blobs.try_emplace({id.gds_quad_high, id.gds_quad_low});
            if (fresh) read->second = ReadBlob(tx, id);
            return c.subType == 1 ? session_.FromDb(read->second) : read->second;
        }
        // SQL_NULL columns, which TypeOf types as String, reach this case and read as null.
        default: return std::monostate{};
    }
}

std::vector<std::vector<Value>> Statement::FetchAll(ITransaction* tx) {
    // Counts the exceptions in flight on entry. If its destructor sees more, an exception is
    // leaving this call, and the statement is marked not reusable whichever step threw.
    struct Failed {
        bool& reusable;
        int exceptions = std::uncaught_exceptions();
        ~Failed() { if (std::uncaught_exceptions() > exceptions) reusable = false; }
    } failed{reusable_};
    return Guard([&] {
        Status st;
        std::vector<std::vector<Value>> rows;
        // One buffer is reused for every fetch, and each row is decoded into Values before the
        // next fetch overwrites it.
        std::vector<unsigned char> buffer(output_->getMessageLength(&st));
        BlobsRead blobs;
        auto readRow = [&] {
            std::vector<Value> row;
            row.reserve(layout_.size());
            for (const auto& c : layout_) row.push_back(Read(tx, c, buffer.data(), blobs));
            rows.push_back(std::move(row));
        };
        // Selects, with or without WITH LOCK, are read through a cursor that is fetched until it
        // returns no more rows and is then closed.
        if (type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd) {
            FbRef<IResultSet> cursor(statement_->openCursor(&st, tx, nullptr, nullptr, output_.get(), 0));
            while (cursor->fetchNext(&st, buffer.data()) == IStatus::RESULT_OK) readRow();
            cursor->close(&st);
            cursor.Done();
        } else {
            // Any other statement runs once. If it returns columns it yields a single row,
            // otherwise no rows.
            statement_->execute(&st, tx, nullptr, nullptr, output_.get(), buffer.data());
            if (!layout_.empty()) readRow();
        }
        return rows;
    });
}

// Checks the number of values against the statement's parameters and picks each parameter's type
// from its Value. With no parameters it returns the statement's own metadata and leaves buffer
// empty, which Execute passes as a null data pointer.
FbRef<IMessageMetadata> Statement::InputMessage(ITransaction* tx, const std::vector<Param>& params,
                                               std::vector<unsigned char>& buffer) {
    Status st;
    FbRef<IMessageMetadata> input(statement_->getInputMetadata(&st));
    const unsigned count = input->getCount(&st);
    if (count != params.size())
        throw Error("The statement has " + std::to_string(count) + " parameters, " +
                    std::to_string(params.size()) + " values given");
    if (count == 0) return input;

    // Each value is sent in the type it has here; Firebird converts it to the column's type (and says so
    // when it cannot, e.g. a text too long for its column).
    std::vector<std::string> bytes(count);
    FbRef<IMetadataBuilder> builder(input->getBuilder(&st));
    for (unsigned i = 0; i < count; ++i) {
        const Param& p = params[i];
        // A null keeps the type the statement declared; only its null flag, set below, is used.
        if (std::holds_alternative<std::monostate>(p.value)) continue;
        // Resetting scale and sub type first stops a NUMERIC column's scale or a blob's sub type
        // from carrying over to the chosen type. Integers set their scale again below.
        builder->setScale(&st, i, 0);
        builder->setSubType(&st, i, 0);
        if (const auto* text = std::get_if<std::string>(&p.value)) {
            const bool binary = p.type == FieldType::Blob;
            bytes[i] = binary ? *text : session_.ToDb(*text);
            // A blob value that a text value can carry goes as text and the server makes the blob: that
            // spares the round trips of creating and writing the blob from here.
            if (input->getType(&st, i) == SQL_BLOB && bytes[i].size() > kMaxTextBytes) {
                // A text longer than the limit, sent to a BLOB parameter, keeps the blob type and
                // goes by id: WriteBlob writes it when the buffer is filled. For example, 40000
                // bytes take this path, while 20000 bytes go as text.
                builder->setType(&st, i, SQL_BLOB);
                builder->setSubType(&st, i, input->getSubType(&st, i));
                builder->setLength(&st, i, sizeof(ISC_QUAD));
            } else {
                if (bytes[i].size() > kMaxTextBytes)
                    throw Error("A text of " + std::to_string(bytes[i].size()) +
                                " bytes is longer than a text value can be (" + std::to_string(kMaxTextBytes) +
                                " bytes)");
                builder->setType(&st, i, SQL_VARYING);
                // The length is at least 1, so an empty text still declares a valid VARCHAR; its
                // two-byte prefix below then says 0.
                builder->setLength(&st, i, static_cast<unsigned>(std::max<std::size_t>(bytes[i].size(), 1)));
                builder->setCharSet(&st, i, binary ? kOctets : 0);
            }
        } else if (std::holds_alternative<std::int64_t>(p.value)) {
            builder->setType(&st, i, SQL_INT64);
            builder->setLength(&st, i, 8);
            // An integer carries its field's scale, so 1250 with scale -2 reaches the server as
            // 12.50.
            builder->setScale(&st, i, p.scale);
        } else if (std::holds_alternative<double>(p.value)) {
            builder->setType(&st, i, SQL_DOUBLE);
            builder->setLength(&st, i, 8);
        } else if (std::holds_alternative<Stamp>(p.value)) {
            const unsigned type = p.type == FieldType::Date ? SQL_TYPE_DATE
                                  : p.type == FieldType::Time ? SQL_TYPE_TIME : SQL_TIMESTAMP;
            builder->setType(&st, i, type);
            builder->setLength(&st, i, type == SQL_TIMESTAMP ? 8 : 4);
        } else {
            builder->setType(&st, i, SQL_BOOLEAN);
            builder->setLength(&st, i, 1);
        }
    }
    // The built metadata fixes every offset, so the buffer is sized and filled from it rather than
    // from the statement's own metadata.
    FbRef<IMessageMetadata> meta(builder->getMetadata(&st));
    buffer.assign(meta->getMessageLength(&st), 0);
    for (unsigned i = 0; i < count; ++i) {
        const Value& v = params[i].value;
        unsigned char* nullFlag = buffer.data() + meta->getNullOffset(&st, i);
        if (std::holds_alternative<std::monostate>(v)) {
            // -1 marks a null; its value bytes stay zero from the assign above.
            Put<short>(nullFlag, -1);
            continue;
        }
        Put<short>(nullFlag, 0);
        unsigned char* at = buffer.data() + meta->getOffset(&st, i);
        if (std::holds_alternative<std::string>(v)) {
            if (meta->getType(&st, i) == SQL_BLOB) {
                Put(at, WriteBlob(tx, bytes[i]));
            } else {
                // The length fits in two bytes, because texts over 32765 bytes never reach this
                // branch.
                Put(at, static_cast<unsigned short>(bytes[i].size()));
                std::memcpy(at + 2, bytes[i].data(), bytes[i].size());
            }
        } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
            Put(at, *n);
        } else if (const auto* d = std::get_if<double>(&v)) {
            Put(at, *d);
        } else if (const auto* s = std::get_if<Stamp>(&v)) {
            // The type chosen above from the field type decides which parts of the Stamp are
            // written.
            const unsigned type = meta->getType(&st, i);
            if (type == SQL_TYPE_DATE) Put(at, s->date);
            else if (type == SQL_TYPE_TIME) Put(at, s->time);
            else { Put(at, s->date); Put(at + 4, s->time); }
        } else {
            *at = std::get<bool>(v) ? 1 : 0;
        }
    }
    return meta;
}

unsigned Statement::Execute(ITransaction* tx, const std::vector<Param>& params) {
    struct Failed {
        bool& reusable;
        int exceptions = std::uncaught_exceptions();
        ~Failed() { if (std::uncaught_exceptions() > exceptions) reusable = false; }
    } failed{reusable_};
    return Guard([&] {
        Status st;
        // A select with columns is fetched whole, its rows are dropped, and it reports 0 rows
        // changed.
        if (ReturnsRows() && (type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd)) {
            FetchAll(tx);
            return 0u;
        }
        std::vector<unsigned char> buffer;
        FbRef<IMessageMetadata> input = InputMessage(tx, params, buffer);
        // Values that a statement returns on execute land here and are not read.
        std::vector<unsigned char> out(output_->getMessageLength(&st));
        statement_->execute(&st, tx, input.get(), buffer.empty() ? nullptr : buffer.data(), output_.get(),
                            out.data());
        return static_cast<unsigned>(statement_->getAffectedRecords(&st));
    });
}

}  // namespace db::detail
