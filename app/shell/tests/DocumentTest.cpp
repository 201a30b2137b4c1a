/*
 * Exercises the document layer end to end: databases are created, opened, imported, converted,
 * printed, saved and reverted in a temporary folder, and the outcome is checked through the object
 * context, through the files on disk and through the errors reported. The fixture builds a fresh
 * controller for each test, and its helpers form the usual path: save a package, close it, open it
 * again and count its records. Panels and questions that would wait for a user are replaced by
 * static hooks, which outlive a test and have to be put back. Changes reach the undo history and
 * the edited mark by way of processPendingChanges and a turn of the event loop, so the order of
 * these calls around a save matters.
 */
#include "ShellTestSupport.h"
#include "TestSupport.h"

#include "foundation/NotificationCenter.h"
#include "foundation/StringTables.h"
#include "gedcom/GedcomImporter.h"
#include "model/CoreDataModelHelper.h"
#include "model/CoreDataPackageController.h"
#include "model/DatabaseConverter.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/UndoManager.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/PathPaneContainerController.h"
#include "shell/FileDialogs.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/StartupWindowController.h"
#include "sync/SyncOrganizer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPdfDocument>
#include <QPrinter>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>

namespace {

// Runs SQL straight on a store file, past the object store, which lets a test damage a schema in a
// way the application itself would not. The document using the file should be closed first, as
// savedPackage leaves it.
bool execOnFile(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    // The encoded name is a temporary that lives until the end of this statement, long enough for
    // the call that reads its pointer.
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK;
    // The short circuit skips the SQL when opening failed, so the result is true only if both
    // steps worked.
    ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Runs on the failure path too, since sqlite3_open usually hands back a handle even when it
    // fails, and closing a null handle does nothing.
    sqlite3_close(db);
    return ok;
}

// A file that cannot be opened gives the same empty array as an empty file. Comparing two results
// therefore proves something only where the content is known not to be empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// While alive, no file of this process may grow past `bytes` (writes fail with EFBIG, as on a full disk).
class FileSizeLimit
{
public:
    // The limit holds for the whole process, not for one file or thread, so objects of this class
    // belong in a narrow scope around the one save that is meant to fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The default action of SIGXFSZ ends the process. It has to be ignored before the limit is
        // set, so that a write past it returns an error the code under test can handle.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Starts from the old values so that the hard limit stays as it is. Only the soft limit is
        // lowered, and a process may raise that again up to the hard one without special rights.
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse order: the limit goes first, so there is no moment in
    // which it still applies while the signal can already end the process.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// A pane with fixed content for the printing and pane history tests. They register the type and
// then ask for it by the string "PrintablePane", so the class name and those strings have to
// change together.
class PrintablePane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    using BaseFunctionPaneController::BaseFunctionPaneController;
    QWidget* buildContentViewInCode() override
    {
        auto* label = new QLabel(QStringLiteral("Anna Berg\n* 1901 in Bremen"));
        // The colours are fixed because the print test tells ink from paper by lightness: a
        // background taken from the desktop theme could count as ink all over the page.
        label->setStyleSheet(QStringLiteral("background: white; color: black; font-size: 30px;"));
        label->resize(600, 1500);
        return label;
    }
    // Returning the content view itself means that the size a test gives to the print object is
    // the size that gets printed.
    QWidget* objectForPrinting() override { return contentView(); }
};

// Fixture shared by the tests below. Its value-returning helpers use EXPECT rather than ASSERT,
// because a fatal assertion can only be used in a function returning void; a failed helper
// therefore reports and carries on.
class DocumentTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // A fatal failure during SetUp keeps the test body from running, so no test works with
        // paths in a folder that was never made.
        ASSERT_TRUE(m_dir.isValid());
        m_controller = std::make_unique<MyDocumentController>();
        m_controller->awakeFromNib();
        // Errors the controller would show are collected instead of opening a dialog that nobody
        // answers. The lambda holds the fixture's address, so the controller must not outlive the
        // fixture.
        m_controller->setErrorPresenterForTesting([this](const Error& error, QWidget*) { m_errors.append(error); });
    }
    void TearDown() override
    {
        // The hooks are static and often capture a test's local variables by reference, which are
        // gone by now; left in place they would be called in the next test. The hooks for
        // reverting, printing and window positions are put back by the tests that set them.
        MyDocumentController::setGedcomSavePanelForTesting({});
        MyDocumentController::setConversionQuestionForTesting({});
        MyDocument::setSavePanelForTesting({});
        MyDocument::setCloseQuestionForTesting({});
        // Destroyed here rather than with the fixture's members, so that its documents and windows
        // are gone before the base class takes down what SetUp built first.
        m_controller.reset();
        ShellTest::TearDown();
    }

    // Only joins the name to the temporary folder. The file need not exist, and the name may
    // contain subfolders.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A saved package with one person called `name`.
    QString savedPackage(const QString& file, const QString& personName = QStringLiteral("Anna"))
    {
        // Goes through an untitled document and a real Save As, so the package on disk is one the
        // application wrote itself.
        MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
        EXPECT_NE(document, nullptr);
        ManagedObject* person = document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
        person->setValue(personName, QStringLiteral("firstName"));
        std::optional<Error> error;
        EXPECT_TRUE(document->saveToURL(QUrl::fromLocalFile(path(file)), MyDocument::SaveOperation::SaveAs, &error))
            << (error ? error->toString().toStdString() : "");
        // Closing matters: a database that is still open would be handed back as the same document
        // by the next open, and the test would never read the file.
        m_controller->removeDocument(document);
        return path(file);
    }

    // Counts through the document's context, so unsaved records are included: after a failed save
    // of 300 new persons onto 1 saved person the result is 301.
    static qint64 count(MyDocument* document, const char* entity)
    {
        return document->managedObjectContext()->countForFetchRequest(FetchRequest(QString::fromLatin1(entity)));
    }

    // Creates the file or replaces its whole content, and closes it when the function returns. A
    // failed assertion here leaves only this helper, not the calling test.
    void writeFile(const QString& file, const QByteArray& bytes)
    {
        QFile f(path(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Takes a full path, unlike writeFile and savedPackage, which take a name inside the temporary
    // folder. Without an error argument the caller learns only whether a document came back.
    MyDocument* open(const QString& file, std::optional<Error>* error = nullptr)
    {
        return m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), true, error);
    }

    // Gives the store file inside a package, for tests that read or damage it behind the
    // application's back.
    static QString databaseFile(const QString& package)
    {
        return CoreDataPackageController::databaseURLForPackageURL(QUrl::fromLocalFile(package)).toLocalFile();
    }

    // An older single-file database (current model) whose metadata claims `stampedVersion`.
    QString olderDatabase(const QString& file, int stampedVersion)
    {
        // Builds the file without any document: a model, a coordinator with one binary store, and
        // a context holding a single person. The stamp alone decides how old or new the file
        // claims to be, since the content always follows the current model.
        const QString p = path(file);
        auto model = DatabaseConverter::removeAllCustomClassesFromMoM(
            CoreDataModelHelper::pathOfMainDatabaseModelForVersion(CoreDataModelHelper::currentDatabaseVersion()));
        EXPECT_TRUE(model);
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        PersistentStore* store = coordinator->addPersistentStore(PersistentStoreCoordinator::BinaryStoreType, p);
        EXPECT_NE(store, nullptr);
        // The stamp is set ahead of the only save, so that this one save can carry both the
        // version and the person.
        coordinator->setMetadata({{CoreDataModelHelper::keyForVersionInStoreMetadata(), stampedVersion}}, store);
        ManagedObjectContext context;
        context.setPersistentStoreCoordinator(coordinator);
        context.insertNewObjectForEntityForName(QStringLiteral("Person"))->setValue(QStringLiteral("Old"), QStringLiteral("lastName"));
        EXPECT_TRUE(context.save());
        return p;
    }

    static void addPersons(MyDocument* document, int number, const QString& prefix)
    {
        // Gives each person about 1.5 KB, so the number of persons controls how much a save has to
        // write: 300 of them come to roughly 450,000 characters.
        const QString filler(1500, QLatin1Char('x'));
        for (int i = 0; i < number; ++i) {
            ManagedObject* person = document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
            person->setValue(prefix + QString::number(i), QStringLiteral("firstName"));
            person->setValue(filler, QStringLiteral("lastName"));
        }
        // Flushes the inserts and then lets the event loop turn, so that a save that follows does
        // not meet a half-finished undo group.
        document->managedObjectContext()->processPendingChanges();
        QCoreApplication::processEvents();
    }

    // Removed with everything in it when the fixture is destroyed, which happens after TearDown
    // has closed the documents stored there.
    QTemporaryDir m_dir;
    // Held by pointer so that it can be created after the base class is set up and destroyed
    // before the base class is taken down.
    std::unique_ptr<MyDocumentController> m_controller;
    // Holds what would have been shown to the user, as distinct from errors returned through an
    // argument. It grows over a test, so a test that counts a later notice clears it first.
    QList<Error> m_errors;
};

TEST_F(DocumentTest, APackageOpensAtOnceAndOnlyOnce)
{
    const QString package = savedPackage(QStringLiteral("Family.gnrpkg"));
    std::optional<Error> error;
    MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error);
    ASSERT_NE(document, nullptr) << (error ? error->toString().toStdString() : "");
    // savedPackage closed its document, so this count comes from the file that was written.
    EXPECT_EQ(count(document, "Person"), 1);
    EXPECT_EQ(document->displayName(), QStringLiteral("Family"));
    EXPECT_FALSE(document->isDocumentEdited());
    // Asked again (also by another spelling of the path): the same document comes to the front.
    EXPECT_EQ(m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(m_dir.path() + QStringLiteral("/./Family.gnrpkg")), true),
              document);
    // The size is checked as well as the pointer: a second document left in the list would
    // otherwise go unnoticed.
    EXPECT_EQ(m_controller->documents().size(), 1u);
    // The recent list holds cleaned paths, hence the cleaning of the expected one. Asking for
    // value(0) gives an empty string for an empty list, so a missing entry fails the test instead
    // of crashing it.
    EXPECT_EQ(m_controller->recentDocumentPaths().value(0), QDir::cleanPath(package));
}

TEST_F(DocumentTest, ADatabaseBeingSynchronisedIsRefused)
{
    const QString package = savedPackage(QStringLiteral("Synced.gnrpkg"));
    ASSERT_NE(SyncOrganizer::getSyncOrganizer(), nullptr);
    // Marks the package as the one being synchronised. The mark sits on the organizer, not on the
    // document or the file.
    SyncOrganizer::getSyncOrganizer()->setCurrentlySyncingDatabaseURL(QUrl::fromLocalFile(package));
    std::optional<Error> error;
    EXPECT_EQ(m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(),
              StringTables::localizedString(QStringLiteral("_Error_DatabaseInUse"), QStringLiteral("Errors")));
    // Taking the mark away and opening the same path again shows that the refusal hung on the mark
    // alone and left nothing behind.
    SyncOrganizer::getSyncOrganizer()->setCurrentlySyncingDatabaseURL(QUrl());
    EXPECT_NE(m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true), nullptr);
}

TEST_F(DocumentTest, AnUpperCaseExtensionTakesTheGedcomRoad)
{
    // A folder is no GEDCOM file: refused before a name is asked for.
    const QString package = savedPackage(QStringLiteral("Family.GNRPKG"));
    // Set only if the save panel is reached, which tells a refusal before the question from one
    // after it.
    bool asked = false;
    MyDocumentController::setGedcomSavePanelForTesting([&](const QString&) {
        asked = true;
        return path(QStringLiteral("Imported.gnrpkg"));
    });
    std::optional<Error> error;
    EXPECT_EQ(m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error), nullptr);
    ASSERT_TRUE(error);
    // The same code that files get whose content is not GEDCOM: the extension is matched with
    // regard to case, so this package is treated as a file to import.
    EXPECT_EQ(error->code(), 1006);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Imported.gnrpkg"))));
    // With no document open the refusal leaves the start window on screen, so the user still has
    // somewhere to go.
    EXPECT_TRUE(m_controller->startupWindowController()->isVisible());
}

TEST_F(DocumentTest, OnlyFilesThatReadAsGedcomAreOfferedANewDatabase)
{
    QStringList asked;
    // Recording the question and then cancelling is enough: being asked proves that the content
    // was accepted, and the empty answer keeps a database from being created for each case.
    MyDocumentController::setGedcomSavePanelForTesting([&](const QString& proposal) {
        asked << QFileInfo(proposal).completeBaseName();
        return QString(); // cancelled
    });
    // Builds UTF-16 in little-endian order: the two-byte mark, then each ASCII character followed
    // by a zero byte, so "0" becomes 30 00. The length is given explicitly here, as for the binary
    // samples below.
    QByteArray utf16("\xFF\xFE", 2);
    for (const char c : QByteArray("0 HEAD\r\n1 CHAR UNICODE\r\n"))
        utf16.append(c).append('\0');
    struct Case
    {
        const char* file;
        QByteArray bytes;
        bool gedcom;
    };
    // The cases show that content decides, not the name: a .txt file without a header line passes,
    // while a .ged file holding a letter does not. The binary samples need their length of 16,
    // because they contain zero bytes at which a plain C string would end.
    const Case cases[] = {
        {"Plain.ged", "0 HEAD\n1 CHAR UTF-8\n0 TRLR\n", true},
        {"Bom.ged", "\xEF\xBB\xBF\n\n0 HEAD\r\n", true},
        {"Wide.ged", utf16, true},
        {"NoHeader.txt", "0 @I1@ INDI\n1 NAME A /B/\n", true},
        {"Empty.ged", "", false},
        {"Letter.ged", "Dear cousin,\nhere is the tree.\n", false},
        {"Picture.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false},
        {"Store.gnrsqlx", QByteArray("SQLite format 3\0", 16), false},
    };
    for (const Case& c : cases) {
        writeFile(QString::fromLatin1(c.file), c.bytes);
        // Emptied for each case, so the count below is 0 or 1 for this file alone.
        asked.clear();
        m_errors.clear();
        std::optional<Error> error;
        // No document comes back in either kind of case. What separates them is the error: a
        // cancelled panel leaves it unset, a refused file fills it.
        EXPECT_EQ(open(path(QString::fromLatin1(c.file)), &error), nullptr) << c.file;
        EXPECT_EQ(asked.size(), c.gedcom ? 1 : 0) << c.file;
        EXPECT_EQ(error.has_value(), !c.gedcom) << c.file;
        if (error) {
            // An empty file is told as such; anything else is no GEDCOM.
            EXPECT_EQ(error->code(), qstrcmp(c.file, "Empty.ged") == 0 ? 4 : 1006) << c.file;
            EXPECT_TRUE(error->localizedDescription().contains(QString::fromLatin1(c.file))) << c.file;
            EXPECT_FALSE(error->userInfo().value(QStringLiteral("NSLocalizedRecoverySuggestion")).toString().isEmpty());
        }
    }

    // With a database open, a refusal does not bring the start window over it.
    const QString package = savedPackage(QStringLiteral("Open.gnrpkg"));
    ASSERT_NE(open(package), nullptr);
    // Closed by hand so that the two checks below start from a hidden window, once for a refused
    // file and once for a cancelled name.
    m_controller->startupWindowController()->close();
    EXPECT_EQ(open(path(QStringLiteral("Letter.ged"))), nullptr);
    EXPECT_FALSE(m_controller->startupWindowController()->isVisible());
    EXPECT_EQ(open(path(QStringLiteral("Plain.ged"))), nullptr); // the name was not given
    EXPECT_FALSE(m_controller->startupWindowController()->isVisible());
}

// No database has been chosen or opened in this test, so the GEDCOM file's own folder is used.
// Once a database folder is known the proposal goes there instead, as a later test shows.
TEST_F(DocumentTest, GedcomNamesAreProposedBesideTheFile)
{
    // Empty folders will do, since only the existence of the name matters. With "Smith" and "Smith
    // 2" taken, the search moves on to "Smith 3".
    QDir(m_dir.path()).mkpath(QStringLiteral("Smith.gnrpkg"));
    QDir(m_dir.path()).mkpath(QStringLiteral("Smith 2.gnrpkg"));
    EXPECT_EQ(MyDocumentController::proposedPackagePathForGedcomFile(path(QStringLiteral("Smith.ged"))),
              path(QStringLiteral("Smith 3.gnrpkg")));
    EXPECT_EQ(MyDocumentController::proposedPackagePathForGedcomFile(path(QStringLiteral("Notes"))),
              path(QStringLiteral("Notes.gnrpkg")));
    // Numbering starts at 2: the plain name counts as the first, so one existing "Notes" leads to
    // "Notes 2".
    QDir(m_dir.path()).mkpath(QStringLiteral("Notes.gnrpkg"));
    EXPECT_EQ(MyDocumentController::proposedPackagePathForGedcomFile(path(QStringLiteral("Notes"))),
              path(QStringLiteral("Notes 2.gnrpkg")));
}

TEST_F(DocumentTest, AGedcomFileBecomesANewDatabase)
{
    writeFile(QStringLiteral("Smith.ged"), "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME John /Smith/\n0 @I2@ INDI\n1 NAME Mary /Smith/\n0 TRLR\n");
    // Stands for a user who accepts the proposed name unchanged.
    MyDocumentController::setGedcomSavePanelForTesting([](const QString& proposed) { return proposed; });
    std::optional<Error> error;
    MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(QStringLiteral("Smith.ged"))), true, &error);
    ASSERT_NE(document, nullptr) << (error ? error->toString().toStdString() : "");
    EXPECT_EQ(document->fileURL().toLocalFile(), path(QStringLiteral("Smith.gnrpkg")));
    EXPECT_EQ(count(document, "Person"), 2);
    // Hidden entries are listed too, so that a working file or folder left beside the result by
    // the import would show up here.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Smith.ged"), QStringLiteral("Smith.gnrpkg")}));
}

TEST_F(DocumentTest, AGedcomWithoutPersonsLeavesNothing)
{
    // Well-formed GEDCOM with one family and no person, so it passes the content check and the
    // name question and fails only in the import itself.
    writeFile(QStringLiteral("Families.ged"), "0 HEAD\n1 CHAR UTF-8\n0 @F1@ FAM\n1 MARR\n0 TRLR\n");
    MyDocumentController::setGedcomSavePanelForTesting([](const QString& proposed) { return proposed; });
    std::optional<Error> error;
    EXPECT_EQ(m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(QStringLiteral("Families.ged"))), true, &error),
              nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("Gedcom Import"));
    EXPECT_EQ(error->code(), 1);
    // What the file held is named.
    EXPECT_TRUE(error->userInfo().value(QStringLiteral("NSLocalizedRecoverySuggestion")).toString().contains(QStringLiteral("1 FAM")));
    // The name had already been agreed to by then, so this also shows that the failed import left
    // no package under it.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Families.ged")});
    EXPECT_TRUE(m_controller->startupWindowController()->isVisible());
}

TEST_F(DocumentTest, AFailedImportLeavesTheChosenPackageIntact)
{
    const QString package = savedPackage(QStringLiteral("Existing.gnrpkg"), QStringLiteral("Keep"));
    writeFile(QStringLiteral("Broken.ged"), "0 HEAD\n1 CHAR UTF-8\n0 @F1@ FAM\n0 TRLR\n");
    // Answers with a package that already exists, as a user does who agrees to replace it.
    MyDocumentController::setGedcomSavePanelForTesting([&](const QString&) { return package; });
    EXPECT_EQ(m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(QStringLiteral("Broken.ged"))), true), nullptr);
    // Opened again from disk: the one person must still be there, although the import had been
    // pointed at this package.
    MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(count(document, "Person"), 1);
    // One that is open is refused as an import target.
    writeFile(QStringLiteral("Good.ged"), "0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n0 TRLR\n");
    std::optional<Error> error;
    // This file has a person and would import, so the target being open is the only thing left to
    // refuse. The count afterwards is taken from the open document.
    EXPECT_EQ(m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(QStringLiteral("Good.ged"))), true, &error),
              nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(count(document, "Person"), 1);
}

TEST_F(DocumentTest, ANewDatabaseHasTheStandardLabelsAndGoesWhenClosedUnsaved)
{
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    ASSERT_NE(document, nullptr);
    // The three labels are put in when the database is made, and the next check shows that they do
    // not count as an edit.
    EXPECT_EQ(ContextLabels::allLabelsInContext(document->managedObjectContext()).size(), 3);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->canRevert());
    // Even an untitled document has a real package folder on disk. Its path is noted now, because
    // the document can no longer be asked once it is closed.
    const QString temporary = document->coreDataPackageController()->url().toLocalFile();
    ASSERT_TRUE(QFileInfo(temporary).isDir());
    document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
    document->managedObjectContext()->processPendingChanges();
    QCoreApplication::processEvents();
    EXPECT_TRUE(document->isDocumentEdited());
    MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
    // Closing the window takes the same way as a user would, including the close question. The
    // event loop then gets a turn, which allows for clean-up that is put off until later.
    document->window()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_controller->documents().empty());
    EXPECT_FALSE(QFileInfo::exists(temporary));
}

TEST_F(DocumentTest, CancelKeepsTheDocumentOpen)
{
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
    document->managedObjectContext()->processPendingChanges();
    QCoreApplication::processEvents();
    MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::Cancel; });
    // close() returns false when the window declines the close event, which is how the Cancel
    // answer shows here.
    EXPECT_FALSE(document->window()->close());
    // One document that stays open makes the whole call fail, so a caller can tell that not
    // everything was closed.
    EXPECT_FALSE(m_controller->closeAllDocuments());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_controller->documents().size(), 1u);
}

TEST_F(DocumentTest, SaveAsOfANewDocumentRemovesItsTemporaryPackage)
{
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    const QString temporary = document->coreDataPackageController()->url().toLocalFile();
    // The name is given without an extension on purpose: the package is expected as First.gnrpkg.
    MyDocument::setSavePanelForTesting([&](MyDocument*) { return path(QStringLiteral("First")); });
    ASSERT_TRUE(document->saveDocumentAs());
    EXPECT_EQ(document->fileURL().toLocalFile(), path(QStringLiteral("First.gnrpkg")));
    EXPECT_FALSE(QFileInfo::exists(temporary));
    // An untitled document has no saved state to go back to; after the first save there is one.
    EXPECT_TRUE(document->canRevert());

    // A saved one keeps its old package.
    MyDocument::setSavePanelForTesting([&](MyDocument*) { return path(QStringLiteral("Second.gnrpkg")); });
    ASSERT_TRUE(document->saveDocumentAs());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("First.gnrpkg"))).isDir());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Second.gnrpkg"))).isDir());
    // Both saves entered their package, newest first, although it was one and the same document.
    EXPECT_EQ(m_controller->recentDocumentPaths().mid(0, 2),
              (QStringList{path(QStringLiteral("Second.gnrpkg")), path(QStringLiteral("First.gnrpkg"))}));
}

TEST_F(DocumentTest, SaveAsOntoAnotherOpenDatabaseIsRefused)
{
    const QString other = savedPackage(QStringLiteral("Other.gnrpkg"), QStringLiteral("Other"));
    MyDocument* open = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(other), true);
    ASSERT_NE(open, nullptr);
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    MyDocument::setSavePanelForTesting([&](MyDocument*) { return other; });
    EXPECT_FALSE(document->saveDocumentAs());
    // saveDocumentAs has no error argument, so the refusal reaches the user through the presenter,
    // and exactly once.
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_EQ(count(open, "Person"), 1);
}

TEST_F(DocumentTest, RevertReopensTheLastSavedState)
{
    const QString package = savedPackage(QStringLiteral("Revert.gnrpkg"));
    MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true);
    ASSERT_NE(document, nullptr);
    // The second person is never saved, so the count of 1 at the end can only come from the
    // reopened package.
    document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
    document->managedObjectContext()->processPendingChanges();
    MyDocument::setRevertQuestionForTesting([](MyDocument*) { return true; });
    ASSERT_TRUE(document->revertDocumentToSaved());
    MyDocument::setRevertQuestionForTesting({});
    ASSERT_EQ(m_controller->documents().size(), 1u);
    // The document is taken from the controller again instead of using the earlier pointer, since
    // reverting reopens the database and the old object may be gone.
    EXPECT_EQ(count(m_controller->documents().front().get(), "Person"), 1);
}

TEST_F(DocumentTest, TheWindowFrameReturnsPerDatabase)
{
    const QString package = savedPackage(QStringLiteral("Framed.gnrpkg"));
    // The key contains the package path, which is what keeps one frame per database. The value
    // reads left, top, width and height, separated by spaces.
    const QString key = QStringLiteral("WindowPositionOfFile_%1").arg(package);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    defaults().setObject(QStringLiteral("40 50 600 440"), key);
    MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->window()->size(), QSize(600, 440));
    document->window()->resize(700, 500);
    // Closing the document is what writes the frame. Only its size is compared afterwards, because
    // the window system may have moved the window.
    m_controller->removeDocument(document);
    EXPECT_TRUE(defaults().stringForKey(key).endsWith(QLatin1String(" 700 500")));

    // A frame from a larger screen is fitted into this one, title bar room kept above it.
    defaults().setObject(QStringLiteral("%1 %2 %3 %4").arg(screen.x() + 200).arg(screen.y() + 100).arg(screen.width() + 300).arg(screen.height() + 200), key);
    // The stored frame starts 200 to the right and 100 down, and is 300 wider and 200 higher than
    // the screen, so it has to be both shrunk and moved.
    document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true);
    ASSERT_NE(document, nullptr);
    // (as far as the window's minimum size lets it: the test screen is small)
    const QRect fitted = document->window()->geometry();
    const QSize least = document->window()->minimumSize();
    // The larger of the two bounds applies: on a screen 800 wide, a window that cannot go below
    // 1000 may stay at 1000, while a window with a smaller minimum must fit into 800.
    EXPECT_LE(fitted.width(), std::max(screen.width(), least.width()));
    EXPECT_LE(fitted.height(), std::max(screen.height() - 32, least.height()));
    // Guards against a minimum size so large that the checks above would pass even with the stored
    // size taken over unchanged.
    EXPECT_LT(fitted.width(), screen.width() + 300);
    EXPECT_GE(fitted.left(), screen.left());
    // The 32 pixels are the room for the title bar, which lies above the window's geometry; the
    // height bound above leaves out the same amount.
    EXPECT_GE(fitted.top(), screen.top() + 32);
    EXPECT_LE(fitted.left(), screen.left() + 8) << "moved left to make room";
    EXPECT_FALSE(document->window()->isMaximized());
    // A maximized window comes back maximized, and keeps the frame it returns to.
    document->window()->showMaximized();
    // The window system may report the new state only later, and the document has to know of it
    // before closing writes the frame.
    QTest::qWait(50);
    m_controller->removeDocument(document);
    EXPECT_TRUE(defaults().stringForKey(key).endsWith(QLatin1String(" maximized"))) << defaults().stringForKey(key).toStdString();
    document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->window()->isMaximized());
    m_controller->removeDocument(document);

    // Wayland: the size returns, the stored position is kept as it was.
    defaults().setObject(QStringLiteral("40 50 600 440"), key);
    MyDocument::setWindowPositionsKnownForTesting(false);
    document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->window()->size(), QSize(600, 440));
    // Changes position and size together. With positions reported as unknown only the size may be
    // stored, so "40 50 600 440" becomes "40 50 800 600" and the 300, 300 is dropped.
    document->window()->setGeometry(300, 300, 800, 600);
    m_controller->removeDocument(document);
    // The setting is static and not reset in TearDown, so it is handed back here; no value means
    // that the platform decides again.
    MyDocument::setWindowPositionsKnownForTesting(std::nullopt);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("WindowPositionOfFile_%1").arg(package)), QStringLiteral("40 50 800 600"));
}

TEST_F(DocumentTest, PrintingWritesPagesWithTwentyPointMargins)
{
    FunctionPaneClass::registerClass<PrintablePane>();
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    ASSERT_NE(document, nullptr);
    std::optional<Error> error;
    QPrinter nothing(QPrinter::HighResolution);
    nothing.setOutputFormat(QPrinter::PdfFormat);
    nothing.setOutputFileName(path(QStringLiteral("none.pdf")));
    // Without a printable pane there is nothing to print. The menu state and the operation are
    // checked separately, since printOperation has to refuse by itself when called directly.
    EXPECT_FALSE(document->canPrint());
    EXPECT_FALSE(document->printOperation(&nothing, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("Genorra"));
    EXPECT_EQ(error->code(), -100);

    int printInfoChanges = 0;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("PrintInfoChanged"), nullptr, [&](const Notification&) { ++printInfoChanges; });
    // The layout has no margins of its own, so the 20-point margins measured below come from the
    // print operation. The counter shows that one change sends one notification.
    document->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    EXPECT_EQ(printInfoChanges, 1);

    document->pathPaneContainerController()->appendFunctionPaneWithFunctionPaneDescription(
        FunctionPaneDescription::create(QStringLiteral("PrintablePane"), nullptr));
    QCoreApplication::processEvents();
    ASSERT_TRUE(document->canPrint());
    // Fixes the size again after the pane was placed in the window, because layout may have
    // changed it and the page count below depends on the proportions.
    document->findObjectForPrinting()->setFixedSize(600, 1500);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = path(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(document->printOperation(&printer, &error));

    QPdfDocument reader;
    ASSERT_EQ(reader.load(pdf), QPdfDocument::Error::None);
    // Worked through: A4 is about 595 by 842 points, which leaves 555 by 802 inside the margins.
    // Scaled from 600 to 555 wide, the height of 1500 becomes about 1388, or 1.73 pages, hence
    // two.
    EXPECT_EQ(reader.pageCount(), 2); // 1500 high at the page's width needs two A4 pages
    const QSizeF page = reader.pagePointSize(0);
    EXPECT_NEAR(page.width(), 595, 1);
    // Rendered at one pixel per point, so pixel coordinates can be compared with the margins
    // directly.
    const QImage first = reader.render(0, page.toSize());
    QDir().mkpath(QStringLiteral(SHELL_ARTIFACTS_DIR));
    first.save(QStringLiteral(SHELL_ARTIFACTS_DIR "/first-printed-page.png"));
    // Nothing inside the 20-point margins; something inside them.
    int inked = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QColor c = first.pixelColor(x, y);
            // Transparent pixels were never painted and nearly white ones are background;
            // everything else counts as ink.
            if (c.alpha() == 0 || c.lightness() > 250)
                continue;
            // Uses 19 rather than 20 to allow one pixel for rounding and for smoothed edges.
            EXPECT_TRUE(x >= 19 && y >= 19 && x <= first.width() - 19 && y <= first.height() - 19)
                << "ink at " << x << "," << y;
            ++inked;
            // Stops at the first stray pixel, as a page printed across its margins would otherwise
            // report thousands of them.
            if (HasFailure())
                return;
        }
    // Without this a blank page would pass the loop above.
    EXPECT_GT(inked, 20);

    // Printed to a file whose name is a link (planted in a shared folder): the link is replaced, never
    // the file it leads to.
    writeFile(QStringLiteral("thesis.odt"), "years of work");
    const QString link = path(QStringLiteral("linked.pdf"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("thesis.odt")), link));
    // Takes the place of the print dialog: it fills in the printer as the user's choices would,
    // and true means confirmed.
    MyDocument::setPrintPanelForTesting([&](QPrinter& chosen) {
        chosen.setOutputFormat(QPrinter::PdfFormat);
        chosen.setOutputFileName(link);
        return true;
    });
    document->printDocument();
    // Cleared here because the hook is static, refers to a local variable and is not reset in
    // TearDown.
    MyDocument::setPrintPanelForTesting({});
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    // The bytes of the file behind the link prove more than the missing link does: writing through
    // it first and replacing it later would still change them.
    EXPECT_EQ(readFile(path(QStringLiteral("thesis.odt"))), QByteArray("years of work"));
    QPdfDocument linked;
    ASSERT_EQ(linked.load(link), QPdfDocument::Error::None);
    EXPECT_EQ(linked.pageCount(), 2);
}

TEST_F(DocumentTest, OlderDatabasesAreConvertedBesideTheOldFileAfterAsking)
{
    // Takes the obvious name, so the converted package has to become "Family 2".
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("Family.gnrpkg")));
    // Stamped with the current version: it is the single-file form that calls for a conversion
    // here, not an old number.
    const QString old = olderDatabase(QStringLiteral("Family.gnr"), CoreDataModelHelper::currentDatabaseVersion());
    const QByteArray bytes = readFile(old);
    int questions = 0;
    bool agree = false;
    // The answer is read through a reference, so changing the variable later turns the same hook
    // from refusing to agreeing.
    MyDocumentController::setConversionQuestionForTesting([&](const QString& informative) {
        EXPECT_FALSE(informative.isEmpty());
        ++questions;
        return agree;
    });
    std::optional<Error> error;
    // Refused: nothing opens, nothing changes, nothing to report.
    EXPECT_EQ(open(old, &error), nullptr);
    // Declining is the user's choice and not a failure, so no error may come back with the null
    // document.
    EXPECT_FALSE(error);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(readFile(old), bytes);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Family 2.gnrpkg"))));

    agree = true;
    MyDocument* document = open(old, &error);
    ASSERT_NE(document, nullptr) << (error ? error->toString().toStdString() : "");
    EXPECT_EQ(document->fileURL().toLocalFile(), path(QStringLiteral("Family 2.gnrpkg")));
    EXPECT_EQ(count(document, "Person"), 1);
    // After the conversion the old file is gone from its place; the backup checked next holds the
    // same bytes as before.
    EXPECT_FALSE(QFileInfo::exists(old));
    const QStringList backups = QDir(DatabaseConverter::backupFolder()).entryList({QStringLiteral("Family Backup *")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(readFile(DatabaseConverter::backupFolder() + QLatin1Char('/') + backups.first()), bytes);

    // Written by a newer version: refused without a question; an unreadable one is no package.
    const QString newer = olderDatabase(QStringLiteral("Newer.gnr"), CoreDataModelHelper::currentDatabaseVersion() + 1);
    // Nothing but the letter x, so the file has the extension of a database but no database
    // header.
    writeFile(QStringLiteral("Garbage.gnrsql"), QByteArray(4096, 'x'));
    const struct {
        QString file;
        // A stamp one above the current version gives 1000, an unreadable file gives 1001. The
        // error variable is reused between passes, so it is the differing code that shows the
        // second one was set anew.
        int code;
    } refused[] = {{newer, 1000}, {path(QStringLiteral("Garbage.gnrsql")), 1001}};
    for (const auto& c : refused) {
        EXPECT_EQ(open(c.file, &error), nullptr);
        ASSERT_TRUE(error) << c.file.toStdString();
        EXPECT_EQ(error->domain(), QStringLiteral("Genorra"));
        EXPECT_EQ(error->code(), c.code);
        EXPECT_TRUE(QFileInfo(c.file).isFile());
    }
    // One question for the refusal and one for the agreement above; the two files refused here
    // added none.
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(m_controller->documents().size(), 1u);
}

TEST_F(DocumentTest, DamagedStoresOpenRepairedOrStayUntouched)
{
    // A store whose schema no longer parses is repaired on a copy; the user is told.
    const QString repaired = savedPackage(QStringLiteral("Damaged.gnrpkg"), QStringLiteral("Berg"));
    // Adds a schema row that is no valid SQL, which makes SQLite reject the whole schema although
    // the tables with the person are still in the file.
    ASSERT_TRUE(execOnFile(databaseFile(repaired), "PRAGMA writable_schema=ON;"
                                                   "INSERT INTO sqlite_master VALUES('junk','junk','junk',0,'junk');"));
    MyDocument* document = open(repaired);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(count(document, "Person"), 1);
    // The notice appears only after a turn of the event loop, since opening itself succeeded and
    // has no error to return.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_EQ(m_errors[0].localizedDescription(),
              StringTables::localizedString(QStringLiteral("_MyDocument_DatabaseRepairedNotice"), QStringLiteral("Localizable")));

    // Beyond repair: an error, and the file stays as it was.
    const QString broken = savedPackage(QStringLiteral("Broken.gnrpkg"));
    // The store is removed and then written anew under its own name, so nothing of the old
    // database is left from which a repair could draw.
    ASSERT_TRUE(QFile::remove(databaseFile(broken)));
    writeFile(QStringLiteral("Broken.gnrpkg/") + QFileInfo(databaseFile(broken)).fileName(), QByteArray(8192, 'x'));
    const QByteArray damaged = readFile(databaseFile(broken));
    std::optional<Error> error;
    EXPECT_EQ(open(broken, &error), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(readFile(databaseFile(broken)), damaged);
    // Told as the user's database, with what to do; the inner file only in the details.
    EXPECT_EQ(error->code(), 1007);
    EXPECT_TRUE(error->localizedDescription().contains(QStringLiteral("\"Broken\""))) << error->toString().toStdString();
    EXPECT_FALSE(error->localizedDescription().contains(databaseFile(broken))) << error->localizedDescription().toStdString();
    EXPECT_FALSE(error->userInfo().value(QStringLiteral("NSLocalizedRecoverySuggestion")).toString().isEmpty());
    // The path of the inner file is expected only here, so the cause can still be traced without
    // the message itself naming a file the user does not know.
    EXPECT_TRUE(error->userInfo().value(QStringLiteral("NSUnderlyingError")).toString().contains(databaseFile(broken)));

    // Damaged metadata: the store's identity, and a notice.
    const QString described = savedPackage(QStringLiteral("Described.gnrpkg"));
    // Reads the identity through a package controller of its own, without opening a document. It
    // must not be empty, or the comparison further down would prove nothing.
    const QString identity = CoreDataPackageController(QUrl::fromLocalFile(described)).metadataValueForKey(QStringLiteral("databaseID")).toString();
    ASSERT_FALSE(identity.isEmpty());
    writeFile(QStringLiteral("Described.gnrpkg/metadata"), "<plist><dict><key>databaseID");
    // The notice of the repaired database is still in the list and would spoil the count below.
    m_errors.clear();
    document = open(described, &error);
    ASSERT_NE(document, nullptr) << (error ? error->toString().toStdString() : "");
    // The metadata file breaks off in the middle of the key, so the identity has to come from the
    // store.
    EXPECT_EQ(document->databaseIdentifier(), identity);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_EQ(m_errors[0].code(), 1004);
}

TEST_F(DocumentTest, RecordsAddedInTheTurnOfTheSaveAreSavedAndUnmarked)
{
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    ASSERT_NE(document, nullptr);
    // The event loop deliberately gets no turn between these inserts and the save, so their undo
    // group is still open while the save runs.
    for (const char* name : {"Anna", "Karl"})
        document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"))->setValue(
            QString::fromLatin1(name), QStringLiteral("firstName"));
    document->managedObjectContext()->processPendingChanges();
    std::optional<Error> error;
    ASSERT_TRUE(document->saveToURL(QUrl::fromLocalFile(path(QStringLiteral("Turn.gnrpkg"))), MyDocument::SaveOperation::SaveAs, &error));
    EXPECT_FALSE(document->isDocumentEdited());
    // This turn ends the undo group. That the group closes after the save must not count as a new
    // edit.
    QCoreApplication::processEvents();
    EXPECT_FALSE(document->isDocumentEdited()) << "the undo group of the added records ended after the save";
    // One undo takes back both persons, as they were added within the same turn. The context is
    // then empty while the file holds two, so the edited mark returns.
    document->undoManager()->undo();
    EXPECT_EQ(count(document, "Person"), 0);
    EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(DocumentTest, UndoOutlivesManualSavesAndAutosaves)
{
    const QString package = savedPackage(QStringLiteral("Undo.gnrpkg"), QStringLiteral("Anna"));
    MyDocument* document = open(package);
    ASSERT_NE(document, nullptr);
    ManagedObjectContext* context = document->managedObjectContext();
    // value(0) gives a null pointer for an empty result, which the next line catches. The pointer
    // is used across all the saves below, which must keep the object alive.
    ManagedObject* person = context->executeFetchRequest(FetchRequest(QStringLiteral("Person"))).value(0);
    ASSERT_NE(person, nullptr);
    UndoManager* undo = document->undoManager();
    const auto firstName = [person] { return person->value(QStringLiteral("firstName")).toString(); };
    // One user action: the edit, then the event loop ends its undo group.
    const auto edit = [&](const QString& name) {
        // Each call has to become an undo group of its own. Without the turn of the event loop two
        // edits could fall into one group, and a single undo would take back both.
        person->setValue(name, QStringLiteral("firstName"));
        context->processPendingChanges();
        QCoreApplication::processEvents();
    };

    struct Round
    {
        const char* name;
        std::function<bool()> save;
    };
    // Both ways of saving must meet the same expectations. The autosave is judged by the edited
    // mark, as its call is not asked for a result.
    const Round rounds[] = {
        {"manual save", [&] { return document->saveDocument(); }},
        {"autosave", [&] {
             document->autosaveDocument();
             return !document->isDocumentEdited();
         }},
    };
    QString before = firstName();
    int n = 0;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        const QString typed = QStringLiteral("Slip%1").arg(++n);
        edit(typed);
        ASSERT_TRUE(document->isDocumentEdited());
        ASSERT_TRUE(round.save());
        EXPECT_FALSE(document->isDocumentEdited()) << "a save leaves the title unmarked";
        ASSERT_TRUE(undo->canUndo()) << "the save kept the history";

        // The mark is expected to follow the distance from the saved state: one step back differs
        // from the file, one step forward matches it again.
        undo->undo();
        EXPECT_EQ(firstName(), before);
        EXPECT_TRUE(document->isDocumentEdited()) << "the state differs from the saved one";
        undo->redo();
        EXPECT_EQ(firstName(), typed);
        EXPECT_FALSE(document->isDocumentEdited()) << "back at the saved state";
        undo->undo();
        EXPECT_EQ(firstName(), before);
        // Saves the undone state, so the next round starts from the same name with a clean mark,
        // and the slips of both rounds never stay on disk.
        ASSERT_TRUE(document->saveDocument());
        before = firstName();
    }

    // Undone past the saved state and edited anew: the saved state is out of reach, the mark stays.
    edit(QStringLiteral("Saved"));
    // Traced: "Saved" is written, undo goes back to the old name, and the edit to "Other" discards
    // the redo step that led to "Saved". The last undo shows the old name again, but the file says
    // "Saved", so the mark has to stay.
    ASSERT_TRUE(document->saveDocument());
    undo->undo();
    edit(QStringLiteral("Other"));
    undo->undo();
    EXPECT_EQ(firstName(), before);
    EXPECT_TRUE(document->isDocumentEdited());

    // What was saved last is on disk: the undone slips are not.
    m_controller->removeDocument(document);
    // Read back from disk. The old name on screen was never saved, so "Saved" also shows that
    // closing did not write it.
    document = open(package);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->managedObjectContext()
                  ->executeFetchRequest(FetchRequest(QStringLiteral("Person")))
                  .value(0)
                  ->value(QStringLiteral("firstName"))
                  .toString(),
              QStringLiteral("Saved"));
}

TEST_F(DocumentTest, DatabaseDialogsStartWhereTheDatabasesAreWhereverTheLastGedcomCameFrom)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("databases")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("downloads")));
    const QString databases = path(QStringLiteral("databases"));
    const QString downloads = path(QStringLiteral("downloads"));
    const QString package = savedPackage(QStringLiteral("databases/Family.gnrpkg"));
    ASSERT_NE(open(package), nullptr);
    // A GEDCOM file read from elsewhere since.
    FileDialogs::noteChosenPath(downloads + QStringLiteral("/Smith.ged"), FileDialogs::GedcomKind);
    // Asked without a kind, the dialogs start at the last folder of any kind. The checks below ask
    // by kind, and there the two folders stay apart.
    ASSERT_EQ(QDir::cleanPath(FileDialogs::startFolder()), QDir::cleanPath(downloads));

    EXPECT_EQ(QDir::cleanPath(FileDialogs::startFolder(FileDialogs::DatabaseKind)), QDir::cleanPath(databases));
    EXPECT_EQ(QDir::cleanPath(FileDialogs::startFolder(FileDialogs::GedcomKind)), QDir::cleanPath(downloads));
    PackageFileDialog dialog;
    // The dialog is checked as well as the function, because setting the kind is what has to move
    // it to the right folder.
    dialog.setKind(FileDialogs::DatabaseKind);
    EXPECT_EQ(QDir::cleanPath(dialog.directory().absolutePath()), QDir::cleanPath(databases));
    // The database a GEDCOM file becomes is proposed among the others.
    EXPECT_EQ(MyDocumentController::proposedPackagePathForGedcomFile(downloads + QStringLiteral("/Smith.ged")),
              QDir::cleanPath(databases + QStringLiteral("/Smith.gnrpkg")));

    // A folder chosen for a database is where the next database dialog starts.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("archive")));
    // Only the folder is remembered. The named package does not exist, and that does not matter
    // here.
    FileDialogs::noteChosenPath(path(QStringLiteral("archive/Old.gnrpkg")), FileDialogs::DatabaseKind);
    EXPECT_EQ(QDir::cleanPath(FileDialogs::startFolder(FileDialogs::DatabaseKind)), QDir::cleanPath(path(QStringLiteral("archive"))));
}

TEST_F(DocumentTest, AFolderThatRefusedTheDatabaseIsNotWhereTheOpenPanelStarts)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("databases")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("refusing")));
    const QString databases = path(QStringLiteral("databases"));
    FileDialogs::noteChosenPath(databases + QStringLiteral("/Family.gnrpkg"), FileDialogs::DatabaseKind);

    // The save panel's choice alone is not remembered.
    QTimer drive;
    // The panel runs its own event loop and blocks this test, so a timer answers it: it ticks
    // every 20 ms until the modal dialog is visible.
    drive.setInterval(20);
    QObject::connect(&drive, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before accepting, as a further tick could otherwise find the dialog while it is
        // still closing and accept it twice.
        drive.stop();
        // This is the object name of the name field in Qt's own file dialog, so the test depends
        // on that dialog being used and not a native one.
        if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            field->setText(path(QStringLiteral("refusing/New")));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    drive.start();
    const QString chosen = FileDialogs::runPackageSavePanel(nullptr, QStringLiteral("Save"), QStringLiteral("New"));
    drive.stop();
    EXPECT_EQ(QDir::cleanPath(chosen), QDir::cleanPath(path(QStringLiteral("refusing/New.gnrpkg"))));
    // The panel returned a path in the other folder, yet the remembered one has not moved:
    // choosing alone is not enough.
    EXPECT_EQ(QDir::cleanPath(FileDialogs::startFolder(FileDialogs::DatabaseKind)), QDir::cleanPath(databases));
    EXPECT_EQ(QDir::cleanPath(FileDialogs::startFolder()), QDir::cleanPath(databases));

    // A save that fails leaves it so; one that worked remembers its folder.
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    ASSERT_NE(document, nullptr);
    // A plain file where a folder is needed makes every save below it fail, whatever rights the
    // user running the tests has.
    writeFile(QStringLiteral("refusing/file"), "not a folder");
    // The refusing folder is named and the panel asked again: cancelled there.
    MyDocument::setSavePanelForTesting([this, asked = 0](MyDocument*) mutable {
        // Gives the impossible path once and then cancels. The counter is needed because the panel
        // comes up again after the failure, and the same answer each time would never end.
        return asked++ == 0 ? path(QStringLiteral("refusing/file/New.gnrpkg")) : QString();
    });
    EXPECT_FALSE(document->saveDocumentAs());
    EXPECT_EQ(QDir::cleanPath(FileDialogs::startFolder(FileDialogs::DatabaseKind)), QDir::cleanPath(databases));
    MyDocument::setSavePanelForTesting([this](MyDocument*) { return path(QStringLiteral("refusing/New.gnrpkg")); });
    EXPECT_TRUE(document->saveDocumentAs());
    EXPECT_EQ(QDir::cleanPath(FileDialogs::startFolder(FileDialogs::DatabaseKind)), QDir::cleanPath(path(QStringLiteral("refusing"))));
}

TEST_F(DocumentTest, UndoSaysWhatItTakesBackAndAltLeftGoesBack)
{
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    ASSERT_NE(document, nullptr);
    ManagedObjectContext* context = document->managedObjectContext();
    ManagedObject* person = context->insertNewObjectForEntityForName(QStringLiteral("Person"));
    ManagedObject* event = context->insertNewObjectForEntityForName(QStringLiteral("PersonEvent"));
    event->setValue(QVariant::fromValue(person), QStringLiteral("person"));
    ManagedObject* newark = context->insertNewObjectForEntityForName(QStringLiteral("Place"));
    newark->setValue(QStringLiteral("Newark"), QStringLiteral("place"));
    // The person, the event and the place are flushed together, so they form one undo step, which
    // is expected under the name "Add Person".
    context->processPendingChanges();
    QTest::qWait(20);
    UndoManager* undo = document->undoManager();
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Add Person"));

    // The place of an event: "Change Place", also in the Edit menu.
    event->setValue(QVariant::fromValue(newark), QStringLiteral("assignedPlace"));
    context->processPendingChanges();
    QTest::qWait(20);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Change Place"));
    QMenuBar* bar = document->window()->menuBar();
    QAction* undoItem = bar->findChild<QAction*>(QStringLiteral("_MainMenu_Undo"));
    ASSERT_NE(undoItem, nullptr);
    // The action's parent is taken to be its menu; were it created under another object the cast
    // would give null and the test would stop here.
    QMenu* edit = qobject_cast<QMenu*>(undoItem->parent());
    ASSERT_NE(edit, nullptr);
    // The texts are brought up to date when the menu is about to open, so the signal is sent by
    // hand instead of showing the menu.
    Q_EMIT edit->aboutToShow();
    // The & marks the keyboard shortcut letter and is not part of the wording, so it is removed
    // before comparing.
    EXPECT_EQ(undoItem->text().remove(QLatin1Char('&')), QStringLiteral("Undo Change Place"));
    undo->undo();
    Q_EMIT edit->aboutToShow();
    QAction* redoItem = bar->findChild<QAction*>(QStringLiteral("_MainMenu_Redo"));
    ASSERT_NE(redoItem, nullptr);
    EXPECT_EQ(redoItem->text().remove(QLatin1Char('&')), QStringLiteral("Redo Change Place"));

    // Alt+Left and Alt+Right walk the pane history.
    PathPaneContainerController* panes = document->pathPaneContainerController();
    ASSERT_NE(panes, nullptr);
    // Hides the fixture's function of the same name for the rest of the test: here it lists the
    // names of the open panes from first to last.
    const auto path = [panes] {
        QStringList names;
        if (const auto& container = panes->functionPaneDescriptionContainer())
            for (const FunctionPaneDescriptionPtr& d : container->functionPaneDescriptions())
                names << (d ? d->functionPaneName() : QString());
        return names;
    };
    const QStringList first = path();
    FunctionPaneClass::registerClass<PrintablePane>();
    panes->appendFunctionPaneWithFunctionPaneDescription(FunctionPaneDescription::create(QStringLiteral("PrintablePane"), nullptr));
    QTest::qWait(20);
    const QStringList second = path();
    // If both lists were equal, the walk back and forward below would pass without anything having
    // moved.
    ASSERT_NE(first, second);
    ASSERT_TRUE(panes->functionPaneDescriptionContainer() && panes->functionPaneDescriptionContainer()->canGoBackInHistory());
    QWidget* window = document->window();
    QAction* back = window->findChild<QAction*>(QStringLiteral("historyBackAction"));
    QAction* forward = window->findChild<QAction*>(QStringLiteral("historyForwardAction"));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(forward, nullptr);
    EXPECT_TRUE(back->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key_Left)));
    EXPECT_TRUE(forward->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key_Right)));
    // Through the shortcut map, as the keyboard delivers them.
    window->activateWindow();
    // Window shortcuts act only in the active window, and activation is confirmed by the window
    // system later, hence the wait with an upper limit.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::HangGuardMs));
    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    QTest::qWait(20);
    EXPECT_EQ(path(), first);
    QTest::keyClick(window, Qt::Key_Right, Qt::AltModifier);
    QTest::qWait(20);
    EXPECT_EQ(path(), second);
}

TEST_F(DocumentTest, TheDatabaseWorkedInLastHeadsTheRecentList)
{
    const QString first = savedPackage(QStringLiteral("First.gnrpkg"), QStringLiteral("A"));
    const QString second = savedPackage(QStringLiteral("Second.gnrpkg"), QStringLiteral("B"));
    const QString third = savedPackage(QStringLiteral("Third.gnrpkg"), QStringLiteral("C"));
    MyDocument* worked = open(first);
    ASSERT_NE(worked, nullptr);
    MyDocument* other = open(second);
    ASSERT_NE(other, nullptr);
    // Opening puts a database at the head, so the second one stands there until the first is
    // brought forward.
    ASSERT_EQ(m_controller->recentDocumentPaths().value(0), QDir::cleanPath(second));

    // Brought to the front and worked in, then saved: it is the one in use.
    worked->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(worked->window(), TestSupport::HangGuardMs));
    // Coming to the front is enough to head the list, even before anything is saved.
    EXPECT_EQ(m_controller->recentDocumentPaths().value(0), QDir::cleanPath(first));
    ASSERT_TRUE(worked->saveDocument());
    EXPECT_EQ(m_controller->recentDocumentPaths().value(0), QDir::cleanPath(first));

    // Another one opened and closed at once, then the day's database closed last: it heads the list.
    MyDocument* glance = open(third);
    ASSERT_NE(glance, nullptr);
    // Each closing moves its database to the head. Closed in the order third, second, first, they
    // end up as first, second, third.
    m_controller->removeDocument(glance);
    m_controller->removeDocument(other);
    m_controller->removeDocument(worked);
    EXPECT_EQ(m_controller->recentDocumentPaths().mid(0, 3),
              (QStringList{QDir::cleanPath(first), QDir::cleanPath(second), QDir::cleanPath(third)}));
}

TEST_F(DocumentTest, AFullDiskLosesNothing)
{
    const QString package = savedPackage(QStringLiteral("Full.gnrpkg"), QStringLiteral("Saved"));
    MyDocument* document = open(package);
    ASSERT_NE(document, nullptr);
    // Keeps the closing of an edited document from waiting for an answer; here the answer is to
    // drop the changes.
    MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
    // Far less than the edits need (300 persons of 1.5 KB each).
    const rlim_t limit = 64 * 1024;

    // A failed save shows its error and keeps every edit; a later save keeps them all.
    addPersons(document, 300, QStringLiteral("First"));
    {
        // The limit ends with this block, so the save after it can succeed on the same document.
        FileSizeLimit full(limit);
        EXPECT_FALSE(document->saveDocument());
    }
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(document->isDocumentEdited());
    // The one saved person and the 300 new ones are still in memory, so nothing was dropped when
    // the write broke off.
    EXPECT_EQ(count(document, "Person"), 301);
    ASSERT_TRUE(document->saveDocument());
    EXPECT_FALSE(document->isDocumentEdited());

    // Failed again, then closed unsaved: the package opens as last saved.
    addPersons(document, 300, QStringLiteral("Second"));
    {
        FileSizeLimit full(limit);
        EXPECT_FALSE(document->saveDocument());
    }
    // The second batch comes on top of the 301 that were saved in between, which makes 601 in
    // memory and 301 on disk.
    EXPECT_EQ(count(document, "Person"), 601);
    m_controller->removeDocument(document);
    document = open(package);
    ASSERT_NE(document, nullptr);
    // The failed save must not have touched the stored state, so the package shows the 301 of the
    // last good save and no part of the second batch.
    EXPECT_EQ(count(document, "Person"), 301);

    // Save As onto a full disk leaves no half-written target and no stray sibling.
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    MyDocument::setSavePanelForTesting([&](MyDocument*) { return path(QStringLiteral("Copy.gnrpkg")); });
    {
        FileSizeLimit full(limit);
        EXPECT_FALSE(document->saveDocumentAs());
    }
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // After the failed Save As the document still belongs to its old package, so a later plain
    // save would go there and not to the missing copy.
    EXPECT_EQ(document->fileURL().toLocalFile(), package);
    EXPECT_EQ(count(document, "Person"), 301);
    // The same panel answer works once the limit is gone, which shows that the failed attempt left
    // nothing in the way of the target name.
    ASSERT_TRUE(document->saveDocumentAs());
    m_controller->removeDocument(document);
    document = open(path(QStringLiteral("Copy.gnrpkg")));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(count(document, "Person"), 301);
}

} // namespace

#include "DocumentTest.moc"
