/*
 * Prepares each ticket test: a fresh database with the full schema, a temporary folder with the
 * print journal, a main module connected to that database and the order frame built on it. It also
 * seeds a small shop whose printer names match the test's CUPS queues. The helpers add orders,
 * items and options as raw SQL. The readers return the items' production marks and the text of the
 * PDF jobs a queue received, with print times masked.
 */
#include "TicketsFixture.h"

#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <system_error>
#include <sstream>

#include "PrintTestSupport.h"
#include "common/funcoes.h"
#include "platform/db/ClientDataSet.h"

namespace tickets_test {

const Printers& TestPrinters() {
    // Built once per process on the first call; every later fixture reuses the same four queues.
    static const Printers printers = [] {
        print_test::RequireCupsd();
        Printers p;
        p.kitchen = print_test::Unique("TK_COZINHA");
        p.bar = print_test::Unique("TK_BAR");
        p.refusing = print_test::Unique("TK_RECUSA");
        p.desk = print_test::Unique("TK_CAIXA");
        // The text after the last underscore of the kitchen queue's name makes the descriptions
        // unique too; with no underscore rfind gives npos, npos + 1 wraps to 0 and the whole name
        // is used.
        const std::string tag = p.kitchen.substr(p.kitchen.rfind('_') + 1);
        p.kitchenName = "Cozinha " + tag;
        p.barName = "Bar " + tag;
        p.refusingName = "Chapa " + tag;
        p.deskName = "Caixa " + tag;
        print_test::AddPdfQueue(p.kitchen, p.kitchenName);
        print_test::AddPdfQueue(p.bar, p.barName);
        print_test::AddPdfQueue(p.refusing, p.refusingName);
        print_test::AddPdfQueue(p.desk, p.deskName);
        // Printer 3 of the database is named after this queue, so its jobs meet a queue that does
        // not accept them.
        print_test::RejectJobs(p.refusing);
        return p;
    }();
    return printers;
}

void TicketsTest::SetUp() {
    const Printers& p = TestPrinters();
    fdb = std::make_unique<test_support::TempDatabase>(true, false);
    std::string pattern = (std::filesystem::temp_directory_path() / "mesquor-tickets-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself and creates the folder under that name.
    folder = mkdtemp(pattern.data());
    journal = std::make_unique<report::PrintJournal>(folder + "/producao.journal");
    module = std::make_unique<TUniMainModule>();
    // The module keeps only the pointer; TearDown destroys the module before the journal.
    module->DiarioImpressao = journal.get();
    // The parameter must be set before Open, which connects to the temporary database.
    test_support::PointAt(module->SQLConectionFirebird, *fdb);
    module->SQLConectionFirebird.Open();
    module->SisCodigo_Empresa = 1;
    // The frame takes the module by reference, so it is made after it and reset before it.
    frame = std::make_unique<TUniFrameGravaPedido>(*module);

    Sql("INSERT INTO ESTADO (COD_ESTADO, SGL_ESTADO, NOM_ESTADO) VALUES (35, 'SP', 'São Paulo')");
    Sql("INSERT INTO CIDADE (COD_CIDADE, NOM_CIDADE, COD_ESTADO) VALUES (3509502, 'Campinas', 35)");
    Sql("INSERT INTO EMPRESA (CODIGO_EMPRESA, RAZAO_EMPRESA, FANTASIA_EMPRESA, CNPJ_EMPRESA, INSCRICAO_EMPRESA, "
        "ENDERECO_EMPRESA, NUMERO_EMPRESA, COD_CIDADE) VALUES (1, 'Bella Nápoli Ltda', 'Cantina Bella Nápoli', "
        "'12.345.678/0001-90', '244.123.456.119', 'Rua Barão de Jaguara', '1020', 3509502)");
    Sql("INSERT INTO CLIENTE (CODIGO_CLIENTE, NOME_CLIENTE) VALUES (1, 'Consumidor Final')");
    Sql("INSERT INTO VENDEDOR (CODIGO_VENDEDOR, NOME_VENDEDOR) VALUES (3, 'Ana Souza')");
    // Cash desk 1 prints through the desk queue and starts with print type 'M'; TipoImpressao
    // changes it.
    Sql("INSERT INTO CAIXA (CODIGO_EMPRESA, CODIGO_CAIXA, NOME_CAIXA, IMPRESSORAPDV_CAIXA, TIPOIMPRESSAO_COZINHA) "
        "VALUES (1, 1, 'Caixa 1', " + QuotedStr(p.deskName) + ", 'M')");
    // The bar's name is stored in another letter case than the queue's description.
    Sql("INSERT INTO IMPRESSORA (CODIGO_IMPRESSORA, CAMINHO_IMPRESSORA) VALUES (1, " + QuotedStr(p.kitchenName) + ")");
    Sql("INSERT INTO IMPRESSORA (CODIGO_IMPRESSORA, CAMINHO_IMPRESSORA) VALUES (2, " + QuotedStr(ToUpperAscii(p.barName)) + ")");
    Sql("INSERT INTO IMPRESSORA (CODIGO_IMPRESSORA, CAMINHO_IMPRESSORA) VALUES (3, " + QuotedStr(p.refusingName) + ")");
    struct Produto { int codigo; const char* nome; const char* impressora; };
    const Produto produtos[] = {
        {10, "Feijoada Média", "1"}, {11, "Suco de Laranja", "2"}, {12, "Pastel de Queijo", "1"},
        {13, "Água sem Gás", "0"},   {14, "Pão de Alho", "NULL"},  {15, "Pudim", "1"},
        {16, "Picanha na Chapa", "3"},
    };
    // The printer code is spliced in unquoted: product 13 gets code 0, which has no IMPRESSORA
    // row, product 14 gets NULL, and product 16 goes to printer 3, the refusing queue.
    for (const Produto& pr : produtos)
        Sql("INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO, REFERENCIA_PRODUTO, UNIDADE_PRODUTO, "
            "CODIGO_IMPRESSORA) VALUES (" + std::to_string(pr.codigo) + ", " + QuotedStr(pr.nome) + ", 'R" +
            std::to_string(pr.codigo) + "', 'UN', " + pr.impressora + ")");
    Sql("INSERT INTO PRODUTO_DETALHE (CODIGO_PRODUTO, CODIGO_DETALHE, DESCRICAO_DETALHE) VALUES (10, 1, 'Sem cebola')");
    Sql("INSERT INTO PRODUTO_DETALHE (CODIGO_PRODUTO, CODIGO_DETALHE, DESCRICAO_DETALHE) VALUES (10, 2, 'Farofa extra')");
    Sql("INSERT INTO PRODUTO_DETALHE (CODIGO_PRODUTO, CODIGO_DETALHE, DESCRICAO_DETALHE) VALUES (11, 1, 'Sem gelo')");
}

void TicketsTest::TearDown() {
    // Reverse order of creation; the database guard is not reset here and is dropped when the
    // fixture object is destroyed.
    frame.reset();
    module.reset();
    journal.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

std::string TicketsTest::ToUpperAscii(std::string s) {
    // Only a to z change, so bytes of accented letters stay; "Bar ab" becomes "BAR AB".
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

void TicketsTest::Sql(const std::string& sql) { module->SQLConectionFirebird.ExecuteDirect(sql); }

void TicketsTest::Pedido(int pedido, const std::string& senha, int caixa, int cliente) {
    const std::string n = std::to_string(pedido);
    // senha is inserted as SQL text, so the default "NULL" stores null and "42" stores 42; date,
    // totals, seller and table 12 are fixed.
    Sql("INSERT INTO PEDIDO (CODIGO_EMPRESA, CODIGO_PEDIDO, DATA_PEDIDO, CODIGO_CLIENTE, NOME_CLIENTE, "
        "CODIGO_VENDEDOR, NOME_VENDEDOR, CODIGO_CAIXA, CODIGO_MESA, VALOR_BRUTO, VALOR_PEDIDO, SENHA_PEDIDO, "
        "STATUS_PEDIDO) VALUES (1, " + n + ", '07.03.2026 20:15:00', " + std::to_string(cliente) +
        ", 'Consumidor Final', 3, 'Ana Souza', " + std::to_string(caixa) + ", '12', 116.2, 116.2, " + senha + ", 'P')");
    // IDMESA takes the order number, so each order gets its own MESA row for table 12, open ('A')
    // and pointing at that order.
    Sql("INSERT INTO MESA (IDMESA, CODIGO_EMPRESA, CODIGO_MESA, NOME_MESA, CODIGO_PEDIDO, SITUACAO_MESA) VALUES (" +
        n + ", 1, '12', 'Mesa 12', " + n + ", 'A')");
}

void TicketsTest::Item(int pedido, int item, int produto, const std::string& nome, const std::string& qtd,
                       const std::string& mark, const std::string& obs, const std::string& unit,
                       const std::string& total) {
    // qtd, unit and total are SQL text as given; mark "NULL" stays null while any other mark is
    // quoted, and an empty obs becomes NULL.
    Sql("INSERT INTO PEDIDO_PRODUTO (CODIGO_EMPRESA, CODIGO_PEDIDO, PEDIDO_ITEM, CODIGO_PRODUTO, REFERENCIA_PRODUTO, "
        "NOME_PRODUTO, UNIDADE_PRODUTO, QTDADE_PRODUTO, VALOR_UNITARIO, VALOR_TOTAL, CODIGO_VENDEDOR, CODIGO_MESA, "
        "IMPRIME_PEDIDOPRODUTO, OBS_PEDIDOPRODUTO) VALUES (1, " + std::to_string(pedido) + ", " + std::to_string(item) +
        ", " + std::to_string(produto) + ", 'R" + std::to_string(produto) + "', " + QuotedStr(nome) + ", 'UN', " + qtd +
        ", " + unit + ", " + total + ", 3, '12', " + (mark == "NULL" ? mark : QuotedStr(mark)) + ", " +
        (obs.empty() ? std::string("NULL") : QuotedStr(obs)) + ")");
}

void TicketsTest::Opcao(int pedido, int item, int produto, int detalhe) {
    // Links one detail code of the product to the item, at value 0.
    Sql("INSERT INTO PEDIDO_PRODUTODET (CODIGO_EMPRESA, CODIGO_PEDIDO, PEDIDO_ITEM, CODIGO_DETALHE, CODIGO_PRODUTO, "
        "VALOR_PRODUTODET) VALUES (1, " + std::to_string(pedido) + ", " + std::to_string(item) + ", " +
        std::to_string(detalhe) + ", " + std::to_string(produto) + ", 0)");
}

void TicketsTest::TipoImpressao(const std::string& valueSql) {
    // valueSql is SQL text, so a letter needs its quotes, as in "'M'", and "NULL" clears the
    // field.
    Sql("UPDATE CAIXA SET TIPOIMPRESSAO_COZINHA = " + valueSql + " WHERE CODIGO_CAIXA = 1");
}

std::string TicketsTest::Marks(int pedido) {
    db::ClientDataSet ds(module->SQLConectionFirebird);
    ds.CommandText = "SELECT IMPRIME_PEDIDOPRODUTO FROM PEDIDO_PRODUTO WHERE CODIGO_PEDIDO = " +
                     std::to_string(pedido) + " ORDER BY PEDIDO_ITEM";
    ds.Open();
    std::string marks;
    // One character per item in item order; marks S, blank and N give "S-N".
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const std::string m = Trim(ds.FieldByName("IMPRIME_PEDIDOPRODUTO").AsString());
        marks += m.empty() ? "-" : m;
    }
    return marks;
}

namespace {

std::string MaskDate(const std::string& text) {
    // Replaces each print time of the form dd/dd/dddd - dd:dd:dd with <data>, so texts compare
    // equal across runs.
    static const std::regex date(R"(\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d)");
    return std::regex_replace(text, date, "<data>");
}

} // namespace

std::vector<std::string> TicketsTest::Tickets(const std::string& queue, std::size_t before) {
    std::vector<std::string> out;
    const std::vector<int> jobs = print_test::JobsOf(queue);
    // Skips the first `before` jobs of the queue, so a test records the count before printing and
    // reads only the new ones; with before at or past the count the result is empty.
    for (std::size_t i = before; i < jobs.size(); ++i)
        out.push_back(MaskDate(print_test::Squeezed(print_test::PdfText(print_test::SpooledDocument(jobs[i])))));
    return out;
}

std::vector<std::string> TicketsTest::Pages(int jobId) {
    const std::string text = print_test::PdfText(print_test::SpooledDocument(jobId));
    std::vector<std::string> pages;
    std::istringstream in(text);
    std::string page;
    // Splits the extracted text at form-feed characters and keeps only pieces that are not blank
    // once squeezed.
    while (std::getline(in, page, '\f'))
        if (!print_test::Squeezed(page).empty()) pages.push_back(MaskDate(print_test::Squeezed(page)));
    return pages;
}

} // namespace tickets_test
