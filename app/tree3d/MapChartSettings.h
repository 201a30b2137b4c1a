#pragma once

#include <QString>
#include <QVariant>

class ManagedObjectContext;

// What the map reads from and writes to its host pane: the pane's settings by key (writing one
// stores it and reaches the pane's change handler) and the document's context.
class MapChartSettings
{
public:
    virtual ~MapChartSettings() = default;
    [[nodiscard]] virtual QVariant settingForKey(const QString& key) const = 0;
    virtual void setSetting(const QVariant& value, const QString& key) = 0;
    [[nodiscard]] virtual ManagedObjectContext* managedObjectContext() const = 0;

    [[nodiscard]] double floatForKey(const QString& key) const { return settingForKey(key).toDouble(); }
    // Flags stored as booleans count as 0 and 1.
    [[nodiscard]] int integerForKey(const QString& key) const
    {
        const QVariant value = settingForKey(key);
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? 1 : 0;
        return int(value.toDouble());
    }
    [[nodiscard]] bool boolForKey(const QString& key) const { return integerForKey(key) != 0; }
    void setFloat(double value, const QString& key) { setSetting(QVariant(value), key); }
};
