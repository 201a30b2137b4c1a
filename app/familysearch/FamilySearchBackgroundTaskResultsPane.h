#pragma once

#include "familysearch/BaseFamilySearchPane.h"

#include "editing/EditingHosts.h"
#include "foundation/NotificationCenter.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectID.h"
#include "panes/BaseFunctionPaneContainerSubViewController.h"

#include <QHash>
#include <QPointer>
#include <QVariantList>

#include <vector>

class AquaSelectionContextualTableView;
class BaseFamilySearchBackgroundTask;
class FamilySearchCheckForFurtherInformationBackgroundTask;
class FamilySearchCheckForPersonUpdatesBackgroundTask;
class FamilySearchMatchPersonsBackgroundTask;
class FunctionPaneContainerView;
class Person;
class PreferenceSavingArrayController;

// Every person one of the background tasks reported, one row each with a green bubble per kind, and
// beside it the selected person's FamilySearch details when that sub-view is available.
class FamilySearchBackgroundTaskResultsPane : public BaseFamilySearchPane, public FamilySearchDetailsSubViewHost
{
    Q_OBJECT
public:
    explicit FamilySearchBackgroundTaskResultsPane(const FunctionPaneDescriptionPtr& description);
    ~FamilySearchBackgroundTaskResultsPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return false; }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 11; }
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    [[nodiscard]] bool outerScrollViewForPane() override { return false; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    void preferenceValueForKeyHasBeenChanged(const QString&) override {}

    // Announced as the key "personForFamilySearchDetails" (valueWillChangeForKey / valueDidChangeForKey).
    void setCurrentlySelectedPerson(Person* person);
    [[nodiscard]] Person* currentlySelectedPerson() const;
    [[nodiscard]] Person* personForFamilySearchDetails() const override { return currentlySelectedPerson(); }

    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const { return m_containerView.data(); }

Q_SIGNALS:
    // After the key's own announcement, for observers that follow only this person.
    void personForFamilySearchDetailsChanged();

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<FunctionPaneContainerView> m_containerView;
    // By id: the context owns the person and may let it go.
    ManagedObjectID m_currentlySelectedPersonID;
    QPointer<ManagedObjectContext> m_currentlySelectedPersonContext;
};

// The list of reported persons and, in its bottom bar, the progress of every running task.
class FamilySearchBackgroundTasksResultsPane_ResultsList : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit FamilySearchBackgroundTasksResultsPane_ResultsList(FunctionPaneContainerView* containerView);
    ~FamilySearchBackgroundTasksResultsPane_ResultsList() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    // Rebuilds every row from the tasks' results.
    void update();
    void updateBottomBarTaskStatus();
    void addTaskStatusToBottomBar(BaseFamilySearchBackgroundTask* task);
    void populateBottomButtonBar() override;
    void subViewWillBeRemoved() override;

    void insertUpdatedPersonsIntoPersonInfoArray(QVariantList& personInfos, FamilySearchCheckForPersonUpdatesBackgroundTask* task);
    void insertMatchedPersonsIntoPersonInfoArray(QVariantList& personInfos, FamilySearchMatchPersonsBackgroundTask* task);
    void insertPersonsWithFurtherInformationIntoPersonInfoArray(QVariantList& personInfos,
                                                                FamilySearchCheckForFurtherInformationBackgroundTask* task);
    // The index of that person's row, appended when absent.
    int insertOrReturnPerson(Person* person, QVariantList& personInfos);
    static void preparePersonInfosForUserInterface(QVariantList& personInfos);

    [[nodiscard]] PreferenceSavingArrayController* personInfosArrayController() const { return m_personInfosArrayController; }
    [[nodiscard]] AquaSelectionContextualTableView* resultsTableView() const { return m_resultsTableView; }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    void selectionDidChange();
    void setFlag(QVariantList& personInfos, const QList<Person*>& persons, const QString& key);
    [[nodiscard]] FamilySearchCoordinator* coordinator() const;

    PreferenceSavingArrayController* m_personInfosArrayController = nullptr;
    AquaSelectionContextualTableView* m_resultsTableView = nullptr;
    QMetaObject::Connection m_selectionConnection;
    std::vector<ObserverToken> m_observers;
    // The row of each person while one update builds them.
    QHash<const Person*, int> m_rowOfPerson;
    // While the rows are replaced the selection passes through empty: that is no choice of the user.
    bool m_rebuildingRows = false;
};
