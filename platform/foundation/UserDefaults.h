#pragma once

#include "foundation/NotificationCenter.h"

#include <QByteArray>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QTimer;

// Settings of the user: a registration domain (defaults set at launch, never stored) below a
// persistent domain stored as an XML property list "Genorra.plist" in the XDG config folder
// (~/.config/Genorra/). Writes are debounced and atomic; synchronize() writes at once.
//
// Keys are arbitrary strings ("/", spaces and whole paths included). Values must be property-list
// types: QString, bool, integers, double/float, QDateTime, QByteArray, and QVariantList/QVariantMap
// of those; anything else is refused with a warning and nothing changes.
//
// Reads may come from any thread; writes and observers belong to the thread the object lives on
// (writes from other threads are applied at once, the save is scheduled on the owning thread).
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // The process-wide instance, storing under QStandardPaths::GenericConfigLocation + "/Genorra/".
    static UserDefaults& standardUserDefaults();

    // An instance stored in `storageFolder` (the file is storageFolder + "/Genorra.plist"). Tests use it
    // to simulate a restart: a second instance on the same folder sees what the first one wrote.
    explicit UserDefaults(const QString& storageFolder, QObject* parent = nullptr);
    ~UserDefaults() override; // writes pending changes

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Registration domain: consulted when the persistent domain has no value; merged key by key.
    void registerDefaults(const QVariantMap& defaults);
    // Writes into the persistent domain those keys it does not have yet; existing values stay.
    void writeDefaultsWhereAbsent(const QVariantMap& defaults);

    // The persistent value, else the registered one, else an invalid QVariant.
    [[nodiscard]] QVariant objectForKey(const QString& key) const;
    // Strings; numbers are given in their text form; anything else is a null string.
    [[nodiscard]] QString stringForKey(const QString& key) const;
    // Numbers and booleans; strings "YES"/"true"/non-zero numbers read as true; absent is false.
    [[nodiscard]] bool boolForKey(const QString& key) const;
    // Numbers, booleans and numeric strings; absent or other types read as 0.
    [[nodiscard]] qint64 integerForKey(const QString& key) const;
    [[nodiscard]] double doubleForKey(const QString& key) const;
    [[nodiscard]] float floatForKey(const QString& key) const;
    // The value only when it has that type; otherwise empty.
    [[nodiscard]] QVariantList arrayForKey(const QString& key) const;
    [[nodiscard]] QVariantMap dictionaryForKey(const QString& key) const;
    [[nodiscard]] QByteArray dataForKey(const QString& key) const;

    // Stores `value` in the persistent domain; an invalid QVariant removes the key. Returns false
    // (and logs a warning) when the value is not a property-list type.
    bool setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void setDouble(double value, const QString& key);
    void setFloat(float value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Writes pending changes now. False when the file could not be written (the old file stays).
    bool synchronize();

    // Calls `handler` with the new effective value whenever the value of `key` (and only that key)
    // changes, until the token is destroyed.
    [[nodiscard]] ObserverToken observeKey(const QString& key, std::function<void(const QVariant&)> handler);

    // Writes pending changes, then stores in and reloads from `folder`.
    void setStorageFolderForTesting(const QString& folder);

    [[nodiscard]] QString storageFolder() const;
    [[nodiscard]] QString storageFilePath() const;

    // True when `value` is a property-list type (recursively for arrays and dictionaries).
    [[nodiscard]] static bool isPropertyListValue(const QVariant& value);

Q_SIGNALS:
    // The effective value of `key` changed (set, removed, or newly registered while not stored).
    void valueChanged(const QString& key);

private:
    void load();
    void scheduleSave();
    void notifyChanged(const QStringList& keys);

    mutable QRecursiveMutex m_mutex;
    QString m_folder;
    QVariantMap m_registered;
    QVariantMap m_persistent;
    bool m_dirty = false;
    bool m_loadFailed = false; // the stored file exists but could not be read: never overwrite it
    QTimer* m_saveTimer = nullptr; // child of this object
    NotificationCenter m_keyObservers;
};
