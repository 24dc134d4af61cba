/*
 * Opens a screen's dataset and rewraps only the errors that report a lost connection, putting the
 * user's message before the database's text and keeping the error code and SQLSTATE.
 */
#include "platform/db/OpenData.h"

#include <string>

#include "platform/db/Error.h"

namespace db {

void OpenData(ClientDataSet& dataSet) {
    try {
        dataSet.Open();
    } catch (const Error& e) {
        if (!e.ConnectionLost()) throw;
        throw Error("Sem conexão com o banco de dados. Tente novamente em instantes.\n" + std::string(e.what()),
                    e.IscCode(), e.SqlState());
    }
}

}  // namespace db
