#pragma once
// The session module of the ordering server: one per browser session. It owns the session's own
// Firebird attachment and everything the session remembers between events: who is logged in, with which
// sales configuration and cash desk, and which table and order the waiter is working on.
#include <string>

#include "common/Currency.h"
#include "platform/db/Connection.h"
#include "platform/web/Session.h"

namespace report {
class PrintJournal;
}

class TUniMainModule : public web::Module {
public:
    // Synchronous: a message box holds its handler until the waiter taps OK.
    TUniMainModule();
    TUniMainModule(const TUniMainModule&) = delete;
    TUniMainModule& operator=(const TUniMainModule&) = delete;

    // Closed when the module is made; the main form's first show points it at the database named in
    // "ConexaoFirebird.ini" and opens it. Every query of every screen of the session runs on it.
    db::Connection SQLConectionFirebird;
    // The server's journal of the production tickets handed to the spooler, shared by every session of the
    // process (see TUniServerModule); none: the tickets print without it.
    report::PrintJournal* DiarioImpressao = nullptr;

    // The logged-in user (set by the login).
    int SisCodigo_Usuario = 0;
    std::string SisNome_Usuario;
    int SisPerfil_Usuario = 0;
    int SisCodigo_Empresa = 0;          // always 1 once a user has logged in
    int SisCliente_Padrao = 0;
    int SisCaixa_Padrao = 0;            // the user's cash desk; cash desk of a new order
    std::string SisImpressoraPDV_Caixa; // printer name of the user's cash desk (the bill)

    // The current table and its order (set when a table is picked, cleared after each recording).
    std::string SisCodigo_Mesa;         // as the waiter typed it
    int SisID_Mesa = 0;
    int SisCodigo_Pedido = 0;           // 0: the table has no open order
    std::string SisSituacao_Mesa;
    int SisCodigo_Cliente = 0;
    int SisQuantidadePessoas_Mesa = 0;

    // The user's sales configuration (CONFIGVENDA), set by the login when the user has a row.
    int ConfigVenda_TipoEstoquePadrao = 0;
    int ConfigVenda_ClientePadrao = 0;
    std::string ConfigVenda_Acs_ClientePadrao;
    int ConfigVenda_VendedorPadrao = 0;
    std::string ConfigVenda_Acs_VendedorPadrao;
    Currency ConfigVenda_PercDesconto;
    std::string ConfigVenda_MsgOrcamento;
    std::string ConfigVenda_MsgPedido;
    std::string ConfigVenda_MsgCupom;
    int ConfigVenda_CFOPPadrao = 0;
    int ConfigVenda_CFOPDevolucao = 0;
    int ConfigVenda_TransportadoraPadrao = 0;
    std::string ConfigVenda_TipoImpressaoNFCe;
    std::string ConfigVenda_TipoImpressaoCFe;
};

// The session module of the session on whose behalf the calling thread runs.
TUniMainModule& UniMainModule();
