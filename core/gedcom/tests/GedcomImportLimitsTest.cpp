#include "gedcom/GedcomImporter.h"

#include "GedcomImportTestSupport.h"
#include "TestSupport.h"
#include "foundation/StringTables.h"
#include "model/CoreDataPackageController.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString readerText(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("GedcomImporter"), QStringLiteral("GenorraCore"));
}

class GedcomImportLimits : public GedcomImportFolderTest
{
protected:
    // Imports `path` into a new package; the error, and whether the package was left behind.
    std::optional<Error> importIntoNew(const QString& path, const QString& packageName, bool* kept = nullptr)
    {
        const QUrl url = QUrl::fromLocalFile(m_dir.filePath(packageName));
        auto error = GedcomImporter::importFileIntoNewPackage(path, url);
        if (kept)
            *kept = QFileInfo::exists(url.toLocalFile());
        return error;
    }
};

// A pipe, a device behind a link, a folder and a file past the size limit (sparse, so it takes no
// room) are refused at once with their own error, before anything waits on them or reads them whole.
TEST_F(GedcomImportLimits, FilesThatCannotBeReadToAnEndAreRefusedAtOnce)
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.ged"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = m_dir.filePath(QStringLiteral("zero.ged"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString folder = m_dir.filePath(QStringLiteral("folder.ged"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString huge = writeFile(QStringLiteral("huge.ged"), "0 HEAD\n1 CHAR UTF-8\n");
    ASSERT_FALSE(huge.isEmpty());
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), GedcomImporter::MaximumFileSize + 1), 0);

    struct Case
    {
        QString path;
        qint64 code;
    };
    const Case cases[] = {{fifo, GedcomImporter::NotAFile},
                          {zero, GedcomImporter::NotAFile},
                          {folder, GedcomImporter::NotAFile},
                          {huge, GedcomImporter::FileTooLarge}};
    for (const Case& c : cases) {
        const std::string name = QFileInfo(c.path).fileName().toStdString();
        const auto refusal = GedcomImporter::refusalForFileAtPath(c.path);
        ASSERT_TRUE(refusal) << name;
        EXPECT_EQ(refusal->code(), c.code) << name;
        EXPECT_TRUE(refusal->localizedDescription().contains(c.code == GedcomImporter::NotAFile ? QFileInfo(c.path).fileName()
                                                                                                 : QStringLiteral("GB")))
            << name << " " << refusal->localizedDescription().toStdString();

        // Refused before reading: the pipe has no writer, the device no end, the huge file 64 GB.
        bool kept = true;
        std::optional<Error> error;
        const qint64 read = TestSupport::bytesReadBy(
            [&] { error = importIntoNew(c.path, QFileInfo(c.path).completeBaseName() + QStringLiteral(".gnrpkg"), &kept); });
        EXPECT_LT(read, 64 * 1024 * 1024) << name;
        ASSERT_TRUE(error) << name;
        EXPECT_EQ(error->domain(), GedcomImporter::ErrorDomain) << name;
        EXPECT_EQ(error->code(), c.code) << name;
        EXPECT_FALSE(kept) << name;
    }
    // An ordinary file within the limit is not refused.
    EXPECT_FALSE(GedcomImporter::refusalForFileAtPath(writeFile(QStringLiteral("small.ged"), "0 HEAD\n0 TRLR\n")));
}

// A file whose records make no database (notes alone, media whose files are missing, a repository)
// says what it holds instead of "no GEDCOM records", and leaves no database behind.
TEST_F(GedcomImportLimits, FilesOfOnlyNotesOrMediaSayWhatTheyHold)
{
    struct Case
    {
        const char* name;
        QByteArray data;
        QStringList held;
    };
    const Case cases[] = {
        {"notes", "0 HEAD\n1 CHAR UTF-8\n0 @N1@ NOTE First note\n1 CONT goes on\n0 @N2@ NOTE Second note\n0 TRLR\n",
         {QStringLiteral("2 NOTE")}},
        {"media", "0 HEAD\n1 CHAR UTF-8\n0 @M1@ OBJE\n1 FILE nowhere/photo.jpg\n2 FORM jpg\n0 @M2@ OBJE\n1 FILE nowhere/other.jpg\n"
                  "0 @R1@ REPO\n1 NAME Archive\n0 TRLR\n",
         {QStringLiteral("2 OBJE, 1 REPO")}},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(QString::fromLatin1(c.name) + QStringLiteral(".ged"), c.data);
        bool kept = true;
        const auto error = importIntoNew(path, QString::fromLatin1(c.name) + QStringLiteral(".gnrpkg"), &kept);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), GedcomImporter::NothingImported) << c.name;
        const QString text = error->localizedDescription();
        for (const QString& part : c.held)
            EXPECT_TRUE(text.contains(part)) << c.name << ": " << text.toStdString();
        EXPECT_FALSE(kept) << c.name;
    }
}


// The warnings keep what a user can read: per tag a count and the first lines in file order, whatever
// order the readers meet them in (a note's lines before those of the person written above it).
TEST_F(GedcomImportLimits, TheReportKeepsTheFirstLinesOfEachTagAndCountsTheRest)
{
    const qsizetype shown = GedcomImportReport::LinesShownPerTag;
    const qsizetype tags = GedcomImportReport::MaximumTags;
    QByteArray file = "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Anna /Berg/\n";
    int line = 4;
    QList<int> personLines;
    for (qsizetype i = 0; i < shown + 50; ++i) {
        file += "1 ZZZZ p" + QByteArray::number(i) + '\n';
        personLines << ++line;
    }
    // One line each of more tags than are listed on their own.
    for (qsizetype i = 0; i < tags + 20; ++i) {
        file += "1 Y" + QByteArray::number(i).rightJustified(3, '0') + " x\n";
        ++line;
    }
    file += "0 @N1@ NOTE text\n";
    ++line;
    for (int i = 0; i < 30; ++i) {
        file += "1 ZZZZ n" + QByteArray::number(i) + '\n';
        ++line;
    }
    file += "1 LONG " + QByteArray(GedcomImportReport::MaximumValueLength + 500, 'v') + "\n0 TRLR\n";
    const QString path = writeFile(QStringLiteral("many.ged"), file);
    std::unique_ptr<GedcomImporter> importer;
    const auto error = GedcomImporter::importFileIntoNewPackage(path, QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("many.gnrpkg"))),
                                                                nullptr, &importer);
    ASSERT_FALSE(error) << error->toString().toStdString();
    const GedcomImportReport& report = importer->droppedLinesReport();
    EXPECT_EQ(report.size(), shown + 50 + tags + 20 + 30 + 1);
    EXPECT_TRUE(report.isCut());

    QList<int> zLines;
    QString longValue;
    int previous = -1;
    for (const GedcomImporterLine* kept : importer->droppedLines()) {
        EXPECT_GT(kept->lineNumber(), previous) << "in file order";
        previous = kept->lineNumber();
        if (kept->tagString() == QLatin1String("ZZZZ")) {
            zLines << kept->lineNumber();
            EXPECT_EQ(kept->allSuperTagsForUserDisplay(), QStringLiteral("@I1@"));
        }
        if (kept->tagString() == QLatin1String("LONG")) {
            longValue = kept->content();
            EXPECT_EQ(kept->allSuperTagsForUserDisplay(), QStringLiteral("@N1@"));
        }
    }
    EXPECT_EQ(zLines, personLines.mid(0, shown));
    EXPECT_EQ(longValue.size(), GedcomImportReport::MaximumValueLength + 1);
    EXPECT_TRUE(longValue.endsWith(QChar(0x2026)));

    const auto groups = report.groups();
    ASSERT_EQ(groups.size(), size_t(tags + 1));
    EXPECT_EQ(groups.front().tag, QStringLiteral("ZZZZ"));
    EXPECT_EQ(groups.front().count, shown + 50 + 30);
    EXPECT_EQ(groups.front().shown, shown);
    // The tags past the listed ones are counted together: of the tags of one line each, all but the
    // 99 beside ZZZZ.
    const auto others = std::find_if(groups.cbegin(), groups.cend(), [](const auto& g) { return g.otherTags; });
    ASSERT_NE(others, groups.cend());
    EXPECT_EQ(others->count, tags + 20 + 1 - (tags - 1));
}


// Lines no phase reads are listed, not kept: top-level lines of no record kind as soon as they are
// met, and the lines of a record past the limit as they are read.
TEST_F(GedcomImportLimits, LinesPastWhatIsReadAreListedAsTheyCome)
{
    const int limit = GedcomImporter::MaximumLinesPerRecord;
    QByteArray file = "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Anna /Berg/\n";
    for (int i = 1; i < limit; ++i)
        file += "1 ZZZZ " + QByteArray::number(i) + '\n';
    for (int i = 0; i < 10; ++i)
        file += "1 YYYY " + QByteArray::number(i) + "\n2 CONC more\n";
    for (int i = 0; i < 300; ++i)
        file += "0 XXXX " + QByteArray::number(i) + '\n';
    file += "0 TRLR\n";
    const QString path = writeFile(QStringLiteral("long.ged"), file);
    std::unique_ptr<GedcomImporter> importer;
    const auto error = GedcomImporter::importFileIntoNewPackage(path, QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("long.gnrpkg"))),
                                                                nullptr, &importer);
    ASSERT_FALSE(error) << error->toString().toStdString();
    QHash<QString, qint64> counts;
    for (const auto& group : importer->droppedLinesReport().groups())
        counts.insert(group.tag, group.count);
    EXPECT_EQ(counts.value(QStringLiteral("ZZZZ")), limit - 1);
    EXPECT_EQ(counts.value(QStringLiteral("YYYY")), 10);
    EXPECT_EQ(counts.value(QStringLiteral("CONC")), 10);
    EXPECT_EQ(counts.value(QStringLiteral("XXXX")), 300);
    EXPECT_FALSE(counts.contains(QStringLiteral("TRLR"))) << "the file ends as it should";
    const QString tooLong = readerText("_GedcomImporter_Dropped_RecordTooLong").replace(QStringLiteral("%@"), QString::number(limit));
    const QString notRead = readerText("_GedcomImporter_Dropped_RecordNotRead");
    int yyyy = 0;
    for (const GedcomImporterLine* line : importer->droppedLines()) {
        if (line->tagString() == QLatin1String("YYYY")) {
            ++yyyy;
            EXPECT_EQ(importer->droppedLineReason(line), tooLong);
            EXPECT_EQ(line->allSuperTagsForUserDisplay(), QStringLiteral("@I1@"));
            EXPECT_EQ(line->content(), QString::number(yyyy - 1));
        } else if (line->tagString() == QLatin1String("XXXX")) {
            EXPECT_EQ(importer->droppedLineReason(line), notRead);
        }
    }
    EXPECT_EQ(yyyy, 10);
}

// Long runs of continuation lines are read into one value and handed on, not copied: whatever the
// text starts with (nothing, the record's line, a line above the run) and however runs of CONC and
// CONT follow each other, the saved text is the one the lines spell, in notes and in a source's text.
TEST_F(GedcomImportLimits, LongContinuedTextsAreSavedExactly)
{
    // The lines of one value: pieces joined by CONC, a line break for CONT (an empty CONT is a blank
    // line), each run long enough for its text to grow many times.
    struct Run
    {
        const char* tag;
        int lines;
        const char* value;   // a trailing blank and an at sign must stay as written
    };
    const auto lines = [](int level, std::initializer_list<Run> runs, QString* expected) {
        QByteArray out;
        int n = 0;
        for (const Run& run : runs) {
            for (int i = 0; i < run.lines; ++i, ++n) {
                const QByteArray value = run.value ? QByteArray::number(n % 10) + run.value : QByteArray();
                out += QByteArray::number(level) + ' ' + run.tag + (value.isEmpty() ? "" : " " + value) + '\n';
                if (qstrcmp(run.tag, "CONT") == 0 && (n > 0 || !expected->isEmpty()))
                    *expected += u'\n';
                *expected += QString::fromUtf8(value).replace(QStringLiteral("@@"), QStringLiteral("@"));
            }
        }
        return out;
    };
    QString fromNothing;
    QString fromRecordLine = QStringLiteral("Start");
    QString fromLineAbove = QStringLiteral("Inline");
    QString sourceText;
    QByteArray file = "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Anna /Berg/\n1 NOTE @N1@\n1 NOTE @N2@\n1 NOTE Inline\n";
    file += lines(2, {{"CONC", 30000, "abcdefghijklmnopqrstuvwxyz012345 "}, {"CONT", 3, "line "}, {"CONC", 5000, "m@@il"}},
                  &fromLineAbove);
    file += "0 @N1@ NOTE\n";
    file += lines(1, {{"CONC", 40000, "0123456789abcdefghijklmnopqrstuvwxyz"}, {"CONT", 2, nullptr}, {"CONC", 10, "tail"}},
                  &fromNothing);
    file += "0 @N2@ NOTE Start\n";
    file += lines(1, {{"CONC", 40000, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"}, {"CONT", 20000, "x"}}, &fromRecordLine);
    file += "0 @S1@ SOUR\n1 TITL Register\n1 TEXT\n";
    file += lines(2, {{"CONT", 20000, "entry "}, {"CONC", 20000, "more"}}, &sourceText);
    file += "0 TRLR\n";
    // The first CONT of an empty text starts it without a line break.
    ASSERT_FALSE(sourceText.startsWith(u'\n'));
    ASSERT_GT(fromNothing.size(), 1000000);

    const QString path = writeFile(QStringLiteral("long-texts.ged"), file);
    ASSERT_FALSE(importIntoNew(path, QStringLiteral("long-texts.gnrpkg")));
    CoreDataPackageController controller(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("long-texts.gnrpkg"))));
    ASSERT_FALSE(controller.open());
    ManagedObjectContext* context = controller.managedObjectContext();
    QStringList notes;
    for (ManagedObject* note : context->executeFetchRequest(FetchRequest(QStringLiteral("Note"))))
        notes << text(note, "text");
    notes.sort();
    QStringList expected{fromNothing, fromRecordLine, fromLineAbove};
    expected.sort();
    ASSERT_EQ(notes.size(), expected.size());
    for (qsizetype i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].size(), expected[i].size()) << i;
        EXPECT_TRUE(notes[i] == expected[i]) << "note " << i << " differs from the text its lines spell";
    }
    const QList<ManagedObject*> sources = context->executeFetchRequest(FetchRequest(QStringLiteral("Source")));
    ASSERT_EQ(sources.size(), 1);
    EXPECT_TRUE(text(sources.first(), "text") == sourceText);
    (void)controller.close();
}

} // namespace
