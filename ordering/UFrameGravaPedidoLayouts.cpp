// The production tickets and the bill, band by band, for 75 mm receipt printers. Positions are millimetres
// (left, width, top, height) from the printable area's left edge and the band's top; text is Arial, bold
// unless marked regular.
#include "ordering/UFrameGravaPedido.h"

using namespace report;

namespace {

// "PEDIDO DA MESA" over a dotted rule: the title of both tickets.
Band TituloPedido() {
    // Band height 6 mm holding one box at top 2, 4 mm high, across the full 73 mm width. Both
    // ticket layouts use it as the header section's title.
    return Band{6, {At(0, 73, 2, 4).Text({Lit("PEDIDO DA MESA")}).Size(9).Centre().VCentre().RuleBelow(Rule::Dotted)}};
}

// An option of an item, one line each: a blank and the option's text.
Band LinhaOpcao(const RecordSet& opcoes) {
    // The box sits at left 6 mm, indented under the item lines at left 3. The leading blank
    // literal adds one more space before the option text. It is 2 mm high in a 3 mm band, so
    // consecutive options stack 3 mm apart.
    return Band{3, {At(6, 62, 0, 2).Text({Lit(" "), Fld(opcoes, "DESCRICAO_DETALHE")}).Size(9).Regular().Fits()}};
}

} // namespace

// Builds three sections in the order listed: the order header, the items with their options, and
// the footer with the printed time and the two password lines.
Layout TUniFrameGravaPedido::LayoutPedidoMesa() {
    const RecordSet& pedido = frxDBDatasetPedido;
    // Unlike the other two sets this one is bound non-const, because it is handed to itens.data as
    // well as read by the Fld calls.
    RecordSet& produtos = frxDBDatasetImprimeProdutosMesa;
    const RecordSet& senha = frxDBDatasetSenhaPDV;

    Section cabecalho;
    cabecalho.data = &frxDBDatasetPedido;
    cabecalho.title = TituloPedido();
    // Four 5 mm lines stacked at tops 0, 6, 12 and 19 inside a 26 mm band, each with a dotted rule
    // under it.
    cabecalho.band = Band{26, {
        At(3, 71, 0, 5).Text({Lit("MESA/COMANDA: "), Fld(pedido, "NOME_MESA")}).Size(9).RuleBelow(Rule::Dotted),
        At(3, 73, 6, 5).Text({Lit("ATENDENTE: "), Fld(pedido, "NOME_VENDEDOR")}).Size(9).VCentre().RuleBelow(Rule::Dotted),
        At(3, 73, 12, 5).Text({Lit("PEDIDO: "), Fld(pedido, "CODIGO_PEDIDO")}).Size(9).RuleBelow(Rule::Dotted),
        At(3, 73, 19, 5).Text({Lit("CLIENTE: "), Fld(pedido, "NOME_CLIENTE")}).Size(9).VCentre().RuleBelow(Rule::Dotted),
    }};

    Section itens;
    itens.kind = Section::Kind::Data;
    itens.data = &produtos;
    // Grouping on PEDIDO_ITEM prints the group band (name, quantity, note) once per item, then one
    // LinhaOpcao band per row. An item with three option rows therefore gets one name line and
    // three option lines.
    itens.groupKey = "PEDIDO_ITEM";
    itens.group = Band{10, {
        At(3, 73, 0, 4).Text({Fld(produtos, "NOME_PRODUTO"), Lit(" - QTD: "), Fld(produtos, "QTDADE_PRODUTO"), Lit(" ")}).Size(8),
        At(3, 73, 4, 5).Text({Fld(produtos, "OBS_PEDIDOPRODUTO")}).Size(8),
    }};
    itens.band = LinhaOpcao(produtos);

    Section rodape;
    // Unlike the product ticket's footer, this section is not a Data section over the password
    // set. Its two 20-point Fld lines read whatever record that set stands on.
    rodape.band = Band{29, {
        At(1, 74, 0, 5).Text({PrintedAt()}).Size(10).Regular().Centre(),
        At(3, 71, 6, 7).Text({Fld(senha, "LINHA1_SENHA")}).Size(20).Centre().VCentre().RuleAbove(Rule::Dotted),
        At(3, 67, 15, 11).Text({Fld(senha, "LINHA2_SENHA")}).Size(20).Centre(),
    }};
    rodape.closingSpace = 5;

    Layout l;
    l.sections = {cabecalho, itens, rodape};
    return l;
}

// Builds a ticket for one product. The header carries the product's reference, name, quantity and
// note taken straight from the order set, and the order number comes last rather than third.
Layout TUniFrameGravaPedido::LayoutPedidoProduto() {
    const RecordSet& pedido = frxDBDatasetPedido;
    const RecordSet& senha = frxDBDatasetSenhaPDV;

    Section cabecalho;
    cabecalho.data = &frxDBDatasetPedido;
    cabecalho.title = TituloPedido();
    // The 39 mm header band runs as three 5 mm lines at 0, 6 and 12, then the product line at 19
    // (4 mm), the note at 23 (8 mm, to 31), and the order number at 32.
    cabecalho.band = Band{39, {
        At(2, 73, 0, 5).Text({Lit("MESA/COMANDA: "), Fld(pedido, "NOME_MESA")}).Size(9).RuleBelow(Rule::Dotted),
        At(2, 73, 6, 5).Text({Lit("ATENDENTE: "), Fld(pedido, "NOME_VENDEDOR")}).Size(9).VCentre().RuleBelow(Rule::Dotted),
        At(2, 73, 12, 5).Text({Lit("CLIENTE: "), Fld(pedido, "NOME_CLIENTE")}).Size(9).VCentre().RuleBelow(Rule::Dotted),
        At(2, 73, 19, 4).Text({Fld(pedido, "REFERENCIA_PRODUTO"), Lit(" - "), Fld(pedido, "NOME_PRODUTO"), Lit(" - QTD: "),
                               Fld(pedido, "QTDADE_PRODUTO"), Lit(" ")}).Size(8),
        At(3, 73, 23, 8).Text({Fld(pedido, "OBS_PEDIDOPRODUTO")}).Size(8),
        At(2, 73, 32, 5).Text({Lit("PEDIDO: "), Fld(pedido, "CODIGO_PEDIDO")}).Size(9).RuleBelow(Rule::Dotted),
    }};

    // The item's options, as on the per-printer ticket: the cook needs them too.
    Section opcoes;
    opcoes.kind = Section::Kind::Data;
    opcoes.data = &frxDBDatasetImprimePedido_ProdutoDet;
    // The same member is given to data and to LinhaOpcao, so the band's fields read the rows this
    // section walks.
    opcoes.band = LinhaOpcao(frxDBDatasetImprimePedido_ProdutoDet);

    Section rodape;
    // As a Data section over the password set, the footer band is printed for each row of that set
    // rather than once.
    rodape.kind = Section::Kind::Data;
    rodape.data = &frxDBDatasetSenhaPDV;
    rodape.band = Band{33, {
        At(-2, 74, 1, 5).Text({PrintedAt()}).Size(10).Regular().Centre(),
        At(1, 73, 10, 7).Text({Fld(senha, "LINHA1_SENHA")}).Size(20).Centre().VCentre().RuleAbove(Rule::Dotted),
        At(2, 67, 19, 11).Text({Fld(senha, "LINHA2_SENHA")}).Size(20).Centre(),
    }};
    rodape.closingSpace = 4;

    Layout l;
    l.sections = {cabecalho, opcoes, rodape};
    return l;
}

// Builds the bill in four sections. The products section prints the heading once, one group line
// per product code and one option line per row. It is followed by the products' total, one line
// per surcharge and the grand total with the printed time.
Layout TUniFrameGravaPedido::LayoutEspelhoConta() {
    const RecordSet& empresa = frxDBDatasetEmpresaNFCE;
    RecordSet& itens = frxDBDatasetImprimeNFCe;
    const RecordSet& dados = frxDBDatasetDadosNFCE;
    const RecordSet& acrescimos = frxDBDatasetImprimePedido_Acrescimo;

    Section produtos;
    produtos.kind = Section::Kind::Data;
    produtos.data = &itens;
    // The heading block: printed once, before the first item row.
    produtos.title = Band{45, {
        At(1, 71, 1, 4).Text({Fld(empresa, "FANTASIA_EMPRESA")}).Size(8).Centre(),
        At(1, 71, 5, 4).Text({Lit("CNPJ: "), Fld(empresa, "CNPJ_EMPRESA"), Lit("  IE: "), Fld(empresa, "INSCRICAO_EMPRESA")})
            .Size(7).Centre(),
        At(1, 71, 9, 3.5).Text({Fld(empresa, "ENDERECO_EMPRESA"), Lit(" , "), Fld(empresa, "NUMERO_EMPRESA")}).Size(7).Centre(),
        At(0, 73, 12, 5).RuleBelow(),
        At(1, 71, 13, 4).Text({Fld(empresa, "NOM_CIDADE"), Lit(" -  "), Fld(empresa, "SGL_ESTADO")}).Size(7).Centre(),
        At(1, 21, 18, 5).Text({Lit("Num.: "), Fld(itens, "CODIGO_PEDIDO")}).Size(7).Centre().VCentre(),
        At(34, 38, 18, 4).Text({Fld(itens, "DATA_PEDIDO")}).Size(7).Centre().VCentre(),
        At(1, 73, 19, 5).RuleBelow(),
        At(2, 67, 25, 5).Text({Lit("MESA/COMANDA: "), Fld(dados, "CODIGO_MESA")}).Size(8).Centre(),
        At(0, 73, 26, 5).RuleBelow(),
        At(3, 9, 31.15, 3).Text({Lit("Código")}).Size(7).OneLine(),
        At(13.62, 25, 31.15, 3).Text({Lit("Descrição")}).Size(7).OneLine(),
        At(21.38, 5.8, 35.36, 3).Text({Lit("Qtd")}).Size(7).Right().OneLine(),
        At(30.74, 3.8, 35.53, 3).Text({Lit("UN")}).Size(7).Right().OneLine(),
        At(40.09, 11.5, 35.36, 3).Text({Lit("Vl.Unit")}).Size(6).Right().OneLine(),
        At(56.34, 12.4, 35.36, 3).Text({Lit("Vl.Total")}).Size(6).Right().OneLine(),
        At(0, 73, 39, 5).RuleBelow(),
        At(23, 25, 40, 3).Text({Lit("Vendedor")}).Size(7).OneLine(),
    }};
    // One product line per product code (the rows come by product code), again at the top of a further page.
    produtos.groupKey = "CODIGO_PRODUTO";
    produtos.repeatGroupOnNewPage = true;
    produtos.group = Band{13, {
        At(4, 8, 1, 3).Text({Fld(itens, "CODIGO_PRODUTO")}).Size(6),
        At(13.37, 58, 1, 3).Text({Fld(itens, "NOME_PRODUTO")}).Size(6).OneLine(),
        At(21, 8, 5, 3).Text({Fld(itens, "QTDADE_PRODUTO", Format::Fixed2)}).Size(6).Right().OneLine(),
        At(29.54, 6.5, 5, 3).Text({Fld(itens, "UNIDADE_PRODUTO")}).Size(6).Right().OneLine(),
        At(37.66, 15, 5, 3).Text({Fld(itens, "VALOR_UNITARIO", Format::Fixed2)}).Size(6).Right().OneLine(),
        At(54, 15, 5, 3).Text({Fld(itens, "VALOR_TOTAL", Format::Fixed2)}).Size(6).Right().OneLine(),
        At(23, 46, 9, 3).Text({Fld(itens, "NOME_VENDEDOR")}).Size(6).OneLine(),
    }};
    // One option line per row; an item without options reads "(X) " alone.
    produtos.band = Band{6, {At(18, 46, 1, 3).Text({Lit("(X) "), Fld(itens, "DESCRICAO_DETALHE")}).Size(6).OneLine()}};

    // The head's totals, read from the item rows, which all carry them.
    Section totalProdutos;
    // No data set here, so the total comes from the item set's current record, under a full-width
    // rule above.
    totalProdutos.band = Band{6, {
        At(0, 73, 0, 6).RuleAbove(),
        At(4, 30, 2, 3.3).Text({Lit("Total dos Produtos:")}).Size(7).OneLine().VCentre(),
        At(48, 21, 2, 3.3).Text({Fld(itens, "VALOR_BRUTO", Format::Money2)}).Size(7).Right().OneLine().VCentre(),
    }};

    Section acrescimo;
    acrescimo.kind = Section::Kind::Data;
    // One 5 mm band per surcharge row, each with its name after ">> " and its value right-aligned,
    // between the products' total and the grand total.
    acrescimo.data = &frxDBDatasetImprimePedido_Acrescimo;
    acrescimo.band = Band{5, {
        At(4, 40, 1, 3).Text({Lit(">> "), Fld(acrescimos, "NOME_ACRESCIMO")}).Size(7),
        At(47, 22, 1, 4).Text({Fld(acrescimos, "VALORACRESCIMO_PEDIDO", Format::Money2)}).Size(7).Right(),
    }};

    Section total;
    // VALOR_PEDIDO is also read from the item rows. The printed time sits 8 mm down in the 15 mm
    // band.
    total.band = Band{15, {
        At(3.71, 30, 0.45, 3.3).Text({Lit("Valor Total :")}).Size(7).OneLine().VCentre(),
        At(48, 21, 0, 3.3).Text({Fld(itens, "VALOR_PEDIDO", Format::Money2)}).Size(7).Right().OneLine().VCentre(),
        At(20, 48, 8, 5).Text({PrintedAt()}).Size(10).Regular(),
    }};

    Layout l;
    // Only the bill sets a page height: 297 mm. That height is what a further page, and so the
    // repeated product group, depends on.
    l.page.height = 297;
    l.sections = {produtos, totalProdutos, acrescimo, total};
    return l;
}
