// A stand-in for one ordering server process in the concurrency test: sessions that each pick a table,
// enter items and, all at the same moment, send them ("Enviar").
//
//   order_sender LOCATION TAG IDMESA:ITEMS [IDMESA:ITEMS ...]
//
// One session per IDMESA:ITEMS argument (a table may be named several times). Item i of session s is named
// "<TAG>S<s>I<i>"; products 10, 11 and 15 take turns, the first two with option 1. The sessions share the
// print journal of the working folder, as a server's do. Exits with the number of sessions whose sending
// failed, each told on stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/funcoes.h"
#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/ServerModule.h"
#include "ordering/UFrameGravaPedido.h"
#include "platform/web/Session.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: order_sender LOCATION TAG IDMESA:ITEMS...\n");
        return 100;
    }
    const std::string location = argv[1], tag = argv[2];
    const int sessions = argc - 3;
    report::PrintJournal diario{std::string(PrintJournalFile)};
    std::latch ready(sessions), send(1);
    std::vector<int> failed(static_cast<std::size_t>(sessions), 0);
    std::vector<std::thread> threads;
    for (int s = 0; s < sessions; ++s) {
        threads.emplace_back([&, s] {
            bool counted = false;
            try {
                const std::string job = argv[3 + s];
                const int idMesa = StrToInt(Extract(":", 1, job)), items = StrToInt(Extract(":", 2, job));
                TUniMainModule m;
                ReplaceDatabaseParam(m.SQLConectionFirebird.Params(), location);
                m.SQLConectionFirebird.Open();
                m.DiarioImpressao = &diario;
                m.SisCodigo_Empresa = 1;
                m.SisCaixa_Padrao = 1;
                m.ConfigVenda_ClientePadrao = 1;
                m.ConfigVenda_VendedorPadrao = 3;
                TUniFrameGravaPedido f(m);
                f.CDSProduto_Grid.EmptyDataSet();
                f.CDSDetalhesProduto.EmptyDataSet();
                m.SisCodigo_Mesa = std::to_string(idMesa);
                m.SisID_Mesa = idMesa;
                m.SisCodigo_Pedido = 0;
                f.CarregarPedidoMesa();
                for (int i = 1; i <= items; ++i) {
                    const int produto = (i % 3 == 1) ? 10 : (i % 3 == 2) ? 11 : 15;
                    const int item = f.CDSProduto_Grid.RecordCount() + 1;
                    f.CDSProduto_Grid.Append();
                    f.CDSProduto_Grid.FieldByName("Item").SetAsInteger(item);
                    f.CDSProduto_Grid.FieldByName("Codigo_Produto").SetAsInteger(produto);
                    f.CDSProduto_Grid.FieldByName("Nome_Produto").SetAsString(tag + "S" + std::to_string(s) + "I" + std::to_string(i));
                    f.CDSProduto_Grid.FieldByName("Qtdade_Produto").SetAsFloat(1);
                    f.CDSProduto_Grid.FieldByName("Valor_Unitario").SetAsString("10");
                    f.CDSProduto_Grid.FieldByName("ValorTotal_Item").SetAsString("10");
                    f.CDSProduto_Grid.FieldByName("IMPRIME_PEDIDOPRODUTO").SetAsString("S");
                    // Each waiter enters the items at moments of their own: the hour by the process's tag,
                    // the minute by the session, the second by the item.
                    char hora[16];
                    std::snprintf(hora, sizeof hora, "%02d:%02d:%02d", static_cast<unsigned char>(tag[0]) % 24, s % 60,
                                  i % 60);
                    f.CDSProduto_Grid.FieldByName("HORA_PEDIDOPRODUTO").SetAsString(hora);
                    f.CDSProduto_Grid.Post();
                    if (produto != 15) {
                        f.CDSDetalhesProduto.Append();
                        f.CDSDetalhesProduto.FieldByName("CODIGO_DETALHE").SetAsInteger(1);
                        f.CDSDetalhesProduto.FieldByName("ITEM").SetAsInteger(item);
                        f.CDSDetalhesProduto.FieldByName("CODIGO_PRODUTO").SetAsInteger(produto);
                        f.CDSDetalhesProduto.Post();
                    }
                }
                ready.count_down();
                counted = true;
                send.wait();
                const auto t0 = std::chrono::steady_clock::now();
                f.Totalizar();
                f.GravarPedido("A");
                if (std::getenv("ORDER_SENDER_TIMES"))
                    std::fprintf(stderr, "%s session %d: %lld ms\n", tag.c_str(), s,
                                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - t0).count()));
            } catch (const web::EAbort&) {
                std::fprintf(stderr, "%s session %d: stopped silently\n", tag.c_str(), s);
                failed[static_cast<std::size_t>(s)] = 1;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s session %d: %s\n", tag.c_str(), s, e.what());
                failed[static_cast<std::size_t>(s)] = 1;
            }
            if (!counted) ready.count_down();
        });
    }
    ready.wait();
    send.count_down();
    for (auto& t : threads) t.join();
    int failures = 0;
    for (int f : failed) failures += f;
    return failures;
}
