// Output-language string tables and the core report tables.
#include "reports/LocalizationManager.h"

#include "foundation/StringTables.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets the current language for one scope and puts the old one back at the end, so a test cannot
// leave its language to the next one. The destructor also runs when a failed ASSERT returns early.
class LanguageScope
{
public:
    // m_saved is initialised before the body runs, so it holds the language from before the
    // switch.
    explicit LanguageScope(const QString& language) : m_saved(StringTables::currentLanguage())
    {
        StringTables::setCurrentLanguage(language);
    }
    ~LanguageScope() { StringTables::setCurrentLanguage(m_saved); }

private:
    QString m_saved;
};

} // namespace

TEST(LocalizationManager, ChosenLanguageWinsOverTheUsersLanguage)
{
    // With English as the user's language, Mann can only come from the chosen German, while a null
    // identifier and fr both have to end at Man.
    LanguageScope english(QStringLiteral("en"));
    struct Row { QString identifier; QString expected; };
    const QList<Row> rows{{QStringLiteral("de"), QStringLiteral("Mann")},
                          {QStringLiteral("german"), QStringLiteral("Mann")},
                          {QStringLiteral("de_DE"), QStringLiteral("Mann")},
                          {QStringLiteral("english"), QStringLiteral("Man")},
                          {QString(), QStringLiteral("Man")},
                          // A language without tables falls back on each table to the user's.
                          {QStringLiteral("fr"), QStringLiteral("Man")}};
    for (const Row& row : rows) {
        const LocalizationManager manager(row.identifier);
        EXPECT_EQ(manager.localizedStringForKey(QStringLiteral("_Common_Man")), row.expected) << qPrintable(row.identifier);
        // Event names come from the merged "EventStrings" table.
        EXPECT_FALSE(manager.localizedStringForKey(QStringLiteral("_PersonEvent_Birth")).startsWith(QLatin1Char('_')));
    }
}

TEST(LocalizationManager, NilIdentifierFollowsTheUsersLanguage)
{
    // German is set for the user, so the manager without an identifier answers Frau, and the
    // explicit en has to override the same setting.
    LanguageScope german(QStringLiteral("de"));
    EXPECT_EQ(LocalizationManager().localizedStringForKey(QStringLiteral("_Common_Woman")), QStringLiteral("Frau"));
    EXPECT_EQ(LocalizationManager(QStringLiteral("en")).localizedStringForKey(QStringLiteral("_Common_Woman")),
              QStringLiteral("Woman"));
}

TEST(LocalizationManager, UnknownKeyComesBackUnchanged)
{
    const LocalizationManager manager(QStringLiteral("de"));
    EXPECT_EQ(manager.localizedStringForKey(QStringLiteral("_No_Such_Key")), QStringLiteral("_No_Such_Key"));
}

TEST(LocalizationManager, LaterTablesWinAndMissingTablesAreSkipped)
{
    const auto tables = LocalizationManager::tablesInMergeOrder();
    // This is an ASSERT because first(), at(1) and last() below need a filled list.
    ASSERT_EQ(tables.size(), 10);
    EXPECT_EQ(tables.first().first, QStringLiteral("Localizable"));
    EXPECT_EQ(tables.at(1).first, QStringLiteral("WebSiteExport"));
    EXPECT_EQ(tables.last().first, QStringLiteral("NarrativeReport"));
    // Without an application bundle in this process "Localizable" has no path and is skipped.
    EXPECT_TRUE(LocalizationManager::pathForFile(QStringLiteral("Localizable"), QStringLiteral("strings"),
                                                 QStringLiteral("de")).isEmpty());
    // With the fourth argument the result is a resource path made of that name, the file type, the
    // language and the table: de and Common give de/Common.strings.
    EXPECT_EQ(LocalizationManager::pathForFile(QStringLiteral("Common"), QStringLiteral("strings"), QStringLiteral("de"),
                                               QStringLiteral("GenorraCore")),
              QStringLiteral(":/GenorraCore/strings/de/Common.strings"));

    // Two tables with the same key: the later one's text stays; a missing table, an unreadable one
    // and one that does not parse change nothing.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes one table into dir and returns its path. The QFile is local, so it is flushed and
    // closed on return, before mergedTables reads the file.
    const auto write = [&dir](const char* name, const QByteArray& text) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    const QString earlier = write("Earlier.strings", "\"_Shared\" = \"earlier\";\n\"_OnlyEarlier\" = \"kept\";\n");
    const QString later = write("Later.strings", "\"_Shared\" = \"later\";\n");
    // The value has no closing quote. The file also stands last in the merge, where a partly read
    // _Shared would replace the text "later".
    const QString broken = write("Broken.strings", "\"_Shared\" = \"broken");
    // The null QString stands for a table without a path, like the empty result for Localizable
    // above.
    const QHash<QString, QString> merged = LocalizationManager::mergedTables(
        {earlier, QString(), dir.filePath(QStringLiteral("Missing.strings")), later, broken});
    EXPECT_EQ(merged.value(QStringLiteral("_Shared")), QStringLiteral("later"));
    EXPECT_EQ(merged.value(QStringLiteral("_OnlyEarlier")), QStringLiteral("kept"));
    // Two keys, _Shared and _OnlyEarlier, show that the skipped entries added nothing.
    EXPECT_EQ(merged.size(), 2);
    // With the same two files in reverse order the other text wins, so the position in the list
    // decides.
    EXPECT_EQ(LocalizationManager::mergedTables({later, earlier}).value(QStringLiteral("_Shared")), QStringLiteral("earlier"));
}

// Every report table exists in both languages with the same keys, and format texts take the same
// arguments in both.
TEST(ReportStringTables, EnglishAndGermanHaveTheSameKeysAndArguments)
{
    const QStringList tables{QStringLiteral("Common"),           QStringLiteral("BaseReportGenerator"),
                             QStringLiteral("PersonListReport"), QStringLiteral("BirthdayReport"),
                             QStringLiteral("MarriageListReport"), QStringLiteral("ToDoReport"),
                             QStringLiteral("PlacesReport"),     QStringLiteral("EventsReport"),
                             QStringLiteral("DistinctivePersonsReport")};
    // Matches %@ and %d, with or without a position of one digit, such as %2$d. The whole match is
    // compared, position included, so %@ and %1$@ count as different arguments.
    const QRegularExpression placeholder(QStringLiteral("%(\\d\\$)?[@d]"));
    for (const QString& table : tables) {
        const auto en = StringTables::table(table, QStringLiteral("GenorraCore"), QStringLiteral("en"));
        const auto de = StringTables::table(table, QStringLiteral("GenorraCore"), QStringLiteral("de"));
        // An empty English table would let the key loop pass without checking anything, and two
        // empty key sets would compare equal.
        ASSERT_FALSE(en.isEmpty()) << qPrintable(table);
        EXPECT_EQ(QSet<QString>(en.keyBegin(), en.keyEnd()), QSet<QString>(de.keyBegin(), de.keyEnd())) << qPrintable(table);
        for (auto it = en.constBegin(); it != en.constEnd(); ++it) {
            QStringList a, b;
            for (const auto& m : placeholder.globalMatch(it.value())) a << m.captured();
            for (const auto& m : placeholder.globalMatch(de.value(it.key()))) b << m.captured();
            // Sorting lets a translation change the word order: "%1$@ in %2$d" and "%2$d: %1$@"
            // both give %1$@ and %2$d. Lists instead of sets keep repeats, so an argument used
            // twice in one language and once in the other is a mismatch.
            a.sort();
            b.sort();
            EXPECT_EQ(a, b) << qPrintable(it.key());
        }
    }
}
