#pragma once

#include "chartpanes/BaseDiagramFunctionPaneController.h"
#include "chartpanes/DiagramView.h"

#include "panes/PathPaneContainerController.h"

#include "charts/DiagramBoxObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include "TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class Family;
class Person;

namespace ChartPanesTest {

// Lets the event loop run: posted deletes and timers due now.
void settle();
// Saves a picture under test-artifacts/ of the build folder.
void saveArtifact(const QImage& image, const QString& name);
// A box of one solid colour (object space, y up).
std::shared_ptr<DiagramBoxObject> addBox(DiagramObjectsContainer& container, const QRectF& frame, const QColor& color);
// A chart of boxes in a row: `count` boxes of `size`, 10 points apart.
std::shared_ptr<DiagramObjectsContainer> rowOfBoxes(int count, const QSizeF& size);

} // namespace ChartPanesTest

// A family database in a temporary folder, shown in a pane window as the document shows it.
class ChartPaneFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    Person* person(const QString& first, const QString& last, bool female = false);
    Family* family(Person* man, Person* woman, std::initializer_list<Person*> children);

    // Appends a pane of that class for the person (none: no "personObject").
    BaseDiagramFunctionPaneController* open(const QString& paneName, Person* person);
    [[nodiscard]] BaseDiagramFunctionPaneController* pane() const;
    QImage shoot(const QString& name);

    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    // The editor the program registered, put back after tests that swap it.
    BaseDiagramFunctionPaneController::DiagramEditorHook m_registeredEditorHook;
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
};
