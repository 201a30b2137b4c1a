/*
 * Answers typed reads from two layers, stored values above registered defaults, and saves the
 * stored layer as a property list. The typed setters, key removal and writeDefaultsWhereAbsent all
 * go through setObject, which checks the value, changes m_persistent under the mutex, marks it
 * dirty, starts the save timer and then notifies. The timer, the destructor and the exit hooks end
 * in synchronize, which writes a snapshot outside the lock. notifyChanged delivers signals and key
 * observers on the object's own thread, after the changing method has released the mutex.
 */
#include "UserDefaults.h"

#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdlib>

namespace {

const QString FileName = QStringLiteral("Genorra.plist");
const QString ValueKey = QStringLiteral("value");
// Long enough to gather a burst of changes (a dragged slider, a batch of defaults) into one write.
constexpr int SaveDelayMs = 50;

QString observerName(const QString& key)
{
    // The prefix keeps an empty key from meaning "every notification" to the centre.
    return QStringLiteral("key:") + key;
}

// Bool is not counted as a number, so the getters that accept it test for it separately.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A plain pointer, because the exit routines take a bare function that cannot capture the
// instance.
UserDefaults* s_standard = nullptr;

void flushStandard()
{
    if (s_standard)
        s_standard->synchronize();
}

} // namespace

UserDefaults& UserDefaults::standardUserDefaults()
{
    // The initialiser of a static local runs once, even when several threads make the first call
    // together.
    static UserDefaults* instance = [] {
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Genorra");
        // Never destroyed: it flushes when the application quits instead, so no static destructor
        // runs after Qt's own globals are gone.
        auto* defaults = new UserDefaults(folder);
        s_standard = defaults;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // The first call may come from a worker thread. The timer needs an event loop, so the
            // object moves to the application's thread and takes its child m_saveTimer along.
            if (defaults->thread() != app->thread())
                defaults->moveToThread(app->thread());
            QObject::connect(app, &QCoreApplication::aboutToQuit, defaults, [defaults] { defaults->synchronize(); });
            // Runs when the application object is destroyed and so catches changes made after
            // aboutToQuit. If nothing is dirty by then, synchronize returns at once.
            qAddPostRoutine(flushStandard);
        } else {
            std::atexit(flushStandard);
        }
        return defaults;
    }();
    return *instance;
}

UserDefaults::UserDefaults(const QString& storageFolder, QObject* parent)
    : QObject(parent), m_folder(storageFolder), m_saveTimer(new QTimer(this))
{
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(SaveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, [this] { synchronize(); });
    load();
}

UserDefaults::~UserDefaults()
{
    synchronize();
}

QString UserDefaults::storageFolder() const
{
    QMutexLocker lock(&m_mutex);
    return m_folder;
}

QString UserDefaults::storageFilePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_folder + QLatin1Char('/') + FileName;
}

bool UserDefaults::isPropertyListValue(const QVariant& value)
{
    return PropertyList::isPropertyListValue(value);
}

// Replaces the stored layer with the content of the file and leaves m_registered alone. A missing
// file is a normal first start: empty, with saving allowed. The mutex is recursive, which lets
// setStorageFolderForTesting call this while holding it.
void UserDefaults::load()
{
    QMutexLocker lock(&m_mutex);
    m_persistent.clear();
    m_dirty = false;
    m_loadFailed = false;
    const QString path = m_folder + QLatin1Char('/') + FileName;
    if (!QFileInfo::exists(path))
        return;

    Error error;
    const std::optional<QVariant> plist = PropertyList::readFile(path, &error);
    // A file that parses but has, say, an array at its top level fails this test and is treated as
    // damaged below.
    if (plist && plist->typeId() == QMetaType::QVariantMap) {
        m_persistent = plist->toMap();
        return;
    }
    if (!plist && error.code() != Error::PropertyListReadCorrupt) {
        // Present but unreadable (permissions, I/O): keep it untouched rather than overwrite it.
        m_loadFailed = true;
        qCritical("ERROR -- could not read the user defaults %s: %s; changes will not be saved",
                  qPrintable(path), qPrintable(error.localizedDescription()));
        return;
    }
    // Damaged: keep the bytes for the user and start empty.
    QString aside = path + QStringLiteral(".damaged");
    // Looks for a free name, ".damaged" first, then ".damaged-2", ".damaged-3" and so on, so that
    // earlier copies survive.
    for (int i = 2; QFileInfo::exists(aside); ++i)
        aside = path + QStringLiteral(".damaged-%1").arg(i);
    const QString reason = plist ? QStringLiteral("its top level is not a dictionary") : error.localizedDescription();
    if (QFile::rename(path, aside)) {
        qCritical("ERROR -- the user defaults %s are damaged (%s); moved aside to %s, starting empty",
                  qPrintable(path), qPrintable(reason), qPrintable(aside));
    } else {
        // The damaged bytes are still at the original path, and this flag stops synchronize from
        // replacing them.
        m_loadFailed = true;
        qCritical("ERROR -- the user defaults %s are damaged (%s) and could not be moved aside; changes will not be saved",
                  qPrintable(path), qPrintable(reason));
    }
}

// A QTimer may only be started from its own thread, hence the queued call. Starting a running
// timer restarts it: changes at 0, 30 and 60 ms lead to one write at about 110 ms.
void UserDefaults::scheduleSave()
{
    if (QThread::currentThread() == thread())
        m_saveTimer->start();
    else
        QMetaObject::invokeMethod(this, [this] { m_saveTimer->start(); }, Qt::QueuedConnection);
}

// From another thread the call is queued to the owning thread, so the setter may return before
// observers have run.
void UserDefaults::notifyChanged(const QStringList& keys)
{
    if (keys.isEmpty())
        return;
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, keys] { notifyChanged(keys); }, Qt::QueuedConnection);
        return;
    }
    for (const QString& key : keys) {
        // Read at delivery, not at the time of the change. After two quick changes from a worker
        // thread, both notifications may carry the second value.
        const QVariant value = objectForKey(key);
        Q_EMIT valueChanged(key);
        m_keyObservers.postNotification(observerName(key), this, {{ValueKey, value}});
    }
}

// Returns true when there is nothing to write. The lock covers only taking the snapshot, so
// readers and writers do not wait for the disk.
bool UserDefaults::synchronize()
{
    QVariantMap snapshot;
    QString folder;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_dirty)
            return true;
        // Leaves m_dirty set, so every later attempt with these changes fails and logs again
        // rather than reporting success.
        if (m_loadFailed) {
            qCritical("ERROR -- the user defaults in %s are not saved: the stored file could not be read",
                      qPrintable(m_folder));
            return false;
        }
        snapshot = m_persistent;
        folder = m_folder;
        // Cleared before the write, not after it: a change made by another thread during the write
        // sets it again and is not lost.
        m_dirty = false;
    }
    // Only the owning thread may stop the timer. After a call from another thread it may still
    // fire, and then normally finds nothing dirty.
    if (QThread::currentThread() == thread())
        m_saveTimer->stop();

    Error error;
    const QString path = folder + QLatin1Char('/') + FileName;
    if (!QDir().mkpath(folder) || !PropertyList::writeFile(snapshot, path, PropertyList::Format::Xml, &error)) {
        qCritical("ERROR -- could not save the user defaults to %s: %s", qPrintable(path),
                  qPrintable(error.isNull() ? QStringLiteral("the folder could not be created") : error.localizedDescription()));
        QMutexLocker lock(&m_mutex);
        // Keeps the changes pending. The timer is not restarted here, so the next attempt comes
        // with the next change, an explicit call or the exit hooks.
        m_dirty = true;
        return false;
    }
    return true;
}

void UserDefaults::setStorageFolderForTesting(const QString& folder)
{
    // Has to come before m_folder changes, so that pending changes go to the old folder.
    synchronize();
    QStringList changed;
    {
        QMutexLocker lock(&m_mutex);
        const QVariantMap before = m_persistent;
        m_folder = folder;
        load();
        // The union of old and new keys is needed: a key may exist only in the old file or only in
        // the new one.
        QSet<QString> keys(before.keyBegin(), before.keyEnd());
        for (auto it = m_persistent.keyBegin(); it != m_persistent.keyEnd(); ++it)
            keys.insert(*it);
        for (const QString& key : keys) {
            // Compares effective values. A key stored as 1 before and missing now counts as
            // unchanged if its registered default is also 1.
            const QVariant old = before.contains(key) ? before.value(key) : m_registered.value(key);
            const QVariant now = m_persistent.contains(key) ? m_persistent.value(key) : m_registered.value(key);
            if (old != now)
                changed.append(key);
        }
    }
    // The iteration order of a QSet is arbitrary; sorting gives the notifications a fixed order.
    changed.sort();
    notifyChanged(changed);
}

// Entries are taken one by one: a refused value is logged and skipped while the others are still
// registered. Nothing is marked dirty, as this layer is not saved.
void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QStringList changed;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            QString reason;
            if (!PropertyList::isPropertyListValue(it.value(), &reason)) {
                qWarning("UserDefaults: default for \"%s\" not registered: %s", qPrintable(it.key()), qPrintable(reason));
                continue;
            }
            const QVariant old = m_registered.value(it.key());
            m_registered.insert(it.key(), it.value());
            // A stored value hides the default, so its effective value stays the same. For a key
            // new to both layers the old value is invalid, and the registration counts as a
            // change.
            if (!m_persistent.contains(it.key()) && old != it.value())
                changed.append(it.key());
        }
    }
    notifyChanged(changed);
}

void UserDefaults::writeDefaultsWhereAbsent(const QVariantMap& defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        bool absent;
        {
            QMutexLocker lock(&m_mutex);
            // Looks at the stored layer only, so a key that merely has a registered default is
            // still written. The lock ends before setObject, which notifies observers.
            absent = !m_persistent.contains(it.key());
        }
        if (absent)
            setObject(it.value(), it.key());
    }
}

// A stored value wins by its presence, even if it is empty, zero or false. setObject calls this
// with the mutex held, which works because the mutex is recursive.
QVariant UserDefaults::objectForKey(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_persistent.constFind(key);
    if (it != m_persistent.constEnd())
        return *it;
    return m_registered.value(key);
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // Gives "1" or "0", where QVariant's own conversion would give "true" or "false".
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isNumber(v))
        return v.toString();
    return {};
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        // Case and surrounding spaces do not matter: " yes " reads as true.
        if (s.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        return s.toLongLong() != 0;
    }
    return false;
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    // The cast drops the fraction: 2.7 becomes 2 and -2.7 becomes -2.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return qint64(v.toDouble());
    if (isNumber(v))
        return v.toLongLong();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 i = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return i;
        // Text that is not a whole number is tried as a decimal: "12.7" gives 12. Text that is no
        // number at all gives 0.
        return qint64(v.toString().trimmed().toDouble());
    }
    return 0;
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool || isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().toDouble();
    return 0.0;
}

float UserDefaults::floatForKey(const QString& key) const
{
    return float(doubleForKey(key));
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // A QStringList is accepted as well and converted element by element.
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return v.toList();
    return {};
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    // A hash is copied into a map, which puts its keys in sorted order.
    if (v.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return {};
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return {};
}

// Returns false only for a refused value, before anything has changed. The result says nothing
// about the file, since the save happens later.
bool UserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (value.isValid()) {
        // Check against the stored form itself, so a value accepted here can always be saved.
        Error error;
        if (!PropertyList::dataFromPropertyList(value, PropertyList::Format::Xml, &error)) {
            qWarning("UserDefaults: value for \"%s\" refused: %s", qPrintable(key),
                     qPrintable(error.localizedDescription()));
            return false;
        }
    }
    bool changed;
    {
        QMutexLocker lock(&m_mutex);
        // Taken before the change, so that the effective values before and after can be compared
        // under one lock.
        const QVariant old = objectForKey(key);
        if (value.isValid()) {
            m_persistent.insert(key, value);
        } else {
            // Removing a key that is not stored succeeds without a save or a notification, even if
            // a registered default exists.
            if (!m_persistent.contains(key))
                return true;
            m_persistent.remove(key);
        }
        m_dirty = true;
        // With a registered default of 5, storing 5 is saved but not announced, while removing a
        // stored 7 is announced because the value falls back to 5.
        changed = objectForKey(key) != old;
    }
    scheduleSave();
    // Runs after the lock is released, so a slow observer does not hold up readers on other
    // threads.
    if (changed)
        notifyChanged({key});
    return true;
}

void UserDefaults::setBool(bool value, const QString& key)
{
    setObject(value, key);
}

void UserDefaults::setInteger(qint64 value, const QString& key)
{
    setObject(value, key);
}

void UserDefaults::setDouble(double value, const QString& key)
{
    setObject(value, key);
}

void UserDefaults::setFloat(float value, const QString& key)
{
    setObject(value, key);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    // The invalid QVariant is what setObject takes as a removal; a registered default then shows
    // through again.
    setObject(QVariant(), key);
}

ObserverToken UserDefaults::observeKey(const QString& key, std::function<void(const QVariant&)> handler)
{
    // Both sides build the name with observerName and use ValueKey for the payload, so a change to
    // either must be made for notifyChanged too. The handler receives the value that notifyChanged
    // read and does not look it up again.
    return m_keyObservers.addObserver(observerName(key), this,
                                      [handler = std::move(handler)](const Notification& n) {
                                          handler(n.userInfo.value(ValueKey));
                                      });
}
