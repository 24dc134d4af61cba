// Recording the working order in the database, then printing what belongs to it.
#include <memory>
#include <stdexcept>
#include <string>

#include "common/funcoes.h"
#include "ordering/UFrameGravaPedido.h"
#include "platform/db/Error.h"

int TUniFrameGravaPedido::NovoCodigo(const std::string& Tabela, const std::string& ClausulaWhere,
                                     const std::string& CampoRetorno) {
    // A query of its own, freed when the call ends.
    auto qry = std::make_unique<db::ClientDataSet>(module_.SQLConectionFirebird, "QryNovoCodigo");
    qry->CommandText = "SELECT COALESCE(MAX(" + CampoRetorno + "),0)+1 AS Novo\nFROM " + Tabela;
    if (!ClausulaWhere.empty()) qry->CommandText += "\nWHERE " + ClausulaWhere;
    qry->Open();
    return qry->FieldByName("Novo").AsInteger();
}

bool TUniFrameGravaPedido::ExecutaSQL(const std::string& VSSql) {
    try {
        CDSExecuta.Close();
        CDSExecuta.CommandText = VSSql;
        CDSExecuta.Execute();
    } catch (const db::Error& e) {
        throw db::Error("Erro na Execução do SQL ## ", e.IscCode(), e.SqlState());
    } catch (const std::exception&) {
        throw db::Error("Erro na Execução do SQL ## ");
    }
    return true;
}

void TUniFrameGravaPedido::GravarPedido(const std::string& Situacao) {
    (void)Situacao;
    throw std::runtime_error("Gravação do pedido ainda não disponível.");
}
