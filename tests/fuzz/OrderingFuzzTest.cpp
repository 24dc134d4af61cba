// The ordering server's sessions under the fuzzer: taps in any order on every screen, garbage in every
// field. Afterwards the database holds only what valid taps write.
#include <gtest/gtest.h>

#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/ServerModule.h"
#include "tests/fuzz/Shop.h"

TEST(OrderingFuzz, TapsOnEveryScreen) {
    fuzz::Shop shop({"ordering/fundo_mesquormobile.jpg", "ordering/fundo_brivantomobile.jpg"});
    WriteProgramPictures();
    const auto before = fuzz::Take(shop.database);

    fuzz::Options o;
    o.makeModule = [] { return std::unique_ptr<web::Module>(std::make_unique<TUniMainModule>()); };
    o.makeForm = [] { return std::unique_ptr<web::Form>(std::make_unique<TMainmForm>()); };
    // The demo's passwords, product and table codes, quantities.
    o.words = {"1234", "abc", "carla", "4321", "1111", "admin", "1", "2", "3", "5", "7", "10", "12", "20", "44", "0,5", "2"};
    fuzz::RunSeeds("ordering", o, std::chrono::seconds(12));

    const auto after = fuzz::Take(shop.database);
    for (const auto& f : fuzz::Compare(before, after, {"PEDIDO", "PEDIDO_PRODUTO", "PEDIDO_PRODUTODET", "PEDIDO_ACRESCIMO",
                                                       "SENHAPDV", "MESA"}))
        ADD_FAILURE() << f;
    EXPECT_EQ(before.rows.at("MESA"), after.rows.at("MESA"));

    // Every stored item is a real product, with a sane quantity and a total that is its quantity times its price.
    const auto bad = fuzz::Query(shop.database,
        "SELECT I.CODIGO_PEDIDO, I.PEDIDO_ITEM, I.CODIGO_PRODUTO, I.QTDADE_PRODUTO, I.VALOR_UNITARIO, I.VALOR_TOTAL "
        "FROM PEDIDO_PRODUTO I WHERE NOT EXISTS (SELECT 1 FROM PRODUTO P WHERE P.CODIGO_PRODUTO = I.CODIGO_PRODUTO) "
        "OR NOT EXISTS (SELECT 1 FROM PEDIDO P WHERE P.CODIGO_PEDIDO = I.CODIGO_PEDIDO AND P.CODIGO_EMPRESA = I.CODIGO_EMPRESA) "
        "OR I.QTDADE_PRODUTO IS NULL OR I.QTDADE_PRODUTO <= 0 OR I.QTDADE_PRODUTO > 10000 "
        "OR I.VALOR_UNITARIO IS NULL OR I.VALOR_UNITARIO < 0 OR I.VALOR_UNITARIO > 1000000 "
        "OR I.VALOR_TOTAL IS NULL OR ABS(I.VALOR_TOTAL - I.QTDADE_PRODUTO * I.VALOR_UNITARIO) > 0.01 * I.QTDADE_PRODUTO + 0.01");
    EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
    const auto options = fuzz::Query(shop.database,
        "SELECT D.CODIGO_PEDIDO, D.PEDIDO_ITEM, D.CODIGO_DETALHE FROM PEDIDO_PRODUTODET D WHERE NOT EXISTS "
        "(SELECT 1 FROM PEDIDO_PRODUTO I WHERE I.CODIGO_PEDIDO = D.CODIGO_PEDIDO AND I.PEDIDO_ITEM = D.PEDIDO_ITEM)");
    EXPECT_TRUE(options.empty()) << ::testing::PrintToString(options);
    std::printf("fuzz ordering: %lld orders, %lld items stored\n", after.rows.at("PEDIDO"), after.rows.at("PEDIDO_PRODUTO"));
}
