#pragma once
// Opening a screen's dataset. When the database server cannot be reached (stopped, restarting, the network
// between them broken), the error says so in the user's words before the database's own text; the
// connection attaches again at its next query, so asking again works once the server is back.
#include "platform/db/ClientDataSet.h"

namespace db {

// Opens dataSet; a lost connection raises db::Error "Sem conexão com o banco de dados. Tente novamente em
// instantes." followed by a line break and the database's text (the error code and SQLSTATE kept). Other
// errors pass unchanged.
void OpenData(ClientDataSet& dataSet);

}  // namespace db
