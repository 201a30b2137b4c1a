#pragma once

#include <QHash>
#include <QString>

// The texts of one output language for reports, kinship terms and the exported web site. The tables
// below are read once at construction and merged, a later table's entries winning over earlier ones;
// each table falls back on its own to the user's language when the chosen one lacks it.
//
//   "Localizable" (the application bundle), then from the core bundle "WebSiteExport", "Common", "EventStrings",
//   "HistoryDatabase", "FactStrings", "KinshipReport", "KinshipAnalyser", "KinshipAnalyserReport",
//   "NarrativeReport".
//
// Immutable after construction; may be read from any thread.
class LocalizationManager
{
public:
    // An identifier names a localization: "de", "en_US", "German", "german", "english". Empty means
    // the user's current language.
    explicit LocalizationManager(const QString& localizationIdentifier = {});

    // The merged text for `key`; otherwise the application's default table in the user's language;
    // otherwise the key itself.
    [[nodiscard]] QString localizedStringForKey(const QString& key) const;

    [[nodiscard]] const QHash<QString, QString>& localizationKeys() const { return m_localizationKeys; }
    [[nodiscard]] const QString& localizationIdentifier() const { return m_identifier; }

    // Resource path of table `file` of `type` ("strings") in `bundle` (empty: the application bundle
    // "Genorra"): the localization named by `identifier` when it has the table, else the user's
    // language, else English. Empty when the bundle has no such table at all.
    [[nodiscard]] static QString pathForFile(const QString& file, const QString& type, const QString& identifier,
                                             const QString& bundle = {});

    // The tables in merge order, with the bundle each one is read from.
    [[nodiscard]] static QList<QPair<QString, QString>> tablesInMergeOrder();
    // The entries of the tables at `paths`, a later table's text replacing an earlier one's; an empty
    // path, a file that cannot be read and a table that does not parse are skipped.
    [[nodiscard]] static QHash<QString, QString> mergedTables(const QStringList& paths);

private:
    QString m_identifier;
    QHash<QString, QString> m_localizationKeys;
};
