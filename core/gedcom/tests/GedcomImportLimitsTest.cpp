#include "gedcom/GedcomImporter.h"

#include "GedcomImportTestSupport.h"
#include "model/CoreDataPackageController.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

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

        QElapsedTimer timer;
        timer.start();
        bool kept = true;
        const auto error = importIntoNew(c.path, QFileInfo(c.path).completeBaseName() + QStringLiteral(".gnrpkg"), &kept);
        EXPECT_LT(timer.elapsed(), 5000) << name;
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

} // namespace
