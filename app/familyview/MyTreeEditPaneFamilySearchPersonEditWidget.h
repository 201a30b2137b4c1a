#pragma once

#include "familyview/BaseMyTreeEditPaneWidget.h"

#include "panes/OptionsTableView.h"

#include "foundation/Error.h"

#include <QVariantMap>

#include <memory>
#include <optional>

class BaseFamilySearchJob;
class FamilySearchCoordinator;
class PersonContextViewBasePerson;
class PersonContextViewFamilySearchPerson;

// The panel of an online-only card: take the person into the database, compare it, or combine or
// connect it with a local person that stands in the same place of the view.
class MyTreeEditPaneFamilySearchPersonEditWidget : public BaseMyTreeEditPaneWidget, public OptionsTableViewDelegate
{
    Q_OBJECT
public:
    enum Option { AddToLocal = 1, OpenComparePane = 2, CombineWithLinked = 100, ConnectWithLocal = 200 };

    MyTreeEditPaneFamilySearchPersonEditWidget(const QString& familySearchID, PersonContextViewFamilySearchPerson* card,
                                               FamilySearchCoordinator* coordinator, MyTreeEditPane* pane, QObject* parent = nullptr);
    ~MyTreeEditPaneFamilySearchPersonEditWidget() override;

    [[nodiscard]] QString nibNameForTabViews() const override;
    void nibForTabViewsDidLoad() override;

    [[nodiscard]] const QString& familySearchID() const { return m_familySearchID; }
    [[nodiscard]] const QVariantMap& familySearchDictionary() const { return m_familySearchDictionary; }
    [[nodiscard]] OptionsTableView* optionsTableView() const { return m_optionsTableView.data(); }

    // The cards that stand in the same relation to the card's super person as the online person.
    [[nodiscard]] QList<PersonContextViewBasePerson*> combineableSpouses() const;
    [[nodiscard]] QList<PersonContextViewBasePerson*> combineableParents() const;
    [[nodiscard]] QList<PersonContextViewBasePerson*> combineableSiblings() const;

    void didSelectOptionWithTag(int tag, const QVariant& andUserInfo) override;
    // Option 1; the new person, or none.
    Person* addToLocal();
    [[nodiscard]] std::shared_ptr<BaseFamilySearchJob> combineJob() const { return m_combineJob.lock(); }

private:
    [[nodiscard]] QList<PersonContextViewBasePerson*> sameRelation(QList<PersonContextViewBasePerson*> (*list)(PersonContextViewBasePerson*)) const;
    void combinePersonJobDidComplete(BaseFamilySearchJob* job);
    void combinePersonJobDidFail(BaseFamilySearchJob* job, const std::optional<Error>& error);

    QString m_familySearchID;
    QVariantMap m_familySearchDictionary;
    std::weak_ptr<PersonContextViewFamilySearchPerson> m_fsPersonContextViewPerson;
    QPointer<FamilySearchCoordinator> m_coordinator;
    QPointer<OptionsTableView> m_optionsTableView;
    std::weak_ptr<BaseFamilySearchJob> m_combineJob;
};
