#include "panes/PreferenceSavingPaneController.h"

#include "panes/UIBindingsController.h"

#include "foundation/UserDefaults.h"

#include <QMetaProperty>

PreferenceSavingPaneController::PreferenceSavingPaneController(QObject* parent) : QObject(parent) {}

PreferenceSavingPaneController::~PreferenceSavingPaneController() = default;

void PreferenceSavingPaneController::awakeFromNib() {}

void PreferenceSavingPaneController::setUIBindingsController(UIBindingsController* controller)
{
    m_uiBindingsController = controller;
}

void PreferenceSavingPaneController::enableUIBindings()
{
    if (m_uiBindingsController)
        m_uiBindingsController->setContent(this);
}

void PreferenceSavingPaneController::disableUIBindings()
{
    if (m_uiBindingsController)
        m_uiBindingsController->setContent(nullptr);
}

bool PreferenceSavingPaneController::hasDeclaredProperty(const QString& key) const
{
    return !key.isEmpty() && metaObject()->indexOfProperty(key.toUtf8().constData()) >= 0;
}

QVariant PreferenceSavingPaneController::valueForKey(const QString& key) const
{
    if (hasDeclaredProperty(key))
        return property(key.toUtf8().constData());
    return valueForUndefinedKey(key);
}

void PreferenceSavingPaneController::setValue(const QVariant& value, const QString& key)
{
    if (hasDeclaredProperty(key)) {
        setProperty(key.toUtf8().constData(), value);
        return;
    }
    setValueForUndefinedKey(value, key);
}

QVariant PreferenceSavingPaneController::valueForUndefinedKey(const QString& key) const
{
    if (key.isEmpty())
        return {};
    const auto cached = m_localPreferencesCache.constFind(key);
    if (cached != m_localPreferencesCache.constEnd())
        return *cached;
    if (UserDefaults* store = dictionaryForKey(key)) {
        const QVariant stored = store->objectForKey(globalKeyForKey(key));
        if (stored.isValid()) {
            m_localPreferencesCache.insert(key, stored);
            return stored;
        }
    }
    QVariant value = defaultValueForKey(key);
    if (!value.isValid())
        value = classDefaultValueForKey(key);
    if (value.isValid())
        m_localPreferencesCache.insert(key, value);
    return value;
}

void PreferenceSavingPaneController::setValueForUndefinedKey(const QVariant& value, const QString& key)
{
    if (key.isEmpty())
        return;
    UserDefaults* store = dictionaryForKey(key);
    Q_EMIT valueWillChangeForKey(key);
    if (store)
        store->setObject(value, globalKeyForKey(key));
    if (value.isValid())
        m_localPreferencesCache.insert(key, value);
    else
        m_localPreferencesCache.remove(key);
    Q_EMIT valueDidChangeForKey(key);
    preferenceValueForKeyHasBeenChanged(key);
}

QString PreferenceSavingPaneController::globalKeyForKey(const QString& key) const
{
    if (m_cachedNameForSavingPreferences.isEmpty())
        m_cachedNameForSavingPreferences = nameForSavingPreferences();
    return m_cachedNameForSavingPreferences + QLatin1Char('_') + key;
}

QString PreferenceSavingPaneController::nameForSavingPreferences() const
{
    return QString::fromLatin1(metaObject()->className());
}

UserDefaults* PreferenceSavingPaneController::dictionaryForKey(const QString&) const
{
    return &UserDefaults::standardUserDefaults();
}

QVariant PreferenceSavingPaneController::defaultValueForKey(const QString&) const
{
    return {};
}

QVariant PreferenceSavingPaneController::classDefaultValueForKey(const QString&) const
{
    return {};
}

void PreferenceSavingPaneController::preferenceValueForKeyHasBeenChanged(const QString&) {}
