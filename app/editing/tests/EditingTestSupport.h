#pragma once

#include "editing/EditRecordPane.h"
#include "editing/EditingHosts.h"

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/PathPaneContainerController.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include "TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class BaseMedia;
class Person;
class PersonEvent;
class Place;
class UndoManager;

// Lines logged while it lives.
class EditingLogCapture
{
public:
    EditingLogCapture();
    ~EditingLogCapture();
    [[nodiscard]] int count(const QString& line) const { return int(m_lines.count(line)); }
    [[nodiscard]] const QStringList& lines() const { return m_lines; }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QStringList m_lines;
    QtMessageHandler m_previous;
};

// A family database in a temporary folder, shown in a pane window as the document shows it.
class EditingTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    [[nodiscard]] UndoManager* undoManager() const;
    // Lets the event loop run: posted deletes, the undo group of the last action closes.
    static void settle();
    // Ends the current undo group and forgets the history (fixture set-up is no user action).
    void startUndoHistory();

    Person* person(const QString& first, const QString& last);
    PersonEvent* event(Person* owner, int type, const QString& date = {});
    Place* place(const QString& name, const QString& state = {}, const QString& country = {});

    // Appends the record's edit pane to the window's path.
    void open(const ManagedObject* record);
    [[nodiscard]] BaseFunctionPaneController* pane() const { return m_controller.currentPaneController(); }
    [[nodiscard]] int pathLength() const;
    template <class T>
    [[nodiscard]] T* subView(const char* name) const
    {
        auto* p = dynamic_cast<EditRecordPane*>(pane());
        if (!p || !p->functionPaneContainerView())
            return nullptr;
        return dynamic_cast<T*>(p->functionPaneContainerView()->functionPaneSubViewControllerWithName(QString::fromLatin1(name)));
    }
    QImage shoot(const QString& name);

    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
};

// A pane that hosts given sub-views for one record; no place buttons (like the place pane).
class TestHostPane : public EditRecordPane,
                     public NoteSubViewHost,
                     public PlaceSubViewHost,
                     public MediaRelationsSubViewHost
{
    Q_OBJECT
public:
    explicit TestHostPane(const FunctionPaneDescriptionPtr& description);
    static QStringList& subViews();
    [[nodiscard]] QVariantMap paneDefaults() const override;
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description);
    [[nodiscard]] NoteContainer* objectForNote() const override;
    [[nodiscard]] ManagedObject* objectForPlace() const override;
    [[nodiscard]] BaseMedia* objectForMediaRelations() const override;
    [[nodiscard]] bool canUseMediaRelationAssignments() const override;
};

// Stand-ins for the media panes of other parts, registered under those panes' names (class names of
// their own: the real classes are in the same program).
class StandInMediaPicturePane : public TestHostPane
{
    Q_OBJECT
public:
    explicit StandInMediaPicturePane(const FunctionPaneDescriptionPtr& description) : TestHostPane(description) {}
};
class StandInMediaPDFPane : public TestHostPane
{
    Q_OBJECT
public:
    explicit StandInMediaPDFPane(const FunctionPaneDescriptionPtr& description) : TestHostPane(description) {}
};
