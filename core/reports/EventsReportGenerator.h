#pragma once

#include "reports/BaseReportGenerator.h"

// All dated events in periods of "dateSpan" years, then those whose date cannot be placed in time.
class EventsReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;

private:
    // One event as the report words it; `noPlace` stands for a missing place.
    [[nodiscard]] QString eventLine(ManagedObject* event, const QString& noPlace);
};
