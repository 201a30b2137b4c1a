#pragma once

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "objectstore/UndoManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A fresh package per test with a person to hang media on, and files made on demand in a scratch folder.
class MediaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("in")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("reduceLargePictureSizesForMedia"));
        openPackage();
    }
    void TearDown() override
    {
        m_controller.reset();
        Paths::setTemporaryRootForTesting({});
    }

    void openPackage()
    {
        m_controller = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(packagePath()));
        const auto error = m_controller->open();
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
        m_person = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        ASSERT_NE(m_person, nullptr);
    }

    QString packagePath() const { return m_dir.filePath(QStringLiteral("test.gnrpkg")); }
    CoreDataSyncedManagedObjectContext* context() const { return m_controller->managedObjectContext(); }

    void save()
    {
        const auto error = m_controller->save();
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    }

    // One undoable user action.
    void userAction(const std::function<void()>& action)
    {
        UndoManager* undo = context()->undoManager();
        // What the fixture did before forms a step of its own, as the event loop would end it.
        QCoreApplication::sendPostedEvents(undo, QEvent::MetaCall);
        undo->setGroupsByEvent(false);
        context()->processPendingChanges();
        undo->beginUndoGrouping();
        action();
        context()->processPendingChanges();
        undo->endUndoGrouping();
    }

    qint64 liveCount(const char* entity) const
    {
        context()->processPendingChanges();
        return context()->countForFetchRequest(FetchRequest(QString::fromUtf8(entity)));
    }

    // A file identifier's file in the saved package.
    bool existsInResources(const QString& identifier) const
    {
        return !identifier.isEmpty()
            && QFileInfo::exists(m_controller->resourcesURL().toLocalFile() + QLatin1Char('/') + identifier);
    }
    bool existsAnywhere(const QString& identifier) const
    {
        const QUrl url = m_controller->urlForFileIdentifier(identifier);
        return !url.isEmpty() && QFileInfo::exists(url.toLocalFile());
    }

    QString inputPath(const QString& name) const { return m_dir.filePath(QStringLiteral("in/") + name); }

    QString writeFile(const QString& name, const QByteArray& data) const
    {
        const QString path = inputPath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }

    QString writeImage(const QString& name, const QImage& image, const char* format) const
    {
        const QString path = inputPath(name);
        EXPECT_TRUE(image.save(path, format)) << name.toStdString();
        return path;
    }

    static QImage filledImage(int width, int height, const QColor& color)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }

    // Files left in the private temporary folder, not counting the package controller's own folders.
    QStringList leftoverTemporaryFiles() const
    {
        QStringList files;
        QDirIterator it(m_dir.filePath(QStringLiteral("tmp")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The run folder's lock file lives as long as the run.
            if (it.fileName() == QLatin1String(".owner"))
                continue;
            if (!path.contains(QLatin1String("GNRTemporaryFiles")) && !path.contains(QLatin1String("GNRPackages")))
                files.append(path);
        }
        return files;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_controller;
    Person* m_person = nullptr;
};

// Test media made with the libraries themselves.
namespace MediaSamples {
// A few frames of a moving test pattern with a tone, MPEG-4 Part 2 video and PCM sound in AVI.
bool writeMovie(const QString& path, int width, int height, int frames);
// A PDF document of `pages` A6 pages.
bool writePDF(const QString& path, int pages);
} // namespace MediaSamples
