#pragma once

#include "reports/BaseReportGenerator.h"

// Persons with notable facts: many children, a long or short life, an early or late marriage,
// young or old parents.
class DistinctivePersonReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;

    [[nodiscard]] QString openPersonsContainer(const ManagedObject* person) const;
    [[nodiscard]] QString closePersonsContainer(const ManagedObject* person) const;
};
