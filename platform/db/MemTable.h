#pragma once
// An in-memory table with declared fields and no database behind it:
//
//   db::MemTable CDSDadosNFCE("CDSDadosNFCE");
//   CDSDadosNFCE.AddFieldDef("CODIGO_MESA", db::FieldType::String, 10);
//   CDSDadosNFCE.Open();
//   CDSDadosNFCE.EmptyDataSet();
//   CDSDadosNFCE.Append();
//   CDSDadosNFCE.FieldByName("CODIGO_MESA").SetAsString("12");
//   CDSDadosNFCE.Post();
#include <string>

#include "platform/db/DataSet.h"

namespace db {

class MemTable : public DataSet {
public:
    explicit MemTable(std::string name = {}) : DataSet(std::move(name)) {}
    // Opens the table empty with its field definitions; an open table stays as it is.
    void Open() { if (!Active()) CreateDataSet(); }
};

}  // namespace db
