// What a user may hand the program that is not what it expects: files that are no GEDCOM, damaged
// stores, and a program killed right after it saved.
#include "ShellTestSupport.h"
#include "TestSupport.h"

#include "foundation/StringTables.h"
#include "model/CoreDataPackageController.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "shell/StartupWindowController.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray pngBytes()
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString databaseFile(const QString& package)
{
    return CoreDataPackageController::databaseURLForPackageURL(QUrl::fromLocalFile(package)).toLocalFile();
}

QStringList firstNames(MyDocument* document)
{
    QStringList names;
    for (ManagedObject* person : document->managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))))
        names.append(person->value(QStringLiteral("firstName")).toString());
    names.sort();
    return names;
}

class BadInputTest : public DocumentControllerTest
{
protected:
    void SetUp() override
    {
        DocumentControllerTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_controller->setErrorPresenterForTesting([this](const Error& error, QWidget*) { m_errors.append(error); });
        MyDocumentController::setGedcomSavePanelForTesting([](const QString& proposed) { return proposed; });
    }
    void TearDown() override
    {
        MyDocumentController::setGedcomSavePanelForTesting({});
        DocumentControllerTest::TearDown();
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    void writeFile(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // A saved package holding persons with the given first names.
    QString savedPackage(const QString& name, const QStringList& persons)
    {
        MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
        EXPECT_NE(document, nullptr);
        for (const QString& first : persons)
            document->managedObjectContext()
                ->insertNewObjectForEntityForName(QStringLiteral("Person"))
                ->setValue(first, QStringLiteral("firstName"));
        std::optional<Error> error;
        EXPECT_TRUE(document->saveToURL(QUrl::fromLocalFile(path(name)), MyDocument::SaveOperation::SaveAs, &error))
            << (error ? error->toString().toStdString() : "");
        m_controller->removeDocument(document);
        return path(name);
    }

    // Importing `file` is refused with a message; its folder holds nothing new and the start window is back.
    void expectRefusedImport(const QString& file, const QString& expectedMessage = {})
    {
        const QStringList before = entries(QFileInfo(file).absolutePath());
        std::optional<Error> error;
        EXPECT_EQ(m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), true, &error), nullptr);
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->localizedDescription().isEmpty());
        if (!expectedMessage.isEmpty()) {
            EXPECT_EQ(error->localizedDescription(), expectedMessage);
        }
        EXPECT_EQ(entries(QFileInfo(file).absolutePath()), before) << "no package, no half-made import";
        EXPECT_TRUE(m_controller->documents().empty());
        EXPECT_TRUE(m_controller->startupWindowController()->isVisible());
    }

    QTemporaryDir m_dir;
    QList<Error> m_errors;
};

TEST_F(BadInputTest, FilesThatAreNoGedcomAreRefusedWithoutLeavingADatabase)
{
    // Refused before a database is named for them, by name.
    const QString notGedcom = StringTables::localizedString(QStringLiteral("_MyDocumentController_NotGedcomMessage"),
                                                            QStringLiteral("Localizable"));
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"Picture.ged", pngBytes()},
        {"Binary.ged", QByteArray(5000, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(QString::fromLatin1(c.name)), c.bytes);
        expectRefusedImport(path(QString::fromLatin1(c.name)), notGedcom.arg(QString::fromLatin1(c.name)));
    }
    // An empty file is called empty, not something else.
    const QString empty = StringTables::localizedString(QStringLiteral("_MyDocumentController_EmptyFileMessage"),
                                                        QStringLiteral("Localizable"));
    for (const auto& [name, bytes] : {std::pair{"Empty.ged", QByteArray()}, std::pair{"Blank.ged", QByteArray("\xEF\xBB\xBF\r\n  \n")}}) {
        SCOPED_TRACE(name);
        writeFile(path(QString::fromLatin1(name)), bytes);
        expectRefusedImport(path(QString::fromLatin1(name)), empty.arg(QString::fromLatin1(name)));
    }
}

// Makes `folder` one this process cannot create anything in: by its mode, or, for root whom modes
// do not stop, by the file system's immutable flag. False when neither holds.
bool makeUnwritable(const QString& folder, bool* immutable)
{
    const QByteArray encoded = QFile::encodeName(folder);
    *immutable = false;
    if (chmod(encoded.constData(), 0555) != 0)
        return false;
    const auto writable = [&] {
        const QByteArray probe = encoded + "/probe";
        if (::mkdir(probe.constData(), 0700) != 0)
            return false;
        ::rmdir(probe.constData());
        return true;
    };
    if (!writable())
        return true;
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        *immutable = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return *immutable && !writable();
}

void makeWritable(const QString& folder, bool immutable)
{
    const QByteArray encoded = QFile::encodeName(folder);
    if (immutable) {
        const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }
    chmod(encoded.constData(), 0755);
}

TEST_F(BadInputTest, ImportingIntoAFolderThatCannotBeWrittenNamesItAndAsksAgain)
{
    const QString file = path(QStringLiteral("Family.ged"));
    writeFile(file, "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME John /Smith/\n0 TRLR\n");
    const QString locked = path(QStringLiteral("Locked"));
    const QString open = path(QStringLiteral("Open"));
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QDir().mkpath(open));
    bool immutable = false;
    const bool unwritable = makeUnwritable(locked, &immutable);
    if (!unwritable) {
        makeWritable(locked, immutable);
        GTEST_SKIP() << "no way to make a folder this user cannot write (root on a file system without the immutable flag)";
    }
    QStringList proposals;
    const QStringList answers{locked + QStringLiteral("/Family.gnrpkg"), open + QStringLiteral("/Family.gnrpkg")};
    MyDocumentController::setGedcomSavePanelForTesting([&](const QString& proposed) {
        proposals << proposed;
        return answers.value(proposals.size() - 1);
    });
    std::optional<Error> error;
    MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), true, &error);
    const QStringList left = entries(locked);
    makeWritable(locked, immutable);
    ASSERT_NE(document, nullptr) << (error ? error->toString().toStdString() : "");
    EXPECT_EQ(firstNames(document), QStringList{QStringLiteral("John")});
    EXPECT_TRUE(QFileInfo(open + QStringLiteral("/Family.gnrpkg")).isDir());
    EXPECT_TRUE(left.isEmpty());
    // The user was told which folder and why, then asked again where the first answer was.
    ASSERT_EQ(proposals.size(), 2);
    EXPECT_EQ(proposals.at(1), answers.at(0));
    ASSERT_EQ(m_errors.size(), 1);
    const Error& told = m_errors.front();
    EXPECT_EQ(told.localizedDescription(),
              StringTables::localizedString(QStringLiteral("_MyDocumentController_FolderNotWritableMessage"), QStringLiteral("Localizable"))
                  .arg(locked));
    const QString reason = told.userInfo().value(QStringLiteral("NSLocalizedRecoverySuggestion")).toString();
    EXPECT_TRUE(reason.startsWith(QString::fromLocal8Bit(strerror(immutable ? EPERM : EACCES)))) << reason.toStdString();
    EXPECT_FALSE(reason.contains(QStringLiteral("-import-")));
}

TEST_F(BadInputTest, AnUnreadableGedcomFileIsRefusedWithoutLeavingADatabase)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString file = path(QStringLiteral("Locked.ged"));
    writeFile(file, "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME John /Smith/\n0 TRLR\n");
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::WriteOwner));
    expectRefusedImport(file, StringTables::localizedString(QStringLiteral("_GedcomImporter_Error_FileNotReadable"),
                                                            QStringLiteral("GedcomImporter"), QStringLiteral("GenorraCore")));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(BadInputTest, ADamagedStoreOpensRepairedWithANoticeOrIsRefusedUntouched)
{
    const QString repairedNotice = StringTables::localizedString(QStringLiteral("_MyDocument_DatabaseRepairedNotice"),
                                                                 QStringLiteral("Localizable"));
    const QString damagedNotice = StringTables::localizedString(QStringLiteral("_MyDocument_DatabaseDamagedNotice"),
                                                                QStringLiteral("Localizable"));
    QStringList persons;
    for (int i = 0; i < 400; ++i)
        persons.append(QStringLiteral("Person %1 ").arg(i) + QString(200, QLatin1Char('x')));
    const struct
    {
        const char* name;
        std::function<void(const QString& store)> damage;
    } cases[] = {
        {"cut in half", [](const QString& store) { QFile(store).resize(QFileInfo(store).size() / 2); }},
        {"a page overwritten",
         [](const QString& store) {
             QFile file(store);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.seek(file.size() / 2 / 4096 * 4096);
             file.write(QByteArray(4096, char(0xA5)));
         }},
        {"emptied", [](const QString& store) { QFile(store).resize(0); }},
        {"removed", [](const QString& store) { QFile::remove(store); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = savedPackage(QString::fromLatin1(c.name) + QStringLiteral(".gnrpkg"), persons);
        const QString store = databaseFile(package);
        // Everything the last save wrote is in the store file itself.
        for (const char* side : {"-wal", "-shm"})
            QFile::remove(store + QLatin1String(side));
        c.damage(store);
        const QByteArray damaged = readFile(store);
        const bool existed = QFileInfo::exists(store);
        m_errors.clear();
        std::optional<Error> error;
        MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error);
        // Damage inside a page of a cleanly closed store is found by the walk that runs beside the open.
        QElapsedTimer waited;
        waited.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (document && m_errors.isEmpty() && waited.elapsed() < TestSupport::HangGuardMs);
        if (document) {
            // Opened: repaired, or told to be damaged and repaired by the next open; the user is told.
            ASSERT_FALSE(m_errors.isEmpty()) << "opened without a word";
            if (m_errors.constFirst().localizedDescription() != repairedNotice) {
                EXPECT_EQ(m_errors.constFirst().localizedDescription(), damagedNotice);
                m_controller->removeDocument(document);
                m_errors.clear();
                document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true, &error);
                QCoreApplication::processEvents();
                ASSERT_TRUE(document) << "the next open repairs it";
                ASSERT_FALSE(m_errors.isEmpty());
                EXPECT_EQ(m_errors.constFirst().localizedDescription(), repairedNotice);
            }
            m_controller->removeDocument(document);
        } else {
            ASSERT_TRUE(error);
            EXPECT_FALSE(error->localizedDescription().isEmpty());
            EXPECT_EQ(QFileInfo::exists(store), existed);
            EXPECT_EQ(readFile(store), damaged) << "a refused store stays as it was";
        }
    }
}

TEST_F(BadInputTest, AProgramKilledRightAfterSavingLosesNothingAndBlocksNothing)
{
    const QString package = savedPackage(QStringLiteral("Killed.gnrpkg"), {QStringLiteral("Before")});
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // Twice: the second start must open what the killed first one had open.
    for (const QString& name : {QStringLiteral("First"), QStringLiteral("Second")}) {
        SCOPED_TRACE(name.toStdString());
        QProcess helper;
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(SAVE_AND_WAIT_HELPER), {package, name});
        ASSERT_TRUE(helper.waitForStarted(TestSupport::HangGuardMs));
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        while (!output.contains('\n') && clock.elapsed() < 60000 && helper.state() == QProcess::Running) {
            helper.waitForReadyRead(100);
            output += helper.readAllStandardOutput();
        }
        ::kill(pid_t(helper.processId()), SIGKILL);
        helper.waitForFinished(10000);
        EXPECT_EQ(output.trimmed(), QByteArray("saved"));
    }

    // The program itself starts on it and lists every saved person.
    const QString marker = home.filePath(QStringLiteral("listed"));
    env.insert(QStringLiteral("GENORRA_LIST_PAINT_MARKER"), marker);
    QProcess genorra;
    genorra.setProcessEnvironment(env);
    genorra.start(QStringLiteral(GENORRA_BINARY), {package});
    QElapsedTimer clock;
    clock.start();
    QByteArray listed;
    while (!listed.endsWith('\n') && clock.elapsed() < 60000 && genorra.state() != QProcess::NotRunning) {
        genorra.waitForFinished(50);
        listed = readFile(marker);
    }
    genorra.terminate();
    if (!genorra.waitForFinished(10000)) {
        genorra.kill();
        genorra.waitForFinished();
    }
    EXPECT_EQ(listed.trimmed().split(' ').value(1), QByteArray("3")) << "the person list of the restarted program";

    MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(package), true);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(firstNames(document), (QStringList{QStringLiteral("Before"), QStringLiteral("First"), QStringLiteral("Second")}));
}

} // namespace
