#pragma once

#include "reports/BaseReportGenerator.h"

// Every person of the database in one table, sorted and grouped by the "sorting" option, with
// optional date and place columns.
class PersonListReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;
};
