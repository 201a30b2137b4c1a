#pragma once

#include "reports/BaseReportGenerator.h"

// Every family with a marriage event: partners, optionally the children, marriage date and place.
class MarriageListReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;
};
