#pragma once

#include "panes/BaseFunctionPaneController.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/PathPaneContainerController.h"

#include "panes/BaseFunctionPaneContainerSubViewController.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include "TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class MediaPicture;
class Person;
class UndoManager;

// A family database in a temporary folder, shown in a pane window as the document shows it.
class MediaTest : public ::testing::Test
{
public:
    static QString artifactPath(const QString& name);

protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    static void settle();

    Person* person(const QString& first, const QString& last);
    // A picture file in the test folder: a smooth gradient, or noise (which compresses badly).
    QString writePicture(const QString& name, const QSize& size, bool noise = false, const char* format = "PNG");
    QString writeFile(const QString& name, const QByteArray& bytes);
    MediaPicture* addPicture(Person* owner, const QSize& size);

    void open(const ManagedObject* record);
    [[nodiscard]] BaseFunctionPaneController* pane() const { return m_controller.currentPaneController(); }
    template <class T>
    [[nodiscard]] T* subView(const char* name) const
    {
        return dynamic_cast<T*>(subViewNamed(QString::fromLatin1(name)));
    }
    [[nodiscard]] BaseFunctionPaneContainerSubViewController* subViewNamed(const QString& name) const;
    [[nodiscard]] FunctionPaneContainerView* containerView() const;
    // A picture of the widget at device pixel ratio 2, kept in test-artifacts/.
    static QImage shoot(QWidget* widget, const QString& name);

    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
};

// Largest difference of one channel between two images of the same size (-1 for other sizes).
int largestChannelDifference(const QImage& a, const QImage& b);
