#pragma once

#include "reports/BaseReportGenerator.h"

// The to-dos of the database, two rows each: the to-do and the records it relates to.
class ToDoReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;
};
