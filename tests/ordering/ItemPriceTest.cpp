// The arithmetic of item entry: the unit price with the product's options, and the line amount.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Currency.h"
#include "ordering/UFrameLancarProduto.h"

namespace {

Currency R(const char* text) { return Currency::Parse(text); }

}  // namespace

TEST(ItemPrice, UnitPriceByOptionMode) {
    const OpcaoPreco soma5{"A", R("5")}, outra40{"T", R("40")}, outra30{"T", R("30")}, outra20{"T", R("20")},
        outra35{"T", R("35")}, vazia40{"", R("40")};
    struct Case {
        const char* modo;
        std::vector<OpcaoPreco> opcoes;
        const char* preco;
    } cases[] = {
        // "M": add-ons add; any other option sets the price when strictly above the price so far.
        {"M", {soma5, outra40}, "40"},
        {"M", {outra40, soma5}, "45"},
        {"M", {outra30}, "30"},
        {"M", {outra20}, "30"},
        {"M", {outra35}, "35"},
        {"M", {vazia40}, "40"},                  // the empty type is "another type"
        {"M", {outra35, outra20, outra40}, "40"},
        {"M", {}, "30"},
        // Any other mode adds every option, each time it was added.
        {"", {soma5, outra40}, "75"},
        {"", {outra40, soma5}, "75"},
        {"", {soma5, soma5}, "40"},
        {"m", {outra40}, "70"},                  // only exactly "M" switches the rule
        {"M ", {outra40}, "70"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("mode \"") + c.modo + "\", " + std::to_string(c.opcoes.size()) + " options");
        EXPECT_EQ(PrecoUnitario(R("30"), c.modo, c.opcoes), R(c.preco));
    }
    // No company price: the options alone make the price; four decimals kept, nothing rounded.
    EXPECT_EQ(PrecoUnitario(R("0"), "", {{"A", R("2.3351")}}), R("2.3351"));
    EXPECT_EQ(PrecoUnitario(R("0"), "M", {{"T", R("0.0001")}}), R("0.0001"));
}

TEST(ItemPrice, LineAmountRoundsHalfUpToCents) {
    struct Case {
        double quantidade;
        const char* unitario;
        const char* total;
    } cases[] = {
        {3, "2.335", "7.01"},       // 7.005
        {0.5, "9.99", "5.00"},      // 4.995
        {1, "129.90", "129.90"},
        {3, "0.335", "1.01"},       // 1.005
        {0.125, "1.9999", "0.25"},  // 0.2499875: to the ten-thousandth first (0.25), then to cents
        {2.5, "3.3333", "8.33"},    // 8.33325
        {300, "999.9999", "299999.97"},
        {0, "10", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.quantidade) + " x " + c.unitario);
        EXPECT_EQ(ValorTotalItem(c.quantidade, R(c.unitario)), R(c.total));
    }
}
