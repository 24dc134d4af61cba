#pragma once
// The session module of the reports server: one per browser session. It holds the session's own Firebird
// attachment, every dataset on which the report screens run their queries, and the few fields that the
// login fills. It runs nothing by itself: the screens set the text of its queries and open them. Nothing in
// it writes to the database.
#include <string>

#include "platform/db/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/web/Session.h"

// Hands the memory that the allocator holds free back to the system when it is destroyed. A session's
// datasets hold whole months of rows; once they are gone, the pages they took would otherwise stay with the
// process (the allocator keeps freed memory for later), so a server whose managers have left would stay as
// large as at its busiest.
class ReturnFreedMemory {
public:
    ReturnFreedMemory() = default;
    ~ReturnFreedMemory();
    ReturnFreedMemory(const ReturnFreedMemory&) = delete;
    ReturnFreedMemory& operator=(const ReturnFreedMemory&) = delete;
};

class TUniMainModule : public web::Module {
public:
    // Not synchronous: a message box rides with the handler's reply and the handler goes on.
    TUniMainModule();
    TUniMainModule(const TUniMainModule&) = delete;
    TUniMainModule& operator=(const TUniMainModule&) = delete;

private:
    // Declared first, so destroyed last: after the datasets and the attachment have let go of their memory.
    ReturnFreedMemory returnFreedMemory_;

public:

    // Closed when the module is made; the main form's first show points it at the database named in
    // "ConexaoFirebird.ini" and opens it.
    db::Connection SQLConectionFirebird;

    // The user list and row at login; the cash-desk and customer lists of the parameter screens.
    db::ClientDataSet CDSLogin;
    // The company row of the login screen; the user's sales configuration at login.
    db::ClientDataSet CDSTemp;
    // The datasets of the lists and reports, each with its persistent fields (the columns of its grid).
    db::ClientDataSet CDSClientes;
    db::ClientDataSet CDSProdutos;
    db::ClientDataSet CDSVendaPorPeriodo;     // shows its texts without trailing blanks
    db::ClientDataSet CDSMovimentacaoCaixa;
    db::ClientDataSet CDSResumoCaixa;
    db::ClientDataSet CDSNFe;
    db::ClientDataSet CDSContasReceber;

    // Set by the login; the reports take the company as 1 themselves and read none of these.
    std::string SisNome_Usuario;        // the name as chosen in the login list, untrimmed
    int SisCodigo_Empresa = 0;
    int SisCaixa_Padrao = 0;            // CAIXA_PADRAO of the user's sales configuration, 0 without one
    int SisCodigo_Vendedor = 0;         // VENDEDOR_PADRAO of the user's sales configuration, 0 without one
};

// The session module of the session on whose behalf the calling thread runs.
TUniMainModule& UniMainModule();
