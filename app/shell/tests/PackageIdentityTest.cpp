// A package is one database however it is reached: a second path to it (a link on the desktop) brings
// its window to the front instead of opening it again, and a package received with links in place of
// its files is opened without reading or writing through them, the user told once.
#include "ShellTestSupport.h"

#include "model/CoreDataPackageController.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Gives an empty array when the file can't be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives each test a temporary folder of its own and collects the errors the controller would
// present, so a test can count what the user is told.
class PackageIdentityTest : public DocumentControllerTest
{
protected:
    void SetUp() override
    {
        DocumentControllerTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_controller->setErrorPresenterForTesting([this](const Error& error, QWidget*) { m_errors.append(error); });
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A saved package with one person and one picture whose file is `picture`.
    QString savedPackage(const QString& name, QString* picture)
    {
        // The expectations here are EXPECT and not ASSERT because the function returns a value,
        // and ASSERT can be used only in functions returning void.
        MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
        EXPECT_NE(document, nullptr);
        ManagedObjectContext* context = document->managedObjectContext();
        context->insertNewObjectForEntityForName(QStringLiteral("Person"))->setValue(QStringLiteral("Anna"), QStringLiteral("firstName"));
        *picture = document->coreDataPackageController()->addFileWithData("PICTURE", QStringLiteral("jpg"), 0);
        // The record holds the identifier that addFileWithData returned, which ties the file in
        // the package to an object in the database.
        context->insertNewObjectForEntityForName(QStringLiteral("MediaPicture"))->setValue(*picture, QStringLiteral("pictureFileIdentifier"));
        std::optional<Error> error;
        EXPECT_TRUE(document->saveToURL(QUrl::fromLocalFile(path(name)), MyDocument::SaveOperation::SaveAs, &error))
            << (error ? error->toString().toStdString() : "");
        // The document is removed from the controller so that the tests open the package from disk
        // and don't get this one back.
        m_controller->removeDocument(document);
        return path(name);
    }

    QTemporaryDir m_dir;
    QList<Error> m_errors;
};

TEST_F(PackageIdentityTest, APackageOpenedByAnotherPathComesToTheFrontAndKeepsWhatItsUndoNeeds)
{
    QString picture;
    const QString package = savedPackage(QStringLiteral("Family.gnrpkg"), &picture);
    MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true);
    ASSERT_NE(document, nullptr);
    ManagedObjectContext* context = document->managedObjectContext();
    UndoManager* undo = context->undoManager();
    // The test groups by hand so that the deletion is one step, which the single undo() further
    // down takes back.
    undo->setGroupsByEvent(false);
    ManagedObject* media = context->executeFetchRequest(FetchRequest(QStringLiteral("MediaPicture"))).value(0);
    ASSERT_NE(media, nullptr);
    undo->beginUndoGrouping();
    context->deleteObject(media);
    // Pending changes are processed while the group is still open, so that what the deletion
    // registers for undo falls inside it.
    context->processPendingChanges();
    undo->endUndoGrouping();
    std::optional<Error> error;
    ASSERT_TRUE(document->saveToURL(QUrl::fromLocalFile(package), MyDocument::SaveOperation::Save, &error));
    const QString file = CoreDataPackageController::urlForFileIdentifier(picture, QUrl::fromLocalFile(package)).toLocalFile();
    // The deletion is saved, yet the picture's file must still be there, because undoing the
    // deletion needs its contents.
    ASSERT_TRUE(QFileInfo::exists(file));

    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Desktop"))));
    const QString linked = path(QStringLiteral("Desktop/Family.gnrpkg"));
    ASSERT_TRUE(QFile::link(package, linked));
    // Two other spellings of the same package: a symbolic link, and a path that goes through
    // Desktop and back out with "..". Both must give the very same document object and leave one
    // document open.
    for (const QString& other : {linked, path(QStringLiteral("Desktop/../Family.gnrpkg"))}) {
        std::optional<Error> openError;
        EXPECT_EQ(m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(other), true, &openError), document)
            << other.toStdString();
        EXPECT_FALSE(openError);
        EXPECT_EQ(m_controller->documents().size(), 1u);
    }
    EXPECT_TRUE(m_errors.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(file)) << "the second open took nothing the undo needs";
    undo->undo();
    context->processPendingChanges();
    ASSERT_TRUE(document->saveToURL(QUrl::fromLocalFile(package), MyDocument::SaveOperation::Save, &error));
    // After the undo and another save the picture's bytes can still be read, so neither the saves
    // nor the second opening dropped the file.
    EXPECT_EQ(document->coreDataPackageController()->dataForFileIdentifier(picture), QByteArray("PICTURE"));
    m_controller->removeDocument(document);
}

TEST_F(PackageIdentityTest, LinksInAReceivedPackageAreToldOnceAndNothingIsWrittenThroughThem)
{
    QString picture;
    const QString package = savedPackage(QStringLiteral("Received.gnrpkg"), &picture);
    // This file lies in the test's temporary folder, next to the package, and not in the user's
    // home.
    const QString bashrc = path(QStringLiteral(".bashrc"));
    {
        // The inner block closes the file, so its contents are on disk before a link points to it.
        QFile f(bashrc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("export EDITOR=vi\n") > 0);
    }
    const QString metadata = package + QStringLiteral("/metadata");
    // QFile::link doesn't replace an existing file, so the real metadata file has to go first. The
    // relative target is resolved from the package folder, where ".." is the temporary folder.
    ASSERT_TRUE(QFile::remove(metadata));
    ASSERT_TRUE(QFile::link(QStringLiteral("../.bashrc"), metadata));
    m_errors.clear();

    MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true);
    ASSERT_NE(document, nullptr);
    // Lets anything queued during opening run, so that a message presented late, or a second one,
    // is counted too.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_errors.size(), 1);
    const QString told = m_errors.constFirst().localizedDescription();
    // The message has to name the file concerned and speak of links; a package like this must not
    // be reported as damaged.
    EXPECT_TRUE(told.contains(QStringLiteral("links")) && told.contains(QStringLiteral("(metadata)"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("damaged"))) << told.toStdString();

    // A new person gives the save something to write, so that it is a real test of where the
    // package's files are written.
    document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"))->setValue(QStringLiteral("Bert"), QStringLiteral("firstName"));
    std::optional<Error> error;
    ASSERT_TRUE(document->saveToURL(QUrl::fromLocalFile(package), MyDocument::SaveOperation::Save, &error))
        << (error ? error->toString().toStdString() : "");
    m_controller->removeDocument(document);
    EXPECT_EQ(readFile(bashrc), QByteArray("export EDITOR=vi\n"));
    // Saving has put a plain file in place of the link, while the file the link pointed to kept
    // its bytes.
    EXPECT_FALSE(QFileInfo(metadata).isSymLink());

    // Opened again, the package is the user's own and nothing is told.
    m_errors.clear();
    document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true);
    ASSERT_NE(document, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_errors.isEmpty());
    // The two are Anna, from savedPackage, and Bert, added while the links were still reported, so
    // the data survived the save and the reopening.
    EXPECT_EQ(document->managedObjectContext()->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 2);
    m_controller->removeDocument(document);
}

} // namespace
