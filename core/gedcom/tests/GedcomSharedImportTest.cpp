// Imports of the shared GEDCOM files, compared at the level of the imported records, and the runs
// that must fail cleanly.
#include "gedcom/GedcomImporter.h"

#include "GedcomImportTestSupport.h"
#include "TestSupport.h"
#include "foundation/Paths.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ProgressWindowProtocol.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

// An empty answer means that the file is not there. The tests take it as the cue to skip, and they
// ask only for the first file of a set before relying on the others.
QString sharedFile(const QString& name)
{
    const QString path = TestSupport::testDataDir() + QStringLiteral("/gedcom/") + name;
    return QFileInfo::exists(path) ? path : QString();
}

// An event without a place gives an empty text, while a place with three blank fields gives "||",
// so a comparison can tell the two apart.
QString placeText(const ManagedObject* event)
{
    const ManagedObject* place = event->toOne(QStringLiteral("assignedPlace"));
    return place ? text(place, "place") + u'|' + text(place, "state") + u'|' + text(place, "country") : QString();
}

// Empty when both lists agree, else the first pair of entries that differ (whole lists would bury it).
QString firstDifference(const QStringList& a, const QStringList& b)
{
    // The loop runs to the end of the longer list. value() answers an empty string past the end of
    // the shorter one, so a non-empty extra entry counts as a difference and no index is out of
    // range.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
        if (a.value(i) != b.value(i)) {
            const QString x = a.value(i), y = b.value(i);
            // Finds the first UTF-16 unit that differs. If one text is the beginning of the other,
            // the position is the shorter length and the missing unit is shown as 0: "Ann" against
            // "Anne" as entry 0 gives "entry 0 at 3 (U+0000 vs U+0065)".
            qsizetype at = 0;
            while (at < x.size() && at < y.size() && x[at] == y[at])
                ++at;
            // The two texts go in last and through one arg() call, which replaces both places in a
            // single pass. A "%1" inside an imported text is therefore not taken for a
            // placeholder.
            return QStringLiteral("entry %1 at %2 (U+%3 vs U+%4): \"%5\" vs \"%6\"")
                .arg(i).arg(at).arg(int(at < x.size() ? x[at].unicode() : 0), 4, 16, QChar(u'0'))
                .arg(int(at < y.size() ? y[at].unicode() : 0), 4, 16, QChar(u'0')).arg(x, y);
        }
    return {};
}

// What a file imported to, in a form that does not depend on store keys or record order.
struct Imported
{
    // Empty after a successful import. import() fills the other fields whatever the outcome, so a
    // test has to look at this one before it trusts them.
    std::optional<Error> error;
    QStringList persons;   // identifier, names, sex, additional names and events of each person
    QStringList notes;
    QStringList sources;
    // Only a count. Two files may agree here and still link different persons;
    // personsAndFamilies() further down compares the links themselves.
    qint64 families = 0;
    QStringList dropped;   // tag and value of each dropped line
};

class SharedImports : public GedcomImportFolderTest
{
protected:
    // Runs one import into a package of its own and copies what the tests compare into strings and
    // a count. The importer, its lines and the managed objects are local to this call, so no
    // pointer to them may go into the result.
    Imported import(const QString& path)
    {
        Imported result;
        // The counter gives p1.gnrpkg, p2.gnrpkg and so on, so several imports within one test do
        // not land in the same package.
        CoreDataPackageController controller(
            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("p%1.gnrpkg").arg(++m_packages))));
        // open() answers an error if there is one, so false is the good outcome here and in the
        // tests below.
        EXPECT_FALSE(controller.open());
        ManagedObjectContext* context = controller.managedObjectContext();
        GedcomImporter importer(context);
        importer.setMediaSearchFolders({});
        result.error = importer.importFileAtPath(path);
        // Goes through the importer's mapping and not through a fetch, because the mapping also
        // supplies the identifier the file used, such as @I1@.
        importer.personsMapping().forEach([&](const QString& identifier, ManagedObject* person) {
            // These five parts keep their fixed order at the front of the entry. An empty suffix
            // leaves two semicolons in a row, as in "@I1@;Deep;Nest;;M", which the last test
            // matches as a prefix.
            QStringList parts{identifier, text(person, "firstName"), text(person, "lastName"),
                              text(person, "nameSuffix"), QLatin1String(person->value(QStringLiteral("isFemale")).toBool() ? "F" : "M")};
            QStringList more;
            for (ManagedObject* name : person->toMany(QStringLiteral("additionalNames")))
                more << text(name, "firstName") + u'/' + text(name, "lastName");
            for (ManagedObject* event : person->toMany(QStringLiteral("events")))
                more << text(event, "type") + u' ' + text(event, "date") + u'@' + placeText(event);
            // Names and events are sorted together, since the order in which the relationships are
            // walked must not count as a difference between two imports. The fixed parts stay
            // outside this sort.
            more.sort();
            result.persons << (parts + more).join(u';');
        });
        // The entries begin with the identifier, so sorting lines up the same person of two
        // imports at the same index, which firstDifference() relies on.
        result.persons.sort();
        for (ManagedObject* note : context->executeFetchRequest(FetchRequest(QStringLiteral("Note"))))
            result.notes << text(note, "text");
        result.notes.sort();
        for (ManagedObject* source : context->executeFetchRequest(FetchRequest(QStringLiteral("Source"))))
            result.sources << text(source, "title") + u'|' + text(source, "author") + u'|' + text(source, "text");
        result.sources.sort();
        result.families = context->countForFetchRequest(FetchRequest(QStringLiteral("Family")));
        // The dropped lines are not sorted; they keep the order in which the importer lists them.
        // A line "3 DATE 1900" appears as "DATE 1900", without its level.
        for (const GedcomImporterLine* line : importer.droppedLines())
            result.dropped << line->tagString() + u' ' + line->content();
        (void)controller.close();
        return result;
    }

    // googletest makes a new fixture object for each test, so the count starts again at 0 and
    // needs to be unique only within one test.
    int m_packages = 0;
};

// The first file serves as the reference and each of the others is compared with it, by persons
// and by the number of families.
TEST_F(SharedImports, FiveEncodingsOfOneFileImportAlike)
{
    const QStringList names = {QStringLiteral("g4j-willis.ged"), QStringLiteral("g4j-willis-ansel.ged"),
                               QStringLiteral("g4j-willis-ascii.ged"), QStringLiteral("g4j-willis-unicode-bigendian.ged"),
                               QStringLiteral("g4j-willis-unicode-littleendian.ged")};
    if (sharedFile(names[0]).isEmpty())
        GTEST_SKIP() << "shared GEDCOM test data not present";
    const Imported reference = import(sharedFile(names[0]));
    ASSERT_FALSE(reference.error);
    // Two empty lists would agree as well. The lower bound makes sure that the comparisons below
    // have something to compare.
    ASSERT_GT(reference.persons.size(), 100);
    EXPECT_GT(reference.families, 0);
    EXPECT_TRUE(reference.persons.join(u'\n').contains(QStringLiteral("Maggie Mae;Coleman")));
    for (qsizetype i = 1; i < names.size(); ++i) {
        const Imported other = import(sharedFile(names[i]));
        // An ASSERT leaves the test at once, so after a failed import the remaining files are not
        // tried. The streamed name tells which one it was.
        ASSERT_FALSE(other.error) << names[i].toStdString();
        EXPECT_EQ(firstDifference(other.persons, reference.persons), QString()) << names[i].toStdString();
        EXPECT_EQ(other.families, reference.families) << names[i].toStdString();
    }
}

TEST_F(SharedImports, EncodingsOfAFileOfManyMegabytesImportAlike)
{
    // A file in an 8-bit set is read a piece at a time: with a long note in front, the persons fall in
    // later pieces and must read as in the UTF-8 original.
    const QStringList names = {QStringLiteral("g4j-willis.ged"), QStringLiteral("g4j-willis-ansel.ged"),
                               QStringLiteral("g4j-willis-ascii.ged")};
    if (sharedFile(names[0]).isEmpty())
        GTEST_SKIP() << "shared GEDCOM test data not present";
    // Writes a copy of a shared file with a long note as its first record after the header. The
    // insertion works on raw bytes and is plain ASCII, so it fits each of the three files without
    // converting them.
    const auto padded = [this](const QString& name) {
        QFile file(sharedFile(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        // The added lines take the line end of the file itself. The search for the insertion point
        // below depends on it too.
        const QByteArray end = bytes.contains("\r\n") ? "\r\n" : "\n";
        QByteArray note = "0 @NLONG@ NOTE start" + end;
        // Each line has 7 + 70 bytes and a line end of one or two, so the loop adds at least 40000
        // * 78 = 3,120,000 bytes. The letter changes from line to line and starts over after 26
        // lines, so neighbouring lines differ.
        for (int i = 0; i < 40000; ++i)
            note += "1 CONT " + QByteArray(70, char('a' + i % 26)) + end;
        // The search finds the line end before the first level 0 line that has an identifier.
        // Adding the length of that line end puts the note at the start of that line, which keeps
        // the header whole and in front.
        bytes.insert(bytes.indexOf(end + "0 @") + end.size(), note);
        const QString path = m_dir.filePath(QStringLiteral("long-") + name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        return path;
    };
    const Imported reference = import(padded(names[0]));
    ASSERT_FALSE(reference.error);
    ASSERT_GT(reference.persons.size(), 100);
    for (qsizetype i = 1; i < names.size(); ++i) {
        const QString path = padded(names[i]);
        // 2 << 20 is 2 MiB, which the added note alone exceeds. The check fails if the padding is
        // ever cut down so far that the file is no longer large.
        ASSERT_GT(QFileInfo(path).size(), 2 << 20);
        const Imported other = import(path);
        ASSERT_FALSE(other.error) << names[i].toStdString();
        EXPECT_EQ(firstDifference(other.persons, reference.persons), QString()) << names[i].toStdString();
        EXPECT_EQ(other.families, reference.families) << names[i].toStdString();
        // Its notes read as those of the file without the long one, which is read in one piece.
        const Imported whole = import(sharedFile(names[i]));
        // Works on a copy, as the result is const. The added note is recognised by its text:
        // "start", the line break that CONT stands for, then the first row of the letter a.
        QStringList notes = other.notes;
        notes.removeIf([](const QString& note) { return note.startsWith(QLatin1String("start\naaaa")); });
        EXPECT_EQ(firstDifference(notes, whole.notes), QString()) << names[i].toStdString();
        // Exactly one note was taken out, so the long note came in once and began as it was
        // written.
        EXPECT_EQ(notes.size() + 1, other.notes.size());
    }

    // UTF-16 is read a piece at a time as well, with and without a byte-order mark (the header tells
    // the byte order then): every record, the long note included, reads as in UTF-8.
    QFile utf8(padded(names[0]));
    ASSERT_TRUE(utf8.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(utf8.readAll());
    // Takes off a mark that came with the original, so that the loop below alone decides whether
    // the new file begins with one.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Two files are written: little endian with the mark and big endian without. The leading "0"
    // of the header becomes FF FE 30 00 in the first and 00 30 in the second.
    for (const bool littleEndian : {true, false}) {
        QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray();
        for (const QChar c : std::as_const(text)) {
            // A QChar is one UTF-16 unit, so a character outside the basic plane is written as its
            // two surrogates with no special case. U+00E9 gives E9 00 in little endian and 00 E9
            // in big endian.
            const char low = char(c.unicode() & 0xFF);
            const char high = char(c.unicode() >> 8);
            bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
        }
        const QString path = m_dir.filePath(littleEndian ? QStringLiteral("le.ged") : QStringLiteral("be.ged"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        // The file object lives on to the end of the loop body and buffers what it writes. Without
        // closing it here, the import could read a file whose end is still missing.
        out.close();
        // Characters that took one byte in UTF-8 take two here, so the added note alone makes up
        // more than 6 million bytes, well above 4 MiB.
        ASSERT_GT(bytes.size(), 4 << 20);
        const Imported other = import(path);
        ASSERT_FALSE(other.error) << littleEndian;
        EXPECT_EQ(firstDifference(other.persons, reference.persons), QString()) << littleEndian;
        EXPECT_EQ(other.families, reference.families);
        EXPECT_EQ(other.notes.size(), reference.notes.size());
        // Compared as a plain bool: firstDifference() would put both texts into its message, and
        // the long note has 5 + 40000 * 71 = 2,840,005 characters.
        EXPECT_TRUE(other.notes == reference.notes) << "UTF-16 notes differ, little endian: " << littleEndian;
    }
}

TEST_F(SharedImports, Utf16FilesWithAnyByteOrderMarkAndLineEndsImportTheSamePersons)
{
    QStringList names;
    // With no test data folder the path would become "/gedcom" at the root of the file system, so
    // the folder is listed only when there is one.
    if (!TestSupport::testDataDir().isEmpty())
        names = QDir(TestSupport::testDataDir() + QStringLiteral("/gedcom")).entryList({QStringLiteral("gp-u*.ged")});
    if (names.isEmpty())
        GTEST_SKIP() << "shared GEDCOM test data not present";
    const Imported reference = import(sharedFile(names[0]));
    ASSERT_FALSE(reference.error);
    ASSERT_FALSE(reference.persons.isEmpty());
    // The first name is imported a second time here, which also shows that two imports of one file
    // give the same result.
    for (const QString& name : names) {
        const Imported other = import(sharedFile(name));
        ASSERT_FALSE(other.error) << name.toStdString();
        EXPECT_EQ(firstDifference(other.persons, reference.persons), QString()) << name.toStdString();
    }
}

TEST_F(SharedImports, Utf8WithAndWithoutBomImportAlike)
{
    const QString bom = sharedFile(QStringLiteral("g4j-utf8_crlf_bom.ged"));
    if (bom.isEmpty())
        GTEST_SKIP() << "shared GEDCOM test data not present";
    const Imported reference = import(bom);
    ASSERT_FALSE(reference.error);
    // The check after this one needs persons to look at. The letter é is C3 A9 in UTF-8, so a
    // Latin-1 reading of it would show up as U+00C3 followed by U+00A9.
    ASSERT_FALSE(reference.persons.isEmpty());
    // The mark must not end up in front of the first record, nor a Latin-1 reading in the names.
    EXPECT_FALSE(reference.persons.join(u'\n').contains(QChar(0xC3)));
    for (const char* name : {"g4j-utf8_cr_nobom.ged", "g4j-utf8_lf_nobom.ged"}) {
        const Imported other = import(sharedFile(QString::fromLatin1(name)));
        ASSERT_FALSE(other.error) << name;
        EXPECT_EQ(firstDifference(other.persons, reference.persons), QString()) << name;
        EXPECT_EQ(firstDifference(other.notes, reference.notes), QString()) << name;
    }
}

TEST_F(SharedImports, AnselAndItsUtf8TwinImportToIdenticalTexts)
{
    const QString ansel = sharedFile(QStringLiteral("gp-ansel.ged"));
    if (ansel.isEmpty())
        GTEST_SKIP() << "shared GEDCOM test data not present";
    // Both results stay non-const because the loop below rewrites their lists in place before they
    // are compared.
    Imported a = import(ansel);
    Imported u = import(sharedFile(QStringLiteral("gp-anselutf8.ged")));
    ASSERT_FALSE(a.error);
    ASSERT_FALSE(u.error);
    // The twin writes ayn as U+02BB where the ANSEL table gives U+02BF, and the capital D with stroke
    // as U+0110 where the table gives U+00D0; it leaves some letters with their marks uncomposed: the
    // texts are compared in composed form.
    for (QStringList* list : {&a.persons, &a.notes, &a.sources, &u.persons, &u.notes, &u.sources})
        for (QString& entry : *list)
            entry = entry.replace(QChar(0x02BB), QChar(0x02BF))
                        .replace(QChar(0x0110), QChar(0x00D0))
                        .normalized(QString::NormalizationForm_C);
    EXPECT_EQ(firstDifference(a.persons, u.persons), QString());
    EXPECT_EQ(firstDifference(a.notes, u.notes), QString());
    EXPECT_EQ(firstDifference(a.sources, u.sources), QString());
    const QString all = (a.persons + a.notes + a.sources).join(u'\n');
    // Without a character beyond ASCII the comparisons above would say nothing about the ANSEL
    // table.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](QChar c) { return c.unicode() > 0x7F; }));
    // U+FFFD is the replacement character that decoders put in for bytes they cannot read. As both
    // files could contain it at the same place, equal texts alone would not rule it out.
    EXPECT_FALSE(all.contains(QChar(0xFFFD)));
}

TEST_F(SharedImports, LargeAndNewerFilesImportWithTheirDroppedLinesListed)
{
    QStringList names{QStringLiteral("gp-allged.ged")};
    if (sharedFile(names[0]).isEmpty())
        GTEST_SKIP() << "shared GEDCOM test data not present";
    // However many g7 files the folder holds, they join the list. The first file has already shown
    // that the folder is there.
    names += QDir(TestSupport::testDataDir() + QStringLiteral("/gedcom")).entryList({QStringLiteral("g7-*.ged")});
    int withRecords = 0;
    for (const QString& name : names) {
        const Imported result = import(sharedFile(name));
        // A newer file may hold no record this program reads; that is the only error allowed.
        if (result.error) {
            EXPECT_EQ(result.error->domain(), QStringLiteral("genorra")) << name.toStdString();
            EXPECT_EQ(result.error->code(), GedcomImporter::NoRecords) << name.toStdString();
            continue;
        }
        ++withRecords;
        if (name == QLatin1String("gp-allged.ged")) {
            EXPECT_FALSE(result.persons.isEmpty());
            EXPECT_FALSE(result.dropped.isEmpty());
        }
    }
    // More than half of the files must bring records, or the exception made for empty ones could
    // hide a general failure. With 5 files at least 3 are needed, and a list of one file needs
    // that one.
    EXPECT_GT(withRecords, names.size() / 2);
}

// Decides what happens at a given informative text (the phase that begins).
class ProgressTrap : public ProgressWindowProtocol
{
public:
    // Called from within the running import, so it can act on the package at that moment or throw
    // through the importer. It may stay unset, hence the test before the call, as calling an empty
    // std::function throws.
    std::function<void(const QString&)> onInfo;
    std::function<void()> onClose;
    void setHeadlineTextString(const QString&) override {}
    void setInformativeTextString(const QString& text) override
    {
        if (onInfo)
            onInfo(text);
    }
    void setIcon(const QImage& icon) override { iconSize = icon.size(); }
    void setProgress(float) override {}
    float progress() const override { return 0; }
    void setProgressTextUnderIndicator(const QString&) override {}
    void open() override {}
    void close() override
    {
        if (onClose)
            onClose();
    }
    // A default QSize is -1 by -1 and counts as empty, so a non-empty size shows that setIcon()
    // was called with a real image.
    QSize iconSize;
};

// The macro has to be a string literal, since it is joined with the path at compile time. This
// file belongs to the source tree, so tests that use it have no skip.
QString referenceFile()
{
    return QStringLiteral(GENORRA_SOURCE_DIR "/core/gedcom/tests/data/reference/reference.ged");
}

TEST_F(SharedImports, FailuresDuringANewPackageImportLeaveNoPackage)
{
    // An exception in the middle of the run.
    {
        ProgressTrap trap;
        // Throws at the first text that contains "famil" in upper or lower case. If the importer's
        // wording loses that part, nothing is thrown and the check for an error below fails.
        trap.onInfo = [](const QString& text) {
            if (text.contains(QStringLiteral("famil"), Qt::CaseInsensitive))
                throw std::runtime_error("interrupted");
        };
        const QUrl url = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("thrown.gnrpkg")));
        const auto error = GedcomImporter::importFileIntoNewPackage(referenceFile(), url, &trap);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), QStringLiteral("genorra"));
        EXPECT_EQ(error->code(), GedcomImporter::ImportFailed);
        // The package is a folder; exists() answers true for a folder as well as for a file, so
        // nothing may remain under this path.
        EXPECT_FALSE(QFileInfo::exists(url.toLocalFile()));
    }
    // A store that refuses the records: a trigger of the test's own aborts every insert into one table,
    // persons (written ahead while the families are read) or families (written by the final save).
    for (const char* table : {"E_Person", "E_Family"}) {
        SCOPED_TRACE(table);
        const QString packagePath = m_dir.filePath(QStringLiteral("refused-%1.gnrpkg").arg(QLatin1String(table)));
        // Shared by the calls of the hook: once the trigger is in place, later texts return at
        // once. Until then each new text tries again, as the database or its table may not exist
        // yet.
        bool trapped = false;
        ProgressTrap trap;
        trap.onInfo = [&](const QString&) {
            if (trapped)
                return;
            QDirIterator it(packagePath, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                QFile probe(file);
                // The database is recognised by its content, so the test need not know its name
                // within the package. An SQLite file starts with a 16 byte header that opens with
                // this text; a file still empty is passed over.
                if (!probe.open(QIODevice::ReadOnly) || !probe.read(16).startsWith("SQLite format 3"))
                    continue;
                sqlite3* raw = nullptr;
                // A trigger is stored in the database itself, so it also acts on the importer's
                // connection, although another one created it. RAISE(ABORT) makes the insert fail
                // with an error and undoes that statement.
                const QByteArray trigger = QByteArrayLiteral("CREATE TRIGGER boom BEFORE INSERT ON \"") + table
                                           + QByteArrayLiteral("\" BEGIN SELECT RAISE(ABORT, 'boom'); END");
                if (sqlite3_open(file.toUtf8().constData(), &raw) == SQLITE_OK
                    && sqlite3_exec(raw, trigger.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
                    trapped = true;
                // Closed on either outcome: sqlite3_open() usually hands out a handle even when it
                // fails, and closing a null one does nothing.
                sqlite3_close(raw);
            }
        };
        const auto error = GedcomImporter::importFileIntoNewPackage(referenceFile(), QUrl::fromLocalFile(packagePath), &trap);
        // Shows that the trigger was really in place, so that the error checked next is not taken
        // for its effect when the trigger was missing.
        ASSERT_TRUE(trapped);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), QStringLiteral("genorra"));
        EXPECT_EQ(error->code(), GedcomImporter::ImportFailed);
        // The general import error has to carry the error that caused it, so the store's refusal
        // is not lost.
        EXPECT_TRUE(error->userInfo().contains(Error::UnderlyingErrorKey));
        EXPECT_FALSE(QFileInfo::exists(packagePath));
    }
}

// What a database holds, by the persons' own names: each person with its events, and each family
// with its partners and children.
QStringList personsAndFamilies(ManagedObjectContext* context)
{
    QStringList out;
    // A family may lack a partner, and the missing person then gives an empty name, so that family
    // still gets an entry.
    auto name = [](const ManagedObject* person) { return person ? text(person, "firstName") + u' ' + text(person, "lastName") : QString(); };
    for (ManagedObject* person : context->executeFetchRequest(FetchRequest(QStringLiteral("Person")))) {
        QStringList events;
        for (ManagedObject* event : person->toMany(QStringLiteral("events")))
            events << text(event, "type") + u' ' + text(event, "date") + u'@' + placeText(event);
        events.sort();
        out << name(person) + u':' + events.join(u',');
    }
    for (ManagedObject* family : context->executeFetchRequest(FetchRequest(QStringLiteral("Family")))) {
        QStringList children;
        for (ManagedObject* relation : family->toMany(QStringLiteral("childRelations")))
            children << name(relation->toOne(QStringLiteral("child")));
        children.sort();
        // The fixed word in front keeps families apart from persons in the one sorted list. An
        // entry reads "family man+woman>child,child", with the children sorted by name.
        out << QStringLiteral("family ") + name(family->toOne(QStringLiteral("man"))) + u'+'
                   + name(family->toOne(QStringLiteral("woman"))) + u'>' + children.join(u',');
    }
    out.sort();
    return out;
}

// A file of many write-ahead batches: families link persons of the first and the last batch, so the
// persons let go after their write come back for them. A new package holds what an import into an
// open document holds, and the warnings still name the record of a misplaced line.
TEST_F(SharedImports, ANewPackageOfManyBatchesHoldsWhatAnOpenDocumentGets)
{
    // The first half of the persons supplies the husbands and first children, the second half the
    // wives and second children, so every family reaches across both halves.
    constexpr int persons = 12000;
    QByteArray data = "0 HEAD\r\n1 CHAR UTF-8\r\n0 @N1@ NOTE shared\r\n";
    for (int i = 0; i < persons; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Each person takes six lines. Number 100 becomes "Given100 /Family3/", born 17 MAR 1800
        // in Ort0.
        data += "0 @I" + n + "@ INDI\r\n1 NAME Given" + n + " /Family" + QByteArray::number(i % 97) + "/\r\n1 BIRT\r\n2 DATE "
                + QByteArray::number(1 + i % 28) + " MAR " + QByteArray::number(1700 + i % 250) + "\r\n2 PLAC Ort"
                + QByteArray::number(i % 5) + "\r\n1 NOTE @N1@\r\n";
        if (i == persons / 2)
            data += "3 DATE 1900\r\n";   // two levels too deep
    }
    // Gives 2000 families, with f going from 0 to 5997 in steps of 3. For f = 3 they are husband
    // 3, wife 11996 and children 4 and 6003. The steps of 3 keep the roles apart, so no person
    // belongs to two families.
    for (int f = 0; f < persons / 2; f += 3)
        data += "0 @F" + QByteArray::number(f) + "@ FAM\r\n1 HUSB @I" + QByteArray::number(f) + "@\r\n1 WIFE @I"
                + QByteArray::number(persons - 1 - f) + "@\r\n1 CHIL @I" + QByteArray::number(f + 1) + "@\r\n1 CHIL @I"
                + QByteArray::number(persons / 2 + f) + "@\r\n1 MARR\r\n2 DATE 1750\r\n";
    data += "0 TRLR\r\n";
    const QString path = writeFile(QStringLiteral("batches.ged"), data);
    ASSERT_FALSE(path.isEmpty());

    QStringList open;
    {
        CoreDataPackageController controller(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("open.gnrpkg"))));
        ASSERT_FALSE(controller.open());
        GedcomImporter importer(controller.managedObjectContext());
        ASSERT_FALSE(importer.importFileAtPath(path));
        open = personsAndFamilies(controller.managedObjectContext());
        (void)controller.close();
    }
    const QUrl url = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("new.gnrpkg")));
    // Receives the importer of the static call. It has to stay alive while its dropped lines are
    // read, as they are reached through plain pointers.
    std::unique_ptr<GedcomImporter> importer;
    const auto error = GedcomImporter::importFileIntoNewPackage(path, url, nullptr, &importer);
    ASSERT_FALSE(error) << error->toString().toStdString();
    QStringList dropped;
    for (const GedcomImporterLine* line : importer->droppedLines())
        dropped << line->tagString() + u' ' + line->content() + u' ' + line->allSuperTagsForUserDisplay() + u' '
                       + QString::number(line->lineNumber());
    EXPECT_EQ(dropped, QStringList{QStringLiteral("DATE 1900  %1").arg(3 + 6 * (persons / 2 + 1) + 1)});

    // Opens the finished package afresh, so the comparison sees what was saved and not what the
    // import held in memory.
    CoreDataPackageController controller(url);
    ASSERT_FALSE(controller.open());
    const QStringList reopened = personsAndFamilies(controller.managedObjectContext());
    // 12000 persons and 12000 / 6 = 2000 families make 14000 entries.
    EXPECT_EQ(reopened.size(), persons + persons / 6);
    // This is the family for f = 0. With the numbers filled in, the wife is Given11999 Family68
    // and the children are Given1 Family1 and Given6000 Family83.
    EXPECT_TRUE(reopened.contains(QStringLiteral("family Given0 Family0+Given%1 Family%2>Given1 Family1,Given%3 Family%4")
                                      .arg(persons - 1).arg((persons - 1) % 97).arg(persons / 2).arg((persons / 2) % 97)));
    EXPECT_EQ(firstDifference(reopened, open), QString());
    (void)controller.close();
}

TEST_F(SharedImports, ProgressShowsTheGedcomIcon)
{
    // Declared before the importer, which gets only a pointer to it, so the trap is destroyed
    // after the importer.
    ProgressTrap trap;
    CoreDataPackageController controller(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("icon.gnrpkg"))));
    ASSERT_FALSE(controller.open());
    GedcomImporter importer(controller.managedObjectContext());
    importer.setProgressWindow(&trap);
    ASSERT_FALSE(importer.importFileAtPath(referenceFile()));
    EXPECT_FALSE(trap.iconSize.isEmpty());
    (void)controller.close();
}

TEST_F(SharedImports, HostileStructuresGiveClearResults)
{
    // Every NOTE is one level below the one before, which gives a chain 100 levels deep. The text
    // ends without a TRLR line.
    QByteArray deep = "0 HEAD\n0 @I1@ INDI\n1 NAME Deep /Nest/\n";
    for (int level = 1; level <= 100; ++level)
        deep += QByteArray::number(level) + " NOTE x\n";
    const QByteArray longLine = "0 HEAD\n0 @I1@ INDI\n1 NAME Long /Line/\n1 NOTE " + QByteArray(1 << 20, 'y') + "\n0 TRLR\n";
    // The identifiers with 404 are not defined anywhere in this text, so each of those references
    // leads nowhere. The DATE at level 3 follows a line of level 1, so its parent level is
    // missing.
    const QByteArray mixed = "0 HEAD\n0 @I1@ INDI\n1 NAME Anna /Jump/\n3 DATE 1900\n1 XYZQ odd\n1 NOTE @N404@\n"
                             "1 SOUR @S404@\n0 @F1@ FAM\n1 HUSB @I404@\n1 CHIL @I1@\n1 MARR\n0 TRLR\n";
    struct Case
    {
        // Serves as file name and as label in failure messages, and selects the extra checks at
        // the end of the loop.
        const char* name;
        QByteArray data;
        QString expectedPerson;
    };
    const Case cases[] = {
        {"deep", deep, QStringLiteral("@I1@;Deep;Nest;;M")},
        {"long", longLine, QStringLiteral("@I1@;Long;Line;;M")},
        {"mixed", mixed, QStringLiteral("@I1@;Anna;Jump;;M")},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(QString::fromLatin1(c.name) + QStringLiteral(".ged"), c.data);
        ASSERT_FALSE(path.isEmpty()) << c.name;
        const Imported result = import(path);
        ASSERT_FALSE(result.error) << c.name;
        // An ASSERT, because front() on the next line must not be called on an empty list.
        ASSERT_EQ(result.persons.size(), 1) << c.name;
        EXPECT_TRUE(result.persons.front().startsWith(c.expectedPerson)) << c.name << " " << result.persons.front().toStdString();
        // Turned into a QByteArray so that the characters are compared; two plain char pointers
        // would be compared by address.
        if (QByteArray(c.name) == "long") {
            // value(0) answers an empty string if no note was imported, so the size check fails in
            // that case without reading past the end.
            EXPECT_EQ(result.notes.value(0).size(), 1 << 20);
        }
        if (QByteArray(c.name) == "mixed") {
            // The misplaced DATE and the unknown tag are listed; the dangling note links nothing, the
            // dangling source becomes an empty one, and the family with a known child and an event stays.
            EXPECT_TRUE(result.dropped.contains(QStringLiteral("DATE 1900")));
            EXPECT_TRUE(result.dropped.contains(QStringLiteral("XYZQ odd")));
            EXPECT_TRUE(result.notes.isEmpty());
            // Title, author and text are all empty, which leaves only the two separators that
            // import() puts between them.
            EXPECT_EQ(result.sources, QStringList{QStringLiteral("||")});
            EXPECT_EQ(result.families, 1);
        }
    }
}

} // namespace
