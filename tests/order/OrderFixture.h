#pragma once
// The shop of the ticket tests with the session fields a recording reads, free tables "20" to "29", and the
// steps of the screens around the order frame: picking a table, entering an item.
#include <memory>
#include <string>
#include <vector>

#include "TicketsFixture.h"

namespace order_test {

class OrderTest : public tickets_test::TicketsTest {
public:
    // Sets up a session module and its order frame on the fixture's database as a logged-in waiter.
    static void Login(TUniMainModule& m);
    // Table selection: empties the working set, takes the table and loads its order.
    static void PickTable(TUniMainModule& m, TUniFrameGravaPedido& f, int idMesa);
    // Item entry: one row at the end of the working set, with its options.
    static void AddItem(TUniFrameGravaPedido& f, int produto, const std::string& nome, double qtd,
                        const std::string& unit, const std::string& obs = "", std::vector<int> opcoes = {});

protected:
    void SetUp() override;
    void PickTable(int idMesa) { PickTable(*module, *frame, idMesa); }
    void AddItem(int produto, const std::string& nome, double qtd, const std::string& unit,
                 const std::string& obs = "", std::vector<int> opcoes = {}) {
        AddItem(*frame, produto, nome, qtd, unit, obs, std::move(opcoes));
    }

    std::string Scalar(const std::string& sql);
    // The order's items as "item:product:name:quantity:unit:total:mark:seller", with their options as
    // "[option=value]", one line per item.
    std::vector<std::string> Items(int pedido);
    // Every row of the tables that a recording writes, as one text.
    std::string Stored();
    // The working set's rows and options, as one text.
    static std::string WorkingSet(TUniFrameGravaPedido& f);
};

}  // namespace order_test
