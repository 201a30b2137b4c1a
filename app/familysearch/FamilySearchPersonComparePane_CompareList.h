#pragma once

#include "familysearch/BaseFamilySearchJob.h"
#include "familysearch/ComparePaneCells.h"
#include "familysearch/FamilySearchPersonComparePane.h"

#include "panes/BaseFunctionPaneContainerSubViewController.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CompareListView;
class CompareListViewScroller;
class FamilySearchCoordinator;
class FamilySearchPersonBatchReadJob;

// The main part of the compare pane: four groups (name, events, parents, spouses and children), the
// local person's data on the left, the online record's on the right, rows that belong together side
// by side, and the buttons that carry data across. The records of online relatives are read together
// in one batch.
class FamilySearchPersonComparePane_CompareList : public BaseFunctionPaneContainerSubViewController,
                                                  public FamilySearchPersonComparePaneSubView,
                                                  public ComparePaneFSPersonCellQueryDelegate,
                                                  public FamilySearchJobDelegate
{
    Q_OBJECT
public:
    // Whoever carries out the buttons' and connections' actions (by the action's name).
    using ActionHandler = std::function<void(FamilySearchPersonComparePane_CompareList*, const QString& action, ButtonLayer* sender)>;

    explicit FamilySearchPersonComparePane_CompareList(FunctionPaneContainerView* containerView);
    ~FamilySearchPersonComparePane_CompareList() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    void customDrawingForFunctionPaneSubViewContainerViewInRect(QPainter* painter, const QRectF& rect) override;

    [[nodiscard]] CompareListView* compareListView() const { return m_compareListView.data(); }
    [[nodiscard]] CompareListViewScroller* verticalScroller() const { return m_scroller; }

    // What the pane answers.
    [[nodiscard]] FamilySearchPersonComparePane* comparePane() const;
    [[nodiscard]] Person* localPerson() const;
    [[nodiscard]] const std::optional<QVariantMap>& fsPerson() const;
    [[nodiscard]] QString fsPersonID() const;
    [[nodiscard]] bool isCurrentlyLoading() const;
    [[nodiscard]] bool pinnedPersonIDIsSameAsFamilySearchPersonID() const;
    [[nodiscard]] FamilySearchCoordinator* coordinator() const;

    // Relatives still waiting for their records, and the jobs the list runs.
    [[nodiscard]] bool hasPendingJobs() const;

    void update() override;
    void updateNameGroup();
    void updateEventsGroup();
    void updateParentsGroup();
    void updatePartnersGroup();

    void fsPersonCellNeedsPersonDictionary(ComparePaneFSPersonCell* cell) override;
    void startFSPersonCellBatchQuery();
    void stopFSPersonCellBatchQuery();
    [[nodiscard]] const std::vector<std::shared_ptr<ComparePaneFSPersonCell>>& fsPersonCellsToQueryInformation() const
    {
        return m_fsPersonCellsToQueryInformation;
    }
    [[nodiscard]] FamilySearchPersonBatchReadJob* batchReadJobForFSPersonCells() const { return m_batchReadJobForFSPersonCells.get(); }

    void familySearchJobCompleted(BaseFamilySearchJob* job) override;
    void familySearchJobFailed(BaseFamilySearchJob* job, const std::optional<Error>& error) override;
    void familySearchJobDidFoundCacheResponse(BaseFamilySearchJob* job) override;

    static void setActionHandler(ActionHandler handler);
    void performAction(const QString& action, ButtonLayer* sender);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    CompareListViewGroup* groupWithIdentifier(const QString& identifier, const char* headerKey);

    void updateLocalNamesInGroup(CompareListViewGroup* group);
    void updateFSNamesInGroup(CompareListViewGroup* group);
    void updateButtonsForFSNamesInGroup(CompareListViewGroup* group);
    void updateButtonsForLocalNamesInGroup(CompareListViewGroup* group);
    void updateLocalEventsInGroup(CompareListViewGroup* group);
    void updateFSEventsInGroup(CompareListViewGroup* group);
    void updateButtonsForFSEventsInGroup(CompareListViewGroup* group);
    void updateButtonsForLocalEventsInGroup(CompareListViewGroup* group);
    void resortEventsInGroup(CompareListViewGroup* group);
    void updateLocalParentsInGroup(CompareListViewGroup* group);
    void updateFSParentsInGroup(CompareListViewGroup* group);
    void updateButtonsForFSParentsInGroup(CompareListViewGroup* group);
    void updateButtonsForLocalParentsInGroup(CompareListViewGroup* group);
    void updateLocalPartnersInGroup(CompareListViewGroup* group);
    void updateFSPartnersInGroup(CompareListViewGroup* group);
    void updateButtonsForFSPartnersInGroup(CompareListViewGroup* group);
    void updateButtonsForLocalPartnersInGroup(CompareListViewGroup* group);

    std::shared_ptr<ComparePaneFSPersonCell> newFSPersonCell();
    std::shared_ptr<CompareListViewBaseCellButton> newButton(const QString& identifier, const QString& image, const QString& action);
    void connectCells(CompareListViewGroup* group, CompareListViewBaseCell* local, CompareListViewBaseCell* online, const QString& action);
    static void removeConnections(CompareListViewGroup* group, CompareListViewBaseCell* cell);
    [[nodiscard]] bool isLinked() const;
    [[nodiscard]] bool isOwn(const QVariantMap& value) const;
    [[nodiscard]] bool localPersonHasID(const QString& id) const;
    void requeueUnreadRelatives();

    QPointer<CompareListView> m_compareListView;
    CompareListViewScroller* m_scroller = nullptr; // child
    std::vector<std::shared_ptr<ComparePaneFSPersonCell>> m_fsPersonCellsToQueryInformation;
    std::shared_ptr<FamilySearchPersonBatchReadJob> m_batchReadJobForFSPersonCells;
    quint64 m_seenRecordGeneration = 0;
};
