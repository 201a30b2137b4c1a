/*
 * Shows families in a table with their partners, marriage data and small picture columns, and lets
 * the user edit, bookmark, number and search them. Each column is a function that returns a
 * family's value for a Qt item role; buttons, menu items and the shortcut lead to the same few
 * methods. Search texts for the index and the predicate built from typed words cover the same
 * names. While the index is built, a shared cache stands in for queries per family. The duplicate
 * search itself is left to a handler shared by all panes of this class.
 */
#include "FamilyListPane.h"

#include "KekuleNumberGenerator.h"

#include "panes/AppImages.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"

#include "foundation/UserDefaults.h"
#include "model/AdditionalName.h"
#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectPredicateAccess.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace {

// Empty until set. An empty handler disables the button and keeps the menu item out, so the
// command is offered only when something can carry it out.
FamilyListPane::PersonsHandler& findDuplicatesHandler()
{
    static FamilyListPane::PersonsHandler handler;
    return handler;
}

// Gives null for a null object as well as for another type, so callers need just one check.
Family* familyOf(ManagedObject* object)
{
    return dynamic_cast<Family*>(object);
}

const QString LabelStyleKey = QStringLiteral("familyMemberLabelDisplayStyle");

// What fetching every record once answers for the family texts, instead of a query per family.
struct FamilyTextCache
{
    // Chooses the source for both lookups: the maps when true, the objects' own relations when
    // false. It may be true only when both maps are complete, because a missing entry then means
    // that there are no records, not that they were not loaded.
    bool active = false;
    QHash<ManagedObject*, QList<ManagedObject*>> namesOfPerson;
    QHash<ManagedObject*, QList<ManagedObject*>> relationsOfFamily;

    QList<ManagedObject*> names(ManagedObject* person) const
    {
        return active ? namesOfPerson.value(person) : person->toMany(QStringLiteral("additionalNames"));
    }
    QList<ManagedObject*> relations(ManagedObject* family) const
    {
        return active ? relationsOfFamily.value(family) : family->toMany(QStringLiteral("childRelations"));
    }
    // Person::fullNameWithMarriedName from the cached names.
    QString nameWithMarriedName(Person* child) const
    {
        // Stays null when no married name exists, which selects the plain full name at the end.
        // The loop passes over empty last names: for Anna Holm with the married names "" and
        // "Berg" it goes on to the second and returns "Anna Holm (Berg)".
        QString married;
        for (ManagedObject* n : names(child)) {
            auto* name = dynamic_cast<AdditionalName*>(n);
            if (!name || name->type() != AdditionalName::MarriedNameType)
                continue;
            married = name->lastName();
            if (!married.isEmpty())
                break;
        }
        return married.isNull() ? child->fullName() : child->fullName() + QStringLiteral(" (%1)").arg(married);
    }
    // Family::stringWithAllChildNames from the cached relations.
    QString childNames(ManagedObject* family) const
    {
        QString text;
        for (ManagedObject* relation : relations(family)) {
            // Text already present means an earlier child, so the first name gets no separator:
            // two children read "Anna Holm; Ben Holm".
            if (!text.isEmpty())
                text += QStringLiteral("; ");
            if (auto* child = dynamic_cast<Person*>(relation->toOne(QStringLiteral("child"))))
                text += nameWithMarriedName(child);
        }
        return text;
    }
};

} // namespace

// Table ------------------------------------------------------------------------------------------

FamilyListPaneTableView::FamilyListPaneTableView(QWidget* parent) : ListPaneTableView(parent)
{
    // Families cannot be dragged.
    setDragEnabled(false);
    // This mode also refuses drops onto the table, which disabling drags alone does not cover.
    setDragDropMode(QAbstractItemView::NoDragDrop);
}

// Numbers from the first selected family only, however many are selected. Without a controller, a
// selection or a family in first place it beeps and returns false.
bool FamilyListPaneTableView::setKekuleNumber()
{
    ListPaneArrayController* controller = familyArrayController();
    // A null controller gives an empty selection, so the check on family below also protects the
    // later uses of controller.
    const QList<ManagedObject*> selected = controller ? controller->selectedObjects() : QList<ManagedObject*>();
    Family* family = selected.isEmpty() ? nullptr : familyOf(selected.constFirst());
    if (!family) {
        QApplication::beep();
        return false;
    }
    KekuleNumberGenerator(controller->managedObjectContext()).generateKekuleNumberForFamily(family);
    controller->managedObjectContext()->processPendingChanges();
    return true;
}

// Pane -------------------------------------------------------------------------------------------

FamilyListPane::FamilyListPane(const FunctionPaneDescriptionPtr& description) : BaseListPane(description) {}

FamilyListPane::~FamilyListPane() = default;

QString FamilyListPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_FamilyListPaneName"));
}

void FamilyListPane::setFindDuplicatesHandler(PersonsHandler handler)
{
    findDuplicatesHandler() = std::move(handler);
}

FamilyListPaneTableView* FamilyListPane::familyListTableView() const
{
    // Null as long as there is no table, or when the table is of another class.
    return qobject_cast<FamilyListPaneTableView*>(tableView());
}

ListPaneTableView* FamilyListPane::makeTableView(QWidget* parent)
{
    return new FamilyListPaneTableView(parent);
}

QVariant FamilyListPane::classDefaultValueForKey(const QString& key) const
{
    // Both optional columns are shown until the user decides otherwise. The keys must be spelled
    // as in optionSettings and applyColumnSettings, or the default, the option and the column no
    // longer belong together.
    if (key == QLatin1String("showMarriageDateColumn") || key == QLatin1String("showMarriagePlaceColumn"))
        return true;
    return BaseListPane::classDefaultValueForKey(key);
}

QList<std::pair<QString, QString>> FamilyListPane::optionSettings() const
{
    // Each pair is the settings key followed by the text shown for it.
    return {{QStringLiteral("showMarriageDateColumn"), localized(QStringLiteral("_FamilyListPane_Option_showMarriageDateColumn"))},
            {QStringLiteral("showMarriagePlaceColumn"), localized(QStringLiteral("_FamilyListPane_Option_showMarriagePlaceColumn"))}};
}

QString FamilyListPane::sortSettingsKey() const
{
    // The edit pane's class name is part of the key, so panes with different editors keep separate
    // settings. Changing any part of this text leaves previously saved settings unread.
    return QStringLiteral("%1_%2_ArrayControllerPreferencesV3").arg(editPaneClassName(), QStringLiteral("FamilyListPane"));
}

QList<SortDescriptor> FamilyListPane::defaultSortDescriptors() const
{
    // The same key and comparison as the man column in makeColumns, so the initial order equals an
    // ascending sort by that column.
    return {SortDescriptor(QStringLiteral("man.cached_fullNameForSorting"), true,
                           SortDescriptor::Selector::LocalizedCaseInsensitiveCompare)};
}

QList<ListPaneArrayController::Column> FamilyListPane::makeColumns()
{
    using Column = ListPaneArrayController::Column;
    // Returns a function for one of the two partner columns; the flag is copied into it, because
    // the function is called long after makeColumns has returned.
    const auto partner = [](bool woman) {
        return [woman](ManagedObject* o, int role) -> QVariant {
            Family* f = familyOf(o);
            if (!f)
                return {};
            // Answered before the partner is looked up, so the font is the same for a row whose
            // partner is missing.
            if (role == Qt::FontRole) {
                QFont font = QApplication::font();
                font.setPointSize(12);
                font.setBold(true);
                return font;
            }
            // An invalid QVariant tells the Qt view to use its own default for the role.
            if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
                return {};
            Person* p = woman ? f->woman() : f->man();
            return p ? QVariant(p->fullName()) : QVariant();
        };
    };
    // Wraps a plain getter so that each text column gets the same type and role checks, with the
    // tooltip repeating the text in case the cell is too narrow to show it.
    const auto text = [](std::function<QString(Family*)> value) {
        return [value = std::move(value)](ManagedObject* o, int role) -> QVariant {
            Family* f = familyOf(o);
            if (!f || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
                return {};
            return value(f);
        };
    };
    const auto icon = [](const QString& picture, std::function<bool(Family*)> present) {
        // picture is copied into the function, since a captured reference would dangle once this
        // helper returns.
        return [picture, present = std::move(present)](ManagedObject* o, int role) -> QVariant {
            Family* f = familyOf(o);
            // The role is tested before present, so the relation is counted only when the view
            // asks for the picture and not for every other role.
            if (f && role == Qt::DecorationRole && present(f))
                return AppImages::iconNamed(picture);
            return {};
        };
    };
    QList<Column> columns;
    columns.append(Column{QStringLiteral("label"), QString(), QString(), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              Family* f = familyOf(o);
                              // The empty check must precede constFirst, which requires an
                              // element. Only the first label's colour is shown, even when the
                              // family has several.
                              if (!f || role != Qt::DecorationRole || f->labels().isEmpty())
                                  return {};
                              return f->labels().constFirst()->labelColor();
                          }, {}});
    columns.append(Column{QStringLiteral("hasMedia"), QString(), QString(), SortDescriptor::Selector::Compare,
                          icon(QStringLiteral("HasMediaTableHeader.png"),
                               [](Family* f) { return f->toManyCount(QStringLiteral("mediaRelations")) > 0; }), {}});
    columns.append(Column{QStringLiteral("hasNote"), QString(), QString(), SortDescriptor::Selector::Compare,
                          icon(QStringLiteral("HasNoteTableHeader.png"),
                               [](Family* f) { return f->toManyCount(QStringLiteral("notes")) > 0; }), {}});
    columns.append(Column{QStringLiteral("coordinate"), QString(), QString(), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              Family* f = familyOf(o);
                              if (!f || role != Qt::DecorationRole)
                                  return {};
                              const QImage image = f->hasCoordinatesImage();
                              // A null image becomes an invalid value rather than an empty icon,
                              // so families without coordinates have no decoration at all.
                              return image.isNull() ? QVariant() : QVariant(QIcon(QPixmap::fromImage(image)));
                          }, {}});
    columns.append(Column{QStringLiteral("man"), common(QStringLiteral("_Common_Man")), QStringLiteral("man.cached_fullNameForSorting"),
                          SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, partner(false), {}});
    columns.append(Column{QStringLiteral("woman"), common(QStringLiteral("_Common_Woman")),
                          QStringLiteral("woman.cached_fullNameForSorting"),
                          SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, partner(true), {}});
    // Sorted by the cached date value and not by the displayed text, which would put dates in
    // alphabetical order.
    columns.append(Column{QStringLiteral("marriagedate"), localized(QStringLiteral("_FamilyListPane_Column_marriagedate")),
                          QStringLiteral("cached_marriageDateAsDate"), SortDescriptor::Selector::Compare,
                          text([](Family* f) { return f->marriageDate(); }), {}});
    columns.append(Column{QStringLiteral("marriageplace"), localized(QStringLiteral("_FamilyListPane_Column_marriageplace")),
                          QStringLiteral("marriageLocation"), SortDescriptor::Selector::LocalizedCaseInsensitiveCompare,
                          text([](Family* f) { return f->marriageLocation(); }),
                          [](ManagedObject* o) -> QVariant {
                              Family* f = familyOf(o);
                              return f ? QVariant(f->marriageLocation()) : QVariant();
                          }});
    return columns;
}

ListPaneArrayController::SearchProvider FamilyListPane::searchProvider() const
{
    return familySearchTexts();
}

// The returned functions belong together: prefetch fills the cache, texts reads it for each
// family, and afterBuild empties it. Outside that span texts still works, because an inactive
// cache goes to the objects themselves.
ListSearchProvider FamilyListPane::familySearchTexts()
{
    ListPaneArrayController::SearchProvider provider;
    provider.keys = {QStringLiteral("man"), QStringLiteral("woman"), QStringLiteral("childRelations")};
    // Shared by the three functions below, which keep it alive after this method has returned.
    // Each call makes a new cache, so two providers never mix their records.
    auto cache = std::make_shared<FamilyTextCache>();
    // The texts the predicate reads: both partners' full names and further names, and the children's
    // names with married names.
    provider.texts = [cache](ManagedObject* object, QList<ManagedObject*>*) {
        static const ManagedObjectPredicateAccess access;
        QStringList texts;
        for (const char* key : {"man", "woman"}) {
            ManagedObject* partner = object->toOne(QString::fromLatin1(key));
            if (!partner)
                continue;
            // Reads the name by key, as a predicate does, so that the index and the predicate see
            // the same value.
            texts.append(access.valueForKey(partner->variant(), QStringLiteral("fullName")).toString());
            for (ManagedObject* name : cache->names(partner))
                texts.append(access.valueForKey(name->variant(), QStringLiteral("fullAdditionalName")).toString());
        }
        // Added even when there are no children, as an empty text. A man with two further names, a
        // woman with none and any number of children give 3 + 1 + 1 = 5 texts.
        texts.append(cache->childNames(object));
        return texts;
    };
    // Collects the records in steps that depend on each other: the relations name the children,
    // and only then is the full set of persons known whose further names must be fetched. Leaving
    // early at any step keeps the cache inactive, so the texts are read family by family instead.
    provider.prefetch = [cache](ManagedObjectContext* context, const QList<ManagedObject*>& families) {
        ListSearchIndex::loadFaults(context, QStringLiteral("Family"), families);
        const auto relations = ListSearchIndex::fetchWhereKeyIn(context, QStringLiteral("ChildRelation"), QStringLiteral("family"), families);
        if (!relations)
            return;
        QList<ManagedObject*> persons;
        // The set prevents repeats and the list keeps the order of discovery. Someone who is a
        // child in one family and a partner in another is loaded once.
        QSet<ManagedObject*> seen;
        const auto addPerson = [&](ManagedObject* person) {
            if (person && !seen.contains(person)) {
                seen.insert(person);
                persons.append(person);
            }
        };
        for (ManagedObject* family : families) {
            addPerson(family->toOne(QStringLiteral("man")));
            addPerson(family->toOne(QStringLiteral("woman")));
        }
        for (ManagedObject* relation : *relations) {
            // Grouping by the family object lets childNames find all relations of a family with
            // one hash lookup.
            if (ManagedObject* family = relation->toOne(QStringLiteral("family")))
                cache->relationsOfFamily[family].append(relation);
            addPerson(relation->toOne(QStringLiteral("child")));
        }
        ListSearchIndex::loadFaults(context, QStringLiteral("Person"), persons);
        const auto names = ListSearchIndex::fetchWhereKeyIn(context, QStringLiteral("AdditionalName"), QStringLiteral("person"), persons);
        if (!names) {
            // The relations are already in place here, but without the names the cache cannot be
            // used, so they are dropped and active stays false.
            cache->relationsOfFamily.clear();
            return;
        }
        for (ManagedObject* name : *names)
            if (ManagedObject* person = name->toOne(QStringLiteral("person")))
                cache->namesOfPerson[person].append(name);
        // Comes last, when both maps are filled; set earlier, it would make persons still to be
        // processed look as if they had no further names.
        cache->active = true;
    };
    // Emptied as soon as the index is built, so later reads see current records and no pointers to
    // objects are held meanwhile.
    provider.afterBuild = [cache] {
        cache->active = false;
        cache->namesOfPerson.clear();
        cache->relationsOfFamily.clear();
    };
    // A family's texts come from other records: their changes drop the whole index, which the next
    // search builds again, instead of walking every family's children on each keystroke.
    provider.entitiesDroppingIndex = {QStringLiteral("Person"), QStringLiteral("AdditionalName"),
                                      QStringLiteral("ChildRelation")};
    return provider;
}

void FamilyListPane::applyColumnSettings()
{
    ListPaneArrayController* controller = arrayController();
    for (const char* picture : {"label:LabelTableHeader.png", "hasMedia:HasMediaTableHeader.png",
                                "hasNote:HasNoteTableHeader.png", "coordinate:HasCoordinateTableHeader.png"}) {
        // Splits an entry at the colon: "label:LabelTableHeader.png" gives the column identifier
        // "label" and the picture for its header.
        const QStringList parts = QString::fromLatin1(picture).split(QLatin1Char(':'));
        controller->setHeaderData(controller->columnForIdentifier(parts.at(0)), Qt::Horizontal,
                                  AppImages::iconNamed(parts.at(1)), Qt::DecorationRole);
    }
    showOrHideTableColumn(QStringLiteral("marriagedate"), QStringLiteral("showMarriageDateColumn"));
    showOrHideTableColumn(QStringLiteral("marriageplace"), QStringLiteral("showMarriagePlaceColumn"));
}

void FamilyListPane::columnsDidLoad()
{
    // The partner titles follow the setting while the pane lives.
    m_labelStyleObserver = UserDefaults::standardUserDefaults().observeKey(LabelStyleKey, [this](const QVariant&) {
        updateTableHeaders();
    });
    // Sets the titles for the value in force now; the observer above takes care of later changes.
    updateTableHeaders();
    // A row shows its partners' names, so a changed person is traced to the families where that
    // person is a parent. Changes to other kinds of object give an empty list and name no family.
    arrayController()->setOwnerOfChangedObject([](ManagedObject* changed) -> QList<ManagedObject*> {
        if (auto* person = dynamic_cast<Person*>(changed)) {
            QList<ManagedObject*> families;
            for (Family* f : person->familiesWithPersonAsParent())
                families.append(f);
            return families;
        }
        return {};
    });
    if (QTableView* table = tableView()) {
        auto* kekule = new QAction(localized(QStringLiteral("_FamilyListPane_CalculateKekuleMenuItem")), table);
        kekule->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
        // Limits the shortcut to moments when the table itself has the focus, so it does not act
        // while the user types in the search field.
        kekule->setShortcutContext(Qt::WidgetShortcut);
        connect(kekule, &QAction::triggered, this, [this] {
            // The table is looked up when the action is triggered, and a null result simply does
            // nothing.
            if (FamilyListPaneTableView* t = familyListTableView())
                t->setKekuleNumber();
        });
        table->addAction(kekule);
    }
}

void FamilyListPane::updateTableHeaders()
{
    const qint64 style = UserDefaults::standardUserDefaults().integerForKey(LabelStyleKey);
    ListPaneArrayController* controller = arrayController();
    const int man = controller->columnForIdentifier(QStringLiteral("man"));
    const int woman = controller->columnForIdentifier(QStringLiteral("woman"));
    // Style 1 gives the neutral partner titles and style 0 man and woman; any other value leaves
    // the titles as they are. Only the header text changes, since the columns keep their
    // identifiers and sort keys.
    if (style == 1) {
        controller->setHeaderData(man, Qt::Horizontal, common(QStringLiteral("_Common_Partner1")), Qt::DisplayRole);
        controller->setHeaderData(woman, Qt::Horizontal, common(QStringLiteral("_Common_Partner2")), Qt::DisplayRole);
    } else if (style == 0) {
        controller->setHeaderData(man, Qt::Horizontal, common(QStringLiteral("_Common_Man")), Qt::DisplayRole);
        controller->setHeaderData(woman, Qt::Horizontal, common(QStringLiteral("_Common_Woman")), Qt::DisplayRole);
    }
    if (tableView())
        tableView()->viewport()->update();
}

void FamilyListPane::preferenceValueForKeyHasBeenChanged(const QString& key)
{
    // Before the table exists there is no column to switch. The setting is not lost, because
    // applyColumnSettings reads both keys when it sets up the columns.
    if (tableView() && nibHasBeenLoaded()) {
        if (key == QLatin1String("showMarriageDateColumn"))
            showOrHideTableColumn(QStringLiteral("marriagedate"), key);
        else if (key == QLatin1String("showMarriagePlaceColumn"))
            showOrHideTableColumn(QStringLiteral("marriageplace"), key);
    }
    BaseListPane::preferenceValueForKeyHasBeenChanged(key);
}

void FamilyListPane::populateBottomButtonBar(ButtonBar* bar)
{
    if (!bar)
        return;
    // Creates, names and adds one button, with right choosing the side of the bar. The buttons are
    // added in call order, so moving a call below changes the layout.
    const auto button = [bar](const char* picture, const QString& toolTip, int width, std::function<void()> action,
                              bool right, const char* name) {
        // The button hands itself to its callback; the wrapper drops that argument so that the
        // actions can be plain functions without parameters.
        auto* b = new ButtonBarButton(QString::fromLatin1(picture), toolTip,
                                      [action = std::move(action)](ButtonBarButton*) { action(); }, width);
        b->setObjectName(QString::fromLatin1(name));
        bar->addView(b, true, right);
        return b;
    };
    m_addButton = button("AddButton.png", localized(QStringLiteral("_FamilyListPane_AddButtonToolTip")), 20,
                         [this] { addObject(); }, false, "addButton");
    m_removeButton = button("RemoveButton.png", localized(QStringLiteral("_FamilyListPane_RemoveButtonToolTip")), 20,
                            [this] { removeObjects(); }, false, "removeButton");
    // This tooltip comes from the pane's own description instead of the string table, so it can
    // differ between panes that edit different things.
    m_editButton = button("EditButton.png",
                          functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("editButtonToolTip")).toString(),
                          40, [this] { editObject(); }, true, "editButton");
    // Called in the middle on purpose: whatever the base class adds goes in after the edit button
    // and before the search field.
    BaseListPane::populateBottomButtonBar(bar);
    bar->addEmtpySpace(24, true);
    addSearchField(bar);
    bar->addEmtpySpace(24, true);
    m_findDuplicatedToMergeButton = button("FindDuplicatedToMergeButton.png",
                                           localized(QStringLiteral("_PersonListPane_FindDuplicatedToMergeButton")), 20,
                                           [this] { findDuplicatedToMerge(); }, true, "findDuplicatedToMergeButton");
    // Must follow the creation of the buttons, whose pointers it uses to set their first enabled
    // state.
    updateButtonStates();
}

void FamilyListPane::updateButtonStates()
{
    // Leaves the buttons as they are until the first fetch, before which the selection says
    // nothing about the families.
    if (!arrayController()->hasFetched())
        return;
    const int count = int(arrayController()->selectionIndexes().size());
    // Each button is tested for null because this can run when the bar has not been filled.
    if (m_editButton)
        m_editButton->setEnabled(canEditObject());
    if (m_removeButton)
        m_removeButton->setEnabled(count >= 1);
    // Needs both a selection and a handler, the same two conditions that findDuplicatedToMerge
    // checks.
    if (m_findDuplicatedToMergeButton)
        m_findDuplicatedToMergeButton->setEnabled(count >= 1 && bool(findDuplicatesHandler()));
}

QList<Family*> FamilyListPane::selectedFamilies() const
{
    QList<Family*> families;
    // Keeps the order of the selection, on which toggleFamilyBookmarked relies when it takes the
    // first family as its model.
    for (ManagedObject* o : arrayController()->selectedObjects())
        if (Family* f = familyOf(o))
            families.append(f);
    return families;
}

ManagedObject* FamilyListPane::createNewObject()
{
    return ContextFamily::createNewFamily(managedObjectContext());
}

QString FamilyListPane::displayNameForRemoveAlert(ManagedObject* object) const
{
    Family* f = familyOf(object);
    return f ? f->familyName() : QString();
}

void FamilyListPane::toggleFamilyBookmarked()
{
    // One value for all, the opposite of the first family's: it matches the menu item's title.
    const QList<Family*> families = selectedFamilies();
    if (families.isEmpty())
        return;
    // With the first family bookmarked and two others not, the value is false and all three end up
    // without a bookmark. Inverting each one separately would give a mixed result.
    const bool bookmark = !families.constFirst()->isBookmarked();
    for (Family* f : families)
        f->setIsBookmarked(bookmark);
    managedObjectContext()->processPendingChanges();
}

QList<Person*> FamilyListPane::personsToSearchForDuplicates() const
{
    QList<Person*> persons;
    for (Family* f : selectedFamilies()) {
        // A family may lack either partner, so each is tested before it is added; the order is
        // man, woman, then the children.
        if (Person* man = f->man())
            persons.append(man);
        if (Person* woman = f->woman())
            persons.append(woman);
        persons.append(f->allChildsInFamily());
    }
    return persons;
}

void FamilyListPane::findDuplicatedToMerge()
{
    // Tested again although the button and the menu item already depend on it, so a direct call
    // without a selection or handler does nothing.
    if (selectedFamilies().isEmpty() || !findDuplicatesHandler())
        return;
    findDuplicatesHandler()(this, personsToSearchForDuplicates());
}

void FamilyListPane::buildContextMenu(QMenu* menu, const QList<ManagedObject*>& objects)
{
    // The objects passed in decide which items appear, what the bookmark item is called and what
    // the label menu works on. The other commands take no objects and act on the pane's current
    // selection when they are chosen.
    const qsizetype count = objects.size();
    menu->addAction(localized(QStringLiteral("_FamilyListPane_AddFamilyContextualMenuItem")), this, [this] { addObject(); });
    if (count >= 1) {
        menu->addSeparator();
        menu->addAction(localized(QStringLiteral("_FamilyListPane_RemoveFamilyContextualMenuItem")), this, [this] { removeObjects(); });
        QAction* edit = menu->addAction(localized(QStringLiteral("_FamilyListPane_EditFamilyContextualMenuItem")), this,
                                        [this] { editObject(); });
        edit->setEnabled(canEditObject());
        menu->addSeparator();
        // Null when the first object is no family; the title then offers to add a bookmark. The
        // title follows the first family, as the toggle does.
        Family* first = familyOf(objects.constFirst());
        menu->addAction(localized(first && first->isBookmarked() ? QStringLiteral("_FamilyListPane_RemoveBookmarkMenuItem")
                                                                 : QStringLiteral("_FamilyListPane_AddBookmarkMenuItem")),
                        this, [this] { toggleFamilyBookmarked(); });
        menu->addSeparator();
        addLabelMenu(menu, objects);
        menu->addSeparator();
        if (findDuplicatesHandler())
            menu->addAction(localized(QStringLiteral("_FamilyListPane_FindDuplicatedToMergeMenuItem")), this,
                            [this] { findDuplicatedToMerge(); });
    }
}

PredicatePtr FamilyListPane::searchClauseForWord(const QString& word)
{
    // One clause is true when the word occurs in any of five places, which is why it is passed
    // five times, once per placeholder. [cd] ignores case and accents, so "muller" finds "Müller",
    // and ANY is satisfied by a single matching further name.
    return Predicate::predicateWithFormat(
        QStringLiteral("man.fullName CONTAINS[cd] %@ OR ANY man.additionalNames.fullAdditionalName CONTAINS[cd] %@ OR "
                       "woman.fullName CONTAINS[cd] %@ OR ANY woman.additionalNames.fullAdditionalName CONTAINS[cd] %@ OR "
                       "stringWithAllChildNames CONTAINS[cd] %@"),
        QVariantList{word, word, word, word, word});
}

// Every word must be found, but each may be found in a different place: for the words "anna" and
// "berg", Anna can be a child and Berg the man.
PredicatePtr FamilyListPane::predicateForSearchText(const QString& text)
{
    std::vector<PredicatePtr> clauses;
    for (const QString& word : wordsOfSearchText(text))
        clauses.push_back(searchClauseForWord(word));
    // Text without words gives a null predicate, meaning no restriction, instead of an AND over
    // nothing.
    if (clauses.empty())
        return {};
    // A single clause is returned as it is, since wrapping it in an AND would add nothing.
    return clauses.size() == 1 ? clauses.front() : Predicate::andPredicate(std::move(clauses));
}
