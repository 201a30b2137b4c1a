#pragma once

#include "PersonListPane.h"

#include "panes/PathPaneContainerController.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include "TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class Family;
class Person;

// Stand-in for the person edit pane of another part: it shows nothing and keeps its record.
class EditPersonPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit EditPersonPane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description) {}

protected:
    QWidget* buildContentViewInCode() override { return new QWidget; }
};

// A family database in a temporary folder and a pane window showing list panes.
class ListsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    static void settle();

    Person* person(const QString& first, const QString& last, bool female = false);
    Family* family(Person* man, Person* woman, const QList<Person*>& children = {});
    void birth(Person* p, const QString& date);
    void death(Person* p, const QString& date);

    // Opens the person list with the description the functions list makes (or the one given).
    PersonListPane* openPersonList(FunctionPaneDescriptionPtr description = {});
    [[nodiscard]] FunctionPaneDescriptionPtr personListDescription() const;
    [[nodiscard]] PersonListPane* personList() const;
    // The full names of the rows, in order.
    [[nodiscard]] QStringList rowNames() const;
    void type(const QString& text);
    QImage shoot(const QString& name);

    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
};
