/*
 * Gives the texts of one output language by merging string tables, found as compiled-in resources,
 * into a single hash. The constructor turns the merge order into a list of resource paths, looks
 * that list up in a process-wide cache and parses the tables only on a miss. Lookups then read the
 * instance's own hash and turn to StringTables for keys it lacks. The mutex guards the cache
 * alone, as an instance's hash is not written after construction.
 */
#include "reports/LocalizationManager.h"

#include "foundation/StringTables.h"

#include <QFile>
#include <QMutex>
#include <QStringList>

namespace {

const QString kApplicationBundle = QStringLiteral("Genorra");
const QString kCoreBundle = QStringLiteral("GenorraCore");

QString resourcePath(const QString& bundle, const QString& language, const QString& file, const QString& type)
{
    // The four-argument arg() fills all places in one pass, so a percent sign inside an argument
    // is not taken for a place. Bundle "GenorraCore", language "de", file "Common" and type
    // "strings" give ":/GenorraCore/strings/de/Common.strings".
    const QString path = QStringLiteral(":/%1/strings/%2/%3.%4").arg(bundle, language, file, type);
    return QFile::exists(path) ? path : QString();
}

} // namespace

LocalizationManager::LocalizationManager(const QString& localizationIdentifier)
    : m_identifier(localizationIdentifier)
{
    // The tables are compiled-in resources, so the merge of one set of tables never changes. Report
    // pages and every page of a web site each make managers: they share the merge made first.
    QStringList paths;
    for (const auto& [table, bundle] : tablesInMergeOrder())
        paths.append(pathForFile(table, QStringLiteral("strings"), localizationIdentifier, bundle));
    // Keyed by the resolved paths, not the identifier: identifiers that lead to the same files
    // share an entry, and with an empty identifier a changed user language leads to other paths
    // and so to another entry.
    const QString cacheKey = paths.join(QLatin1Char('\n'));
    static QMutex mutex;
    static QHash<QString, QHash<QString, QString>> merged;
    {
        // Held for the lookup only. Two threads that miss together both parse the tables, and the
        // later insert replaces the entry with an equal one.
        QMutexLocker lock(&mutex);
        const auto it = merged.constFind(cacheKey);
        if (it != merged.constEnd()) {
            m_localizationKeys = it.value();
            return;
        }
    }
    m_localizationKeys = mergedTables(paths);
    QMutexLocker lock(&mutex);
    merged.insert(cacheKey, m_localizationKeys);
}

QHash<QString, QString> LocalizationManager::mergedTables(const QStringList& paths)
{
    QHash<QString, QString> keys;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A table that does not parse is skipped as a whole.
        const auto entries = StringTables::parseStrings(file.readAll());
        if (!entries)
            continue;
        for (auto it = entries->constBegin(); it != entries->constEnd(); ++it)
            keys.insert(it.key(), it.value());
    }
    return keys;
}

QList<QPair<QString, QString>> LocalizationManager::tablesInMergeOrder()
{
    return {
        {QStringLiteral("Localizable"), kApplicationBundle},
        {QStringLiteral("WebSiteExport"), kCoreBundle},
        {QStringLiteral("Common"), kCoreBundle},
        {QStringLiteral("EventStrings"), kCoreBundle},
        {QStringLiteral("HistoryDatabase"), kCoreBundle},
        {QStringLiteral("FactStrings"), kCoreBundle},
        {QStringLiteral("KinshipReport"), kCoreBundle},
        {QStringLiteral("KinshipAnalyser"), kCoreBundle},
        {QStringLiteral("KinshipAnalyserReport"), kCoreBundle},
        {QStringLiteral("NarrativeReport"), kCoreBundle},
    };
}

QString LocalizationManager::pathForFile(const QString& file, const QString& type, const QString& identifier,
                                         const QString& bundle)
{
    const QString b = bundle.isEmpty() ? kApplicationBundle : bundle;
    if (!identifier.isEmpty()) {
        const QString path = resourcePath(b, StringTables::normalizedLanguage(identifier), file, type);
        if (!path.isEmpty())
            return path;
    }
    const QString current = StringTables::currentLanguage();
    QString path = resourcePath(b, current, file, type);
    // With "fr" asked for and "de" as the user's language, the order tried is fr, de, en. When the
    // user's language is "en", the lookup above has already covered English.
    if (path.isEmpty() && current != QLatin1String("en"))
        path = resourcePath(b, QStringLiteral("en"), file, type);
    return path;
}

QString LocalizationManager::localizedStringForKey(const QString& key) const
{
    const auto it = m_localizationKeys.constFind(key);
    if (it != m_localizationKeys.constEnd())
        return it.value();
    return StringTables::localizedString(key, QStringLiteral("Localizable"), kApplicationBundle);
}
