// The data layer against a real Firebird server (FB_TEST_SERVER), on a fresh database per suite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/db/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/FbClient.h"
#include "platform/db/Session.h"
#include "tests/support/TempDatabase.h"

namespace {

class FirebirdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        database_ = std::make_unique<test_support::TempDatabase>(/*schema*/ false);
        db::Connection c;
        test_support::PointAt(c, *database_);
        c.Open();
        for (const char* ddl : {
                 "CREATE TABLE PRODUTO (CODIGO_PRODUTO INTEGER NOT NULL PRIMARY KEY, NOME_PRODUTO VARCHAR(60),"
                 " UNIDADE_PRODUTO CHAR(3), VALOR NUMERIC(18,4), PRECO NUMERIC(15,2), PESO DOUBLE PRECISION,"
                 " SENHA_PRODUTO CHAR(1) DEFAULT 'N', CRIADO TIMESTAMP, FOTO BLOB SUB_TYPE 0, OBS BLOB SUB_TYPE 1)",
                 "CREATE TABLE CATEGORIA (CODIGO_CATEGORIA INTEGER NOT NULL PRIMARY KEY, NOME_PRODUTO VARCHAR(60),"
                 " CODIGO_PRODUTO INTEGER)",
                 "CREATE TABLE MESA (CODIGO_MESA VARCHAR(10) NOT NULL PRIMARY KEY, CODIGO_PEDIDO INTEGER,"
                 " SITUACAO_MESA CHAR(1))",
                 "CREATE PROCEDURE ABRE_MESAS RETURNS (ABERTAS INTEGER) AS BEGIN"
                 " UPDATE MESA SET SITUACAO_MESA = 'O'; ABERTAS = ROW_COUNT; SUSPEND; END",
             })
            c.ExecuteDirect(ddl);
    }
    static void TearDownTestSuite() { database_.reset(); }

    void SetUp() override {
        test_support::PointAt(conn_, *database_);
        conn_.Open();
        for (const char* sql : {"DELETE FROM PRODUTO", "DELETE FROM CATEGORIA", "DELETE FROM MESA"})
            conn_.ExecuteDirect(sql);
    }

    std::string Scalar(const std::string& sql) {
        db::ClientDataSet q(conn_, "q");
        q.CommandText = sql;
        q.Open();
        return q.Fields(0).AsString();
    }

    static inline std::unique_ptr<test_support::TempDatabase> database_;
    db::Connection conn_;
};

TEST_F(FirebirdTest, DuplicateColumnNamesOfAJoinGetSuffixes) {
    conn_.ExecuteDirect("INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO) VALUES (7, 'Suco')");
    conn_.ExecuteDirect("INSERT INTO CATEGORIA VALUES (1, 'Bebidas', 7)");
    db::ClientDataSet q(conn_, "q");
    q.CommandText =
        "SELECT C.*, P.*, P.CODIGO_PRODUTO FROM CATEGORIA C JOIN PRODUTO P ON P.CODIGO_PRODUTO = C.CODIGO_PRODUTO";
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("NOME_PRODUTO").AsString(), "Bebidas");     // the first table's
    EXPECT_EQ(q.FieldByName("nome_produto_1").AsString(), "Suco");      // the second's
    EXPECT_EQ(q.FieldByName("CODIGO_PRODUTO_2").AsInteger(), 7);
    EXPECT_EQ(q.FindField("NOME_PRODUTO_2"), nullptr);
}

TEST_F(FirebirdTest, NumbersTextAndDatesReadAsStored) {
    conn_.ExecuteDirect(
        "INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO, UNIDADE_PRODUTO, VALOR, PRECO, PESO, CRIADO)"
        " VALUES (1, 'X', 'UN', 12345678901234.5678, 0.35, 0.1, '2026-12-31 23:59:30.1234')");
    db::ClientDataSet q(conn_, "q");
    q.CommandText = "SELECT * FROM PRODUTO";
    q.Open();
    EXPECT_EQ(q.FieldByName("VALOR").AsCurrency().Raw(), 123456789012345678LL);
    EXPECT_EQ(q.FieldByName("PRECO").AsCurrency().Raw(), 3500);
    EXPECT_EQ(q.FieldByName("PRECO").AsString(), "0,35");
    EXPECT_DOUBLE_EQ(q.FieldByName("PESO").AsFloat(), 0.1);
    EXPECT_EQ(q.FieldByName("UNIDADE_PRODUTO").AsString(), "UN ");   // CHAR keeps its blanks
    const DateTime t = q.FieldByName("CRIADO").AsDateTime();
    EXPECT_EQ((DateTime{2026, 12, 31, 23, 59, 30, 123}), t);
    EXPECT_EQ(q.FieldByName("SENHA_PRODUTO").AsString(), "N");   // the column's default
    EXPECT_TRUE(q.FieldByName("OBS").IsNull());
    EXPECT_EQ(q.FieldByName("OBS").AsString(), "");
    EXPECT_EQ(q.FieldByName("FOTO").AsBytes(), "");

    // An empty result reads 0 and empty texts.
    q.Close();
    q.CommandText = "SELECT * FROM PRODUTO WHERE CODIGO_PRODUTO = -1";
    q.Open();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.FieldByName("CODIGO_PRODUTO").AsInteger(), 0);
    EXPECT_EQ(q.FieldByName("NOME_PRODUTO").AsString(), "");
}

// Exact decimals of every scale are read and written as stored, also beyond the four places of money.
TEST_F(FirebirdTest, DecimalsOfEveryScaleReadAndWriteExactly) {
    conn_.ExecuteDirect("RECREATE TABLE MEDIDA (ID INTEGER NOT NULL PRIMARY KEY, V41 NUMERIC(4,1), V92 NUMERIC(9,2),"
                        " V183 NUMERIC(18,3), V186 NUMERIC(18,6), V1810 DECIMAL(18,10))");
    const struct {
        const char* column;
        const char* written;   // as a screen sets it
        const char* shown;     // AsString
        const char* stored;    // the database's own text of the value
    } cases[] = {
        {"V41", "-999,9", "-999,9", "-999.9"},
        {"V92", "12345,6", "12345,6", "12345.60"},
        {"V183", "123456789012345,678", "123456789012345,678", "123456789012345.678"},
        {"V186", "123456789012,123456", "123456789012,123456", "123456789012.123456"},
        {"V186", "-0,000001", "-0,000001", "-0.000001"},
        {"V1810", "-123456789,0123456789", "-123456789,0123456789", "-123456789.0123456789"},
        {"V1810", "0,00000000005", "0,0000000001", "0.0000000001"},   // rounded to the column's scale
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.written);
        db::ClientDataSet q(conn_, "q");
        q.CommandText = "SELECT * FROM MEDIDA";
        q.Open();
        q.Append();
        q.FieldByName("ID").SetAsInteger(++id);
        q.FieldByName(c.column).SetAsString(c.written);
        q.Post();
        ASSERT_EQ(q.ApplyUpdates(0), 0);
        q.Close();
        q.CommandText = "SELECT * FROM MEDIDA WHERE ID = " + std::to_string(id);
        q.Open();
        EXPECT_EQ(q.FieldByName(c.column).AsString(), c.shown);
        EXPECT_EQ(Scalar("SELECT CAST(" + std::string(c.column) + " AS VARCHAR(40)) FROM MEDIDA WHERE ID = " +
                         std::to_string(id)),
                  c.stored);
        // The value read is the value the row is found by.
        q.Edit();
        q.FieldByName("V41").SetAsInteger(1);
        q.Post();
        EXPECT_EQ(q.ApplyUpdates(0), 0);
    }
}

TEST_F(FirebirdTest, TrimCharDropsTrailingBlanksWhenAsked) {
    conn_.ExecuteDirect("INSERT INTO PRODUTO (CODIGO_PRODUTO, UNIDADE_PRODUTO) VALUES (1, 'UN')");
    db::Connection trimming;
    test_support::PointAt(trimming, *database_);
    for (auto& line : trimming.Params())
        if (line.rfind("TrimChar=", 0) == 0) line = "TrimChar=True";
    trimming.Open();
    db::ClientDataSet q(trimming, "q");
    q.CommandText = "SELECT UNIDADE_PRODUTO FROM PRODUTO";
    q.Open();
    EXPECT_EQ(q.Fields(0).AsString(), "UN");
}

TEST_F(FirebirdTest, TextCrossesAsWindows1252) {
    // Through a literal in the SQL text and through an applied row alike.
    conn_.ExecuteDirect("INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO) VALUES (1, 'Pão de Queijo')");
    db::ClientDataSet q(conn_, "q");
    q.CommandText = "SELECT * FROM PRODUTO";
    q.Open();
    q.Append();
    q.FieldByName("CODIGO_PRODUTO").SetAsInteger(2);
    q.FieldByName("NOME_PRODUTO").SetAsString("Feijoada Média");
    q.FieldByName("OBS").SetAsString("Sem cebola, é alérgico");
    q.Post();
    ASSERT_EQ(q.ApplyUpdates(0), 0);

    q.Close();
    q.CommandText =
        "SELECT NOME_PRODUTO, CAST(NOME_PRODUTO AS VARCHAR(60) CHARACTER SET OCTETS) AS RAW, OBS"
        " FROM PRODUTO ORDER BY CODIGO_PRODUTO";
    q.Open();
    EXPECT_EQ(q.FieldByName("NOME_PRODUTO").AsString(), "Pão de Queijo");
    EXPECT_EQ(q.FieldByName("RAW").AsBytes(), "P\xE3o de Queijo");
    q.Next();
    EXPECT_EQ(q.FieldByName("NOME_PRODUTO").AsString(), "Feijoada Média");
    EXPECT_EQ(q.FieldByName("RAW").AsBytes(), "Feijoada M\xE9" "dia");
    EXPECT_EQ(q.FieldByName("OBS").AsString(), "Sem cebola, é alérgico");
    EXPECT_EQ(Scalar("SELECT ASCII_VAL(SUBSTRING(NOME_PRODUTO FROM 11 FOR 1)) FROM PRODUTO WHERE CODIGO_PRODUTO = 2"),
              "233");

    // A character Windows-1252 has no byte for is refused, and nothing is written.
    EXPECT_THROW(conn_.ExecuteDirect("INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO) VALUES (3, 'Seta →')"),
                 db::Error);
    db::ClientDataSet w(conn_, "w");
    w.CommandText = "SELECT * FROM PRODUTO";
    w.Open();
    w.Append();
    w.FieldByName("CODIGO_PRODUTO").SetAsInteger(4);
    w.FieldByName("NOME_PRODUTO").SetAsString("Prato ★");
    w.Post();
    EXPECT_THROW(w.ApplyUpdates(0), db::Error);
    EXPECT_EQ(w.ChangeCount(), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PRODUTO"), "2");
}

TEST_F(FirebirdTest, ApplyInsertsSetColumnsAndUpdatesChangedOnes) {
    db::ClientDataSet q(conn_, "q");
    q.CommandText = "SELECT * FROM PRODUTO WHERE CODIGO_PRODUTO = 1";
    q.Open();
    q.Append();
    q.FieldByName("CODIGO_PRODUTO").SetAsInteger(1);
    q.FieldByName("VALOR").SetAsCurrency(Currency::FromRaw(25000));
    q.FieldByName("FOTO").SetAsBytes(std::string("\xFF\xD8\x00\x01", 4));
    q.Post();
    EXPECT_EQ(q.UpdateTable(), "PRODUTO");
    ASSERT_EQ(q.ApplyUpdates(0), 0);
    EXPECT_EQ(q.ChangeCount(), 0);
    // Columns not set keep the table's default.
    EXPECT_EQ(Scalar("SELECT SENHA_PRODUTO FROM PRODUTO"), "N");

    // Reopen, edit one column; the row has NULLs (NOME_PRODUTO, PESO) that the WHERE must match.
    q.Close();
    q.Open();
    q.Edit();
    q.FieldByName("PRECO").SetAsString("12,5");
    q.Post();
    ASSERT_EQ(q.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar("SELECT PRECO FROM PRODUTO"), "12,5");
    EXPECT_EQ(Scalar("SELECT OCTET_LENGTH(FOTO) FROM PRODUTO"), "4");

    q.Delete();
    EXPECT_EQ(q.ChangeCount(), 1);
    ASSERT_EQ(q.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PRODUTO"), "0");
}

// Many rows in one apply: rows that give the same statement share it, and a row that gives another one
// (other columns set or changed) gets its own; every row is written with its own values.
TEST_F(FirebirdTest, ApplyWritesEveryRowOfABatchWithItsOwnColumns) {
    db::ClientDataSet q(conn_, "q");
    q.CommandText = "SELECT * FROM MESA";
    q.Open();
    for (int i = 1; i <= 6; ++i) {
        q.Append();
        q.FieldByName("CODIGO_MESA").SetAsString(std::to_string(i));
        if (i != 3) q.FieldByName("CODIGO_PEDIDO").SetAsInteger(i * 10);
        if (i >= 5) q.FieldByName("SITUACAO_MESA").SetAsString("A");
        q.Post();
    }
    ASSERT_EQ(q.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar("SELECT LIST(CODIGO_MESA || ':' || COALESCE(CODIGO_PEDIDO, '-') || COALESCE(SITUACAO_MESA, '-'), ' ') "
                     "FROM (SELECT * FROM MESA ORDER BY CODIGO_MESA)"),
              "1:10- 2:20- 3:-- 4:40- 5:50A 6:60A");
    q.Open();
    int i = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        q.Edit();
        if (++i % 2) q.FieldByName("SITUACAO_MESA").SetAsString("X");
        else q.FieldByName("CODIGO_PEDIDO").SetAsInteger(i);
        q.Post();
    }
    ASSERT_EQ(q.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar("SELECT LIST(CODIGO_MESA || ':' || COALESCE(CODIGO_PEDIDO, '-') || COALESCE(SITUACAO_MESA, '-'), ' ') "
                     "FROM (SELECT * FROM MESA ORDER BY CODIGO_MESA)"),
              "1:10X 2:2- 3:-X 4:4- 5:50X 6:6A");
    conn_.ExecuteDirect("DELETE FROM MESA");
}

// The writes of an apply are kept prepared by the attachment and serve later applies of the same columns,
// also after one of them failed; texts without parameters are not kept. Blob values of every size are
// written and read back byte for byte: small ones cross as text values, larger ones as blobs.
TEST_F(FirebirdTest, KeptWritesServeLaterAppliesAndBlobsOfAnySizeRoundTrip) {
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
    auto text = [](std::size_t n) {
        std::string s;
        while (s.size() < n) s += "Sem cebola, é alérgico. ";
        // "é" is two bytes here and one in the database: cut by the database's bytes.
        std::string out;
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < s.size() && bytes < n; ++i) {
            out += s[i];
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++bytes;
        }
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0xC0) out.pop_back();
        return out;
    };
    auto binary = [&](std::size_t n) {
        std::string s;
        while (s.size() < n) s += allBytes;
        return s.substr(0, n);
    };
    struct Caso {
        std::string obs, foto;
    };
    const std::vector<Caso> casos = {
        {"", ""},
        {"Sem cebola", std::string("\xFF\xD8\x00\x01", 4)},
        {text(32765), binary(32765)},
        {text(32766), binary(32766)},
        {text(100000), binary(70000)},
    };
    db::ClientDataSet q(conn_, "q");
    q.CommandText = "SELECT * FROM PRODUTO";
    for (std::size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(i);
        q.Open();
        q.Append();
        q.FieldByName("CODIGO_PRODUTO").SetAsInteger(static_cast<int>(i) + 1);
        q.FieldByName("OBS").SetAsString(casos[i].obs);
        q.FieldByName("FOTO").SetAsBytes(casos[i].foto);
        q.Post();
        ASSERT_EQ(q.ApplyUpdates(0), 0);
    }
    EXPECT_GE(conn_.Session().PreparedCount(), 1u);   // the apply's insert is kept
    q.CommandText = "SELECT * FROM PRODUTO ORDER BY CODIGO_PRODUTO";
    q.Open();
    for (std::size_t i = 0; i < casos.size(); ++i, q.Next()) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(q.Eof());
        EXPECT_FALSE(q.FieldByName("OBS").IsNull());
        EXPECT_TRUE(q.FieldByName("OBS").AsString() == casos[i].obs);
        EXPECT_TRUE(q.FieldByName("FOTO").AsBytes() == casos[i].foto);
    }

    // A join that repeats stored blobs on many rows gives each row its own blob's bytes.
    for (int c : {1, 2, 3, 4, 5})
        conn_.ExecuteDirect("INSERT INTO CATEGORIA (CODIGO_CATEGORIA, CODIGO_PRODUTO) VALUES (" + std::to_string(c) +
                            ", " + std::to_string(c % 2 ? 3 : 5) + ")");
    db::ClientDataSet j(conn_, "j");
    j.CommandText = "SELECT C.CODIGO_CATEGORIA, P.FOTO, P.OBS FROM CATEGORIA C JOIN PRODUTO P ON "
                    "P.CODIGO_PRODUTO = C.CODIGO_PRODUTO ORDER BY C.CODIGO_CATEGORIA";
    j.Open();
    for (int c = 1; c <= 5; ++c, j.Next()) {
        SCOPED_TRACE(c);
        ASSERT_FALSE(j.Eof());
        const Caso& esperado = casos[c % 2 ? 2 : 4];
        EXPECT_TRUE(j.FieldByName("FOTO").AsBytes() == esperado.foto);
        EXPECT_TRUE(j.FieldByName("OBS").AsString() == esperado.obs);
    }

    // The kept insert meets a key that is taken: the apply fails and writes nothing; the next apply of the
    // same columns writes.
    for (int codigo : {1, 99}) {
        SCOPED_TRACE(codigo);
        q.Open();
        q.Append();
        q.FieldByName("CODIGO_PRODUTO").SetAsInteger(codigo);
        q.FieldByName("OBS").SetAsString("de novo");
        q.FieldByName("FOTO").SetAsBytes("x");
        q.Post();
        if (codigo == 1) {
            EXPECT_THROW(q.ApplyUpdates(0), db::Error);
        } else {
            EXPECT_EQ(q.ApplyUpdates(0), 0);
        }
    }
    EXPECT_EQ(Scalar("SELECT LIST(CODIGO_PRODUTO || ':' || OBS, ' ') FROM (SELECT * FROM PRODUTO WHERE OBS = 'de novo')"),
              "99:de novo");
    EXPECT_LE(conn_.Session().PreparedCount(), conn_.Session().MaxPrepared());
}

// A row is found again by its non-blob columns; with none of them in the result there is nothing to find it
// by, and the apply must not touch every row of the table instead.
TEST_F(FirebirdTest, ApplyRefusesRowsItCannotLocate) {
    conn_.ExecuteDirect("INSERT INTO PRODUTO (CODIGO_PRODUTO, OBS) VALUES (1, 'um')");
    conn_.ExecuteDirect("INSERT INTO PRODUTO (CODIGO_PRODUTO, OBS) VALUES (2, 'dois')");
    db::ClientDataSet q(conn_, "q");
    q.CommandText = "SELECT OBS, FOTO FROM PRODUTO WHERE CODIGO_PRODUTO = 1";
    q.Open();
    q.Edit();
    q.FieldByName("OBS").SetAsString("trocado");
    q.Post();
    EXPECT_THROW(q.ApplyUpdates(0), db::Error);
    EXPECT_EQ(q.ChangeCount(), 1);
    q.Cancel();
    q.Open();
    q.Delete();
    EXPECT_THROW(q.ApplyUpdates(-1), db::Error);
    EXPECT_EQ(Scalar("SELECT LIST(CODIGO_PRODUTO || OBS) FROM PRODUTO"), "1um,2dois");
}

// A text longer than its column is refused whole, whatever its length; none is stored cut or empty.
TEST_F(FirebirdTest, ApplyRefusesTextsLongerThanTheirColumn) {
    for (std::size_t length : {61u, 40000u, 65536u + 100u}) {
        SCOPED_TRACE(length);
        db::ClientDataSet q(conn_, "q");
        q.CommandText = "SELECT * FROM PRODUTO";
        q.Open();
        q.Append();
        q.FieldByName("CODIGO_PRODUTO").SetAsInteger(1);
        q.FieldByName("NOME_PRODUTO").SetAsString(std::string(length, 'x'));
        q.Post();
        EXPECT_THROW(q.ApplyUpdates(0), db::Error);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PRODUTO"), "0");
    }
}

TEST_F(FirebirdTest, PersistentFieldsChooseOrderAndLabels) {
    conn_.ExecuteDirect("INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO, PRECO) VALUES (1, 'Suco', 5.5)");
    db::ClientDataSet q(conn_, "CDSListaProdutos");
    q.SetPersistentFields({{"PRECO", "Preço", 8, "##0.00"}, {"nome_produto", "Nome", 30, ""}});
    q.CommandText = "SELECT * FROM PRODUTO";
    q.Open();
    ASSERT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(q.Fields(0).FieldName(), "PRECO");
    EXPECT_EQ(q.Fields(0).DisplayLabel, "Preço");
    EXPECT_EQ(q.Fields(0).DisplayWidth, 8);
    EXPECT_EQ(q.Fields(0).DisplayFormat, "##0.00");
    EXPECT_EQ(q.Fields(1).AsString(), "Suco");
    EXPECT_EQ(q.FindField("CODIGO_PRODUTO"), nullptr);

    q.Close();
    q.CommandText = "SELECT CODIGO_PRODUTO FROM PRODUTO";
    EXPECT_THROW(q.Open(), db::Error);
    EXPECT_FALSE(q.Active());
}

TEST_F(FirebirdTest, ApplyThatMeetsAChangedRowFailsAndWritesNothing) {
    conn_.ExecuteDirect("INSERT INTO MESA VALUES ('1', 0, 'L')");
    conn_.ExecuteDirect("INSERT INTO MESA VALUES ('2', 0, 'L')");
    db::ClientDataSet q(conn_, "q");
    q.CommandText = "SELECT * FROM MESA ORDER BY CODIGO_MESA";
    q.Open();
    // Someone else changes table 2 after we read it.
    conn_.ExecuteDirect("UPDATE MESA SET SITUACAO_MESA = 'A' WHERE CODIGO_MESA = '2'");

    for (bool explicitTransaction : {false, true}) {
        SCOPED_TRACE(explicitTransaction ? "inside a transaction" : "on its own");
        q.First();
        q.Edit();
        q.FieldByName("CODIGO_PEDIDO").SetAsInteger(5);
        q.Post();
        q.Next();
        q.Edit();
        q.FieldByName("CODIGO_PEDIDO").SetAsInteger(6);
        q.Post();
        if (explicitTransaction) conn_.StartTransaction();
        EXPECT_EQ(q.ApplyUpdates(0), 1);
        EXPECT_EQ(q.ChangeCount(), 2);   // still pending
        if (explicitTransaction) {
            // The first row's update was undone too, within the still open transaction.
            EXPECT_EQ(Scalar("SELECT SUM(CODIGO_PEDIDO) FROM MESA"), "0");
            conn_.Commit();
        }
        EXPECT_EQ(Scalar("SELECT SUM(CODIGO_PEDIDO) FROM MESA"), "0");
    }
}

// A row read once keeps what it was read as until it is written: an edit that sets what the row holds is
// no change, a row written and edited again is found by what was written, and an edited row deleted before
// it is written is found by the row as read.
TEST_F(FirebirdTest, RowsAreFoundAgainByWhatTheyHoldInTheDatabase) {
    conn_.ExecuteDirect("INSERT INTO MESA VALUES ('1', 0, 'L')");
    conn_.ExecuteDirect("INSERT INTO MESA VALUES ('2', 0, 'L')");
    db::ClientDataSet q(conn_, "q");
    q.CommandText = "SELECT * FROM MESA ORDER BY CODIGO_MESA";
    q.Open();
    q.Edit();
    q.FieldByName("SITUACAO_MESA").SetAsString("L");
    q.Post();
    EXPECT_EQ(q.ChangeCount(), 0);

    q.Edit();
    q.FieldByName("CODIGO_PEDIDO").SetAsInteger(7);
    q.Post();
    ASSERT_EQ(q.ApplyUpdates(0), 0);
    q.Edit();
    q.FieldByName("SITUACAO_MESA").SetAsString("A");
    q.Post();
    ASSERT_EQ(q.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar("SELECT CODIGO_PEDIDO || SITUACAO_MESA FROM MESA WHERE CODIGO_MESA = '1'"), "7A");

    q.Next();
    q.Edit();
    q.FieldByName("SITUACAO_MESA").SetAsString("X");
    q.Post();
    q.Delete();
    EXPECT_EQ(q.ChangeCount(), 1);
    ASSERT_EQ(q.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar("SELECT LIST(CODIGO_MESA) FROM MESA"), "1");
}

TEST_F(FirebirdTest, RollbackUndoesStatementsAndAppliesAlike) {
    conn_.ExecuteDirect("INSERT INTO MESA VALUES ('1', 0, 'L')");
    conn_.StartTransaction();
    EXPECT_TRUE(conn_.InTransaction());
    EXPECT_THROW(conn_.StartTransaction(), db::Error);
    conn_.ExecuteDirect("UPDATE MESA SET SITUACAO_MESA = 'A'");
    db::ClientDataSet q(conn_, "q");
    q.CommandText = "SELECT * FROM MESA";
    q.Open();
    EXPECT_EQ(q.FieldByName("SITUACAO_MESA").AsString(), "A");   // reads inside the transaction
    q.Append();
    q.FieldByName("CODIGO_MESA").SetAsString("2");
    q.Post();
    ASSERT_EQ(q.ApplyUpdates(0), 0);
    q.Close();
    q.CommandText = "DELETE FROM MESA WHERE CODIGO_MESA = '1'";
    q.Execute();
    conn_.Rollback();
    EXPECT_FALSE(conn_.InTransaction());
    EXPECT_EQ(Scalar("SELECT LIST(CODIGO_MESA || SITUACAO_MESA) FROM MESA"), "1L");
}

TEST_F(FirebirdTest, ASecondAttachmentWaitsForALockedRow) {
    conn_.ExecuteDirect("INSERT INTO MESA VALUES ('1', 0, 'L')");
    conn_.StartTransaction();
    conn_.ExecuteDirect("UPDATE MESA SET CODIGO_PEDIDO = 1");

    db::Connection other;
    test_support::PointAt(other, *database_);
    other.Open();
    std::atomic<bool> done{false};
    std::string error;
    std::thread waiter([&] {
        try {
            other.ExecuteDirect("UPDATE MESA SET CODIGO_PEDIDO = 2");
        } catch (const std::exception& e) {
            error = e.what();
        }
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done) << "the second attachment did not wait";
    conn_.Rollback();
    waiter.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(Scalar("SELECT CODIGO_PEDIDO FROM MESA"), "2");
}

// An attachment that the server ends mid-transaction: every later call raises Firebird's text, ending the
// transaction and closing release what is left, and the connection opens again.
TEST_F(FirebirdTest, ALostConnectionRaisesItsErrorAndOpensAgain) {
    conn_.ExecuteDirect("INSERT INTO MESA VALUES ('1', 0, 'L')");
    db::Connection lost;
    test_support::PointAt(lost, *database_);
    lost.Open();
    db::ClientDataSet q(lost, "q");
    lost.StartTransaction();   // reads outside a transaction run on the shared attachments, not on this one
    q.CommandText = "SELECT CURRENT_CONNECTION FROM RDB$DATABASE";
    q.Open();
    const std::string id = q.Fields(0).AsString();
    lost.ExecuteDirect("UPDATE MESA SET CODIGO_PEDIDO = 9");
    conn_.ExecuteDirect("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);

    EXPECT_THROW(lost.ExecuteDirect("UPDATE MESA SET CODIGO_PEDIDO = 8"), db::Error);
    q.CommandText = "SELECT * FROM MESA";
    EXPECT_THROW(q.Open(), db::Error);
    EXPECT_FALSE(q.Active());
    try {
        lost.Rollback();
    } catch (const db::Error&) {
    }
    EXPECT_FALSE(lost.InTransaction());
    lost.Close();
    lost.Open();
    q.Open();
    EXPECT_EQ(q.FieldByName("CODIGO_PEDIDO").AsInteger(), 0);   // the lost transaction's update is gone
}

// Reads outside a transaction run in a long read-committed transaction on shared attachments, on
// statements prepared once: each read still sees what other attachments committed before it, at once,
// and nothing they have not committed; inside its own transaction a connection sees its own writes.
TEST_F(FirebirdTest, ReadsSeeWhatOthersCommittedAtOnce) {
    db::Connection other;
    test_support::PointAt(other, *database_);
    other.Open();
    const std::string count = "SELECT COUNT(*) FROM MESA";
    const std::string state = "SELECT SITUACAO_MESA FROM MESA WHERE CODIGO_MESA = '1'";
    EXPECT_EQ(Scalar(count), "0");

    other.StartTransaction();
    other.ExecuteDirect("INSERT INTO MESA VALUES ('1', 0, 'L')");
    EXPECT_EQ(Scalar(count), "0") << "a write not committed was read";
    other.Commit();
    EXPECT_EQ(Scalar(count), "1");
    EXPECT_EQ(Scalar(state), "L");
    other.ExecuteDirect("UPDATE MESA SET SITUACAO_MESA = 'O'");
    EXPECT_EQ(Scalar(state), "O");

    // A connection's own transaction: its reads see its writes; the others' reads do not, until the commit.
    conn_.StartTransaction();
    conn_.ExecuteDirect("INSERT INTO MESA VALUES ('2', 0, 'L')");
    EXPECT_EQ(Scalar(count), "2");
    db::ClientDataSet fromOther(other, "fromOther");
    fromOther.CommandText = count;
    fromOther.Open();
    EXPECT_EQ(fromOther.Fields(0).AsString(), "1");
    conn_.Commit();
    fromOther.Open();
    EXPECT_EQ(fromOther.Fields(0).AsString(), "2");

    // A deleted row is gone for the next read.
    other.ExecuteDirect("DELETE FROM MESA WHERE CODIGO_MESA = '1'");
    EXPECT_EQ(Scalar(count), "1");
    EXPECT_EQ(Scalar(state), "");
}

// Connections on many threads read at once through the shared attachments while another connection
// writes: every read succeeds, and what a thread reads never goes back to an older committed state (reads
// on different shared attachments, one after another, each see the latest commit).
TEST_F(FirebirdTest, ReadsOfManyThreadsShareTheAttachments) {
    conn_.ExecuteDirect("INSERT INTO MESA VALUES ('1', 0, 'L')");
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        db::Connection w;
        test_support::PointAt(w, *database_);
        w.Open();
        for (int i = 1; writing; ++i) w.ExecuteDirect("UPDATE MESA SET CODIGO_PEDIDO = " + std::to_string(i));
    });
    std::atomic<int> reads{0}, backwards{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&] {
            db::Connection c;
            test_support::PointAt(c, *database_);
            c.Open();
            db::ClientDataSet q(c, "q");
            q.CommandText = "SELECT CODIGO_PEDIDO FROM MESA";
            int last = 0;
            for (int i = 0; i < 40; ++i) {
                q.Open();
                const int now = q.Fields(0).AsInteger();
                if (now < last) ++backwards;
                last = now;
                ++reads;
            }
        });
    for (auto& r : readers) r.join();
    writing = false;
    writer.join();
    EXPECT_EQ(reads, 320);
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(std::stoi(Scalar("SELECT CODIGO_PEDIDO FROM MESA")), 0);
}

// The read transaction stays open between reads and holds back no one: the oldest active transaction
// moves on past it as others commit (a transaction that did not would keep every old record version).
TEST_F(FirebirdTest, TheLongReadTransactionHoldsBackNoGarbageCollection) {
    const long reader = std::stol(Scalar("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE"));
    for (int i = 0; i < 3; ++i) conn_.ExecuteDirect("INSERT INTO MESA VALUES ('" + std::to_string(i) + "', 0, 'L')");
    EXPECT_EQ(std::stol(Scalar("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE")), reader) << "the reads' transaction ended";
    // A look at the monitoring tables runs in a transaction of its own: it shows the state as of now.
    EXPECT_GT(std::stol(Scalar("SELECT MON$OLDEST_ACTIVE FROM MON$DATABASE")), reader);
    const long snapshot = std::stol(Scalar("SELECT MON$OLDEST_SNAPSHOT FROM MON$DATABASE"));
    EXPECT_GT(snapshot, reader);
    conn_.ExecuteDirect("INSERT INTO MESA VALUES ('9', 0, 'L')");
    EXPECT_GT(std::stol(Scalar("SELECT MON$OLDEST_SNAPSHOT FROM MON$DATABASE")), snapshot);
}

// What the read transaction cannot do runs in a transaction of its own, as before: a SELECT ... WITH LOCK
// takes its lock (and its commit releases it), a selectable procedure that changes data writes.
TEST_F(FirebirdTest, ReadsThatLockOrWriteRunInATransactionOfTheirOwn) {
    conn_.ExecuteDirect("INSERT INTO MESA VALUES ('1', 0, 'L')");
    conn_.ExecuteDirect("INSERT INTO MESA VALUES ('2', 0, 'L')");
    EXPECT_EQ(Scalar("SELECT CODIGO_MESA FROM MESA WHERE CODIGO_MESA = '1' WITH LOCK"), "1");
    EXPECT_EQ(Scalar("SELECT ABERTAS FROM ABRE_MESAS"), "2");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM MESA WHERE SITUACAO_MESA = 'O'"), "2");
    // Neither left a lock behind: another attachment that does not wait for locks writes the rows.
    db::Connection other;
    test_support::PointAt(other, *database_);
    for (auto& line : other.Params())
        if (line == "WaitOnLocks=True") line = "WaitOnLocks=False";
    other.Open();
    other.ExecuteDirect("UPDATE MESA SET SITUACAO_MESA = 'L'");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM MESA WHERE SITUACAO_MESA = 'L'"), "2");
}

// Statements are prepared once and kept; a change of the tables' structure made by this process, committed
// on its own or at the end of an explicit transaction, has every read prepared again: a SELECT * then
// reads the columns the table has now.
TEST_F(FirebirdTest, AChangeOfStructurePreparesTheReadsAgain) {
    auto columns = [&](db::Connection& c) {
        db::ClientDataSet q(c, "q");
        q.CommandText = "SELECT * FROM MESA";
        q.Open();
        return q.FieldCount();
    };
    db::Connection other;
    test_support::PointAt(other, *database_);
    other.Open();
    EXPECT_EQ(columns(conn_), 3);
    EXPECT_EQ(columns(other), 3);
    other.ExecuteDirect("ALTER TABLE MESA ADD PESSOAS INTEGER");
    EXPECT_EQ(columns(conn_), 4);
    other.StartTransaction();
    other.ExecuteDirect("ALTER TABLE MESA DROP PESSOAS");
    EXPECT_EQ(columns(other), 3);   // its own transaction sees its change
    other.Commit();
    EXPECT_EQ(columns(conn_), 3);
    EXPECT_EQ(columns(other), 3);
}

TEST_F(FirebirdTest, StatementErrorsCarryFirebirdsText) {
    try {
        conn_.ExecuteDirect("INSERT INTO MESA VALUES ('1', 0, 'L')");
        conn_.ExecuteDirect("INSERT INTO MESA VALUES ('1', 0, 'L')");
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("violation of PRIMARY or UNIQUE KEY constraint"), std::string::npos)
            << e.what();
        EXPECT_EQ(e.SqlState(), "23000");
        EXPECT_NE(e.IscCode(), 0);
    }
    try {
        db::ClientDataSet q(conn_, "q");
        q.CommandText = "SELECT * FROM NO_SUCH_TABLE";
        q.Open();
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Table unknown\n-NO_SUCH_TABLE"), std::string::npos) << e.what();
    }
}

TEST(FirebirdSchema, TempDatabaseLoadsSchemaAndDemo) {
    test_support::TempDatabase demo(/*schema*/ true, /*demo*/ true);
    db::Connection conn;
    test_support::PointAt(conn, demo);
    conn.Open();
    db::ClientDataSet q(conn, "q");
    q.CommandText = "SELECT * FROM USUARIO ORDER BY NOME_USUARIO";
    q.Open();
    EXPECT_GT(q.RecordCount(), 1);
    bool found = false;
    for (q.First(); !q.Eof(); q.Next()) found = found || q.FieldByName("NOME_USUARIO").AsString() == "João D'Ávila";
    EXPECT_TRUE(found);
}

TEST(FirebirdConnect, BadLocationsAndLoginsRaiseFirebirdsText) {
    const std::string server = test_support::RequireEnv("FB_TEST_SERVER");
    const std::string dir = test_support::RequireEnv("FB_TEST_DIR");
    test_support::TempDatabase existing(/*schema*/ false);
    const struct {
        const char* what;
        std::string location, password, expected;
    } cases[] = {
        {"wrong password", existing.Location(), "wrong", "Your user name and password are not defined"},
        {"unreachable host", "127.0.0.1/1:" + dir + "/x.fdb", "quillfern", "Unable to complete network request"},
        {"missing file", server + ":" + dir + "/missing.fdb", "quillfern", "I/O error during \"open\""},
        {"empty location", "", "quillfern", "Database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db::Connection conn;
        for (auto& line : conn.Params()) {
            if (line.find("Database") != std::string::npos) line = "DataBase=" + c.location;
            if (line.rfind("Password=", 0) == 0) line = "Password=" + c.password;
        }
        try {
            conn.Open();
            ADD_FAILURE() << "opened";
        } catch (const db::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        EXPECT_FALSE(conn.Connected());
    }
}

// A successful closing call of the client's API releases the interface itself: after it the caller's
// reference is gone (release() on an extra reference brings the count to 0). The data layer relies on this.
TEST(FirebirdApi, ClosingCallsReleaseTheirInterface) {
    using namespace db::detail;
    test_support::TempDatabase database(/*schema*/ false);
    db::detail::Settings settings;
    settings.location = database.Location();
    settings.user = "SYSDBA";
    settings.password = "quillfern";
    for (int i = 0; i < 20; ++i) {
        Firebird::IAttachment* att = nullptr;
        {
            Session session(settings);
            att = session.Attachment();
            att->addRef();
            Status st;
            FbRef<Firebird::ITransaction> owned = session.NewTransaction();
            Firebird::ITransaction* tx = owned.get();
            Firebird::IStatement* stmt = att->prepare(&st, tx, 0, "SELECT 1 FROM RDB$DATABASE", 3,
                                                      Firebird::IStatement::PREPARE_PREFETCH_METADATA);
            Firebird::IMessageMetadata* meta = stmt->getOutputMetadata(&st);
            Firebird::IResultSet* rs = stmt->openCursor(&st, tx, nullptr, nullptr, meta, 0);
            rs->addRef();
            rs->close(&st);
            EXPECT_EQ(rs->release(), 0);
            meta->release();
            stmt->addRef();
            stmt->free(&st);
            EXPECT_EQ(stmt->release(), 0);
            tx->addRef();
            tx->commit(&st);
            owned.Done();
            EXPECT_EQ(tx->release(), 0);
        }   // the session detaches
        EXPECT_EQ(att->release(), 0);
    }
}

}  // namespace
