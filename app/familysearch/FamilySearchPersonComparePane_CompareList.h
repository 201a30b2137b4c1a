/*
 * Sets one local person against an online record and turns clicks into changes on either side. A
 * click reaches performAction, whose handler, except for the details button, shows a
 * ComparePrompt; the answer goes through commitCurrentPrompt to the prompt's commit closure, which
 * changes local data, opens another pane or starts a job. Update and create jobs each have one
 * slot that must be empty before another starts, while startCombineJob replaces the job in its own
 * slot. When an update or create job completes or fails, its slot is emptied and the pane reads
 * the record again past the cache.
 */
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
class FamilySearchCreatePersonJob;
class FamilySearchPersonBatchReadJob;
class FamilySearchPersonComparePaneOptionsWidget;
class FamilySearchPersonUpdateJob;
class FamilySearchPersonaCombineJob;

// One prompt of the compare list, as data: what it offers and what each choice does. The element
// clicked is kept while the prompt lives.
struct ComparePrompt
{
    struct Option
    {
        QString title;
        QString icon;
        // Tells commit which choice was made. In the relative prompts 1 adds a new person, 10 + i
        // connects with candidate i of the opposite column and 1000 + i combines with it; the
        // connection prompts use 10 for compare and 11 for remove.
        int tag = 0;
        // Null where the choice names no candidate. Shared ownership keeps the candidate usable if
        // a refresh drops it from its group under an open prompt.
        std::shared_ptr<CompareListViewBaseCell> cell; // the option's user info
    };
    int width = 300;
    QString headline;
    QString text;
    QList<QPair<QString, int>> buttons; // Cancel (tag 0) last
    // Decides where the answer is read: with options the tag and cell come from the clicked table
    // row, without them the tag comes from the clicked button.
    bool hasOptions = false;
    QList<Option> options;
    std::shared_ptr<Layer> sender;
    // Called with the button's tag, or with the option's tag and cell (tag 0 when cancelled).
    std::function<void(int tag, CompareListViewBaseCell* cell)> commit;
};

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
    // Shows the details of an online person at a button; none registered: no details buttons.
    using DetailsWidgetOpener = std::function<void(const QString& familySearchID, FamilySearchCoordinator*, ButtonLayer* atButton)>;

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
    // Empty while the pane holds no online record, so test it before dereferencing;
    // startCombineJob does nothing in that case.
    [[nodiscard]] const std::optional<QVariantMap>& fsPerson() const;
    [[nodiscard]] QString fsPersonID() const;
    [[nodiscard]] bool isCurrentlyLoading() const;
    [[nodiscard]] bool pinnedPersonIDIsSameAsFamilySearchPersonID() const;
    [[nodiscard]] FamilySearchCoordinator* coordinator() const;

    // Relatives still waiting for their records, a running update or create job.
    [[nodiscard]] bool hasPendingJobs() const;
    // Null when no update runs, and also when the slot holds a job of another kind, such as the
    // combine job started for a relative that is already linked. pendingUpdateJob() returns
    // whichever job is there.
    [[nodiscard]] FamilySearchPersonUpdateJob* personUpdateJob() const;
    [[nodiscard]] BaseFamilySearchJob* pendingUpdateJob() const { return m_personUpdateJob.get(); }
    [[nodiscard]] FamilySearchCreatePersonJob* personCreateJob() const { return m_personCreateJob.get(); }
    [[nodiscard]] FamilySearchPersonaCombineJob* combineJob() const { return m_combineJob.get(); }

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

    // Actions of the buttons and connections (FamilySearchPersonComparePane_CompareList_Actions.cpp).
    void performAction(const QString& action, ButtonLayer* sender);
    void addLocalNameToFSButtonClicked(CompareListViewBaseCellButton* sender);
    void addFSNameButtonClicked(CompareListViewBaseCellButton* sender);
    void deleteFSNameButtonClicked(CompareListViewBaseCellButton* sender);
    void addLocalEventButtonClicked(CompareListViewBaseCellButton* sender);
    void addFSEventButtonClicked(CompareListViewBaseCellButton* sender);
    void deleteFSEventButtonClicked(CompareListViewBaseCellButton* sender);
    // Expects cell1() of the connection to be the local row and cell2() the online one; in any
    // other order the commit does nothing.
    void compareFSParentConnectionClicked(CompareListViewBaseConnection* sender);
    void compareFSPartnerConnectionClicked(CompareListViewBaseConnection* sender);
    void addLocalParentToFSDatabaseButtonClicked(CompareListViewBaseCellButton* sender);
    void addFSParentToLocalDatabaseButtonClicked(CompareListViewBaseCellButton* sender);
    void addLocalPartnerToFSDatabaseButtonClicked(CompareListViewBaseCellButton* sender);
    void addFSPartnerToLocalDatabaseButtonClicked(CompareListViewBaseCellButton* sender);
    void detailsFSPersonButtonClicked(CompareListViewBaseCellButton* sender);

    // The prompt now shown (none once committed), its widget, and committing it as a click would.
    [[nodiscard]] const std::optional<ComparePrompt>& currentPrompt() const { return m_currentPrompt; }
    [[nodiscard]] FamilySearchPersonComparePaneOptionsWidget* currentPromptWidget() const;
    // Does nothing without a current prompt. For a prompt with options pass the option's own cell
    // along with its tag, since linking and combining read the relative from the cell and not from
    // the tag.
    void commitCurrentPrompt(int tag, CompareListViewBaseCell* cell = nullptr);

    // Jobs that change the online record.
    void startUpdateJobWithObjectsToUpdate(const QList<ManagedObject*>& objects);
    void startUpdateJobWithPerson(Person* person, const QList<ManagedObject*>& andObjectsToUpdate);
    // False when a job of its kind still runs: the second one is refused.
    bool startCustomUpdateJob(const std::shared_ptr<BaseFamilySearchJob>& job);
    // Cancels without reading the record again, although starting the job flushed it; a caller
    // that goes on showing the pane has to ask for the record itself.
    void forceStopUpdateJob();
    bool startPersonCreateJobForPerson(Person* person);
    void forceStopCreateJob();
    // Needs a local person and a loaded online record. A combine still running from an earlier
    // call is cancelled first, not waited for.
    void startCombineJob();
    void forceStopCombineJob();

    static void setDetailsWidgetOpener(DetailsWidgetOpener opener);
    [[nodiscard]] static bool hasDetailsWidget();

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

    // Closes the widget of a prompt that is still open and puts the new prompt in its place.
    void showPrompt(ComparePrompt prompt);
    void addLocalRelativeToFSDatabase(CompareListViewBaseCellButton* sender, bool parents);
    void deleteOnlineEntry(const QString& stem, int tag, CompareListViewBaseCellButton* sender,
                           std::function<void(FamilySearchPersonUpdateJob&)> fill);
    void updateJobDidComplete(BaseFamilySearchJob* job);
    void updateJobDidFail(BaseFamilySearchJob* job, const std::optional<Error>& error);
    void reloadIgnoringCache();
    // Stores the online ID, and the version if the record has been read, on the local person. No
    // refresh happens here, so callers run update() afterwards.
    void linkPerson(Person* person, ComparePaneFSPersonCell* online);
    // The cell is the row whose button was clicked; toOnline gives the direction and so the column
    // searched for candidates. The caller still has to set sender and commit.
    ComparePrompt relativePrompt(CompareListViewBaseCell* cell, bool toOnline, bool parents);

    // Held by base type because both update jobs and combine jobs for relatives run in this slot.
    // It is filled before the job is queued and emptied before the reload, and the handlers
    // compare against it to ignore jobs that were stopped.
    std::shared_ptr<BaseFamilySearchJob> m_personUpdateJob;
    std::shared_ptr<FamilySearchCreatePersonJob> m_personCreateJob;
    // Used by startCombineJob; combining a relative goes through the update slot instead.
    std::shared_ptr<FamilySearchPersonaCombineJob> m_combineJob;
    // Moved out before commit runs, so a commit can show the next prompt without losing it.
    std::optional<ComparePrompt> m_currentPrompt;
    // Weak, so the list does not prolong the widget's life; each use locks it first.
    std::weak_ptr<BaseFloatingWidget> m_currentPromptWidget;
};
