#pragma once

#include "familysearch/BaseFamilySearchPane.h"
#include "familysearch/FamilySearchPane_StatisticsLayerView.h"

#include "foundation/NotificationCenter.h"
#include "panes/BaseFunctionPaneContainerSubViewController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

class FamilySearchCoordinator;
class FunctionPaneContainerView;
class ManagedObjectContext;

// The FamilySearch function's home once the user has logged in: who is logged in, the functions, and
// a chart of the database's persons by their standing in the online tree.
class FamilySearchPane : public BaseFamilySearchPane
{
    Q_OBJECT
public:
    explicit FamilySearchPane(const FunctionPaneDescriptionPtr& description);
    ~FamilySearchPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return false; }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 11; }
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    [[nodiscard]] bool outerScrollViewForPane() override { return false; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    void preferenceValueForKeyHasBeenChanged(const QString&) override {}

    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const { return m_containerView.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<FunctionPaneContainerView> m_containerView;
};

// Who is logged in, and a button to the user's own person.
class FamilySearchPane_ContributorInfo : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit FamilySearchPane_ContributorInfo(FunctionPaneContainerView* containerView);
    ~FamilySearchPane_ContributorInfo() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void ownContribtorDictionaryDidChange();
    void ownPersonIDDidChange();
    // Opens the edit pane of the local person linked to the own online person, else compares that
    // online person with the database.
    void jumpToOwnPerson();

    [[nodiscard]] QPushButton* jumpToOwnPersonButton() const { return m_jumpToOwnPersonButton.data(); }
    [[nodiscard]] QLabel* nameLabel() const { return m_nameLabel.data(); }
    [[nodiscard]] QLabel* contributorIDLabel() const { return m_contributorIDLabel.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    [[nodiscard]] FamilySearchCoordinator* coordinator() const;

    QPointer<QLabel> m_nameLabel;
    QPointer<QLabel> m_contributorIDLabel;
    QPointer<QPushButton> m_jumpToOwnPersonButton;
    std::vector<ObserverToken> m_observers;
};

// The ways on: the person search and the findings of the background tasks.
class FamilySearchPane_Functions : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit FamilySearchPane_Functions(FunctionPaneContainerView* containerView);

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void openPersonSearch();
    void openBackgroundTaskResultsPane();

    [[nodiscard]] QPushButton* personSearchButton() const { return m_personSearchButton.data(); }
    [[nodiscard]] QPushButton* backgroundTaskResultsButton() const { return m_backgroundTaskResultsButton.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    void openPane(const QString& paneName);

    QPointer<QPushButton> m_personSearchButton;
    QPointer<QPushButton> m_backgroundTaskResultsButton;
};

// The chart, rebuilt whenever the background tasks report new findings.
class FamilySearchPane_Statistics : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit FamilySearchPane_Statistics(FunctionPaneContainerView* containerView);
    ~FamilySearchPane_Statistics() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    [[nodiscard]] int backgroundMode() const override { return 11; }

    void subViewDidAddToContainerView() override;
    void regenerateStatistics();
    [[nodiscard]] FamilySearchPane_StatisticsLayerView* layerView() const { return m_layerView.data(); }

    // The four categories in the order of the legend: linked and current, not linked, not linked
    // with proposals, linked with a newer online version. They are disjoint sets of the persons that
    // exist now, so no count is negative however old the tasks' findings are.
    [[nodiscard]] static FamilySearchStatisticValues statisticValues(ManagedObjectContext* context,
                                                                     FamilySearchCoordinator* coordinator);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<FamilySearchPane_StatisticsLayerView> m_layerView;
    ObserverToken m_resultsObserver;
};
