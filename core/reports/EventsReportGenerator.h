#pragma once

#include "reports/BaseReportGenerator.h"

// All dated events in periods of "dateSpan" years.
class EventsReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;
};
