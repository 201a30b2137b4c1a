#pragma once

#include "reports/BaseReportGenerator.h"

// One of the database-wide list reports; see the class's source for its options.
class MarriageListReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;
};
