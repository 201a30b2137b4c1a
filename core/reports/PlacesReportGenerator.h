#pragma once

#include "reports/BaseReportGenerator.h"

#include <QStringList>

// Every place with the events that happened there.
class PlacesReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;

private:
    // The description's event keys for the page being made; nullopt shows every event.
    std::optional<QStringList> m_enabledEventsIdentifiers;
};
