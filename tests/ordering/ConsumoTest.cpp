// The consumption list's arithmetic and texts: line amounts rounded half up to cents, lines in the
// list's patterns and the total with grouped thousands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Currency.h"
#include "ordering/UFrameConsultaConsumo.h"

namespace {

Currency Money(const char* text) { return Currency::Parse(text); }

}  // namespace

TEST(Consumo, LineTextsInTheListPatterns) {
    struct Case { int codigo; const char* nome; double qtd; const char* unit; const char* total; const char* line; } cases[] = {
        {12, "Suco", 2, "5.50", "11", "12 - Suco [ QTD: 2,00 X R$ 5,50 = R$ 11,00 ]"},
        {12, "Suco", 1.5, "4", "6", "12 - Suco [ QTD: 1,50 X R$ 4,00 = R$ 6,00 ]"},
        {7, "Água", 0.125, "8", "1", "7 - Água [ QTD: 0,125 X R$ 8,00 = R$ 1,00 ]"},
        {7, "Água", 1.23456, "0.5", "0.62", "7 - Água [ QTD: 1,2346 X R$ 0,50 = R$ 0,62 ]"},
        {101, "Picanha na chapa", 1, "1234.5", "1234.5", "101 - Picanha na chapa [ QTD: 1,00 X R$ 1.234,50 = R$ 1.234,50 ]"},
        // A stored amount that differs from quantity times price is shown as stored.
        {3, "Café", 2, "3", "5", "3 - Café [ QTD: 2,00 X R$ 3,00 = R$ 5,00 ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(LinhaConsumo(c.codigo, c.nome, c.qtd, Money(c.unit), Money(c.total)), c.line);
    }
}

TEST(Consumo, LineAmountsRoundHalfUpToCents) {
    struct Case { double qtd; const char* unit; const char* amount; } cases[] = {
        {1, "1.005", "1.01"}, {1, "2.675", "2.68"}, {1, "0.5", "0.5"},  {3, "0.335", "1.01"},
        {2, "5.5", "11"},     {0.125, "8", "1"},    {1.5, "0.333", "0.5"}, {0.3333, "0.03", "0.01"},
        {1, "0.004", "0"},    {1, "-1.005", "-1.01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.qtd) + " x " + c.unit);
        EXPECT_EQ(ValorItemConsumo(c.qtd, Money(c.unit)), Money(c.amount));
    }
}

TEST(Consumo, TotalsWithGroupedThousands) {
    EXPECT_EQ(TotalConsumo(Currency()), "R$0,00");
    EXPECT_EQ(TotalConsumo(Money("1234.5")), "R$1.234,50");
    EXPECT_EQ(TotalConsumo(Money("1234567.891")), "R$1.234.567,89");
    // Three items of 1.005, 2.675 and 0.5 add their rounded amounts.
    Currency total;
    for (const char* unit : {"1.005", "2.675", "0.5"}) total += ValorItemConsumo(1, Money(unit));
    EXPECT_EQ(TotalConsumo(total), "R$4,19");
}
