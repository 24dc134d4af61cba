/*
 * Builds the session module. Each report dataset is handed the session's Firebird connection and
 * its own name. The connection gets its stored parameters, and each list and report dataset gets
 * the persistent fields that fix its grid's columns, labels, widths and number formats. When the
 * module is destroyed, its first member trims the heap after everything else is gone.
 * UniMainModule() finds the module of the session whose request the calling thread serves.
 */
#include "reports/MainModule.h"

#include <malloc.h>

// malloc_trim(0) hands free pages at the heap top and inside the arenas back to the system,
// keeping no extra padding. It runs last because returnFreedMemory_ is the module's first member.
ReturnFreedMemory::~ReturnFreedMemory() { malloc_trim(0); }

// Members are built in declaration order, and SQLConectionFirebird is declared before every
// dataset, so it is already constructed when each dataset is handed it. Moving it below them in
// the header would break this.
TUniMainModule::TUniMainModule()
    : CDSLogin(SQLConectionFirebird, "CDSLogin"),
      CDSTemp(SQLConectionFirebird, "CDSTemp"),
      CDSClientes(SQLConectionFirebird, "CDSClientes"),
      CDSProdutos(SQLConectionFirebird, "CDSProdutos"),
      CDSVendaPorPeriodo(SQLConectionFirebird, "CDSVendaPorPeriodo"),
      CDSMovimentacaoCaixa(SQLConectionFirebird, "CDSMovimentacaoCaixa"),
      CDSResumoCaixa(SQLConectionFirebird, "CDSResumoCaixa"),
      CDSNFe(SQLConectionFirebird, "CDSNFe"),
      CDSContasReceber(SQLConectionFirebird, "CDSContasReceber") {
    // With this false, web::ShowMessage does not stop a handler. That is why CheckPeriod follows
    // its message with web::Abort.
    EnableSynchronousOperations = false;
    // The stored connection parameters. The Database line never reaches the database: every session start
    // replaces it by the first line of the connection file.
    SQLConectionFirebird.Params() = {
        "LibraryName=dbxfb.dll",
        "GetDriverFunc=getSQLDriverINTERBASE",
        "VendorLib=fbclient.dll",
        "VendorLibWin64=fbclient.dll",
        "Database=127.0.0.1:C:\\Norvessa\\BD\\Norvessa.fdb",
        "User_Name=sysdba",
        "Password=quillfern",
        "Role=RoleName",
        "RoleName=RoleName",
        "SQLDialect=3",
        "IsolationLevel=ReadCommitted",
        "CommitRetain=False",
        "WaitOnLocks=True",
        "TrimChar=False",
        "Trim Char=False",
        "ServerCharSet=",
        "LocaleCode=0000",
        "MaxBlobSize=-1",
        "BlobSize=-1",
        "ErrorResourceFile=",
    };

    // Persistent fields: the grid's columns in this order, whatever the order of the query's columns.
    CDSClientes.SetPersistentFields({
        {"CODIGO_CLIENTE", "Cod", 3, ""},
        {"NOME_CLIENTE", "Cliente", 15, ""},
        {"CPF_CLIENTE", "CPF", 15, ""},
        {"TELEFONE1_CLIENTE", "Telefone", 15, ""},
    });
    // Each entry is field name, label, display width and display format. A width of 0 lets the
    // grid pick one: 10 for numbers, 12 otherwise. An empty format lets decimals fall back to the
    // grouped two-place pattern.
    CDSProdutos.SetPersistentFields({
        {"CODIGO_PRODUTO", "Cod", 5, ""},
        {"NOME_PRODUTO", "Produto", 20, ""},
        {"VALORVENDA_PRODUTO", "Valor Venda", 0, ""},
        {"QTDADE_SALDOESTOQUE", "Estoque", 0, ""},
    });
    // "##0.00" gives the order value two decimals without thousands grouping, unlike the grouped
    // default used for fields with an empty format.
    CDSVendaPorPeriodo.SetPersistentFields({
        {"Codigo_Pedido", "Pedido", 6, ""},
        {"Data_Pedido", "Data", 10, ""},
        {"Codigo_Cliente", "Cli", 4, ""},
        {"Nome_Cliente", "Nome", 20, ""},
        {"Valor_Pedido", "Valor", 8, "##0.00"},
    });
    CDSMovimentacaoCaixa.SetPersistentFields({
        {"DATALANCTO_MOVTOCAIXA", "Data", 10, ""},
        {"NUMLANCTO_MOVTOCAIXA", "Num", 4, ""},
        {"HISTORICO_MOVTOCAIXA", "Histórico", 25, ""},
        {"TIPO_MOVTOCAIXA", "T", 2, ""},
        {"VALOR_MOVTOCAIXA", "Valor", 8, "##0.00"},
    });
    CDSResumoCaixa.SetPersistentFields({
        {"CODIGO_FORMAPAGAMENTO", "Cód.", 5, ""},
        {"DESCR_FORMAPAGAMENTO", "Forma Pagam.", 15, ""},
        {"TOTAL_FORMAPAGAMENTO", "Total", 0, ""},
    });
    CDSNFe.SetPersistentFields({
        {"numero_nfe", "NFe", 6, ""},
        {"NOME_CLIENTE", "Cliente", 20, ""},
        {"CNPJCPF_CLIENTE", "CPF/CNPJ", 18, ""},
        {"total_nfe", "Valor Nota", 9, ""},
    });
    CDSContasReceber.SetPersistentFields({
        {"CODIGO_DUPLICATA", "Dupl.", 7, ""},
        {"NOME_CLIENTE", "Cliente", 20, ""},
        {"VENCIMENTO_DUPLICATA", "Vencimento", 10, ""},
        {"VALOR_DUPLICATA", "Valor Dupl.", 0, ""},
    });
}

// Dereferences without a check, so it is only meaningful on a thread serving a session.
TUniMainModule& UniMainModule() { return *web::CurrentModule<TUniMainModule>(); }
