/*
 * Fills a two-column list that sets a person of the database (column 0) beside a record of the
 * online tree (column 1), in groups for names, events, parents, and partners with children.
 * update() is the one entry point for a refresh: it brings the cells of both columns up to date,
 * then their buttons, reusing cells that still match and dropping the rest. In the two groups of
 * relatives, an ordering number on each cell decides which rows face each other. Online relatives
 * are at first known by id alone, so their cells wait in a queue that one batch job at a time
 * reads. Its answers are written into the cells, and the pane is then asked to refresh all its
 * sub-views.
 */
#include "familysearch/FamilySearchPersonComparePane_CompareList.h"

#include "familysearch/CompareListView.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "familysearch/FamilySearchPersonReadJobs.h"
#include "familysearch/FamilySearchUpdateJobs.h"

#include "panes/AppImages.h"
#include "panes/FunctionPaneSubViewContainerView.h"
#include "panes/GeometryText.h"
#include "panes/String_Additions.h"

#include "foundation/StringTables.h"
#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/ManagedObjectContext.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cfloat>

namespace {

// Image names handed to newButton(). The first arrow goes on local rows, whose value is sent
// online; the second goes on online rows, whose value is brought into the database.
const QString kAddToFSArrow = QStringLiteral("ComparePane_AddToFSArrow.png");
const QString kAddToLocalArrow = QStringLiteral("ComparePane_AddToLocalArrow.png");
const QString kDeleteButton = QStringLiteral("ComparePane_DeleteButton.png");
const QString kDetailsButton = QStringLiteral("CompareListViewDetailsButton.png");

// Keys are read as Latin-1, so they must stay plain ASCII identifiers of the "Localizable" table.
QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// A null or deleted person gives an empty id, the same result as a person without a link. Callers
// can therefore pass on what a relationship returned without testing it first.
QString familySearchIDOf(const Person* person)
{
    return person && !isGoneObject(person) ? person->value(QStringLiteral("familySearchID")).toString() : QString();
}

// Being linked means just that an online id is stored; nothing here asks whether the record still
// exists online.
bool isLinkedPerson(const Person* person)
{
    return !familySearchIDOf(person).isEmpty();
}

// Keeps a column in ascending band order; equal keys keep their order.
void sortByOrdering(CompareListViewGroup::CellList& cells)
{
    // Works on the group's own list, which callers pass by reference from cellsForColumn().
    // Stability matters for events, where many cells can share one key and should not swap places
    // between two refreshes.
    std::stable_sort(cells.begin(), cells.end(),
                     [](const auto& a, const auto& b) { return a->groupForOrdering() < b->groupForOrdering(); });
}

// An empty id becomes an invalid QVariant, so a lookup is handed "no object" rather than an empty
// string. The parents group needs this for an online family that names one parent.
QVariant idVariant(const QString& id)
{
    return id.isEmpty() ? QVariant() : QVariant(id);
}

// Holds the sub-view's list and lays it out with the scroller at its right.
class CompareListContent : public QWidget
{
public:
    // Both widgets are created with this one as parent, so Qt deletes them with it; the pointers
    // do not own them.
    CompareListView* view = nullptr;
    QScrollBar* bar = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The pointer is null until buildContentViewInCode() has made the list. The last 16 units
        // of the width stay free for the scroll bar: a width of 400 gives a list of 384, and a
        // width of 10 gives 0 instead of a negative size.
        if (view)
            view->setGeometry(0, 0, std::max(0, width() - 16), height());
    }
};

} // namespace

FamilySearchPersonComparePane_CompareList::FamilySearchPersonComparePane_CompareList(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

// The batch job was given this object as its delegate, so it is detached and cancelled before the
// members go. Otherwise a late answer would be delivered to a destroyed object.
FamilySearchPersonComparePane_CompareList::~FamilySearchPersonComparePane_CompareList()
{
    stopFSPersonCellBatchQuery();
    forceStopUpdateJob();
    forceStopCombineJob();
    forceStopCreateJob();
}

QString FamilySearchPersonComparePane_CompareList::subViewDisplayName()
{
    return localized("_FamilySearchPersonComparePane_CompareListDisplayName");
}

QVariant FamilySearchPersonComparePane_CompareList::defaultValueForKeyOfClass(const QString& key)
{
    // Sizes are handed out as strings, the form GeometryText writes. Keys other than the two
    // tested here fall through to the base class.
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(400, 200));
    // FLT_MAX in both directions amounts to no upper limit.
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* FamilySearchPersonComparePane_CompareList::buildContentViewInCode()
{
    auto* content = new CompareListContent;
    content->setMinimumSize(200, 100);
    content->view = new CompareListView(content);
    content->bar = new QScrollBar(Qt::Vertical, content);
    // The scroller wraps the bar and is handed to the list, which links the two; it takes this
    // controller as its second argument, not the content widget.
    m_scroller = new CompareListViewScroller(content->bar, this);
    content->view->setVerticalScroller(m_scroller);
    m_compareListView = content->view;
    setFirstKeyView(content->bar);
    // The first refresh; groups exist from now on.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    return content;
}

void FamilySearchPersonComparePane_CompareList::customDrawingForFunctionPaneSubViewContainerViewInRect(QPainter* painter,
                                                                                                   const QRectF& rect)
{
    // The rectangle is y-up in the frame; the painter draws y-down.
    QWidget* frame = view();
    // Without a frame widget the top edge of the rectangle stands in for the frame's height, so
    // the flip below still puts the headlines just under that edge.
    const qreal frameHeight = frame ? frame->height() : rect.y() + rect.height();
    // Flips a rectangle by its upper edge. In a frame 300 high, one at y 278 with height 16
    // reaches up to 294, so it is painted from 300 - 294 = 6 down to 22.
    const auto toWidget = [frameHeight](const QRectF& r) {
        return QRectF(r.x(), frameHeight - (r.y() + r.height()), r.width(), r.height());
    };
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(9);
    // Each headline takes half the width and lies 6 to 22 units below the top of the rectangle,
    // the local one over column 0 and the online one over column 1.
    const QRectF left(rect.x(), rect.y() + rect.height() - 22, rect.width() / 2, 16);
    const QRectF right(rect.x() + rect.width() / 2, rect.y() + rect.height() - 22, rect.width() / 2, 16);
    StringAdditions::drawWithEmbossEffectInRect(painter, localized("_FamilySearchPersonComparePane_CompareList_LocalHeadline"),
                                                toWidget(left), font, 0.8f);
    StringAdditions::drawWithEmbossEffectInRect(painter, localized("_FamilySearchPersonComparePane_CompareList_FSHeadline"),
                                                toWidget(right), font, 0.8f);
}

// What the pane answers

FamilySearchPersonComparePane* FamilySearchPersonComparePane_CompareList::comparePane() const
{
    // Gives null when there is no pane or when it is of another class. The accessors below each
    // turn that null into a neutral answer, so the rest of the code need not test for the pane
    // before asking for data.
    return dynamic_cast<FamilySearchPersonComparePane*>(functionPane());
}

Person* FamilySearchPersonComparePane_CompareList::localPerson() const
{
    FamilySearchPersonComparePane* pane = comparePane();
    return pane ? pane->localPerson() : nullptr;
}

const std::optional<QVariantMap>& FamilySearchPersonComparePane_CompareList::fsPerson() const
{
    // The method returns a reference, so the empty answer needs an object that outlives the call;
    // a temporary would leave the caller with a dangling reference.
    static const std::optional<QVariantMap> none;
    FamilySearchPersonComparePane* pane = comparePane();
    return pane ? pane->familySearchPersonDictionary() : none;
}

QString FamilySearchPersonComparePane_CompareList::fsPersonID() const
{
    FamilySearchPersonComparePane* pane = comparePane();
    return pane ? pane->familySearchPersonID() : QString();
}

bool FamilySearchPersonComparePane_CompareList::isCurrentlyLoading() const
{
    FamilySearchPersonComparePane* pane = comparePane();
    // With a pane, its own answer is taken. Without one, the jobs and the queue of this object are
    // all there is to ask.
    return pane ? pane->isCurrentlyLoading() : hasPendingJobs();
}

bool FamilySearchPersonComparePane_CompareList::pinnedPersonIDIsSameAsFamilySearchPersonID() const
{
    FamilySearchPersonComparePane* pane = comparePane();
    return pane && pane->pinnedPersonIDIsSameAsFamilySearchPersonID();
}

FamilySearchCoordinator* FamilySearchPersonComparePane_CompareList::coordinator() const
{
    FamilySearchPersonComparePane* pane = comparePane();
    return pane ? pane->coordinator() : nullptr;
}

bool FamilySearchPersonComparePane_CompareList::hasPendingJobs() const
{
    // The batch job needs no test of its own. It is started only for a filled queue, and cells
    // stay in that queue until the answer has arrived, so the queue covers the time the job runs.
    return !m_fsPersonCellsToQueryInformation.empty() || m_personUpdateJob || m_personCreateJob;
}

bool FamilySearchPersonComparePane_CompareList::isLinked() const
{
    // Covers the case of no local person too, which counts as not linked. Code that has found this
    // true may therefore rely on localPerson() not being null.
    return isLinkedPerson(localPerson());
}

bool FamilySearchPersonComparePane_CompareList::isOwn(const QVariantMap& value) const
{
    FamilySearchCoordinator* c = coordinator();
    // Without a coordinator nothing counts as the user's own contribution, so no delete button is
    // offered. An entry without "contributorIDs" is passed on as an empty list.
    return c && c->isOwnContributorInList(value.value(QStringLiteral("contributorIDs")).toStringList());
}

bool FamilySearchPersonComparePane_CompareList::localPersonHasID(const QString& id) const
{
    FamilySearchCoordinator* c = coordinator();
    // Asks whether the coordinator finds a person with this online id, not whether the compared
    // person has it. An empty id is refused before the lookup, since it would mean "no link" and
    // must not match anyone.
    return c && !id.isEmpty() && c->personForFamilySearchID(id) != nullptr;
}

// Refresh

void FamilySearchPersonComparePane_CompareList::update()
{
    // A refresh can be asked for before the content view has been built; there is nothing to fill
    // then, and the queued call made while building it does the first one.
    if (!m_compareListView)
        return;
    // Pending changes of the object context are worked off first, so that the groups below read
    // relationships in their current state.
    if (ManagedObjectContext* context = managedObjectContext())
        context->processPendingChanges();
    // The groups come first because the following steps depend on their cells: the requeue walks
    // the online relatives, the size is computed from the final rows, and the batch starts last so
    // that a single job covers every cell queued during this refresh.
    updateNameGroup();
    updateEventsGroup();
    updateParentsGroup();
    updatePartnersGroup();
    requeueUnreadRelatives();
    m_compareListView->recalculateSize();
    startFSPersonCellBatchQuery();
}

CompareListViewGroup* FamilySearchPersonComparePane_CompareList::groupWithIdentifier(const QString& identifier, const char* headerKey)
{
    // Groups are made once and found again at later refreshes, which keeps their cells, buttons
    // and connections alive between updates.
    if (CompareListViewGroup* group = m_compareListView->groupForIdentifier(identifier))
        return group;
    auto group = std::make_shared<CompareListViewGroup>();
    group->setIdentifier(identifier);
    group->setDisplayName(localized(headerKey));
    m_compareListView->addGroup(group);
    // The list view shares ownership of the group, so this plain pointer is good only as long as
    // the list keeps it.
    return group.get();
}

void FamilySearchPersonComparePane_CompareList::updateNameGroup()
{
    CompareListViewGroup* group = groupWithIdentifier(QStringLiteral("name"), "_FamilySearchPersonComparePane_CompareList_NameHeader");
    // Cells of both columns are settled before any button, because the button steps walk the
    // columns and would otherwise dress cells that are about to be dropped.
    updateLocalNamesInGroup(group);
    updateFSNamesInGroup(group);
    updateButtonsForFSNamesInGroup(group);
    updateButtonsForLocalNamesInGroup(group);
}

void FamilySearchPersonComparePane_CompareList::updateEventsGroup()
{
    CompareListViewGroup* group = groupWithIdentifier(QStringLiteral("events"), "_FamilySearchPersonComparePane_CompareList_EventsHeader");
    updateLocalEventsInGroup(group);
    updateFSEventsInGroup(group);
    updateButtonsForFSEventsInGroup(group);
    updateButtonsForLocalEventsInGroup(group);
    // Sorting comes last, once both columns hold their final cells; the order has no influence on
    // the buttons.
    resortEventsInGroup(group);
}

void FamilySearchPersonComparePane_CompareList::updateParentsGroup()
{
    CompareListViewGroup* group = groupWithIdentifier(QStringLiteral("parents"), "_FamilySearchPersonComparePane_CompareList_ParentsHeader");
    // Local parents must come before online ones, which take their position from the local cells.
    // The buttons in turn look across to the other column, so they need both.
    updateLocalParentsInGroup(group);
    updateFSParentsInGroup(group);
    updateButtonsForFSParentsInGroup(group);
    updateButtonsForLocalParentsInGroup(group);
}

void FamilySearchPersonComparePane_CompareList::updatePartnersGroup()
{
    CompareListViewGroup* group =
        groupWithIdentifier(QStringLiteral("partners"), "_FamilySearchPersonComparePane_CompareList_SpousesAndChildrenHeader");
    // Same dependency as for the parents: the local rows fix the ordering numbers to which online
    // partners and children are then aligned.
    updateLocalPartnersInGroup(group);
    updateFSPartnersInGroup(group);
    updateButtonsForFSPartnersInGroup(group);
    updateButtonsForLocalPartnersInGroup(group);
}

std::shared_ptr<ComparePaneFSPersonCell> FamilySearchPersonComparePane_CompareList::newFSPersonCell()
{
    // The cell must be created as a shared pointer, because fsPersonCellNeedsPersonDictionary()
    // later takes a shared reference from the plain cell pointer.
    return std::make_shared<ComparePaneFSPersonCell>(this);
}

std::shared_ptr<CompareListViewBaseCellButton> FamilySearchPersonComparePane_CompareList::newButton(const QString& identifier,
                                                                                                 const QString& image,
                                                                                                 const QString& action)
{
    auto button = std::make_shared<CompareListViewBaseCellButton>();
    button->setIdentifier(identifier);
    // A 16 by 16 icon is requested at a device pixel ratio of 2, so that it stays sharp on
    // high-resolution screens.
    button->setImage(AppImages::iconNamed(image).pixmap(QSize(16, 16), 2.0).toImage());
    button->setTarget(this);
    // The closure keeps a plain pointer to this controller and the name of the action;
    // performAction() decides by that name what to do. The button must therefore not be clicked
    // after the controller is gone.
    button->setAction([this, action](ButtonLayer* sender) { performAction(action, sender); });
    return button;
}

void FamilySearchPersonComparePane_CompareList::connectCells(CompareListViewGroup* group, CompareListViewBaseCell* local,
                                                             CompareListViewBaseCell* online, const QString& action)
{
    // A refresh calls this again for pairs that are already joined. The existing connection is
    // kept, with the action it was first given, instead of a second one being laid over it.
    if (group->connectionBetweenCell1(local, online))
        return;
    auto connection = std::make_shared<CompareListViewBaseConnection>();
    connection->setCell1(local);
    connection->setCell2(online);
    connection->setTarget(this);
    connection->setAction([this, action](ButtonLayer* sender) { performAction(action, sender); });
    group->addConnection(connection);
}

void FamilySearchPersonComparePane_CompareList::removeConnections(CompareListViewGroup* group, CompareListViewBaseCell* cell)
{
    // Needed for reused cells: an online relative whose local counterpart has been unlinked or
    // removed would otherwise stay joined to the old row.
    for (CompareListViewBaseConnection* connection : group->connectionsForCell(cell))
        group->removeConnection(connection);
}

// Names

void FamilySearchPersonComparePane_CompareList::updateLocalNamesInGroup(CompareListViewGroup* group)
{
    // The cells this refresh wants to keep; whatever is not in it is dropped at the end. With no
    // local person it stays empty, which clears the column.
    std::vector<CompareListViewBaseCell*> produced;
    if (Person* person = localPerson()) {
        // The cast of a null result is null too, so "not found" and "found, but another kind of
        // cell" both lead to a new cell. When another person is compared, the lookup misses and
        // the old cell falls out below.
        auto* cell = dynamic_cast<ComparePaneLocalNameCell*>(group->cellForObject(person->variant(), 0));
        if (!cell) {
            auto made = std::make_shared<ComparePaneLocalNameCell>();
            group->addCell(made, 0);
            cell = made.get();
        }
        cell->setPerson(person);
        // Names the database object that an online update started from this cell is about.
        cell->setObjectForFSUpdateJob(person->variant());
        produced.push_back(cell);
    }
    group->dropAllCellsNotInArray(produced, 0);
}

void FamilySearchPersonComparePane_CompareList::updateFSNamesInGroup(CompareListViewGroup* group)
{
    std::vector<CompareListViewBaseCell*> produced;
    if (const auto& record = fsPerson()) {
        for (const QVariant& entry : record->value(QStringLiteral("names")).toList()) {
            auto* cell = dynamic_cast<ComparePaneFSNameCell*>(group->cellForObject(entry, 1));
            // Two equal entries in the record lead to the same cell. If that cell has been used in
            // this pass already, a further one is made, so that both entries get a row instead of
            // the second taking over the first one's cell.
            if (!cell || std::find(produced.begin(), produced.end(), cell) != produced.end()) {
                auto made = std::make_shared<ComparePaneFSNameCell>();
                group->addCell(made, 1);
                cell = made.get();
            }
            cell->setNameDictionary(entry.toMap());
            produced.push_back(cell);
        }
    }
    group->dropAllCellsNotInArray(produced, 1);
}

void FamilySearchPersonComparePane_CompareList::updateButtonsForFSNamesInGroup(CompareListViewGroup* group)
{
    // The three facts hold for the whole column, so they are asked once before the loop rather
    // than for each cell.
    const bool linked = isLinked(), busy = isCurrentlyLoading(), same = pinnedPersonIDIsSameAsFamilySearchPersonID();
    for (const auto& c : group->cellsForColumn(1)) {
        auto* cell = dynamic_cast<ComparePaneFSNameCell*>(c.get());
        if (!cell)
            continue;
        // The arrow is created with an empty identifier and cannot be looked up by one, hence the
        // test for an empty left side to avoid adding it twice.
        if (linked && !busy && same) {
            if (cell->leftButtons().empty())
                cell->addButton(newButton(QString(), kAddToLocalArrow, QStringLiteral("addFSNameButtonClicked")), true);
        } else if (!linked) {
            cell->removeAllButtonsAtLeftSide(true);
        }
        const QString del = QStringLiteral("deleteFromFS");
        // Deleting needs three things: an "ID" in the entry to name what is to be deleted, the
        // user's own contribution, and a pane that is not loading. If one of them is lost later,
        // the button goes again.
        if (cell->nameDictionary().contains(QStringLiteral("ID")) && isOwn(cell->nameDictionary()) && !busy) {
            if (!cell->buttonWithIdentifier(del))
                cell->addButton(newButton(del, kDeleteButton, QStringLiteral("deleteFSNameButtonClicked")), false);
        } else {
            cell->removeButton(cell->buttonWithIdentifier(del));
        }
    }
}

void FamilySearchPersonComparePane_CompareList::updateButtonsForLocalNamesInGroup(CompareListViewGroup* group)
{
    // Local names can be sent only if the person is linked, nothing is loading, and the record
    // shown is the one the person is linked to; otherwise the name could end up on another record.
    const bool add = isLinked() && !isCurrentlyLoading() && pinnedPersonIDIsSameAsFamilySearchPersonID();
    const QString identifier = QStringLiteral("AddButton");
    for (const auto& cell : group->cellsForColumn(0)) {
        if (add) {
            if (!cell->buttonWithIdentifier(identifier))
                cell->addButton(newButton(identifier, kAddToFSArrow, QStringLiteral("addLocalNameToFSButtonClicked")), false);
        } else {
            cell->removeButton(cell->buttonWithIdentifier(identifier));
        }
    }
}

// Events

void FamilySearchPersonComparePane_CompareList::updateLocalEventsInGroup(CompareListViewGroup* group)
{
    std::vector<CompareListViewBaseCell*> produced;
    if (Person* person = localPerson()) {
        for (PersonEvent* event : person->events()) {
            // The relationship can still list an event that has been deleted; it must be passed
            // over before its variant is used for the lookup.
            if (isGoneObject(event))
                continue;
            auto* cell = dynamic_cast<ComparePaneLocalEventCell*>(group->cellForObject(event->variant(), 0));
            if (!cell) {
                auto made = std::make_shared<ComparePaneLocalEventCell>();
                group->addCell(made, 0);
                cell = made.get();
            }
            cell->setEvent(event);
            produced.push_back(cell);
        }
    }
    group->dropAllCellsNotInArray(produced, 0);
}

void FamilySearchPersonComparePane_CompareList::updateFSEventsInGroup(CompareListViewGroup* group)
{
    std::vector<CompareListViewBaseCell*> produced;
    if (const auto& record = fsPerson()) {
        for (const QVariant& entry : record->value(QStringLiteral("events")).toList()) {
            const QVariantMap event = entry.toMap();
            // A negative number drops the entry, leaving just a line in the log. An entry without
            // the key reads as 0 and is kept.
            if (event.value(QStringLiteral("gnrType")).toInt() < 0) {
                qInfo("Dropped event of type %s", qPrintable(event.value(QStringLiteral("type")).toString()));
                continue;
            }
            auto* cell = dynamic_cast<ComparePaneFSEventCell*>(group->cellForObject(entry, 1));
            // As with names, an equal entry that comes twice gets a second cell rather than
            // reusing the one just filled.
            if (!cell || std::find(produced.begin(), produced.end(), cell) != produced.end()) {
                auto made = std::make_shared<ComparePaneFSEventCell>();
                group->addCell(made, 1);
                cell = made.get();
            }
            cell->setEventDictionary(event);
            produced.push_back(cell);
        }
    }
    group->dropAllCellsNotInArray(produced, 1);
}

void FamilySearchPersonComparePane_CompareList::updateButtonsForFSEventsInGroup(CompareListViewGroup* group)
{
    const bool linked = isLinked(), busy = isCurrentlyLoading(), same = pinnedPersonIDIsSameAsFamilySearchPersonID();
    const QString del = QStringLiteral("deleteFromFS");
    for (const auto& c : group->cellsForColumn(1)) {
        auto* cell = dynamic_cast<ComparePaneFSEventCell*>(c.get());
        if (!cell)
            continue;
        // The arrow goes as soon as one of the conditions fails, loading included, and comes back
        // at a refresh where all three hold.
        if (linked && same && !busy) {
            if (cell->leftButtons().empty())
                cell->addButton(newButton(QString(), kAddToLocalArrow, QStringLiteral("addFSEventButtonClicked")), true);
        } else {
            cell->removeAllButtonsAtLeftSide(true);
        }
        // A contribution of someone else never gets the delete button here, and neither does an
        // own one while the local person has no link.
        if (isOwn(cell->eventDictionary()) && !busy && linked) {
            if (!cell->buttonWithIdentifier(del))
                cell->addButton(newButton(del, kDeleteButton, QStringLiteral("deleteFSEventButtonClicked")), false);
        } else {
            cell->removeButton(cell->buttonWithIdentifier(del));
        }
    }
}

void FamilySearchPersonComparePane_CompareList::updateButtonsForLocalEventsInGroup(CompareListViewGroup* group)
{
    // The same three conditions as for sending local names; the result applies to the whole
    // column.
    const bool add = !isCurrentlyLoading() && isLinked() && pinnedPersonIDIsSameAsFamilySearchPersonID();
    const QString identifier = QStringLiteral("addToFS");
    for (const auto& cell : group->cellsForColumn(0)) {
        if (add) {
            if (!cell->buttonWithIdentifier(identifier))
                cell->addButton(newButton(identifier, kAddToFSArrow, QStringLiteral("addLocalEventButtonClicked")), false);
        } else {
            cell->removeButton(cell->buttonWithIdentifier(identifier));
        }
    }
}

// New cells are added in the order of their source lists, so both columns are sorted again after
// each refresh. Events of one type keep their relative order.
void FamilySearchPersonComparePane_CompareList::resortEventsInGroup(CompareListViewGroup* group)
{
    // Event cells carry their type as band key.
    sortByOrdering(group->cellsForColumn(0));
    sortByOrdering(group->cellsForColumn(1));
}

// Parents

void FamilySearchPersonComparePane_CompareList::updateLocalParentsInGroup(CompareListViewGroup* group)
{
    std::vector<CompareListViewBaseCell*> produced;
    if (Person* person = localPerson()) {
        const QList<Family*> families = person->familiesWithPersonAsChild();
        for (int i = 0; i < families.size(); ++i) {
            Family* family = families[i];
            if (isGoneObject(family))
                continue;
            // Each family gets a block of ten numbers, the man first: family 0 has 0 and 1, family
            // 1 has 10 and 11. A deleted family is skipped but still uses up its index, which
            // leaves a harmless gap.
            const std::pair<Person*, qint32> parents[] = {{family->man(), 10 * i}, {family->woman(), 10 * i + 1}};
            for (const auto& [parent, key] : parents) {
                if (!parent || isGoneObject(parent))
                    continue;
                // The lookup uses parent and family together, so somebody who is a parent in two
                // of the families gets one row in each.
                auto* cell = dynamic_cast<ComparePaneLocalPersonCell*>(group->cellForObject(parent->variant(), family->variant(), 0));
                if (!cell) {
                    auto made = std::make_shared<ComparePaneLocalPersonCell>();
                    group->addCell(made, 0);
                    cell = made.get();
                }
                cell->setPerson(parent);
                cell->setRelativeFamily(family);
                cell->setGroupForOrdering(key);
                produced.push_back(cell);
            }
        }
    }
    group->dropAllCellsNotInArray(produced, 0);
    sortByOrdering(group->cellsForColumn(0));
}

void FamilySearchPersonComparePane_CompareList::updateFSParentsInGroup(CompareListViewGroup* group)
{
    // Tells whether the local side offers a fixed point to align to. It decides further down where
    // an online family without any counterpart is placed.
    bool someLocalParentLinked = false;
    for (const auto& c : group->cellsForColumn(0))
        if (auto* cell = dynamic_cast<ComparePaneLocalPersonCell*>(c.get()))
            someLocalParentLinked = someLocalParentLinked || isLinkedPerson(cell->person());

    std::vector<CompareListViewBaseCell*> produced;
    // Finds or makes the online cell for one parent, told apart by the id of the other parent as
    // well. A cell already used in this pass is not taken twice, so a couple listed in two
    // families keeps two sets of rows.
    const auto cellFor = [&](const QString& id, const QString& relative) {
        auto* cell = dynamic_cast<ComparePaneFSPersonCell*>(group->cellForObject(idVariant(id), idVariant(relative), 1));
        if (!cell || std::find(produced.begin(), produced.end(), cell) != produced.end()) {
            auto made = newFSPersonCell();
            group->addCell(made, 1);
            cell = made.get();
        }
        cell->setFsPersonID(id);
        cell->setRelativeFSPersonID(relative);
        produced.push_back(cell);
        return cell;
    };

    if (const auto& record = fsPerson()) {
        const QVariantList families = record->value(QStringLiteral("familiesAsChild")).toList();
        for (int j = 0; j < families.size(); ++j) {
            const QVariantMap family = families[j].toMap();
            // The number of the mother in online family j, with the father one below: 0 and 1 for
            // the first family, 10 and 11 for the second, the same pattern as in the local column.
            const qint32 base = 10 * j + 1;
            const QString manID = family.value(QStringLiteral("manid")).toString();
            const QString womanID = family.value(QStringLiteral("womanid")).toString();
            ComparePaneFSPersonCell* father = manID.isEmpty() ? nullptr : cellFor(manID, womanID);
            ComparePaneFSPersonCell* mother = womanID.isEmpty() ? nullptr : cellFor(womanID, manID);
            // A local counterpart is looked up by the online id. Without an online father no
            // lookup is made, so a stray match on an empty id cannot arise.
            CompareListViewBaseCell* fatherCounterpart = father ? group->cellForObject(manID, 0) : nullptr;
            CompareListViewBaseCell* motherCounterpart = mother ? group->cellForObject(womanID, 0) : nullptr;
            if (father) {
                if (fatherCounterpart) {
                    // The same number as the local row puts the two side by side.
                    father->setGroupForOrdering(fatherCounterpart->groupForOrdering());
                    connectCells(group, fatherCounterpart, father, QStringLiteral("compareFSParentConnectionClicked"));
                } else {
                    // If just the mother has a counterpart, the father takes the place above her:
                    // with her at 11 he gets 10. If neither has one, the couple goes to the end
                    // when other local parents are linked (1000 and 1001 for the first family),
                    // else it faces the local family of the same index (0 and 1).
                    if (motherCounterpart)
                        father->setGroupForOrdering(motherCounterpart->groupForOrdering() - 1);
                    else
                        father->setGroupForOrdering(someLocalParentLinked ? base + 999 : base - 1);
                    // The cell may come from an earlier refresh in which it still had a
                    // counterpart.
                    removeConnections(group, father);
                }
            }
            if (mother) {
                if (motherCounterpart) {
                    mother->setGroupForOrdering(motherCounterpart->groupForOrdering());
                    connectCells(group, motherCounterpart, mother, QStringLiteral("compareFSParentConnectionClicked"));
                } else {
                    // The mirror image of the father's case: with him at 10 she gets 11, directly
                    // below.
                    if (fatherCounterpart)
                        mother->setGroupForOrdering(fatherCounterpart->groupForOrdering() + 1);
                    else
                        mother->setGroupForOrdering(someLocalParentLinked ? base + 1000 : base);
                    removeConnections(group, mother);
                }
            }
        }
    }
    group->dropAllCellsNotInArray(produced, 1);
    sortByOrdering(group->cellsForColumn(1));
}

void FamilySearchPersonComparePane_CompareList::updateButtonsForFSParentsInGroup(CompareListViewGroup* group)
{
    const bool linked = isLinked(), busy = isCurrentlyLoading(), same = pinnedPersonIDIsSameAsFamilySearchPersonID();
    const QString add = QStringLiteral("addAsNewLocalPersonButton"), details = QStringLiteral("details");
    for (const auto& c : group->cellsForColumn(1)) {
        auto* cell = dynamic_cast<ComparePaneFSPersonCell*>(c.get());
        if (!cell)
            continue;
        // Somebody with this id may be in the database without being entered as a parent here;
        // that too rules out adding the person as new.
        const bool hasLocal = localPersonHasID(cell->fsPersonID());
        // The button is offered when all conditions hold and taken away when the link is missing
        // or the person has become known locally. While loading is the one obstacle, it is neither
        // added nor removed.
        if (!busy && !hasLocal && linked && same) {
            if (!cell->buttonWithIdentifier(add))
                cell->addButton(newButton(add, kAddToLocalArrow, QStringLiteral("addFSParentToLocalDatabaseButtonClicked")), true);
        } else if (!linked || hasLocal) {
            cell->removeButton(cell->buttonWithIdentifier(add));
        }
        // The details button is the only one put on the right side here, so an empty right side
        // means it is still missing.
        if (hasDetailsWidget() && cell->rightButtons().empty())
            cell->addButton(newButton(details, kDetailsButton, QStringLiteral("detailsFSParentButtonClicked")), false);
    }
}

void FamilySearchPersonComparePane_CompareList::updateButtonsForLocalParentsInGroup(CompareListViewGroup* group)
{
    const bool linked = isLinked(), busy = isCurrentlyLoading(), same = pinnedPersonIDIsSameAsFamilySearchPersonID();
    const QString add = QStringLiteral("addAsNewFSPersonButton");
    for (const auto& c : group->cellsForColumn(0)) {
        auto* cell = dynamic_cast<ComparePaneLocalPersonCell*>(c.get());
        if (!cell)
            continue;
        const QString parentID = familySearchIDOf(cell->person());
        // Compares with the online rows, not just with the stored id: a local parent who has an id
        // but does not appear in the record's families can still be offered for adding.
        const bool shownOnline = !parentID.isEmpty() && group->cellForObject(parentID, 1) != nullptr;
        if (!busy && !shownOnline && linked && same) {
            if (!cell->buttonWithIdentifier(add))
                cell->addButton(newButton(add, kAddToFSArrow, QStringLiteral("addLocalParentToFSDatabaseButtonClicked")), false);
        } else if (!linked || !parentID.isEmpty()) {
            cell->removeButton(cell->buttonWithIdentifier(add));
        }
    }
}

// Spouses and children

void FamilySearchPersonComparePane_CompareList::updateLocalPartnersInGroup(CompareListViewGroup* group)
{
    std::vector<CompareListViewBaseCell*> produced;
    // Finds or makes the local cell for a person within one family. The family is part of the
    // lookup because the same person can appear under several families.
    const auto cellFor = [&](Person* person, Family* family) {
        auto* cell = dynamic_cast<ComparePaneLocalPersonCell*>(group->cellForObject(person->variant(), family->variant(), 0));
        if (!cell) {
            auto made = std::make_shared<ComparePaneLocalPersonCell>();
            group->addCell(made, 0);
            cell = made.get();
        }
        cell->setPerson(person);
        cell->setRelativeFamily(family);
        produced.push_back(cell);
        return cell;
    };
    if (Person* person = localPerson()) {
        const QList<Family*> families = person->familiesWithPersonAsParent();
        for (int i = 0; i < families.size(); ++i) {
            Family* family = families[i];
            if (isGoneObject(family))
                continue;
            // Without a usable partner the family gives no rows at all, its children included,
            // since children are listed beneath the partner.
            Person* partner = family->partnerForPerson(person);
            if (!partner || isGoneObject(partner))
                continue;
            ComparePaneLocalPersonCell* partnerCell = cellFor(partner, family);
            partnerCell->setIndentLevel(0);
            // Each family has a block of 1000 numbers. The partner of family 1 stands at 1000 and
            // the children follow at 1010, 1020 and so on; the steps of ten leave room for online
            // rows in between. Up to 99 children fit before the next block begins.
            partnerCell->setGroupForOrdering(1000 * i);
            QList<ChildRelation*> relations;
            // Relations that are deleted, lack a child or point to a deleted one are sorted out
            // beforehand, so the comparison below never meets them and the numbering has no holes.
            for (ChildRelation* relation : family->childRelations())
                if (!isGoneObject(relation) && relation->child() && !isGoneObject(relation->child()))
                    relations.append(relation);
            // Ordering by name gives each child the same number at every refresh, whatever order
            // the relationship delivers.
            std::stable_sort(relations.begin(), relations.end(), [](ChildRelation* a, ChildRelation* b) {
                return a->childFullName() < b->childFullName();
            });
            for (int k = 0; k < relations.size(); ++k) {
                ComparePaneLocalPersonCell* childCell = cellFor(relations[k]->child(), family);
                childCell->setIndentLevel(1);
                childCell->setGroupForOrdering(1000 * i + 10 + 10 * k);
            }
        }
    }
    group->dropAllCellsNotInArray(produced, 0);
    sortByOrdering(group->cellsForColumn(0));
}

void FamilySearchPersonComparePane_CompareList::updateFSPartnersInGroup(CompareListViewGroup* group)
{
    // As for the parents, shows whether any local partner or child is linked; unmatched online
    // rows are moved further down if so.
    bool someLocalRelativeLinked = false;
    for (const auto& c : group->cellsForColumn(0))
        if (auto* cell = dynamic_cast<ComparePaneLocalPersonCell*>(c.get()))
            someLocalRelativeLinked = someLocalRelativeLinked || isLinkedPerson(cell->person());
    // The next free block for a partner without a local counterpart.
    qint32 next = 0;
    // First child offset when no local child matches or resembles the online one. With 260, such a
    // child lands below the first 25 local children of the same block, whose offsets run from 10
    // to 250; with 10 it lines up with the first of them.
    const qint32 childBase = someLocalRelativeLinked ? 260 : 10;

    std::vector<CompareListViewBaseCell*> produced;
    const auto isProduced = [&](CompareListViewBaseCell* cell) {
        return std::find(produced.begin(), produced.end(), cell) != produced.end();
    };
    if (const auto& record = fsPerson()) {
        const QString ownID = record->value(QStringLiteral("id")).toString();
        for (const QVariant& entry : record->value(QStringLiteral("familiesAsParent")).toList()) {
            const QVariantMap family = entry.toMap();
            const QString manID = family.value(QStringLiteral("manid")).toString();
            const QString womanID = family.value(QStringLiteral("womanid")).toString();
            // The partner is whichever side is not the record itself. If the record is the man, it
            // is the woman; otherwise it is the man, provided a woman is named. An empty result
            // skips the family together with its children.
            QString partnerID;
            if (manID == ownID)
                partnerID = womanID;
            else if (!womanID.isEmpty())
                partnerID = manID;
            if (partnerID.isEmpty())
                continue;

            auto* partner = dynamic_cast<ComparePaneFSPersonCell*>(group->cellForObject(partnerID, 1));
            // A partner named in two online families gets a second cell, because the first already
            // carries the rows of the earlier family.
            if (!partner || isProduced(partner)) {
                auto made = newFSPersonCell();
                group->addCell(made, 1);
                partner = made.get();
            }
            partner->setFsPersonID(partnerID);
            partner->setIndentLevel(0);
            produced.push_back(partner);
            CompareListViewBaseCell* counterpart = group->cellForObject(partnerID, 0);
            // A counterpart lends its number. Without one, the partner takes the next block,
            // pushed 10000 further down if some local relative is linked: the first such partner
            // then gets 10000 instead of 0.
            const qint32 number = counterpart ? counterpart->groupForOrdering()
                                              : (someLocalRelativeLinked ? next + 10000 : next);
            partner->setGroupForOrdering(number);
            // Moves on to the block after the highest one used and never goes back. After a
            // partner at 1000 the next free block is 2000; a later counterpart at 0 leaves that
            // unchanged.
            if (next <= number)
                next = number + 1000;
            if (counterpart)
                connectCells(group, counterpart, partner, QStringLiteral("compareFSPartnerConnectionClicked"));
            else
                removeConnections(group, partner);

            const QStringList childIDs = family.value(QStringLiteral("childids")).toStringList();
            for (int k = 0; k < childIDs.size(); ++k) {
                const QString& childID = childIDs[k];
                if (childID.isEmpty())
                    continue;
                // Counted by position in the list, so a skipped empty id leaves a gap. Beside a
                // partner at 1000 the third child has offset 30 and lands at 1030, or offset 280
                // and 1280 if some local relative is linked.
                const qint32 offset = childBase + 10 * k;
                // Looked up by child and partner together, so that a child listed under two
                // partners has a row beneath each.
                auto* child = dynamic_cast<ComparePaneFSPersonCell*>(group->cellForObject(childID, partnerID, 1));
                if (!child || isProduced(child)) {
                    auto made = newFSPersonCell();
                    group->addCell(made, 1);
                    child = made.get();
                }
                child->setRelativeFSPersonID(partnerID);
                child->setFsPersonID(childID);
                child->setIndentLevel(1);
                produced.push_back(child);
                // A real match needs the same child id within the family of the same partner. Only
                // then are the rows joined, and the search for a merely similar child is skipped.
                if (CompareListViewBaseCell* local = group->cellForObject(childID, partnerID, 0)) {
                    child->setGroupForOrdering(local->groupForOrdering());
                    connectCells(group, local, child, QStringLiteral("compareFSPartnerConnectionClicked"));
                    continue;
                }
                // Looks in the local column for a child of this partner that resembles the online
                // one. An unlinked one at 1020 gets the online row beside it at 1020; a linked one
                // pushes it to 1021, still ahead of the next local child at 1030.
                if (CompareListViewBaseCell* similar = group->mostSimilarCellForCell(child, 0, partnerID)) {
                    auto* similarPerson = dynamic_cast<ComparePaneLocalPersonCell*>(similar);
                    // A resembling child linked to another record: just below it, not beside it.
                    const bool linkedElsewhere = similarPerson && isLinkedPerson(similarPerson->person());
                    child->setGroupForOrdering(similar->groupForOrdering() + (linkedElsewhere ? 1 : 0));
                } else {
                    child->setGroupForOrdering(partner->groupForOrdering() + offset);
                }
                // A resemblance just places the row; it is never shown as a connection.
                removeConnections(group, child);
            }
        }
    }
    group->dropAllCellsNotInArray(produced, 1);
    sortByOrdering(group->cellsForColumn(1));
}

void FamilySearchPersonComparePane_CompareList::updateButtonsForFSPartnersInGroup(CompareListViewGroup* group)
{
    const bool linked = isLinked(), busy = isCurrentlyLoading(), same = pinnedPersonIDIsSameAsFamilySearchPersonID();
    const QString add = QStringLiteral("addAsNewLocalPersonButton"), details = QStringLiteral("details");
    for (const auto& c : group->cellsForColumn(1)) {
        auto* cell = dynamic_cast<ComparePaneFSPersonCell*>(c.get());
        if (!cell)
            continue;
        // All conditions apart from loading. A child, whose cell carries the other parent's id,
        // also needs that parent in the database already; partner rows have no such id and pass
        // this part.
        const bool rest = !localPersonHasID(cell->fsPersonID()) && linked && same
            && (cell->relativeFSPersonID().isEmpty() || localPersonHasID(cell->relativeFSPersonID()));
        // With loading kept out of the condition above, a button already shown survives a running
        // job and is removed only when the offer itself no longer applies.
        if (!busy && rest) {
            if (!cell->buttonWithIdentifier(add))
                cell->addButton(newButton(add, kAddToLocalArrow, QStringLiteral("addFSPartnerToLocalDatabaseButtonClicked")), true);
        } else if (!rest) {
            cell->removeButton(cell->buttonWithIdentifier(add));
        }
        if (hasDetailsWidget() && cell->rightButtons().empty())
            cell->addButton(newButton(details, kDetailsButton, QStringLiteral("detailsFSPartnerButtonClicked")), false);
    }
}

void FamilySearchPersonComparePane_CompareList::updateButtonsForLocalPartnersInGroup(CompareListViewGroup* group)
{
    const bool linked = isLinked(), busy = isCurrentlyLoading(), same = pinnedPersonIDIsSameAsFamilySearchPersonID();
    Person* person = localPerson();
    const QString add = QStringLiteral("addAsNewFSPersonButton");
    for (const auto& c : group->cellsForColumn(0)) {
        auto* cell = dynamic_cast<ComparePaneLocalPersonCell*>(c.get());
        if (!cell)
            continue;
        Person* shown = cell->person();
        Family* family = cell->relativeFamily();
        bool offered = false;
        // Being linked implies that the compared person exists, so it can be used below to find
        // the other parent. Rows of people who already have an online id are never offered.
        if (!busy && linked && same && shown && !isLinkedPerson(shown) && family) {
            // Tells the two kinds of row apart: somebody who is man or woman of the family is the
            // partner, anyone else in it is a child.
            const bool partnerRow = family->man() == shown || family->woman() == shown;
            // A child goes online only where its other parent is there already.
            offered = partnerRow || isLinkedPerson(family->partnerForPerson(person));
        }
        if (offered) {
            if (!cell->buttonWithIdentifier(add))
                cell->addButton(newButton(add, kAddToFSArrow, QStringLiteral("addLocalPartnerToFSDatabaseButtonClicked")), false);
        } else {
            cell->removeButton(cell->buttonWithIdentifier(add));
        }
    }
}

// Records of online relatives

void FamilySearchPersonComparePane_CompareList::fsPersonCellNeedsPersonDictionary(ComparePaneFSPersonCell* cell)
{
    // Compares cells, not ids, so asking again for the same cell is harmless, while two rows of
    // one person are both queued and both get the record. The queue shares ownership, so a cell
    // dropped from the list stays valid until the answer comes.
    const bool queued = std::any_of(m_fsPersonCellsToQueryInformation.begin(), m_fsPersonCellsToQueryInformation.end(),
                                    [cell](const auto& c) { return c.get() == cell; });
    if (!queued)
        m_fsPersonCellsToQueryInformation.push_back(std::static_pointer_cast<ComparePaneFSPersonCell>(cell->shared_from_this()));
}

void FamilySearchPersonComparePane_CompareList::requeueUnreadRelatives()
{
    // A relative a batch did not return is asked again only when the compared record was read anew.
    FamilySearchPersonComparePane* pane = comparePane();
    // Ordinary refreshes stop here, since the number changes only when the record has been read
    // again.
    if (!pane || pane->recordGeneration() == m_seenRecordGeneration)
        return;
    m_seenRecordGeneration = pane->recordGeneration();
    for (const char* identifier : {"parents", "partners"}) {
        CompareListViewGroup* group = m_compareListView->groupForIdentifier(QString::fromLatin1(identifier));
        if (!group)
            continue;
        // Cells that have their record already are left alone, even if the compared record is new.
        for (const auto& c : group->cellsForColumn(1))
            if (auto* cell = dynamic_cast<ComparePaneFSPersonCell*>(c.get()); cell && !cell->personDictionary())
                fsPersonCellNeedsPersonDictionary(cell);
    }
}

void FamilySearchPersonComparePane_CompareList::startFSPersonCellBatchQuery()
{
    // One batch runs at a time. Cells queued meanwhile wait, and a refresh after the answer starts
    // the next batch for them.
    if (m_batchReadJobForFSPersonCells || m_fsPersonCellsToQueryInformation.empty())
        return;
    FamilySearchCoordinator* c = coordinator();
    if (!c)
        return;
    auto job = std::make_shared<FamilySearchPersonBatchReadJob>(this);
    const QString all = QStringLiteral("all");
    job->setViewModes({{QStringLiteral("names"), all},
                       {QStringLiteral("events"), all},
                       {QStringLiteral("parents"), all},
                       {QStringLiteral("families"), all},
                       {QStringLiteral("children"), all}});
    // The ids are taken as they are now. If a cell changes its id while the job runs, the answer
    // no longer fits it, which is checked on completion.
    for (const auto& cell : m_fsPersonCellsToQueryInformation)
        job->addRefIDToQuery(cell->fsPersonID());
    // Stored before the job is handed over, because the delegate methods recognise an answer by
    // comparing it with this member.
    m_batchReadJobForFSPersonCells = job;
    c->addJobToQueAndStartWhenReady(job);
}

void FamilySearchPersonComparePane_CompareList::stopFSPersonCellBatchQuery()
{
    if (!m_batchReadJobForFSPersonCells)
        return;
    // Moving the pointer out empties the member first, so any callback during cancel() is ignored,
    // while the local copy keeps the job alive until the method ends.
    std::shared_ptr<FamilySearchPersonBatchReadJob> job = std::move(m_batchReadJobForFSPersonCells);
    job->setDelegate(nullptr);
    job->cancel();
}

void FamilySearchPersonComparePane_CompareList::familySearchJobDidFoundCacheResponse(BaseFamilySearchJob* job)
{
    // Answers of other jobs, or of a batch that has since been stopped, are ignored here.
    if (!m_batchReadJobForFSPersonCells || job != m_batchReadJobForFSPersonCells.get())
        return;
    // Cached records fill the rows early. The cells stay in the queue, because the job is still
    // running and its completion writes the final records.
    for (const auto& cell : m_fsPersonCellsToQueryInformation)
        if (auto record = m_batchReadJobForFSPersonCells->cachedPersonDictionaryForFamilySearchID(cell->fsPersonID()))
            cell->setPersonDictionary(*record);
    if (FamilySearchPersonComparePane* pane = comparePane())
        pane->updateAllPanes();
}

void FamilySearchPersonComparePane_CompareList::familySearchJobCompleted(BaseFamilySearchJob* job)
{
    if (!m_batchReadJobForFSPersonCells || job != m_batchReadJobForFSPersonCells.get())
        return;
    // Frees the member, so that a refresh triggered at the end can start the next batch, and keeps
    // the finished job alive while its records are read.
    std::shared_ptr<FamilySearchPersonBatchReadJob> done = std::move(m_batchReadJobForFSPersonCells);
    // Every asked cell leaves the queue: one the answer lacks keeps its id as name instead of being
    // asked again after every answer (which kept the pane busy for ever).
    const auto asked = std::move(m_fsPersonCellsToQueryInformation);
    // A moved-from vector has no guaranteed content, so it is cleared before cells are put back
    // into it.
    m_fsPersonCellsToQueryInformation.clear();
    const QStringList askedIDs = done->refIDs();
    for (const auto& cell : asked) {
        // This also catches cells queued after the job had started. If A and B were asked and C
        // joined later, C is not among the asked ids and goes back for the next batch.
        if (!askedIDs.contains(cell->fsPersonID())) {
            m_fsPersonCellsToQueryInformation.push_back(cell); // its id changed meanwhile
            continue;
        }
        // Looked up per cell, so two cells with the same id both receive the record.
        if (auto record = done->personDictionaryForFamilySearchID(cell->fsPersonID()))
            cell->setPersonDictionary(*record);
    }
    // Comes last, when queue and job are settled: the refresh reads both to decide whether the
    // pane is still loading and whether another batch is due.
    if (FamilySearchPersonComparePane* pane = comparePane())
        pane->updateAllPanes();
}

void FamilySearchPersonComparePane_CompareList::familySearchJobFailed(BaseFamilySearchJob* job, const std::optional<Error>& error)
{
    if (!m_batchReadJobForFSPersonCells || job != m_batchReadJobForFSPersonCells.get())
        return;
    // The queue is left untouched, so the next update() starts a new batch for the same cells. The
    // local copy keeps the job valid while the error is presented.
    std::shared_ptr<FamilySearchPersonBatchReadJob> failed = std::move(m_batchReadJobForFSPersonCells);
    // Null if the content view does not exist, in which case the error is presented without a
    // parent window.
    QWidget* window = contentView() ? contentView()->window() : nullptr;
    FamilySearchCoordinator::presentErrorSheetForError(error, failed.get(), window);
}
