#pragma once

#include <QSet>
#include <QString>
#include <QVariantMap>

class Person;

// Which event kinds person boxes show. A generator may not answer at all (the boxes keep their
// flags), answer "every kind", or answer a set of event keys (an empty set shows no event).
struct EnabledEventIdentifiers
{
    enum Kind { NotAnswered, All, Keys };
    Kind kind = NotAnswered;
    QSet<QString> keys;

    static EnabledEventIdentifiers notAnswered() { return {}; }
    static EnabledEventIdentifiers all() { return {All, {}}; }
    static EnabledEventIdentifiers only(QSet<QString> keys) { return {Keys, std::move(keys)}; }
};

// What chart objects ask of the generator that configures them (the generator base implements it).
class DiagramObjectConfigurationSource
{
public:
    virtual ~DiagramObjectConfigurationSource() = default;

    // The settings of one configuration key ("diagramPersonObject", ...); empty when unknown.
    [[nodiscard]] virtual QVariantMap diagramObjectConfigurationForKey(const QString& key) const = 0;
    [[nodiscard]] virtual EnabledEventIdentifiers enabledEventIdentifiers() const { return {}; }
    // The relation of the person to the chart's person; empty for none.
    [[nodiscard]] virtual QString localizedKinshipStringForPerson(const Person* person) const
    {
        Q_UNUSED(person);
        return {};
    }
};
