#pragma once

#include "reports/BaseReportGenerator.h"

// Persons with a full birth date in calendar order of their birthdays, under month headings.
class BirthdayReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;
};
