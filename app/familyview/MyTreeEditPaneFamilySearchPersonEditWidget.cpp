/*
 * Offers what can be done with a person who exists in the online tree but not in the local
 * database. The constructor reads the online record and keeps a weak link to the card, and
 * nibForTabViewsDidLoad builds the option list from both. A chosen option comes back through
 * didSelectOptionWithTag, which adds, compares, combines or connects the person. Combining runs as
 * a queued job that reports back later, so its callbacks and the destructor both allow for the
 * panel or the job being gone.
 */
#include "familyview/MyTreeEditPaneFamilySearchPersonEditWidget.h"

#include "familyview/MyTreeEditPane.h"
#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewFamilySearchInterface.h"
#include "familyview/PersonContextViewFamilySearchPerson.h"
#include "familyview/PersonContextViewLocalPerson.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchUpdateJobs.h"
#include "panes/AppImages.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/PathPaneContainerController.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QWidget>

namespace {

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

QIcon icon(const char* name)
{
    return AppImages::iconNamed(QString::fromLatin1(name));
}

// This function and the two after it turn card methods into plain functions of one type, so that
// sameRelation can take the relation as an argument.
QList<PersonContextViewBasePerson*> partnersOf(PersonContextViewBasePerson* card)
{
    return card->subPartners();
}

QList<PersonContextViewBasePerson*> parentsOf(PersonContextViewBasePerson* card)
{
    return card->subParents();
}

QList<PersonContextViewBasePerson*> childrenOf(PersonContextViewBasePerson* card)
{
    return card->subChildren();
}

} // namespace

MyTreeEditPaneFamilySearchPersonEditWidget::MyTreeEditPaneFamilySearchPersonEditWidget(const QString& familySearchID,
                                                                                       PersonContextViewFamilySearchPerson* card,
                                                                                       FamilySearchCoordinator* coordinator,
                                                                                       MyTreeEditPane* pane, QObject* parent)
    : BaseMyTreeEditPaneWidget(pane, parent), m_familySearchID(familySearchID), m_coordinator(coordinator)
{
    // The record is read here once. If the pane, its view or the online interface is missing it
    // stays empty, and the option list then shrinks to the comparison. It must be set before
    // initWithMyTreeEditPane, like the card below.
    PersonContextView* view = pane ? pane->personContextView() : nullptr;
    if (PersonContextViewFamilySearchInterface* records = view ? view->familySearchInterface() : nullptr)
        m_familySearchDictionary = records->personDictionaryForID(familySearchID);
    // Held weakly, so the panel does not keep a card alive that the view has dropped.
    // shared_from_this needs the card to be owned by a shared_ptr already.
    if (card)
        m_fsPersonContextViewPerson = std::static_pointer_cast<PersonContextViewFamilySearchPerson>(card->shared_from_this());
    initWithMyTreeEditPane();
}

MyTreeEditPaneFamilySearchPersonEditWidget::~MyTreeEditPaneFamilySearchPersonEditWidget()
{
    // A queued job can outlive the panel, so its callbacks are cleared here. The weak pointer
    // gives null when the job has already finished and been released.
    if (const std::shared_ptr<BaseFamilySearchJob> job = m_combineJob.lock()) {
        job->setDidCompleteSelector({});
        job->setDidFailSelector({});
    }
}

QString MyTreeEditPaneFamilySearchPersonEditWidget::nibNameForTabViews() const
{
    return QStringLiteral("MyTreeEditPaneFamilySearchPersonEditWidget");
}

// Finds the cards beside this one by asking the super person for one of its lists and taking this
// card out. With partners A, this card and B, the partner list gives A and B, while the parent and
// child lists do not hold this card and give nothing.
QList<PersonContextViewBasePerson*> MyTreeEditPaneFamilySearchPersonEditWidget::sameRelation(
    QList<PersonContextViewBasePerson*> (*list)(PersonContextViewBasePerson*)) const
{
    const std::shared_ptr<PersonContextViewFamilySearchPerson> card = m_fsPersonContextViewPerson.lock();
    // A card that is gone, or one without a super person, has no neighbours to combine with.
    PersonContextViewBasePerson* super = card ? card->superPerson() : nullptr;
    if (!super)
        return {};
    QList<PersonContextViewBasePerson*> cards = list(super);
    // This test tells which relation the card stands in; without it, all three lists of the super
    // person would be offered.
    if (!cards.contains(card.get()))
        return {};
    cards.removeAll(card.get());
    return cards;
}

QList<PersonContextViewBasePerson*> MyTreeEditPaneFamilySearchPersonEditWidget::combineableSpouses() const
{
    return sameRelation(&partnersOf);
}

// Means the other parent cards of the super person, not the parents of this online person.
QList<PersonContextViewBasePerson*> MyTreeEditPaneFamilySearchPersonEditWidget::combineableParents() const
{
    return sameRelation(&parentsOf);
}

QList<PersonContextViewBasePerson*> MyTreeEditPaneFamilySearchPersonEditWidget::combineableSiblings() const
{
    return sameRelation(&childrenOf);
}

void MyTreeEditPaneFamilySearchPersonEditWidget::nibForTabViewsDidLoad()
{
    QWidget* page = tabObject<QWidget>(QStringLiteral("optionsView"));
    addViewToTabView(page, text("_MyTreeEditPaneFamilySearchPersonEditWidget_FamilySearchOptionsTabViewName"));
    if (auto* host = tabObject<QWidget>(QStringLiteral("optionsContainer"))) {
        auto* options = new OptionsTableView;
        options->setObjectName(QStringLiteral("optionsTableView"));
        // The list view has no parent yet, so if it cannot be placed in the host it is deleted
        // here.
        if (options->initWithSuperview(host))
            m_optionsTableView = options;
        else
            delete options;
    }
    if (!m_optionsTableView)
        return;
    m_optionsTableView->setDelegate(this);
    // Without the record there is nothing to take over, link or combine: only the comparison.
    const bool hasRecord = !m_familySearchDictionary.isEmpty();
    if (hasRecord)
        m_optionsTableView->addOptionWithTitle(text("_MyTreeEditPaneFamilySearchPersonEditWidget_AddAsNewPersonToLocalDatabaseOption"),
                                               icon("ComparePane_AddToLocalArrow.png"), AddToLocal, {});
    m_optionsTableView->addOptionWithTitle(text("_MyTreeEditPaneFamilySearchPersonEditWidget_OpenComparePaneToAddToLocalDatabaseOption"),
                                           icon("ComparePane_CompareButton.png"), OpenComparePane, {});
    if (!hasRecord)
        return;
    // sameRelation gives an empty list for a relation the card is not part of, so the three can
    // simply be joined. Options follow this order: spouses, parents, siblings.
    QList<PersonContextViewBasePerson*> candidates = combineableSpouses();
    candidates += combineableParents();
    candidates += combineableSiblings();
    for (PersonContextViewBasePerson* candidate : std::as_const(candidates)) {
        // Neighbouring cards can be online persons as well; just those with a local person behind
        // them get an option.
        auto* local = dynamic_cast<PersonContextViewLocalPerson*>(candidate);
        Person* person = local ? local->person() : nullptr;
        if (!person)
            continue;
        // A local person who already has an online link needs two online records combined, which
        // is a job. One without a link just takes over this record's ID. The person travels in the
        // option's user info.
        if (person->isConnectedToFamilySearchPerson())
            m_optionsTableView->addOptionWithTitle(
                Format::stringWithFormat(text("_MyTreeEditPaneFamilySearchPersonEditWidget_CombineWithPinnedLocalPerson"), person->fullName()),
                icon("ComparePane_CombineArrow.png"), CombineWithLinked, person->variant());
        else
            m_optionsTableView->addOptionWithTitle(
                Format::stringWithFormat(text("_MyTreeEditPaneFamilySearchPersonEditWidget_ConnectWithPinnedLocalPerson"), person->fullName()),
                icon("ComparePane_AddToLocalArrow.png"), ConnectWithLocal, person->variant());
    }
}

// Creates the person first and then builds the families around it, since the second step needs the
// new record. Returns null without a coordinator or a record, or when no person could be created.
Person* MyTreeEditPaneFamilySearchPersonEditWidget::addToLocal()
{
    if (!m_coordinator || m_familySearchDictionary.isEmpty())
        return nullptr;
    Person* person = m_coordinator->addPersonFromFamilySearchDictionary(m_familySearchDictionary);
    if (person)
        m_coordinator->buildFamiliesAndConnectPerson(person, m_familySearchDictionary);
    return person;
}

void MyTreeEditPaneFamilySearchPersonEditWidget::didSelectOptionWithTag(int tag, const QVariant& andUserInfo)
{
    MyTreeEditPane* pane = myTreeEditPane();
    // Options added with empty user info do not use this value; the two that need a person test it
    // first.
    auto* person = dynamic_cast<Person*>(ManagedObject::fromVariant(andUserInfo));
    switch (tag) {
    case AddToLocal:
        addToLocal();
        close();
        return;
    case OpenComparePane:
        // No local person is passed, since none has been chosen, and the panel is not closed here.
        if (pane)
            pane->appendComparePane(m_familySearchID, nullptr);
        return;
    case CombineWithLinked: {
        if (!m_coordinator || !person || m_familySearchDictionary.isEmpty())
            return;
        auto job = std::make_shared<FamilySearchPersonaCombineJob>(this);
        job->setResultPerson(person);
        job->addPersonFSDictionaryToCombine(m_familySearchDictionary);
        // Becomes null when the panel is destroyed, so a late callback does nothing. The callbacks
        // are set before the job is queued, so that no result can arrive ahead of them.
        QPointer<MyTreeEditPaneFamilySearchPersonEditWidget> self(this);
        job->setDidCompleteSelector([self](BaseFamilySearchJob* j) {
            if (self)
                self->combinePersonJobDidComplete(j);
        });
        job->setDidFailSelector([self](BaseFamilySearchJob* j, const std::optional<Error>& error) {
            if (self)
                self->combinePersonJobDidFail(j, error);
        });
        // Kept weakly for the destructor and combineJob(), so the panel does not prolong the job's
        // life.
        m_combineJob = job;
        m_coordinator->addJobToQueAndStartWhenReady(job);
        return;
    }
    case ConnectWithLocal:
        // The version is stored just when the ID was accepted, so the two always come from the
        // same record. The panel closes either way.
        if (m_coordinator && person && m_coordinator->assignIDFromPersonDictionary(m_familySearchDictionary, person)) {
            m_coordinator->assignVersionFromPersonDictionary(m_familySearchDictionary, person);
            if (ManagedObjectContext* context = person->managedObjectContext())
                context->processPendingChanges();
        }
        close();
        return;
    default:
        return;
    }
}

void MyTreeEditPaneFamilySearchPersonEditWidget::combinePersonJobDidComplete(BaseFamilySearchJob*)
{
    if (MyTreeEditPane* pane = myTreeEditPane()) {
        // The cache goes first, so that the regenerated view does not draw on records read before
        // the combine. Closing comes last, when the pane is no longer needed.
        pane->flushFamilySearchCache();
        if (PersonContextView* view = pane->personContextView())
            view->regenerate();
    }
    close();
}

void MyTreeEditPaneFamilySearchPersonEditWidget::combinePersonJobDidFail(BaseFamilySearchJob* job, const std::optional<Error>& error)
{
    // Closing is left to the success path, so after an error the panel stays and another option
    // can be chosen. Without a content view the error is shown with no window given.
    QWidget* window = contentView() ? contentView()->window() : nullptr;
    FamilySearchCoordinator::presentErrorSheetForError(error, job, window);
}
