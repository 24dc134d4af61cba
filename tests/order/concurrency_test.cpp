// Two server processes on one database, sending at the same moment: twenty sessions on twenty tables and
// five on one table. No order or day's ticket is given twice, no item is lost, every item is printed once.
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "OrderFixture.h"
#include "PrintTestSupport.h"
#include "platform/db/ClientDataSet.h"

extern char** environ;

using namespace order_test;
using print_test::JobsOf;

namespace {

// A server process in the working folder `folder`.
pid_t Spawn(const std::string& folder, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST_F(OrderTest, TwoProcessesSendingAtOnceGiveNoNumberTwiceAndLoseOrReprintNoItem) {
    const tickets_test::Printers& p = tickets_test::TestPrinters();
    Sql("UPDATE PRODUTO SET SENHA_PRODUTO = 'S' WHERE CODIGO_PRODUTO = 10");
    for (int mesa = 101; mesa <= 121; ++mesa)
        Sql("INSERT INTO MESA (IDMESA, CODIGO_EMPRESA, CODIGO_MESA, NOME_MESA, CODIGO_PEDIDO, SITUACAO_MESA) VALUES (" +
            std::to_string(mesa) + ", 1, '" + std::to_string(mesa) + "', 'Mesa " + std::to_string(mesa) + "', 0, 'L')");
    const auto kitchen = JobsOf(p.kitchen).size(), bar = JobsOf(p.bar).size();

    // Process A: tables 101 to 110 and three sessions on table 121; process B: 111 to 120 and two on 121.
    std::map<int, std::set<std::string>> expected;   // table -> its items' names
    std::vector<std::string> a{ORDER_SENDER, fdb->Location(), "A"}, b{ORDER_SENDER, fdb->Location(), "B"};
    auto job = [&](std::vector<std::string>& args, const std::string& tag, int mesa, int items) {
        const int session = static_cast<int>(args.size()) - 3;
        args.push_back(std::to_string(mesa) + ":" + std::to_string(items));
        for (int i = 1; i <= items; ++i)
            expected[mesa].insert(tag + "S" + std::to_string(session) + "I" + std::to_string(i));
    };
    for (int mesa = 101; mesa <= 110; ++mesa) job(a, "A", mesa, 3);
    for (int mesa = 111; mesa <= 120; ++mesa) job(b, "B", mesa, 3);
    for (int s = 0; s < 3; ++s) job(a, "A", 121, 3);
    for (int s = 0; s < 2; ++s) job(b, "B", 121, 3);

    // Each process in a working folder of its own (beside the fixture's).
    const std::string folderA = folder + "/A", folderB = folder + "/B";
    std::filesystem::create_directory(folderA);
    std::filesystem::create_directory(folderB);
    const pid_t pa = Spawn(folderA, a), pb = Spawn(folderB, b);
    ASSERT_GT(pa, 0);
    ASSERT_GT(pb, 0);
    EXPECT_EQ(Wait(pa), 0);
    EXPECT_EQ(Wait(pb), 0);

    // One order per table, each with a day's ticket of its own.
    EXPECT_EQ(Scalar("SELECT COUNT(*) || ':' || COUNT(DISTINCT SENHA_PEDIDO) || ':' || MIN(SENHA_PEDIDO) || ':' || "
                     "MAX(SENHA_PEDIDO) FROM PEDIDO"),
              "21:21:1:21");
    EXPECT_EQ(Scalar("SELECT MAX(NUMERO_SENHAPDV) FROM SENHAPDV"), "21");
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT CODIGO_PEDIDO) FROM MESA WHERE IDMESA BETWEEN 101 AND 121"), "21");
    // Every item stored once, in its table's order, with its option, and printed.
    std::set<std::string> all;
    for (const auto& [mesa, names] : expected) {
        SCOPED_TRACE(mesa);
        db::ClientDataSet ds(module->SQLConectionFirebird);
        ds.CommandText = "SELECT I.NOME_PRODUTO, I.IMPRIME_PEDIDOPRODUTO, I.CODIGO_PRODUTO, "
                         "(SELECT COUNT(*) FROM PEDIDO_PRODUTODET D WHERE D.CODIGO_PEDIDO = I.CODIGO_PEDIDO AND "
                         "D.PEDIDO_ITEM = I.PEDIDO_ITEM) AS OPCOES FROM PEDIDO_PRODUTO I JOIN MESA M ON "
                         "M.CODIGO_PEDIDO = I.CODIGO_PEDIDO WHERE M.IDMESA = " + std::to_string(mesa);
        ds.Open();
        std::set<std::string> stored;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            stored.insert(ds.FieldByName("NOME_PRODUTO").AsString());
            EXPECT_EQ(ds.FieldByName("IMPRIME_PEDIDOPRODUTO").AsString(), "N");
            EXPECT_EQ(ds.FieldByName("OPCOES").AsInteger(), ds.FieldByName("CODIGO_PRODUTO").AsInteger() == 15 ? 0 : 1);
        }
        EXPECT_EQ(ds.RecordCount(), static_cast<int>(names.size()));
        EXPECT_EQ(stored, names);
        all.insert(names.begin(), names.end());
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PEDIDO_PRODUTO"), std::to_string(all.size()));

    // Every item on exactly one ticket.
    std::map<std::string, int> printed;
    static const std::regex line(R"(([AB]S\d+I\d+) - QTD: 1)");
    for (const auto& [queue, before] : {std::pair{p.kitchen, kitchen}, std::pair{p.bar, bar}})
        for (const std::string& ticket : Tickets(queue, before))
            for (std::sregex_iterator m(ticket.begin(), ticket.end(), line), end; m != end; ++m) ++printed[(*m)[1]];
    for (const std::string& name : all) EXPECT_EQ(printed[name], 1) << name;
    EXPECT_EQ(printed.size(), all.size());
}
