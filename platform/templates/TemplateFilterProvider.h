#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class TemplateEngine;

// A source of filters beyond the engine's own; a provider's filter of the same name as one of the
// engine's replaces it.
class TemplateFilterProvider
{
public:
    virtual ~TemplateFilterProvider() = default;

    virtual void initWithTemplateEngine(TemplateEngine* engine) { Q_UNUSED(engine); }

    [[nodiscard]] virtual QStringList filters() const = 0;
    // Returns the filtered value; TemplateValues::safeHTML() marks a result that needs no escaping.
    virtual QVariant filterInvoked(const QString& filter, const QStringList& withArguments, const QVariant& onValue) = 0;
};
