// What the compare list's buttons and connections do: a prompt at the clicked element, then a local
// change (add, replace, link, unlink) or a job that changes the online record, then a refresh.
#include "familysearch/FamilySearchPersonComparePane_CompareList.h"

#include "familysearch/CompareListView.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchUpdateJobs.h"

#include "panes/AppImages.h"
#include "panes/BaseFloatingWidget.h"
#include "panes/OptionsTableView.h"
#include "panes/PathPaneContainerController.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/ManagedObjectContext.h"

#include <QPointer>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

QString cancelTitle()
{
    return StringTables::localizedString(QStringLiteral("_Common_CancelButton"), QStringLiteral("Common"));
}

FamilySearchPersonComparePane_CompareList::DetailsWidgetOpener& detailsOpener()
{
    // A function-local static gives one opener for the whole process, created at first use, so it
    // can be registered before any compare list exists.
    static FamilySearchPersonComparePane_CompareList::DetailsWidgetOpener opener;
    return opener;
}

std::shared_ptr<CompareListViewBaseCell> sharedCell(CompareListViewBaseCell* cell)
{
    // The shared pointer keeps the row alive while a prompt is open, even if an update takes it
    // out of its group. The cell must already be owned by a shared pointer, or shared_from_this
    // throws; null in gives null out.
    return cell ? std::static_pointer_cast<CompareListViewBaseCell>(cell->shared_from_this()) : nullptr;
}

bool isLinkedPerson(const Person* person)
{
    // A gone object is ruled out before its value is read, and a stored but empty ID counts as not
    // linked. relativePrompt offers combining for linked people and connecting for the rest.
    return person && !isGoneObject(person) && !person->value(QStringLiteral("familySearchID")).toString().isEmpty();
}

// A prompt on an entry's button, its texts "<stem>AlertHeadline" and "<stem>AlertInformative" and its
// first button "<stem>Alert<button>" with the given tag, then Cancel.
ComparePrompt entryPrompt(const QString& stem, const char* button, int tag, CompareListViewBaseCellButton* sender)
{
    // For the stem AddFSName and the button ReplaceButton the keys are
    // _FamilySearchPersonComparePane_CompareList_AddFSNameAlertHeadline, the same with
    // Informative, and the same with ReplaceButton. A new stem needs all three entries in the
    // string table.
    const QString base = QStringLiteral("_FamilySearchPersonComparePane_CompareList_") + stem + QStringLiteral("Alert");
    auto text = [&](const QString& part) { return StringTables::localizedString(base + part, QStringLiteral("Localizable")); };
    ComparePrompt prompt;
    prompt.headline = text(QStringLiteral("Headline"));
    prompt.text = text(QStringLiteral("Informative"));
    // Cancel's tag 0 reaches the commit closure as well, so a closure has to test for its own tag.
    prompt.buttons = {{text(QString::fromLatin1(button)), tag}, {cancelTitle(), 0}};
    prompt.sender = sender->shared_from_this();
    return prompt;
}

// The four prompt texts of a relative action, by side and group.
struct RelativeKeys
{
    const char* addAsNew;
    const char* connect;
    // Null in the direction from local to online, where relativePrompt offers no combining and
    // does not read it.
    const char* combine;
    const char* headline;
    const char* informative;
};

} // namespace

void FamilySearchPersonComparePane_CompareList::setDetailsWidgetOpener(DetailsWidgetOpener opener)
{
    detailsOpener() = std::move(opener);
}

bool FamilySearchPersonComparePane_CompareList::hasDetailsWidget()
{
    return bool(detailsOpener());
}

void FamilySearchPersonComparePane_CompareList::performAction(const QString& action, ButtonLayer* sender)
{
    // The action arrives as a plain string, so the sender's real type is checked too: a button
    // action from a connection, or the reverse, is ignored like an unknown name.
    auto* button = dynamic_cast<CompareListViewBaseCellButton*>(sender);
    auto* connection = dynamic_cast<CompareListViewBaseConnection*>(sender);
    using Method = void (FamilySearchPersonComparePane_CompareList::*)(CompareListViewBaseCellButton*);
    // Built once and shared by all lists; the method pointers are bound to this list at the call
    // below. A new button action needs an entry here under the exact name given to its button, or
    // the click does nothing.
    static const QHash<QString, Method> buttonActions{
        {QStringLiteral("addLocalNameToFSButtonClicked"), &FamilySearchPersonComparePane_CompareList::addLocalNameToFSButtonClicked},
        {QStringLiteral("addFSNameButtonClicked"), &FamilySearchPersonComparePane_CompareList::addFSNameButtonClicked},
        {QStringLiteral("deleteFSNameButtonClicked"), &FamilySearchPersonComparePane_CompareList::deleteFSNameButtonClicked},
        {QStringLiteral("addLocalEventButtonClicked"), &FamilySearchPersonComparePane_CompareList::addLocalEventButtonClicked},
        {QStringLiteral("addFSEventButtonClicked"), &FamilySearchPersonComparePane_CompareList::addFSEventButtonClicked},
        {QStringLiteral("deleteFSEventButtonClicked"), &FamilySearchPersonComparePane_CompareList::deleteFSEventButtonClicked},
        {QStringLiteral("addLocalParentToFSDatabaseButtonClicked"), &FamilySearchPersonComparePane_CompareList::addLocalParentToFSDatabaseButtonClicked},
        {QStringLiteral("addFSParentToLocalDatabaseButtonClicked"), &FamilySearchPersonComparePane_CompareList::addFSParentToLocalDatabaseButtonClicked},
        {QStringLiteral("addLocalPartnerToFSDatabaseButtonClicked"), &FamilySearchPersonComparePane_CompareList::addLocalPartnerToFSDatabaseButtonClicked},
        {QStringLiteral("addFSPartnerToLocalDatabaseButtonClicked"), &FamilySearchPersonComparePane_CompareList::addFSPartnerToLocalDatabaseButtonClicked},
        {QStringLiteral("detailsFSParentButtonClicked"), &FamilySearchPersonComparePane_CompareList::detailsFSPersonButtonClicked},
        {QStringLiteral("detailsFSPartnerButtonClicked"), &FamilySearchPersonComparePane_CompareList::detailsFSPersonButtonClicked},
    };
    if (button && buttonActions.contains(action)) {
        (this->*buttonActions.value(action))(button);
    } else if (connection && action == QLatin1String("compareFSParentConnectionClicked")) {
        compareFSParentConnectionClicked(connection);
    } else if (connection && action == QLatin1String("compareFSPartnerConnectionClicked")) {
        compareFSPartnerConnectionClicked(connection);
    }
}

// Prompts

FamilySearchPersonComparePaneOptionsWidget* FamilySearchPersonComparePane_CompareList::currentPromptWidget() const
{
    return dynamic_cast<FamilySearchPersonComparePaneOptionsWidget*>(m_currentPromptWidget.lock().get());
}

// Builds the widget from the prompt, then stores the prompt, and shows the widget last, so that a
// click finds m_currentPrompt filled. The answer comes back through the commit action, which turns
// it into a tag and a cell for commitCurrentPrompt.
void FamilySearchPersonComparePane_CompareList::showPrompt(ComparePrompt prompt)
{
    if (auto old = m_currentPromptWidget.lock(); old && old->isOpen())
        old->close();
    auto widget = std::make_shared<FamilySearchPersonComparePaneOptionsWidget>(prompt.width);
    widget->setAlertTextHeadline(prompt.headline);
    widget->setAlertTextString(prompt.text);
    for (const auto& [title, tag] : prompt.buttons)
        widget->addButtonWithTitle(title, tag);
    if (prompt.hasOptions) {
        widget->setShowsOptionsWidget(true);
        for (int i = 0; i < prompt.options.size(); ++i) {
            const ComparePrompt::Option& option = prompt.options[i];
            // The row carries its index i as user info, so the handler can find the option's cell
            // again; the tag does not give the position in the list. With candidates 0 and 3 on
            // offer, the rows have indexes 0, 1, 2 and tags 1, 10, 13.
            widget->optionsTableView()->addOptionWithTitle(option.title, AppImages::iconNamed(option.icon + QStringLiteral(".png")),
                                                          option.tag, i);
        }
    }
    const bool hasOptions = prompt.hasOptions;
    widget->setCommitTarget(this);
    widget->setCommitAction([this, hasOptions](BaseFloatingWidget* w) {
        auto* alert = dynamic_cast<AlertBoxWidget*>(w);
        if (!alert || !m_currentPrompt)
            return;
        if (!hasOptions) {
            commitCurrentPrompt(alert->lastButtonClickedTag());
            return;
        }
        // Without a clicked row the user info is invalid and the index becomes -1, which gives a
        // null cell, as does an index outside the options.
        const int index = alert->lastClickedUserInfoInOptionsTableView().isValid() ? alert->lastClickedUserInfoInOptionsTableView().toInt() : -1;
        CompareListViewBaseCell* cell = index >= 0 && index < m_currentPrompt->options.size() ? m_currentPrompt->options[index].cell.get() : nullptr;
        commitCurrentPrompt(alert->lastClickedTagInOptionTableView(), cell);
    });

    // At the centre of the clicked element, 25 points left and 25 up.
    QPointF at;
    if (prompt.sender && m_compareListView) {
        const QRectF b = prompt.sender->bounds();
        // The root layer counts y from the bottom and Qt widgets count from the top, hence height
        // minus y before the global conversion: in a view 600 high, y 450 becomes 150.
        const QPointF inRoot = m_compareListView->rootLayer()->convertPointFromLayer(QPointF(b.width() / 2, b.height() / 2), prompt.sender.get());
        const QPoint global = m_compareListView->mapToGlobal(QPoint(int(inRoot.x()), int(m_compareListView->height() - inRoot.y())));
        at = BaseFloatingWidget::fromGlobal(global);
    }
    // The position is worked out first because this move empties prompt.sender.
    m_currentPrompt = std::move(prompt);
    m_currentPromptWidget = widget;
    widget->showAtPoint(QPointF(at.x() - 25, at.y() + 25));
}

void FamilySearchPersonComparePane_CompareList::commitCurrentPrompt(int tag, CompareListViewBaseCell* cell)
{
    if (!m_currentPrompt)
        return;
    // Taking the prompt out before the widget closes and commit runs makes the answer count once:
    // a commit action set off by close() would find none. It also leaves room for a commit that
    // shows a new prompt. The local copy still owns the options, so a cell taken from them stays
    // valid until commit returns.
    ComparePrompt prompt = std::move(*m_currentPrompt);
    m_currentPrompt.reset();
    if (auto widget = m_currentPromptWidget.lock(); widget && widget->isOpen())
        widget->close();
    if (prompt.commit)
        prompt.commit(tag, cell);
}

// Deleting an entry of the online record: the entry belongs to the compared record, whoever the local
// person is linked to.
void FamilySearchPersonComparePane_CompareList::deleteOnlineEntry(const QString& stem, int tag, CompareListViewBaseCellButton* sender,
                                                                  std::function<void(FamilySearchPersonUpdateJob&)> fill)
{
    ComparePrompt prompt = entryPrompt(stem, "DeleteButton", tag, sender);
    prompt.commit = [this, tag, fill = std::move(fill)](int chosen, CompareListViewBaseCell*) {
        if (chosen != tag)
            return;
        auto job = std::make_shared<FamilySearchPersonUpdateJob>(this);
        fill(*job);
        // The target is the ID shown at the time of the answer. Setting it here also keeps
        // startCustomUpdateJob from filling in the local person, which it does for update jobs
        // without a target.
        job->setPersonToUpdate(fsPersonID());
        startCustomUpdateJob(job);
    };
    showPrompt(std::move(prompt));
}

// Names

void FamilySearchPersonComparePane_CompareList::addLocalNameToFSButtonClicked(CompareListViewBaseCellButton* sender)
{
    auto* cell = dynamic_cast<ComparePaneLocalNameCell*>(sender->cell());
    if (!cell)
        return;
    ComparePrompt prompt = entryPrompt(QStringLiteral("AddLocalNameToFS"), "AddButton", 10, sender);
    // Kept as a variant and resolved again at commit, because the local object can be deleted
    // while the prompt is open; then nothing is sent.
    const QVariant object = cell->objectForFSUpdateJob();
    prompt.commit = [this, object](int tag, CompareListViewBaseCell*) {
        ManagedObject* o = ManagedObject::fromVariant(object);
        if (tag == 10 && o && !isGoneObject(o))
            startUpdateJobWithObjectsToUpdate({o});
    };
    showPrompt(std::move(prompt));
}

void FamilySearchPersonComparePane_CompareList::addFSNameButtonClicked(CompareListViewBaseCellButton* sender)
{
    auto* cell = dynamic_cast<ComparePaneFSNameCell*>(sender->cell());
    if (!cell)
        return;
    ComparePrompt prompt = entryPrompt(QStringLiteral("AddFSName"), "ReplaceButton", 10, sender);
    const QVariantMap name = cell->nameDictionary();
    prompt.commit = [this, name](int tag, CompareListViewBaseCell*) {
        Person* person = localPerson();
        if (tag != 10 || !person)
            return;
        // All five parts are replaced, not merged: a part the online name lacks is set to a null
        // variant. For an online name with only firstName and lastName the local nameMiddle,
        // nameSuffix and namePrefix are cleared, so no old part is left beside the new name.
        for (const char* key : {"firstName", "lastName", "nameMiddle", "nameSuffix", "namePrefix"}) {
            const QString k = QString::fromLatin1(key);
            person->setValue(name.contains(k) ? name.value(k) : QVariant(), k);
        }
        update();
    };
    showPrompt(std::move(prompt));
}

void FamilySearchPersonComparePane_CompareList::deleteFSNameButtonClicked(CompareListViewBaseCellButton* sender)
{
    auto* cell = dynamic_cast<ComparePaneFSNameCell*>(sender->cell());
    if (!cell)
        return;
    const QVariantMap name = cell->nameDictionary();
    deleteOnlineEntry(QStringLiteral("DeleteFSName"), 10, sender,
                      [name](FamilySearchPersonUpdateJob& job) { job.addFSNameDictionaryToDelete(name); });
}

// Events

void FamilySearchPersonComparePane_CompareList::addLocalEventButtonClicked(CompareListViewBaseCellButton* sender)
{
    auto* cell = dynamic_cast<ComparePaneLocalEventCell*>(sender->cell());
    if (!cell || !cell->event())
        return;
    ComparePrompt prompt = entryPrompt(QStringLiteral("AddLocalEvent"), "AddButton", 11, sender);
    PersonEvent* event = cell->event();
    prompt.commit = [this, event](int tag, CompareListViewBaseCell*) {
        if (tag == 11 && !isGoneObject(event))
            startUpdateJobWithObjectsToUpdate({event});
    };
    showPrompt(std::move(prompt));
}

void FamilySearchPersonComparePane_CompareList::addFSEventButtonClicked(CompareListViewBaseCellButton* sender)
{
    auto* cell = dynamic_cast<ComparePaneFSEventCell*>(sender->cell());
    Person* person = localPerson();
    if (!cell || !person)
        return;
    ComparePrompt prompt;
    prompt.headline = localized("_FamilySearchPersonComparePane_CompareList_AddFSEventAlertHeadline");
    prompt.text = localized("_FamilySearchPersonComparePane_CompareList_AddFSEventAlertInformative");
    // Replace is offered only if the person already has an event of the same type, so the buttons
    // are Replace, Add, Cancel or just Add, Cancel. This optional button is why entryPrompt, which
    // makes one button and Cancel, does not fit here.
    if (person->firstEventOfType(cell->gnrType()))
        prompt.buttons.append({localized("_FamilySearchPersonComparePane_CompareList_AddFSEventAlertReplaceButton"), 10});
    prompt.buttons.append({localized("_FamilySearchPersonComparePane_CompareList_AddFSEventAlertAddButton"), 11});
    prompt.buttons.append({cancelTitle(), 0});
    prompt.sender = sender->shared_from_this();
    const QVariantMap event = cell->eventDictionary();
    prompt.commit = [this, event](int tag, CompareListViewBaseCell*) {
        FamilySearchCoordinator* c = coordinator();
        Person* p = localPerson();
        // Coordinator and person are fetched anew, as either can be gone by the time of the
        // answer. The last argument is true for Replace (10) and false for Add (11).
        if (c && p && (tag == 10 || tag == 11))
            c->addPersonEventFromFamilySearchDictionary(event, p, tag == 10);
        update();
    };
    showPrompt(std::move(prompt));
}

void FamilySearchPersonComparePane_CompareList::deleteFSEventButtonClicked(CompareListViewBaseCellButton* sender)
{
    auto* cell = dynamic_cast<ComparePaneFSEventCell*>(sender->cell());
    if (!cell)
        return;
    const QVariantMap event = cell->eventDictionary();
    deleteOnlineEntry(QStringLiteral("DeleteFSEvent"), 11, sender,
                      [event](FamilySearchPersonUpdateJob& job) { job.addFSEventDictionaryToDelete(event); });
}

// Connections

namespace {

// Both options carry a null cell, since the commit closures hold the two connected cells
// themselves. The tags are 10 for compare and 11 for remove, as commitConnection expects them.
ComparePrompt connectionPrompt(const char* compareKey, const char* removeKey, const char* headlineKey, const char* informativeKey)
{
    ComparePrompt prompt;
    prompt.hasOptions = true;
    prompt.buttons = {{cancelTitle(), 0}};
    prompt.options = {{localized(compareKey), QStringLiteral("ComparePane_CompareButton"), 10, nullptr},
                      {localized(removeKey), QStringLiteral("ComparePane_DeleteButton"), 11, nullptr}};
    prompt.headline = localized(headlineKey);
    prompt.text = localized(informativeKey);
    return prompt;
}

// Compare opens the pair in a new compare pane; remove unlinks the local relative.
void commitConnection(FamilySearchPersonComparePane_CompareList* list, CompareListViewBaseCell* local,
                      CompareListViewBaseCell* online, int tag)
{
    // The casts also settle the order: swapped cells fail them and nothing happens. A local cell
    // without a person is refused as well, since both choices work on that person.
    auto* localCell = dynamic_cast<ComparePaneLocalPersonCell*>(local);
    auto* onlineCell = dynamic_cast<ComparePaneFSPersonCell*>(online);
    if (!localCell || !onlineCell || !localCell->person())
        return;
    if (tag == 10) {
        auto description = FunctionPaneDescription::create(QStringLiteral("FamilySearchPersonComparePane"), list->managedObjectContext());
        description->localFunctionPaneAttributes().insert(QStringLiteral("familySearchPersonID"), onlineCell->fsPersonID());
        description->localFunctionPaneAttributes().insert(QStringLiteral("localPerson"), localCell->person()->variant());
        if (PathPaneContainerController* controller = list->pathPaneContainerController())
            controller->appendFunctionPaneWithFunctionPaneDescription(description);
    } else if (tag == 11) {
        if (FamilySearchCoordinator* c = list->coordinator())
            c->resetFamilySearchInformationForPerson(localCell->person());
        list->update();
    }
}

} // namespace

void FamilySearchPersonComparePane_CompareList::compareFSParentConnectionClicked(CompareListViewBaseConnection* sender)
{
    ComparePrompt prompt = connectionPrompt("_FamilySearchPersonComparePane_CompareList_CompareFSParentAlertCompareButton",
                                            "_FamilySearchPersonComparePane_CompareList_CompareFSParentAlertRemoveConnectionButton",
                                            "_FamilySearchPersonComparePane_CompareList_CompareFSParentAlertHeadline",
                                            "_FamilySearchPersonComparePane_CompareList_CompareFSParentAlertInformative");
    prompt.sender = sender->shared_from_this();
    // Both cells are held by shared pointers in the closure, so they outlast an update that
    // removes the connection while the prompt is open.
    auto local = sharedCell(sender->cell1()), online = sharedCell(sender->cell2());
    prompt.commit = [this, local, online](int tag, CompareListViewBaseCell*) { commitConnection(this, local.get(), online.get(), tag); };
    showPrompt(std::move(prompt));
}

void FamilySearchPersonComparePane_CompareList::compareFSPartnerConnectionClicked(CompareListViewBaseConnection* sender)
{
    ComparePrompt prompt = connectionPrompt("_FamilySearchPersonComparePane_CompareList_CompareFSPartnerOrChildAlertCompareButton",
                                            "_FamilySearchPersonComparePane_CompareList_CompareFSPartnerOrChildAlertRemoveConnectionButton",
                                            "_FamilySearchPersonComparePane_CompareList_CompareFSPartnerOrChildAlertHeadline",
                                            "_FamilySearchPersonComparePane_CompareList_CompareFSPartnerOrChildAlertInformative");
    prompt.sender = sender->shared_from_this();
    auto local = sharedCell(sender->cell1()), online = sharedCell(sender->cell2());
    prompt.commit = [this, local, online](int tag, CompareListViewBaseCell*) { commitConnection(this, local.get(), online.get(), tag); };
    showPrompt(std::move(prompt));
}

// Relatives

void FamilySearchPersonComparePane_CompareList::linkPerson(Person* person, ComparePaneFSPersonCell* online)
{
    // The person can be null or deleted since the prompt opened, and the online cell can be null
    // after a failed cast in the caller, so all of it is checked here.
    FamilySearchCoordinator* c = coordinator();
    if (!c || !person || isGoneObject(person) || !online)
        return;
    // The ID is known as soon as the cell exists, the version only once the relative's record has
    // been read; a link made earlier assigns no version.
    c->assignID(online->fsPersonID(), person);
    if (online->personDictionary())
        c->assignVersion(online->personDictionary()->value(QStringLiteral("version")).toString(), person);
    if (ManagedObjectContext* context = person->managedObjectContext())
        context->processPendingChanges();
}

// Offers the new person first, then the candidates of the opposite column that fit. Tag 1 means
// add as new, 10 + i connect and 1000 + i combine, with i the candidate's place in its column,
// skipped rows counted too. A linked local relative at place 2 gets 1002, an unlinked one 12. The
// commit closures split by these ranges, so connect tags must stay below 1000.
ComparePrompt FamilySearchPersonComparePane_CompareList::relativePrompt(CompareListViewBaseCell* cell, bool toOnline, bool parents)
{
    static const RelativeKeys keys[2][2] = {
        // from online to local: parents, partners
        {{"_FamilySearchPersonComparePane_CompareList_AddFSParentAlertAddAsNewPersonButton",
          "_FamilySearchPersonComparePane_CompareList_AddFSParentAlertConnectToParentButton",
          "_FamilySearchPersonComparePane_CompareList_AddFSParentAlertCombineWithExistingParentButton",
          "_FamilySearchPersonComparePane_CompareList_AddFSParentAlertAddHeadline",
          "_FamilySearchPersonComparePane_CompareList_AddFSParentAlertAddInformative"},
         {"_FamilySearchPersonComparePane_CompareList_AddFSPartnerAlertAddAsNewPersonButton",
          "_FamilySearchPersonComparePane_CompareList_AddFSPartnerAlertConnectToPartnerButton",
          "_FamilySearchPersonComparePane_CompareList_AddFSPartnerAlertCombineWithPartnerButton",
          "_FamilySearchPersonComparePane_CompareList_AddFSPartnerAlertAddHeadline",
          "_FamilySearchPersonComparePane_CompareList_AddFSPartnerAlertAddInformative"}},
        // from local to online
        {{"_FamilySearchPersonComparePane_CompareList_AddLocalParentToFSAlertAddAsNewPersonButton",
          "_FamilySearchPersonComparePane_CompareList_AddFSParentAlertConnectToParentButton", nullptr,
          "_FamilySearchPersonComparePane_CompareList_AddLocalParentToFSAlertAddHeadline",
          "_FamilySearchPersonComparePane_CompareList_AddLocalParentToFSAlertAddInformative"},
         {"_FamilySearchPersonComparePane_CompareList_AddLocalPartnerToFSAlertAddAsNewPersonButton",
          "_FamilySearchPersonComparePane_CompareList_AddFSPartnerAlertConnectToPartnerButton", nullptr,
          "_FamilySearchPersonComparePane_CompareList_AddLocalPartnerToFSAlertAddHeadline",
          "_FamilySearchPersonComparePane_CompareList_AddLocalPartnerToFSAlertAddInformative"}}};
    // The first index is the direction, the second the group, with parents at 0. An online partner
    // to be taken over locally reads keys[0][1], the AddFSPartner texts.
    const RelativeKeys& k = keys[toOnline ? 1 : 0][parents ? 0 : 1];
    const QString arrow = toOnline ? QStringLiteral("ComparePane_AddToFSArrow") : QStringLiteral("ComparePane_AddToLocalArrow");

    ComparePrompt prompt;
    prompt.width = 500;
    prompt.hasOptions = true;
    prompt.buttons = {{cancelTitle(), 0}};
    prompt.headline = localized(k.headline);
    prompt.text = localized(k.informative);
    prompt.options.append({localized(k.addAsNew), arrow, 1, nullptr});

    CompareListViewGroup* group = cell->group();
    // A cell outside a group has no candidates, which leaves only the choice to add as new.
    if (!group)
        return prompt;
    // Local rows are in column 0, online rows in column 1; the search runs in the column opposite
    // the clicked cell.
    const int otherColumn = toOnline ? 1 : 0;
    const auto& candidates = group->cellsForColumn(otherColumn);
    for (int i = 0; i < int(candidates.size()); ++i) {
        CompareListViewBaseCell* other = candidates[std::size_t(i)].get();
        if (!parents) {
            // Level 0 rows are partners and deeper ones children, so a partner is matched with
            // partners and a child with children.
            if (other->indentLevel() != cell->indentLevel())
                continue;
            if (cell->indentLevel() != 0) {
                // A child only of the family whose parent is linked to the online relative's parent.
                auto* local = dynamic_cast<ComparePaneLocalPersonCell*>(toOnline ? cell : other);
                auto* online = dynamic_cast<ComparePaneFSPersonCell*>(toOnline ? other : cell);
                // Whichever side was clicked, the local cell is asked about the online cell's
                // relative ID; without this test a child could be linked to a child of another
                // partner.
                if (!local || !online || !local->isCellForRelativeObject(online->relativeFSPersonID()))
                    continue;
            }
        }
        // The local cell does the comparing in both directions, so a pair is measured the same way
        // whichever side was clicked.
        const float level = toOnline ? cell->similarityLevelForCell(other) : other->similarityLevelForCell(cell);
        // Weak matches are left out: 0.2 is skipped, 0.25 is still offered.
        if (level < 0.25f)
            continue;
        if (toOnline) {
            auto* online = dynamic_cast<ComparePaneFSPersonCell*>(other);
            // Records of online relatives arrive later than their rows; until one is there, the ID
            // is shown in place of the name.
            const QString name = online && online->personDictionary() ? online->personDictionary()->value(QStringLiteral("fullName")).toString()
                                                                    : (online ? online->fsPersonID() : QString());
            prompt.options.append({Format::stringWithFormat(localized(k.connect), name), arrow, 10 + i, sharedCell(other)});
        } else {
            auto* local = dynamic_cast<ComparePaneLocalPersonCell*>(other);
            if (!local || !local->person())
                continue;
            const QString name = local->person()->fullNameWithBirthDateIfAvailable();
            // A local person that already has an online ID is offered for combining, since a plain
            // connect would assign a new ID over it through linkPerson. The separate tag range
            // sends it to the combine job in takeOnlineRelative.
            if (isLinkedPerson(local->person()))
                prompt.options.append({Format::stringWithFormat(localized(k.combine), name), QStringLiteral("ComparePane_CombineArrow"), 1000 + i,
                                       sharedCell(other)});
            else
                prompt.options.append({Format::stringWithFormat(localized(k.connect), name), arrow, 10 + i, sharedCell(other)});
        }
    }
    return prompt;
}

void FamilySearchPersonComparePane_CompareList::addLocalParentToFSDatabaseButtonClicked(CompareListViewBaseCellButton* sender)
{
    addLocalRelativeToFSDatabase(sender, true);
}

void FamilySearchPersonComparePane_CompareList::addLocalPartnerToFSDatabaseButtonClicked(CompareListViewBaseCellButton* sender)
{
    addLocalRelativeToFSDatabase(sender, false);
}

// A local parent or partner: created online as new, or linked to the online relative chosen.
void FamilySearchPersonComparePane_CompareList::addLocalRelativeToFSDatabase(CompareListViewBaseCellButton* sender, bool parents)
{
    auto local = std::dynamic_pointer_cast<ComparePaneLocalPersonCell>(sharedCell(sender->cell()));
    if (!local)
        return;
    ComparePrompt prompt = relativePrompt(local.get(), true, parents);
    prompt.sender = sender->shared_from_this();
    prompt.commit = [this, local](int tag, CompareListViewBaseCell* chosen) {
        Person* person = local->person();
        // A new online person needs a job, and its end triggers the reload, so no update()
        // follows. Linking is purely local and refreshes at once. Cancel's tag 0 matches neither
        // branch.
        if (tag == 1 && person) {
            startPersonCreateJobForPerson(person);
        } else if (tag >= 10) {
            linkPerson(person, dynamic_cast<ComparePaneFSPersonCell*>(chosen));
            update();
        }
    };
    showPrompt(std::move(prompt));
}

namespace {

// Serves parents and partners alike. linkPerson is private to the list, so the calling methods
// hand it in as link; the rest uses the list's public methods.
void takeOnlineRelative(FamilySearchPersonComparePane_CompareList* list, ComparePaneFSPersonCell* online, int tag,
                        CompareListViewBaseCell* chosen, const std::function<void(Person*, ComparePaneFSPersonCell*)>& link)
{
    FamilySearchCoordinator* c = list->coordinator();
    auto* local = dynamic_cast<ComparePaneLocalPersonCell*>(chosen);
    if (tag == 1) {
        // Adding needs the relative's record. While it has not been read, nothing is added and
        // only the refresh below runs.
        if (c && online->personDictionary()) {
            if (Person* person = c->addPersonFromFamilySearchDictionary(*online->personDictionary())) {
                // The person has to exist before families can be built around it; the pending
                // changes of both steps are processed before the refresh.
                c->buildFamiliesAndConnectPerson(person, *online->personDictionary());
                if (person->managedObjectContext())
                    person->managedObjectContext()->processPendingChanges();
            }
        }
    } else if (tag >= 10 && tag < 1000) {
        if (local)
            link(local->person(), online);
    } else if (tag >= 1000) {
        if (local && local->person() && online->personDictionary()) {
            // The chosen local person is the result, the online record is what gets combined with
            // it. The job runs in the update slot, not in m_combineJob, so it is refused while
            // another update runs and ends with a reload of the compared record.
            auto job = std::make_shared<FamilySearchPersonaCombineJob>(list);
            job->setResultPerson(local->person());
            job->addPersonFSDictionaryToCombine(*online->personDictionary());
            list->startCustomUpdateJob(job);
        }
    } else {
        return;
    }
    list->update();
}

} // namespace

void FamilySearchPersonComparePane_CompareList::addFSParentToLocalDatabaseButtonClicked(CompareListViewBaseCellButton* sender)
{
    auto online = std::dynamic_pointer_cast<ComparePaneFSPersonCell>(sharedCell(sender->cell()));
    if (!online)
        return;
    ComparePrompt prompt = relativePrompt(online.get(), false, true);
    prompt.sender = sender->shared_from_this();
    prompt.commit = [this, online](int tag, CompareListViewBaseCell* chosen) {
        takeOnlineRelative(this, online.get(), tag, chosen, [this](Person* p, ComparePaneFSPersonCell* o) { linkPerson(p, o); });
    };
    showPrompt(std::move(prompt));
}

void FamilySearchPersonComparePane_CompareList::addFSPartnerToLocalDatabaseButtonClicked(CompareListViewBaseCellButton* sender)
{
    auto online = std::dynamic_pointer_cast<ComparePaneFSPersonCell>(sharedCell(sender->cell()));
    if (!online)
        return;
    // With parents false, candidates must also match in indent level, and a child's in the family,
    // which covers the children shown in the partners group.
    ComparePrompt prompt = relativePrompt(online.get(), false, false);
    prompt.sender = sender->shared_from_this();
    prompt.commit = [this, online](int tag, CompareListViewBaseCell* chosen) {
        takeOnlineRelative(this, online.get(), tag, chosen, [this](Person* p, ComparePaneFSPersonCell* o) { linkPerson(p, o); });
    };
    showPrompt(std::move(prompt));
}

void FamilySearchPersonComparePane_CompareList::detailsFSPersonButtonClicked(CompareListViewBaseCellButton* sender)
{
    auto* cell = dynamic_cast<ComparePaneFSPersonCell*>(sender->cell());
    if (cell && detailsOpener())
        detailsOpener()(cell->fsPersonID(), coordinator(), sender);
}

// Jobs

FamilySearchPersonUpdateJob* FamilySearchPersonComparePane_CompareList::personUpdateJob() const
{
    return dynamic_cast<FamilySearchPersonUpdateJob*>(m_personUpdateJob.get());
}

void FamilySearchPersonComparePane_CompareList::startUpdateJobWithObjectsToUpdate(const QList<ManagedObject*>& objects)
{
    startUpdateJobWithPerson(localPerson(), objects);
}

void FamilySearchPersonComparePane_CompareList::startUpdateJobWithPerson(Person* person, const QList<ManagedObject*>& andObjectsToUpdate)
{
    auto job = std::make_shared<FamilySearchPersonUpdateJob>(this);
    // The target is given as the local person, not as an ID, so that updateJobDidComplete can find
    // the person again and store the returned ID and version on it.
    job->setPersonToUpdate(FamilySearchSubjects::forPerson(person));
    for (ManagedObject* object : andObjectsToUpdate)
        job->addObjectToUpdate(object);
    startCustomUpdateJob(job);
}

// Refuses or flushes the pane's record, hooks up the handlers, fills in a missing target, and only
// then stores and queues the job. The refusal comes before the flush so that a rejected job leaves
// the pane as it was. Selectors set by the caller are replaced.
bool FamilySearchPersonComparePane_CompareList::startCustomUpdateJob(const std::shared_ptr<BaseFamilySearchJob>& job)
{
    FamilySearchCoordinator* c = coordinator();
    // One change of the online record at a time: a second one would race the first and the reload.
    if (!c || m_personUpdateJob)
        return false;
    if (FamilySearchPersonComparePane* pane = comparePane())
        pane->flushFamilySearchPersonDictionary();
    // The job can outlive the list, and a QPointer turns null when the list is destroyed, so late
    // calls do nothing.
    QPointer<FamilySearchPersonComparePane_CompareList> self(this);
    job->setDidCompleteSelector([self](BaseFamilySearchJob* j) {
        if (self)
            self->updateJobDidComplete(j);
    });
    job->setDidFailSelector([self](BaseFamilySearchJob* j, const std::optional<Error>& error) {
        if (self)
            self->updateJobDidFail(j, error);
    });
    // std::monostate means no target was set. The local person is preferred because the result can
    // then be written back to it; with none, the ID of the compared record is used. A target
    // already set, as by deleteOnlineEntry, stays.
    if (auto* update = dynamic_cast<FamilySearchPersonUpdateJob*>(job.get());
        update && std::holds_alternative<std::monostate>(update->personToUpdate())) {
        if (Person* person = localPerson())
            update->setPersonToUpdate(FamilySearchSubjects::forPerson(person));
        else
            update->setPersonToUpdate(fsPersonID());
    }
    // Stored before queueing, since the handlers accept a job only if it is the one in the slot,
    // and the queue may start it at once.
    m_personUpdateJob = job;
    c->addJobToQueAndStartWhenReady(job);
    return true;
}

void FamilySearchPersonComparePane_CompareList::updateJobDidComplete(BaseFamilySearchJob* job)
{
    // A job that was force-stopped, or has been followed by another one, is no longer in the slot
    // and is ignored.
    if (job != m_personUpdateJob.get())
        return;
    // Moving empties the slot, so a new update can start and the reload finds no pending one,
    // while done keeps the job alive for the rest of the method.
    std::shared_ptr<BaseFamilySearchJob> done = std::move(m_personUpdateJob);
    if (auto* update = dynamic_cast<FamilySearchPersonUpdateJob*>(done.get())) {
        Person* person = FamilySearchSubjects::localPerson(update->personToUpdate());
        FamilySearchCoordinator* c = coordinator();
        // Only an update whose target resolves to a local person and that got a dictionary back
        // stores the new ID and version; other jobs, such as a combine, go straight to the reload.
        if (c && person && update->returnedPersonDictionary()) {
            c->assignIDFromPersonDictionary(*update->returnedPersonDictionary(), person);
            c->assignVersionFromPersonDictionary(*update->returnedPersonDictionary(), person);
        }
    }
    reloadIgnoringCache();
}

void FamilySearchPersonComparePane_CompareList::updateJobDidFail(BaseFamilySearchJob* job, const std::optional<Error>& error)
{
    if (job != m_personUpdateJob.get())
        return;
    std::shared_ptr<BaseFamilySearchJob> failed = std::move(m_personUpdateJob);
    FamilySearchCoordinator::presentErrorSheetForError(error, failed.get(), contentView() ? contentView()->window() : nullptr);
    // The record is read again after a failure too, because it was flushed when the job started.
    reloadIgnoringCache();
}

void FamilySearchPersonComparePane_CompareList::reloadIgnoringCache()
{
    // A cached answer could predate the change just made, so it is bypassed.
    if (FamilySearchPersonComparePane* pane = comparePane())
        pane->queryFamilySearchPersonDictionaryIgnoringChache(true);
}

void FamilySearchPersonComparePane_CompareList::forceStopUpdateJob()
{
    // The slot is emptied first, so a completion or failure reported from cancel() no longer
    // matches and sets off no reload. The delegate goes as well, because the jobs made here are
    // constructed with this list as delegate.
    if (std::shared_ptr<BaseFamilySearchJob> job = std::move(m_personUpdateJob)) {
        job->setDelegate(nullptr);
        job->cancel();
    }
}

bool FamilySearchPersonComparePane_CompareList::startPersonCreateJobForPerson(Person* person)
{
    FamilySearchCoordinator* c = coordinator();
    // Create jobs have a slot of their own, so one can run beside an update but not beside another
    // create.
    if (!c || !person || m_personCreateJob)
        return false;
    if (FamilySearchPersonComparePane* pane = comparePane())
        pane->flushFamilySearchPersonDictionary();
    auto job = std::make_shared<FamilySearchCreatePersonJob>(this);
    job->setPersonToCreate(person);
    QPointer<FamilySearchPersonComparePane_CompareList> self(this);
    job->setDidCompleteSelector([self](BaseFamilySearchJob* j) {
        if (!self || j != self->m_personCreateJob.get())
            return;
        self->m_personCreateJob.reset();
        self->reloadIgnoringCache();
    });
    job->setDidFailSelector([self](BaseFamilySearchJob* j, const std::optional<Error>& error) {
        if (!self || j != self->m_personCreateJob.get())
            return;
        // Moved into a local, not reset, because the error sheet still needs the job.
        std::shared_ptr<FamilySearchCreatePersonJob> failed = std::move(self->m_personCreateJob);
        FamilySearchCoordinator::presentErrorSheetForError(error, failed.get(), self->contentView() ? self->contentView()->window() : nullptr);
        self->reloadIgnoringCache();
    });
    m_personCreateJob = job;
    c->addJobToQueAndStartWhenReady(job);
    return true;
}

void FamilySearchPersonComparePane_CompareList::forceStopCreateJob()
{
    if (std::shared_ptr<FamilySearchCreatePersonJob> job = std::move(m_personCreateJob)) {
        job->setDelegate(nullptr);
        job->cancel();
    }
}

void FamilySearchPersonComparePane_CompareList::startCombineJob()
{
    // Update and create refuse a second job; here the older one is stopped in favour of the new.
    forceStopCombineJob();
    FamilySearchCoordinator* c = coordinator();
    Person* person = localPerson();
    if (!c || !person || !fsPerson())
        return;
    auto job = std::make_shared<FamilySearchPersonaCombineJob>(this);
    job->setResultPerson(person);
    job->addPersonFSDictionaryToCombine(*fsPerson());
    QPointer<FamilySearchPersonComparePane_CompareList> self(this);
    job->setDidCompleteSelector([self](BaseFamilySearchJob* j) {
        if (!self || j != self->m_combineJob.get())
            return;
        // Both are fetched before the reset, which can release the job that owns this closure;
        // after it only the two locals are used.
        FamilySearchPersonComparePane* pane = self->comparePane();
        Person* p = self->localPerson();
        self->m_combineJob.reset();
        if (pane) {
            // The pane is pointed at the ID the person has after combining, which can differ from
            // the one compared before; without a person the ID becomes empty. This takes the place
            // of the reload that the other jobs end with.
            pane->setFamilySearchPersonID(p ? p->value(QStringLiteral("familySearchID")).toString() : QString());
            pane->updateAllPanes();
        }
    });
    job->setDidFailSelector([self](BaseFamilySearchJob* j, const std::optional<Error>& error) {
        if (self && j == self->m_combineJob.get())
            FamilySearchCoordinator::presentErrorSheetForError(error, j, self->contentView() ? self->contentView()->window() : nullptr);
    });
    m_combineJob = job;
    c->addJobToQueAndStartWhenReady(job);
}

void FamilySearchPersonComparePane_CompareList::forceStopCombineJob()
{
    // Outside the slot, a cancelled combine fails the handlers' test and can no longer change the
    // pane's ID.
    if (std::shared_ptr<FamilySearchPersonaCombineJob> job = std::move(m_combineJob)) {
        job->setDelegate(nullptr);
        job->cancel();
    }
}
