#pragma once

#include "familysearch/BaseFamilySearchJob.h"
#include "familysearch/FamilySearchSubject.h"

#include "panes/BaseFunctionPaneContainerSubViewSwitchableContentController.h"

#include <QMetaObject>
#include <QVariantMap>

#include <memory>

class AquaSelectionInfoTableView;
class BaseFunctionPaneController;
class FamilySearchCoordinator;
class FamilySearchPersonMatchJob;
class FamilySearchPersonReadJob;
class Person;
class QLabel;
class QPushButton;
class QStandardItemModel;

// How the pane's person stands in the online tree: a linked person's online record ("pinned"), the
// proposed matches of an unlinked one, or the offer to upload it. Hosts give the person through
// FamilySearchDetailsSubViewHost; a host whose person changes announces it with the signal
// personForFamilySearchDetailsChanged(). The sub-view is left out of panes opened while logged out.
class SharedSubView_PersonFamilySearchDetails : public BaseFunctionPaneContainerSubViewSwitchableContentController,
                                                public FamilySearchJobDelegate
{
    Q_OBJECT
public:
    explicit SharedSubView_PersonFamilySearchDetails(FunctionPaneContainerView* containerView);
    ~SharedSubView_PersonFamilySearchDetails() override;

    // Registers the class; its factory yields none while the pane's document is not logged in.
    static void registerSubViewClass();
    // The coordinator of the document a pane belongs to (by its window, else by its database).
    [[nodiscard]] static FamilySearchCoordinator* coordinatorForPane(const BaseFunctionPaneController* pane);

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return true; }
    [[nodiscard]] static bool canBeMoved() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    [[nodiscard]] FamilySearchCoordinator* coordinator() const;
    // The person shown, and the host pane's current one.
    [[nodiscard]] Person* person() const;
    [[nodiscard]] Person* hostPerson() const;

    void updateWithPerson(Person* person);
    void updateWithPinnedReadJob(FamilySearchPersonReadJob* job);
    void updateWithMatchPersonJob(FamilySearchPersonMatchJob* job);

    [[nodiscard]] FamilySearchPersonReadJob* pinnedPersonReadJob() const { return m_pinnedPersonReadJob.get(); }
    [[nodiscard]] FamilySearchPersonMatchJob* matchPersonJob() const { return m_matchPersonJob.get(); }

    void familySearchJobCompleted(BaseFamilySearchJob* job) override;
    void familySearchJobFailed(BaseFamilySearchJob* job, const std::optional<Error>& error) override;
    void familySearchJobDidFoundCacheResponse(BaseFamilySearchJob* job) override;

    void subViewDidAddToContainerView() override;
    void subViewWillBeRemoved() override;

private Q_SLOTS:
    void hostPersonChanged();

private:
    void stopJobs();
    void givePinnedReadJobUp();
    void giveMatchJobUp();

    std::shared_ptr<FamilySearchPersonReadJob> m_pinnedPersonReadJob;
    std::shared_ptr<FamilySearchPersonMatchJob> m_matchPersonJob;
    FamilySearchSubject m_person;
    QMetaObject::Connection m_hostObservation;
    bool m_observing = false;
};

// The content views of the sub-view.
class PersonFamilySearchDetailsContentView : public BaseSwitchableContentView
{
    Q_OBJECT
public:
    using BaseSwitchableContentView::BaseSwitchableContentView;
    [[nodiscard]] SharedSubView_PersonFamilySearchDetails* detailsSubView() const;
    [[nodiscard]] QPushButton* button() const { return m_button; }

protected:
    QPushButton* m_button = nullptr;
};

// A linked person's online record, beside the local person's name.
class PersonFamilySearchDetailsViewPinned : public PersonFamilySearchDetailsContentView
{
    Q_OBJECT
public:
    PersonFamilySearchDetailsViewPinned(QWidget* superview, const QVariant& userInfo,
                                        BaseFunctionPaneContainerSubViewSwitchableContentController* host);
    // A new record for the fields.
    void setRecord(const QVariant& record);
    [[nodiscard]] QVariantMap record() const { return userInfo().toMap(); }
    [[nodiscard]] QString fieldText(const QString& key) const;
    void openComparePane();

private:
    void refresh();
    QLabel* m_localPerson = nullptr;
    QHash<QString, QLabel*> m_fields;
};

// The online persons the match proposed.
class PersonFamilySearchDetailsViewMatched : public PersonFamilySearchDetailsContentView
{
    Q_OBJECT
public:
    PersonFamilySearchDetailsViewMatched(QWidget* superview, const QVariant& userInfo,
                                         BaseFunctionPaneContainerSubViewSwitchableContentController* host);
    void setCandidates(const QVariant& candidates);
    [[nodiscard]] QList<QVariantMap> candidates() const;
    [[nodiscard]] AquaSelectionInfoTableView* matchesTableView() const { return m_table; }
    [[nodiscard]] QPushButton* rejectAllButton() const { return m_rejectAll; }
    // Opens the first selected candidate beside the local person; nothing without a selection.
    void compare();
    // Records every listed candidate as not this person and matches again.
    void markAllResultsAsBad();

private:
    void refresh();
    AquaSelectionInfoTableView* m_table = nullptr;
    QStandardItemModel* m_model = nullptr;
    QPushButton* m_rejectAll = nullptr;
};

// No match: offers to upload the person as a new online person.
class PersonFamilySearchDetailsViewNoMatchFound : public PersonFamilySearchDetailsContentView
{
    Q_OBJECT
public:
    PersonFamilySearchDetailsViewNoMatchFound(QWidget* superview, const QVariant& userInfo,
                                              BaseFunctionPaneContainerSubViewSwitchableContentController* host);
    void uploadAsNewPerson();

private:
    void uploadEnded();
};
