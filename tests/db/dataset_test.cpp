// Datasets built in memory, text conversion and number reservations: no database needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/db/Charset.h"
#include "platform/db/Error.h"
#include "platform/db/MemTable.h"
#include "platform/db/NumberReservation.h"

namespace {

// Defines one field of each kind the tests read (integer, 60-character text, float, currency,
// memo) and then opens the table. AddItem never sets the memo, so it stays null.
void DefineItems(db::MemTable& t) {
    t.AddFieldDef("Item", db::FieldType::Integer);
    t.AddFieldDef("Nome_Produto", db::FieldType::String, 60);
    t.AddFieldDef("Qtdade_Produto", db::FieldType::Float);
    t.AddFieldDef("Valor_Unitario", db::FieldType::Currency);
    t.AddFieldDef("OBS_PEDIDOPRODUTO", db::FieldType::Memo);
    t.Open();
}

// Its Item is RecordCount() + 1 read after Append; the walk expecting 1, 2, 3 shows the appended
// row is not counted until Post. Names in other cases exercise lookup that ignores case.
void AddItem(db::MemTable& t, const std::string& name, double qty, const std::string& price) {
    t.Append();
    t.FieldByName("ITEM").SetAsInteger(t.RecordCount() + 1);
    t.FieldByName("nome_produto").SetAsString(name);
    t.FieldByName("Qtdade_Produto").SetAsFloat(qty);
    t.FieldByName("Valor_Unitario").SetAsString(price);
    t.Post();
}

}  // namespace

TEST(MemTable, AppendWalkAndEmpty) {
    db::MemTable t("CDSProduto_Grid");
    DefineItems(t);
    // An open table with no rows is at both ends at once.
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.Bof());
    // Reads on an empty dataset give 0 and empty texts.
    EXPECT_EQ(t.FieldByName("Item").AsInteger(), 0);
    EXPECT_EQ(t.FieldByName("Nome_Produto").AsString(), "");
    EXPECT_EQ(t.FieldByName("Valor_Unitario").AsCurrency(), Currency());
    EXPECT_TRUE(t.FieldByName("OBS_PEDIDOPRODUTO").IsNull());

    AddItem(t, "Pão de Queijo", 2, "5,50");
    AddItem(t, "Suco", 1.5, "0.335");
    // The trailing space is kept, as the expected names show.
    AddItem(t, "Feijoada Média ", 1, "42");
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(t.RecNo(), 3);

    std::vector<std::string> names;
    std::vector<int> items;
    for (t.First(); !t.Eof(); t.Next()) {
        names.push_back(t.FieldByName("Nome_Produto").AsString());
        items.push_back(t.FieldByName("Item").AsInteger());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Pão de Queijo", "Suco", "Feijoada Média "}));
    EXPECT_EQ(items, (std::vector<int>{1, 2, 3}));
    // The walk ends on the last row.
    EXPECT_EQ(t.RecNo(), 3);
    EXPECT_EQ(t.FieldByName("Item").AsInteger(), 3);

    t.First();
    t.Next();
    // Currency keeps four decimals as a scaled integer: 0.335 × 10000 = 3350. The inputs "5,50"
    // and "0.335" show that both comma and dot are taken as the decimal separator.
    EXPECT_EQ(t.FieldByName("Valor_Unitario").AsCurrency().Raw(), 3350);
    EXPECT_DOUBLE_EQ(t.FieldByName("Qtdade_Produto").AsFloat(), 1.5);
    // Text output uses the comma, so 1.5 reads back as "1,5".
    EXPECT_EQ(t.FieldByName("Qtdade_Produto").AsString(), "1,5");
    EXPECT_EQ(t.FieldByName("Valor_Unitario").AsString(), "0,335");

    // Emptying keeps the table open with no rows, so reads fall back to empty values.
    t.EmptyDataSet();
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.FieldByName("Nome_Produto").AsString(), "");
}

TEST(MemTable, EditCancelDeleteAndStateRules) {
    db::MemTable t("CDSProduto_Grid");
    DefineItems(t);
    AddItem(t, "A", 1, "1");
    AddItem(t, "B", 1, "2");

    t.First();
    t.Edit();
    t.FieldByName("Nome_Produto").SetAsString("A2");
    EXPECT_EQ(t.FieldByName("Nome_Produto").AsString(), "A2");   // the row being edited
    // Cancel drops the unposted change and restores the stored value.
    t.Cancel();
    EXPECT_EQ(t.FieldByName("Nome_Produto").AsString(), "A");

    t.Edit();
    t.FieldByName("Nome_Produto").SetAsString("A3");
    t.Next();   // navigation posts
    t.First();
    EXPECT_EQ(t.FieldByName("Nome_Produto").AsString(), "A3");

    // Setting a field outside Edit/Insert is refused.
    EXPECT_THROW(t.FieldByName("Nome_Produto").SetAsString("x"), db::Error);

    // Delete removes the current row, A3, and leaves the cursor on B.
    t.Delete();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("Nome_Produto").AsString(), "B");

    // For unknown names FieldByName throws while FindField returns null; both match regardless of
    // case.
    EXPECT_THROW(t.FieldByName("NO_SUCH_FIELD"), db::Error);
    EXPECT_EQ(t.FindField("no_such_field"), nullptr);
    EXPECT_NE(t.FindField("item"), nullptr);
}

TEST(MemTable, ConversionsThatCannotHappenThrow) {
    db::MemTable t("CDSProduto_Grid");
    DefineItems(t);
    t.Append();
    // Text must convert whole, so trailing letters and a thousands separator are both refused.
    EXPECT_THROW(t.FieldByName("Item").SetAsString("12a"), db::Error);
    EXPECT_THROW(t.FieldByName("Valor_Unitario").SetAsString("1.234,56"), db::Error);
    t.FieldByName("Nome_Produto").SetAsString("abc");
    EXPECT_THROW(t.FieldByName("Nome_Produto").AsInteger(), db::Error);
    // 5000000000 exceeds the 32-bit maximum of 2147483647, so it is stored whole and reads through
    // AsInt64 while AsInteger refuses it.
    t.FieldByName("Item").SetAsInteger(5000000000LL);
    EXPECT_EQ(t.FieldByName("Item").AsInt64(), 5000000000LL);
    EXPECT_THROW(t.FieldByName("Item").AsInteger(), db::Error);
    // Money set from a double lands on the nearest ten-thousandth, exactly.
    t.FieldByName("Valor_Unitario").SetAsFloat(0.1 + 0.2);
    // As a double, 0.1 + 0.2 is 0.30000000000000004; rounded to four decimals it becomes 0.3, raw
    // 3000.
    EXPECT_EQ(t.FieldByName("Valor_Unitario").AsCurrency().Raw(), 3000);
}

// Reopening and emptying before each append keeps only the latest row, "7" after "12", and Open on
// an already open table does not fail.
TEST(MemTable, RefillKeepsOneRow) {
    db::MemTable t("CDSDadosNFCE");
    t.AddFieldDef("CODIGO_MESA", db::FieldType::String, 10);
    for (const char* mesa : {"12", "7"}) {
        t.Open();
        t.EmptyDataSet();
        t.Append();
        t.FieldByName("CODIGO_MESA").SetAsString(mesa);
        t.Post();
    }
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("CODIGO_MESA").AsString(), "7");
}

TEST(Charset, RoundTripsEveryByte) {
    std::string all;
    // Every byte value from 0 to 255 survives conversion to UTF-8 and back.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(db::Utf8ToCp1252(db::Cp1252ToUtf8(all)), all);

    const struct { const char* utf8; const char* cp1252; } cases[] = {
        {"Pão de Queijo", "P\xE3o de Queijo"},
        {"Feijoada Média", "Feijoada M\xE9" "dia"},
        {"€ 5", "\x80 5"},
        {"“aspas” – ok", "\x93" "aspas\x94 \x96 ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db::Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
        EXPECT_EQ(db::Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
    }
}

TEST(Charset, RefusesWhatWindows1252CannotHold) {
    // Both characters with no Windows-1252 code and byte runs that are not complete UTF-8 throw
    // db::Error.
    for (const char* bad : {"seta →", "emoji 😀", "\xC3", "\xFF\xFE", "\xE2\x82"})
        EXPECT_THROW(db::Utf8ToCp1252(bad), db::Error) << bad;
}

TEST(NumberReservation, NeverHandsOutANumberTwice) {
    // next(n) makes a reader that reports n as the database's next number.
    auto next = [](std::int64_t n) { return [n] { return n; }; };
    auto a = db::NumberReservation::Reserve("srv:/x.fdb", "PEDIDO", next(10));
    auto b = db::NumberReservation::Reserve("srv:/x.fdb", "PEDIDO", next(10));   // nothing stored yet either
    EXPECT_EQ(a.Number(), 10);
    // The second reservation skips 10 because the first still holds it.
    EXPECT_EQ(b.Number(), 11);
    // Other names and databases count on their own.
    EXPECT_EQ(db::NumberReservation::Reserve("srv:/x.fdb", "SENHA", next(10)).Number(), 10);
    EXPECT_EQ(db::NumberReservation::Reserve("srv:/y.fdb", "PEDIDO", next(10)).Number(), 10);
    // The database moved past the reservations.
    EXPECT_EQ(db::NumberReservation::Reserve("srv:/x.fdb", "PEDIDO", next(20)).Number(), 20);

    a.Release();
    b = db::NumberReservation();   // released by the move
    // 10 is free again only because a and b were released and the earlier temporary reservations,
    // 20 among them, ended with their statements.
    EXPECT_EQ(db::NumberReservation::Reserve("srv:/x.fdb", "PEDIDO", next(10)).Number(), 10);

    // A failed read of the database reserves nothing.
    EXPECT_THROW(db::NumberReservation::Reserve("srv:/x.fdb", "PEDIDO", []() -> std::int64_t { throw db::Error("lost"); }),
                 db::Error);
    EXPECT_EQ(db::NumberReservation::Reserve("srv:/x.fdb", "PEDIDO", next(10)).Number(), 10);
}

TEST(NumberReservation, ConcurrentHoldersGetDistinctNumbers) {
    constexpr int kThreads = 8, kEach = 50;
    // Every reservation stays in held until after the join, so none is released while others are
    // taken; all 8 × 50 = 400 numbers must differ even though the reader always answers 1.
    std::vector<std::vector<db::NumberReservation>> held(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                held[t].push_back(db::NumberReservation::Reserve("db", "PEDIDO", [] { return std::int64_t{1}; }));
        });
    for (auto& th : threads) th.join();
    std::set<std::int64_t> numbers;
    for (auto& v : held)
        for (auto& r : v) numbers.insert(r.Number());
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kThreads * kEach));
}

// Sessions that read the highest stored number, reserve the next, store it and release it, all at once: a
// maximum read just before another session stored and released its number must not give that number again.
TEST(NumberReservation, RecordingsAtOnceNeverStoreOneNumberTwice) {
    constexpr int kThreads = 8, kEach = 300;
    std::mutex mutex;
    std::set<std::int64_t> stored;   // the table's key
    std::atomic<std::int64_t> highest{0};
    std::atomic<int> duplicates{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                auto r = db::NumberReservation::Reserve("race.fdb", "PEDIDO", [&] {
                    const std::int64_t next = highest.load() + 1;   // SELECT MAX(...) + 1
                    // The yield widens the gap between reading the highest number and reserving
                    // the next, so sessions interleave there.
                    std::this_thread::yield();
                    return next;
                });
                std::this_thread::yield();
                {
                    std::lock_guard lock(mutex);
                    if (!stored.insert(r.Number()).second) ++duplicates;
                }
                std::int64_t h = highest.load();   // the commit
                // Raises highest to this number unless another session already went higher; a
                // failed exchange reloads h, so the loop ends once highest is at least the number.
                while (h < r.Number() && !highest.compare_exchange_weak(h, r.Number())) {
                }
                // Release comes after the commit, because releasing first would let another
                // session read the old highest and reserve the same number again.
                r.Release();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(duplicates.load(), 0);
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(kThreads * kEach));
}

// Sessions of one process taking turns on one row: one holder at a time, every taker served, a taker that
// runs out of patience holds nothing, and turns on other rows or databases do not wait for each other.
TEST(RowTurn, OneHolderAtATime) {
    constexpr int kThreads = 8, kEach = 200;
    // inside counts the current holders, most the largest such count seen, and served the turns
    // taken.
    std::atomic<int> inside{0}, most{0}, served{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                auto turn = db::RowTurn::Take("turn.fdb", "SENHAPDV", std::chrono::seconds(30));
                // With 30 seconds of patience every take should succeed, and served reaching 8 ×
                // 200 = 1600 checks that.
                if (!turn.Held()) continue;
                const int now = ++inside;
                int m = most.load();
                while (now > m && !most.compare_exchange_weak(m, now)) {
                }
                std::this_thread::yield();
                --inside;
                // The turn ends when turn leaves scope at the end of each pass, which lets the
                // next taker in.
                ++served;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(served.load(), kThreads * kEach);

    auto held = db::RowTurn::Take("turn.fdb", "SENHAPDV", std::chrono::milliseconds(10));
    // While the main thread holds the row, takers are tried from a second thread so the taker is
    // never the holder.
    ASSERT_TRUE(held.Held());
    std::thread([] {
        // The same row times out after 20 ms, while another row and another database are free.
        EXPECT_FALSE(db::RowTurn::Take("turn.fdb", "SENHAPDV", std::chrono::milliseconds(20)).Held());
        EXPECT_TRUE(db::RowTurn::Take("turn.fdb", "EMPRESA", std::chrono::milliseconds(20)).Held());
        EXPECT_TRUE(db::RowTurn::Take("other.fdb", "SENHAPDV", std::chrono::milliseconds(20)).Held());
    }).join();
    // A moved turn stays held until its last holder ends it.
    db::RowTurn moved = std::move(held);
    EXPECT_TRUE(moved.Held());
    EXPECT_FALSE(held.Held());
    std::thread([] { EXPECT_FALSE(db::RowTurn::Take("turn.fdb", "SENHAPDV", std::chrono::milliseconds(20)).Held()); }).join();
    moved.Release();
    std::thread([] { EXPECT_TRUE(db::RowTurn::Take("turn.fdb", "SENHAPDV", std::chrono::milliseconds(20)).Held()); }).join();
}
