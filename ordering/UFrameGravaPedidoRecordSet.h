#pragma once
// A dataset of the session as a report reads it: the layouts of the order frame read the frame's client
// datasets and in-memory tables through these.
#include "platform/db/DataSet.h"
#include "platform/report/RecordSet.h"

class TDBRecordSet final : public report::RecordSet {
public:
    explicit TDBRecordSet(db::DataSet& dataSet) : dataSet_(dataSet) {}

    // A closed dataset reads as an empty one.
    void First() override;
    void Next() override;
    bool Eof() const override;
    bool IsEmpty() const override;
    bool IsNull(std::string_view field) const override;
    // Display text; a number field without a value reads "0".
    std::string Text(std::string_view field) const override;
    Currency Number(std::string_view field) const override;

private:
    db::Field* Find(std::string_view field) const;

    db::DataSet& dataSet_;
};
