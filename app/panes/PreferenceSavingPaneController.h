#pragma once

#include "panes/UIBindingsController.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class UserDefaults;

// Base of pane and sub-view controllers whose settings live in the user defaults. valueForKey and
// setValue reach a declared Qt property when the class has one; every other key is a setting, kept
// under globalKeyForKey(key) (the saving name, "_", the key) with a per-instance cache and a chain of
// defaults: the stored value, else the instance default, else the class default.
//
// A write announces valueWillChangeForKey, stores, caches, announces valueDidChangeForKey and then calls
// preferenceValueForKeyHasBeenChanged, in that order. Two instances of one class share the stored
// values but not their caches.
class PreferenceSavingPaneController : public QObject
{
    Q_OBJECT
public:
    explicit PreferenceSavingPaneController(QObject* parent = nullptr);
    ~PreferenceSavingPaneController() override;

    virtual void awakeFromNib();

    // The helper that binds the interface's widgets to this controller's keys while it is on screen.
    [[nodiscard]] UIBindingsController* uiBindingsController() const { return m_uiBindingsController.data(); }
    void setUIBindingsController(UIBindingsController* controller);
    void enableUIBindings();
    void disableUIBindings();

    // Key-value access: a declared property, else a setting.
    [[nodiscard]] QVariant valueForKey(const QString& key) const;
    void setValue(const QVariant& value, const QString& key);
    [[nodiscard]] bool hasDeclaredProperty(const QString& key) const;

    [[nodiscard]] virtual QVariant valueForUndefinedKey(const QString& key) const;
    virtual void setValueForUndefinedKey(const QVariant& value, const QString& key);

    [[nodiscard]] virtual QString globalKeyForKey(const QString& key) const;
    // Class-level: the same for every instance of a class; the class name unless a class names another.
    [[nodiscard]] virtual QString nameForSavingPreferences() const;
    // The store of a key: the standard user defaults unless overridden; may answer none (nothing is
    // stored then, and reads go to the defaults).
    [[nodiscard]] virtual UserDefaults* dictionaryForKey(const QString& key) const;
    // Instance-level default; none in the base.
    [[nodiscard]] virtual QVariant defaultValueForKey(const QString& key) const;
    // Class-level default; none in the base.
    [[nodiscard]] virtual QVariant classDefaultValueForKey(const QString& key) const;
    // Called after every write of a setting.
    virtual void preferenceValueForKeyHasBeenChanged(const QString& key);

    // The settings cache (tests and sub-classes that must forget a value read from the store).
    void clearLocalPreferencesCache() { m_localPreferencesCache.clear(); }

Q_SIGNALS:
    void valueWillChangeForKey(const QString& key);
    void valueDidChangeForKey(const QString& key);

private:
    QPointer<UIBindingsController> m_uiBindingsController;
    mutable QHash<QString, QVariant> m_localPreferencesCache;
    mutable QString m_cachedNameForSavingPreferences;
};
