/*
 * Fills and drives the table of all persons: it builds the columns, feeds the text search, and
 * runs the buttons and context menu that act on the selection. makeColumns defines every column,
 * columnsDidLoad then wires the controller, and the column settings show, hide and move columns.
 * Search texts come from the loaded objects, from the store on a worker, or from a bulk read that
 * is prepared in steps; unsaved changes rule out the last two. Login state, duplicate search and
 * merging reach the pane through process-wide functions that are set from outside.
 */
#include "PersonListPane.h"

#include "KekuleNumberGenerator.h"
#include "ListStoreSearch.h"
#include "Person_PersonListPaneAdditions.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "panes/AppImages.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include "model/AdditionalName.h"
#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextGeneral.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectPredicateAccess.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SQLiteStore.h"
#include "plist/PropertyList.h"

#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

#include <QThreadPool>

#include <algorithm>
#include <future>

// The format name shared by the drag writer in columnsDidLoad and the reader personsFromMimeData;
// both must use the same one or dropped persons are not recognized.
const QString PersonListPane::PersonURIsType = QStringLiteral("personURIs");

namespace {

// Holds the one query that all panes share. It is returned by reference so that
// setFamilySearchLoginQuery can replace the default.
PersonListPane::LoginQuery& loginQuery()
{
    // The default looks for the open document that owns the context. No controller, no context or
    // no matching document counts as logged out.
    static PersonListPane::LoginQuery query = [](ManagedObjectContext* context) {
        MyDocumentController* controller = MyDocumentController::sharedDocumentController();
        if (!controller || !context)
            return false;
        // The first document with this context decides; one without a coordinator answers false.
        for (const auto& document : controller->documents())
            if (document->managedObjectContext() == context)
                return document->familySearchCoordinator() && document->familySearchCoordinator()->isLoggedIn();
        return false;
    };
    return query;
}

// Empty until setDuplicateHandlers is called. While it is empty, the button stays disabled and the
// menu leaves the entry out.
PersonListPane::PersonsHandler& findDuplicatesHandler()
{
    static PersonListPane::PersonsHandler handler;
    return handler;
}

// Also empty at first, and tested before each use in the same way as the duplicate search handler.
PersonListPane::PersonsHandler& mergeHandler()
{
    static PersonListPane::PersonsHandler handler;
    return handler;
}

// Column settings in the order they are applied after loading.
const QStringList& columnSettings()
{
    // optionSettings offers the options in this same order, so moving a key here also moves its
    // option. The separate name columns come first, so they are placed before the single columns
    // are shown or hidden.
    static const QStringList keys{
        QStringLiteral("showSeperateNameColumns"), QStringLiteral("showBirthDateColumn"),
        QStringLiteral("showBirthPlaceColumn"),    QStringLiteral("showDeathDateColumn"),
        QStringLiteral("showDeathPlaceColumn"),    QStringLiteral("showKekuleColumn"),
        QStringLiteral("showFamiliesColumn"),      QStringLiteral("showAgeColumn")};
    return keys;
}

// Maps a setting to the one column it controls. showSeperateNameColumns is absent because it
// switches six columns at once and is handled in applyColumnSetting before this lookup.
const QHash<QString, QString>& columnOfSetting()
{
    static const QHash<QString, QString> columns{
        {QStringLiteral("showBirthDateColumn"), QStringLiteral("birthdate")},
        {QStringLiteral("showBirthPlaceColumn"), QStringLiteral("birthplace")},
        {QStringLiteral("showDeathDateColumn"), QStringLiteral("deathdate")},
        {QStringLiteral("showDeathPlaceColumn"), QStringLiteral("deathplace")},
        {QStringLiteral("showKekuleColumn"), QStringLiteral("kekule")},
        {QStringLiteral("showFamiliesColumn"), QStringLiteral("families")},
        {QStringLiteral("showAgeColumn"), QStringLiteral("age")}};
    return columns;
}

// Draws a small disc in the label's color with a darker rim. Icons are cached by their color
// including alpha, so many rows with the same label share one drawing; the cache keeps one entry
// per color and has no lock, so it belongs to the GUI thread.
QIcon labelSwatch(const QColor& color)
{
    static QHash<QRgb, QIcon> cache;
    auto it = cache.find(color.rgba());
    if (it != cache.end())
        return *it;
    // 24 pixels at a ratio of 2 make 12 by 12 logical units. The ellipse below spans 1.5 to 10.5,
    // which leaves an even margin of 1.5 for the smoothed rim.
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(color.darker(130));
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    // Painting has to be finished before the image is turned into a pixmap.
    painter.end();
    return *cache.insert(color.rgba(), QIcon(QPixmap::fromImage(image)));
}

// Gives null for a null object as well as for one of another type, so callers need a single check.
Person* personOf(ManagedObject* object)
{
    return dynamic_cast<Person*>(object);
}

// Answers the decoration role alone; an invalid value for the other roles leaves the cell without
// text or tooltip.
QVariant iconIf(bool present, const QString& picture, int role)
{
    if (role == Qt::DecorationRole && present)
        return AppImages::iconNamed(picture);
    return {};
}

} // namespace

// Table ------------------------------------------------------------------------------------------

bool PersonListPaneTableView::setKekuleNumber()
{
    // Numbers the tree starting from the first selected person. Without a controller, a selection
    // or a person in first place it beeps and returns false, which keeps calculateKekule from
    // turning the column on.
    ListPaneArrayController* controller = personArrayController();
    const QList<ManagedObject*> selected = controller ? controller->selectedObjects() : QList<ManagedObject*>();
    auto* person = selected.isEmpty() ? nullptr : personOf(selected.constFirst());
    if (!person) {
        QApplication::beep();
        return false;
    }
    KekuleNumberGenerator(controller->managedObjectContext()).generateKekuleNumberForPerson(person);
    // Processed here, so the new numbers are already handled when calculateKekule goes on to show
    // their column.
    controller->managedObjectContext()->processPendingChanges();
    return true;
}

// Pane -------------------------------------------------------------------------------------------

PersonListPane::PersonListPane(const FunctionPaneDescriptionPtr& description) : BaseListPane(description) {}

PersonListPane::~PersonListPane() = default;

QString PersonListPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_PersonListPaneName"));
}

void PersonListPane::setFamilySearchLoginQuery(LoginQuery query)
{
    // Replaces the query for every pane. columnsDidLoad asks it once per pane, so a pane that has
    // already loaded keeps the columns it has.
    loginQuery() = std::move(query);
}

void PersonListPane::setDuplicateHandlers(PersonsHandler findDuplicates, PersonsHandler merge)
{
    // Both handlers are replaced together, and an empty function switches its feature off. Buttons
    // of existing panes follow at their next updateButtonStates, since nothing here triggers one.
    findDuplicatesHandler() = std::move(findDuplicates);
    mergeHandler() = std::move(merge);
}

PersonListPaneTableView* PersonListPane::personListTableView() const
{
    // Null while there is no table view or when it has another type; calculateKekule relies on
    // that check.
    return qobject_cast<PersonListPaneTableView*>(tableView());
}

ListPaneTableView* PersonListPane::makeTableView(QWidget* parent)
{
    return new PersonListPaneTableView(parent);
}

QVariant PersonListPane::classDefaultValueForKey(const QString& key) const
{
    // Birth date, birth place and age are the columns shown until the user decides otherwise;
    // other keys take the default of the base class.
    if (key == QLatin1String("showBirthDateColumn") || key == QLatin1String("showBirthPlaceColumn")
        || key == QLatin1String("showAgeColumn"))
        return true;
    return BaseListPane::classDefaultValueForKey(key);
}

QList<std::pair<QString, QString>> PersonListPane::optionSettings() const
{
    QList<std::pair<QString, QString>> options;
    // The text key is built from the setting, for example _PersonListPane_Option_showAgeColumn, so
    // a new setting also needs a localized text under that name.
    for (const QString& key : columnSettings())
        options.append({key, localized(QStringLiteral("_PersonListPane_Option_") + key)});
    return options;
}

QString PersonListPane::sortSettingsKey() const
{
    // The edit pane's class name is part of the key, so lists with different edit panes keep
    // separate sort orders.
    return QStringLiteral("%1_%2_ArrayControllerPreferencesV4").arg(editPaneClassName(), QStringLiteral("PersonListPane"));
}

QList<SortDescriptor> PersonListPane::defaultSortDescriptors() const
{
    // The same key and comparison as the "name" column, so the initial order matches a sort by
    // that column.
    return {SortDescriptor(QStringLiteral("cached_fullNameForSorting"), true,
                           SortDescriptor::Selector::LocalizedCaseInsensitiveCompare)};
}

// Each column gives an identifier, a header, a sort key with its comparison, a function that
// answers by role, and optionally one that gives a plain value. The identifiers are looked up
// again by columnsDidLoad, applyColumnSettings and applyColumnSetting, so renaming one means
// changing it there too. Picture columns have an empty header here and get their icon later.
QList<ListPaneArrayController::Column> PersonListPane::makeColumns()
{
    using Column = ListPaneArrayController::Column;
    // Wraps a function of a person into one that answers by role. Display and tooltip give the
    // same text, so a cut-off cell can be read in full by pointing at it; other roles and other
    // objects give an invalid value.
    const auto text = [](std::function<QVariant(Person*)> value) {
        return [value = std::move(value)](ManagedObject* o, int role) -> QVariant {
            Person* p = personOf(o);
            if (!p || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
                return {};
            return value(p);
        };
    };
    const auto header = [](const char* key) { return localized(QStringLiteral("_PersonListPane_Column_") + QLatin1String(key)); };
    // The identifier serves three purposes here: column name, sort key and the key the value is
    // read by. It must therefore be a real attribute of the person.
    const auto namePart = [&](const char* identifier) {
        const QString key = QString::fromLatin1(identifier);
        return Column{key, header(identifier), key, SortDescriptor::Selector::LocalizedCaseInsensitiveCompare,
                      text([key](Person* p) { return p->value(key); }), {}};
    };
    // Joins the names of all families in which the person is a parent: two families named A and B
    // give "A; B", and none gives an empty text.
    const auto familiesOf = [](Person* p) {
        QStringList names;
        for (Family* f : p->familiesWithPersonAsParent())
            names.append(f->familyName());
        return names.join(QStringLiteral("; "));
    };

    QList<Column> columns;
    columns.append(Column{QStringLiteral("gender"), QString(), QStringLiteral("isFemale"), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              Person* p = personOf(o);
                              // A person whose isFemale is not set gets no icon, so an unknown
                              // gender is not drawn as male.
                              if (p && role == Qt::DecorationRole && p->value(QStringLiteral("isFemale")).isValid())
                                  return QIcon(QPixmap::fromImage(p->genderIcon()));
                              return {};
                          }, {}});
    // The sort key is empty, as in the other picture columns except gender.
    columns.append(Column{QStringLiteral("label"), QString(), QString(), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              Person* p = personOf(o);
                              if (!p || (role != Qt::DecorationRole && role != Qt::ToolTipRole))
                                  return {};
                              // Only the first label counts, for the tooltip as for the color;
                              // further labels are not visible in this column.
                              const QList<Label*> labels = p->labels();
                              if (labels.isEmpty())
                                  return {};
                              if (role == Qt::ToolTipRole)
                                  return labels.constFirst()->value(QStringLiteral("title"));
                              return labelSwatch(labels.constFirst()->labelColor());
                          }, {}});
    columns.append(Column{QStringLiteral("hasMedia"), QString(), QString(), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) {
                              // Needs just the number of related objects, not the objects, and
                              // works on any managed object without a cast to Person.
                              return iconIf(o->toManyCount(QStringLiteral("mediaRelations")) > 0,
                                            QStringLiteral("HasMediaTableHeader.png"), role);
                          }, {}});
    columns.append(Column{QStringLiteral("hasNote"), QString(), QString(), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) {
                              return iconIf(o->toManyCount(QStringLiteral("notes")) > 0,
                                            QStringLiteral("HasNoteTableHeader.png"), role);
                          }, {}});
    columns.append(Column{QStringLiteral("coordinate"), QString(), QString(), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              Person* p = personOf(o);
                              if (!p || role != Qt::DecorationRole)
                                  return {};
                              // The person may have no picture to show, which arrives as a null
                              // image and leaves the cell empty.
                              const QImage image = p->hasCoordinatesImage();
                              return image.isNull() ? QVariant() : QVariant(QIcon(QPixmap::fromImage(image)));
                          }, {}});
    // Shows the full name but sorts by a separate cached form of it, so the order need not follow
    // the first letters on screen.
    columns.append(Column{QStringLiteral("name"), header("name"), QStringLiteral("cached_fullNameForSorting"),
                          SortDescriptor::Selector::LocalizedCaseInsensitiveCompare,
                          text([](Person* p) { return p->fullName(); }), {}});
    // The same order as the parts in applyColumnSetting, which moves these columns side by side
    // when they are shown.
    for (const char* part : {"lastName", "firstName", "nameMiddle", "nameSuffix", "namePrefix"})
        columns.append(namePart(part));
    // The cell shows the date as text while sorting uses the cached date value, because a text
    // order would not be an order in time.
    columns.append(Column{QStringLiteral("birthdate"), header("birthdate"), QStringLiteral("cached_birthDateAsDate"),
                          SortDescriptor::Selector::Compare, text([](Person* p) { return p->birthDate(); }), {}});
    // The last function hands out the bare place without asking for a role; an object that is no
    // person gives an invalid value.
    columns.append(Column{QStringLiteral("birthplace"), header("birthplace"), QStringLiteral("birthLocation"),
                          SortDescriptor::Selector::LocalizedCaseInsensitiveCompare,
                          text([](Person* p) { return p->birthLocation(); }),
                          [](ManagedObject* o) { Person* p = personOf(o); return p ? QVariant(p->birthLocation()) : QVariant(); }});
    columns.append(Column{QStringLiteral("deathdate"), header("deathdate"), QStringLiteral("cached_deathDateAsDate"),
                          SortDescriptor::Selector::Compare, text([](Person* p) { return p->deathDate(); }), {}});
    columns.append(Column{QStringLiteral("deathplace"), header("deathplace"), QStringLiteral("deathLocation"),
                          SortDescriptor::Selector::LocalizedCaseInsensitiveCompare,
                          text([](Person* p) { return p->deathLocation(); }),
                          [](ManagedObject* o) { Person* p = personOf(o); return p ? QVariant(p->deathLocation()) : QVariant(); }});
    // The cell and the plain value both come from familiesOf, so they agree; the sort key is a
    // property of the person of its own.
    columns.append(Column{QStringLiteral("families"), header("families"), QStringLiteral("familiesDescription"),
                          SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, text(familiesOf),
                          [familiesOf](ManagedObject* o) { Person* p = personOf(o); return p ? QVariant(familiesOf(p)) : QVariant(); }});
    columns.append(Column{QStringLiteral("age"), header("age"), QStringLiteral("age"), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              // Gets null when the object is no person. An empty result leaves the
                              // cell blank for every role, otherwise text, icon and right
                              // alignment all come from this one answer.
                              const auto age = PersonListPaneAdditions::personListPaneAgeString(personOf(o));
                              if (!age)
                                  return {};
                              if (role == Qt::DisplayRole)
                                  return age->text;
                              if (role == Qt::DecorationRole && !age->icon.isNull())
                                  return QIcon(QPixmap::fromImage(age->icon));
                              if (role == Qt::TextAlignmentRole)
                                  return int(Qt::AlignRight | Qt::AlignVCenter);
                              return {};
                          },
                          [](ManagedObject* o) -> QVariant {
                              Person* p = personOf(o);
                              // A negative age stands for "not known", and -1 is used for an
                              // object that is no person. Zero is a real age, for a child that
                              // died in its first year, so the test below is >= 0.
                              const double age = p ? p->getPersonAgeIfBirthAndDeathEventPresent() : -1;
                              return age >= 0 ? QVariant(age) : QVariant();
                          }});
    columns.append(Column{QStringLiteral("kekule"), header("kekule"), QStringLiteral("kekule"),
                          SortDescriptor::Selector::Compare, text([](Person* p) { return p->kekule(); }), {}});
    // Added last on purpose of position: columnsDidLoad either moves it to the fifth place or
    // removes it.
    columns.append(Column{QStringLiteral("familySearch"), QString(), QString(), SortDescriptor::Selector::Compare,
                          [](ManagedObject* o, int role) -> QVariant {
                              Person* p = personOf(o);
                              if (!p || role != Qt::DecorationRole || !p->isConnectedToFamilySearchPerson())
                                  return {};
                              return QIcon(QPixmap::fromImage(p->isConnectedToFamilySearchPersonIcon()));
                          }, {}});
    return columns;
}

// The provider needs nothing from this pane, so it is built by a static function.
ListPaneArrayController::SearchProvider PersonListPane::searchProvider() const
{
    return personSearchTexts();
}

// Carries the stepwise read of the further names from one prepareAll call to the next. The worker
// writes ids and error and then fulfils read; until that has happened, no other thread may touch
// these two.
struct PersonListPane::FurtherNames
{
    // The keys of every further name, read on a worker.
    std::future<bool> read;
    // Filled by the worker and emptied once all names have been loaded.
    QList<ManagedObjectID> ids;
    Error error;
    // Keeps later calls from starting a second worker for the same read.
    bool started = false;
    // Index of the first key that has not been loaded yet; all keys before it have been dealt
    // with, including those whose name was gone.
    qsizetype cursor = 0;
    // Means that no more steps are needed, after a failure too, so it says nothing about success
    // without the flag below.
    bool done = false;
    bool failed = false; // readAllSearchTexts reads them at once
    // Filled in step with the texts below: for each person, the n-th object belongs to the n-th
    // text.
    QHash<ManagedObject*, QList<ManagedObject*>> namesOfPerson;
    QHash<qint64, QStringList> textsOfPerson; // by the person's key
};

// Offers the search several ways to the same texts: person by person from the objects, everything
// straight from the store, or all at once with the further names prepared beforehand. The
// functions may be copied along with the provider, so what they have in common sits behind shared
// pointers.
ListSearchProvider PersonListPane::personSearchTexts()
{
    ListPaneArrayController::SearchProvider provider;
    provider.keys = {QStringLiteral("cached_fullName"), QStringLiteral("additionalNames")};
    // While a slice of texts is built: its persons' further names from one fetch, not a query per person.
    auto namesOfPerson = std::make_shared<QHash<ManagedObject*, QList<ManagedObject*>>>();
    // Tells "has no further names" from "was not fetched": while it is false, an absent entry in
    // the map means nothing and each person is asked directly.
    auto bulk = std::make_shared<bool>(false);
    // The texts the predicate reads: the full name and each further name's full form, each apart.
    provider.texts = [namesOfPerson, bulk](ManagedObject* object, QList<ManagedObject*>* related) {
        static const ManagedObjectPredicateAccess access;
        // The person's own name comes first. Each further name then adds one text and one related
        // object, so related object n belongs to text n + 1.
        QStringList texts{access.valueForKey(object->variant(), QStringLiteral("fullName")).toString()};
        const QList<ManagedObject*> names = *bulk ? namesOfPerson->value(object) : object->toMany(QStringLiteral("additionalNames"));
        for (ManagedObject* name : names) {
            texts.append(access.valueForKey(name->variant(), QStringLiteral("fullAdditionalName")).toString());
            related->append(name);
        }
        return texts;
    };
    // Runs before the texts of a slice are built. It loads the persons and then collects their
    // further names by person.
    provider.prefetch = [namesOfPerson, bulk](ManagedObjectContext* context, const QList<ManagedObject*>& persons) {
        ListSearchIndex::loadFaults(context, QStringLiteral("Person"), persons);
        const auto names = ListSearchIndex::fetchWhereKeyIn(context, QStringLiteral("AdditionalName"), QStringLiteral("person"), persons);
        // When the fetch fails, bulk stays false and the texts are read person by person: slower,
        // but complete.
        if (!names)
            return;
        for (ManagedObject* name : *names)
            if (ManagedObject* person = name->toOne(QStringLiteral("person")))
                (*namesOfPerson)[person].append(name);
        *bulk = true;
    };
    // Must run after each slice. With the map still in place, a person outside that slice would
    // seem to have no further names, and a repeated prefetch would append the same names twice.
    provider.afterBuild = [namesOfPerson, bulk] {
        namesOfPerson->clear();
        *bulk = false;
    };
    // Leads from a further name back to the person whose record contains it; null for objects of
    // other types.
    provider.ownerOfRelated = [](ManagedObject* related) -> ManagedObject* {
        if (auto* name = dynamic_cast<AdditionalName*>(related))
            return name->person();
        return nullptr;
    };
    provider.storeTexts = [](ManagedObjectContext* context) { return storeSearchTexts(context); };
    // A million persons have hundreds of thousands of further names: read in steps before the rest.
    auto further = std::make_shared<std::shared_ptr<FurtherNames>>();
    // Called again and again until it returns true. A restart swaps in a fresh state; a worker
    // still busy with the old one holds its own reference, so it can finish there without
    // disturbing the new read.
    provider.prepareAll = [further](ManagedObjectContext* context, bool restart) {
        if (restart || !*further)
            *further = std::make_shared<FurtherNames>();
        return prepareFurtherNames(context, *further);
    };
    provider.readAll = [further](ManagedObjectContext* context, const std::vector<ManagedObject*>& persons) {
        // Takes the prepared state out, so it is used once and the next prepareAll starts from
        // nothing. If it is unfinished or failed, null is passed and the names are fetched during
        // the call.
        const std::shared_ptr<FurtherNames> prepared = std::exchange(*further, nullptr);
        return readAllSearchTexts(context, persons, prepared && prepared->done && !prepared->failed ? prepared.get() : nullptr);
    };
    return provider;
}


// Does one short step per call and returns false while more remain. The first call starts the
// worker, the next ones wait briefly for its keys, and each one after that loads a slice. True
// means finished, whether it succeeded or not.
bool PersonListPane::prepareFurtherNames(ManagedObjectContext* context, const std::shared_ptr<FurtherNames>& names)
{
    // Tested before the check for unsaved changes, so a finished read stays finished;
    // readAllSearchTexts checks for changes again itself.
    if (names->done)
        return true;
    // Returns true so that the caller stops stepping; the failed flag then makes readAll do
    // without this state.
    const auto fail = [&] {
        names->failed = names->done = true;
        return true;
    };
    // Unsaved changes are only in the objects.
    if (!context || context->hasChanges())
        return fail();
    if (!names->started) {
        names->started = true;
        // The reader is made here, where the context may be used, and only run on the worker.
        ManagedObjectContext::ObjectIDsReader reader = context->objectIDsReaderForWorker(FetchRequest(QStringLiteral("AdditionalName")));
        if (!reader)
            return fail();
        // A promise can only be moved, while the pool's function has to be copyable; the shared
        // pointer makes it so.
        auto done = std::make_shared<std::promise<bool>>();
        names->read = done->get_future();
        // The task holds names by value, which keeps the state alive even if a restart drops it
        // meanwhile. The keys are written before set_value, so whoever gets the result sees them
        // complete.
        QThreadPool::globalInstance()->start([reader = std::move(reader), names, done] {
            done->set_value(reader(&names->ids, &names->error));
        });
        return false;
    }
    // The future is valid only until get() has been called, so this block is passed over once the
    // keys have been taken.
    if (names->read.valid()) {
        // Waits at most 2 milliseconds, so the calling thread is not held up; if the keys are not
        // there, the next call tries again.
        if (names->read.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
            return false;
        if (!names->read.get())
            return fail();
    }
    // A slice of names: loaded with one fetch, their texts made while they are loaded.
    static const ManagedObjectPredicateAccess access;
    // At most 1500 names per call. 3200 keys take three calls: 0 to 1499, 1500 to 2999 and 3000 to
    // 3199. Without any keys the end is 0 and the read finishes at once.
    const qsizetype end = std::min(names->ids.size(), names->cursor + 1500);
    QList<ManagedObject*> slice;
    for (qsizetype i = names->cursor; i < end; ++i)
        if (ManagedObject* name = context->objectWithID(names->ids.at(i)))
            slice.append(name);
    // Moves past the whole slice, including keys without an object, so no key is tried twice and
    // the steps come to an end.
    names->cursor = end;
    ListSearchIndex::loadFaults(context, QStringLiteral("AdditionalName"), slice);
    for (ManagedObject* name : std::as_const(slice)) {
        // Gone from the store since its key was read.
        if (name->isFault() || name->isDeleted())
            continue;
        // A further name that belongs to no person has no record to be found under.
        ManagedObject* person = name->toOne(QStringLiteral("person"));
        if (!person)
            continue;
        // Both maps get their entry together, which keeps objects and texts in the same order. The
        // first is keyed by object, the second by primary key, because the worker looks texts up
        // without touching objects.
        names->namesOfPerson[person].append(name);
        names->textsOfPerson[person->primaryKey()].append(
            access.valueForKey(name->variant(), QStringLiteral("fullAdditionalName")).toString());
    }
    if (names->cursor < names->ids.size())
        return false;
    // Frees the list of keys, which is not needed beyond this point.
    names->ids = {};
    names->done = true;
    return true;
}

// Gathers here everything that needs the context and returns a function that works on plain values
// and can run on a worker. It has two forms: one reads the stored names itself, the other matches
// names read here. An empty function means that the bulk read is not possible.
ListSearchProvider::MakeTexts PersonListPane::readAllSearchTexts(ManagedObjectContext* context,
                                                                 const std::vector<ManagedObject*>& persons,
                                                                 FurtherNames* prepared)
{
    // Unsaved changes are only in the objects.
    if (!context || context->hasChanges())
        return {};
    PersistentStoreCoordinator* coordinator = context->persistentStoreCoordinator();
    // Works with the first store and only if it is an SQLite store; for others the cast gives null
    // and the function returns empty.
    auto* store = dynamic_cast<SQLiteStore*>(coordinator ? coordinator->firstPersistentStore() : nullptr);
    const ManagedObjectModel* model = context->managedObjectModel();
    const EntityDescription* entity = model ? model->entityNamed(QStringLiteral("Person")) : nullptr;
    const AttributeDescription* cachedName = entity ? entity->attributeNamed(QStringLiteral("cached_fullName")) : nullptr;
    if (!store || !cachedName)
        return {};
    // The names of all persons, read with the texts on the worker where the store can (a million names
    // take seconds); here otherwise.
    SQLiteStore::TextsReader readNames = store->textsReaderOnOwnConnection(entity, cachedName);
    // Keys with a hash of the stored name, and the names in key order: a name goes to its record only
    // where the two readings agree.
    std::vector<std::pair<quint64, qint64>> hashes;
    QVariantList names;
    Error error;
    // Without the worker's reader, hashes and names are read one after the other. Since they are
    // matched by row, different counts mean that they do not belong together, and the bulk read is
    // given up.
    if (!readNames
        && (!store->fetchTextHashes(entity, cachedName, &hashes, &error) || !store->fetchAttributeValues(entity, {cachedName}, &names, &error)
            || qsizetype(hashes.size()) != names.size()))
        return {};

    // The further names: prepared in steps, or their objects from one fetch now.
    QHash<ManagedObject*, QList<ManagedObject*>> namesOfPerson;
    QHash<qint64, QStringList> otherNames; // by person key
    // The prepared maps are moved out, not copied, so the state is used up afterwards; readAll has
    // already detached it.
    if (prepared) {
        namesOfPerson = std::move(prepared->namesOfPerson);
        otherNames = std::move(prepared->textsOfPerson);
    } else {
        FetchRequest request(QStringLiteral("AdditionalName"));
        // The values come along with the fetch, so the loop below does not go back to the store
        // for each name.
        request.setReturnsObjectsAsFaults(false);
        const QList<ManagedObject*> additional = context->executeFetchRequest(request, &error);
        if (!error.isNull())
            return {};
        static const ManagedObjectPredicateAccess access;
        for (ManagedObject* name : additional)
            if (ManagedObject* person = name->toOne(QStringLiteral("person"))) {
                // Appended in pairs, as in prepareFurtherNames, so objects and texts of a person
                // keep the same order.
                namesOfPerson[person].append(name);
                otherNames[person->primaryKey()].append(access.valueForKey(name->variant(), QStringLiteral("fullAdditionalName")).toString());
            }
    }
    // keys[i] belongs to persons[i], and the texts use the same index later. Gaps in the list and
    // objects of another entity keep -1, which stands for "no key" and leaves their texts empty.
    std::vector<qint64> keys(persons.size(), -1);
    for (size_t i = 0; i < persons.size(); ++i)
        if (ManagedObject* person = persons[i]; person && person->entity() == entity)
            keys[i] = person->primaryKey();

    // The lambda is mutable because it hands the collected objects over by moving them, so it is
    // good for a single call.
    if (readNames)
        return [readNames = std::move(readNames), keys = std::move(keys), otherNames = std::move(otherNames),
                related = std::move(namesOfPerson)](ListSearchTexts* out) mutable {
            std::vector<std::pair<qint64, QString>> stored; // in key order
            Error readError;
            if (!readNames(&stored, &readError))
                return; // nothing read at once: every person is read as an object
            // One empty slot per person, set up only after the read succeeded; a slot that stays
            // empty marks a person to be read as an object.
            out->texts.assign(keys.size(), QStringList());
            const auto byKey = [](const std::pair<qint64, QString>& a, qint64 key) { return a.first < key; };
            for (size_t i = 0; i < keys.size(); ++i) {
                // A binary search, which depends on the key order. With stored keys 2, 5 and 9,
                // key 5 is found; key 6 lands on 9, and the comparison of the keys below rejects
                // it.
                const auto it = std::lower_bound(stored.begin(), stored.end(), keys[i], byKey);
                // Without a stored name the person shows a word for "unnamed": read from the object.
                if (keys[i] < 0 || it == stored.end() || it->first != keys[i] || it->second.isNull())
                    continue;
                QStringList& texts = out->texts[i];
                // Own name first, further names after it: the same order that provider.texts
                // produces.
                texts.append(std::move(it->second));
                texts.append(otherNames.value(keys[i]));
            }
            out->related = std::move(related);
        };
    // The form for stores without a reader for the worker: hashes and names were read before, and
    // only the matching happens here.
    return [hashes = std::move(hashes), names = std::move(names), keys = std::move(keys), otherNames = std::move(otherNames),
            related = std::move(namesOfPerson)](ListSearchTexts* out) mutable {
        // The names are in key order, so the hashes must be too; after this, row i means the same
        // person in both lists. The check first saves the sort when they already are.
        const auto byKey = [](const auto& a, const auto& b) { return a.second < b.second; };
        if (!std::is_sorted(hashes.begin(), hashes.end(), byKey))
            std::sort(hashes.begin(), hashes.end(), byKey);
        // Finds the row of a key directly, since the persons may come in any order.
        QHash<qint64, qsizetype> rowOfKey;
        rowOfKey.reserve(qsizetype(hashes.size()));
        for (size_t i = 0; i < hashes.size(); ++i)
            rowOfKey.insert(hashes[i].second, qsizetype(i));
        out->texts.assign(keys.size(), QStringList());
        for (size_t i = 0; i < keys.size(); ++i) {
            // The value -1 covers both a person without a key and a key that was not among the
            // rows.
            const qsizetype row = keys[i] < 0 ? -1 : rowOfKey.value(keys[i], -1);
            // Without a stored name the person shows a word for "unnamed": read from the object.
            if (row < 0 || names.at(row).isNull())
                continue;
            const QString name = names.at(row).toString();
            // Guards against a store that changed between the two readings. If one person was
            // removed and another added, the counts still match but rows have shifted; a shifted
            // name then does not fit the hash, and the person is left to be read from its object.
            if (SQLiteStore::textHash(name.toUtf8()) != hashes[size_t(row)].first)
                continue;
            QStringList& texts = out->texts[i];
            texts.append(name);
            texts.append(otherNames.value(keys[i]));
        }
        out->related = std::move(related);
    };
}

// Prepares reading all search texts from the store without creating any object. The model is
// examined here, and the returned function needs just the two readers. An empty function tells the
// caller that this way is closed.
std::function<bool(ListStoreTexts*)> PersonListPane::storeSearchTexts(ManagedObjectContext* context)
{
    // Unsaved changes are only in the objects.
    if (!context || context->hasChanges())
        return {};
    PersistentStoreCoordinator* coordinator = context->persistentStoreCoordinator();
    const auto* store = dynamic_cast<SQLiteStore*>(coordinator ? coordinator->firstPersistentStore() : nullptr);
    const ManagedObjectModel* model = context->managedObjectModel();
    const EntityDescription* person = model ? model->entityNamed(QStringLiteral("Person")) : nullptr;
    const EntityDescription* further = model ? model->entityNamed(QStringLiteral("AdditionalName")) : nullptr;
    if (!store || !person || !further)
        return {};
    const AttributeDescription* cachedName = person->attributeNamed(QStringLiteral("cached_fullName"));
    // The order of the keys is the order of the words in the joined text, so it decides which
    // searches across two parts can match.
    QList<const AttributeDescription*> parts;
    for (const char* key : {"namePrefix", "firstName", "nameMiddle", "lastName", "nameSuffix"})
        parts.append(further->attributeNamed(QLatin1String(key)));
    // One missing attribute is enough to give up, as the texts would otherwise lack a part.
    if (!cachedName || parts.contains(nullptr))
        return {};
    // Two separate readers, because the returned function runs them at the same time on two
    // threads.
    SQLiteStore::TextsReader readNames = store->textsReaderOnOwnConnection(person, cachedName);
    SQLiteStore::LinkedTextsReader readFurther =
        store->linkedTextsReaderOnOwnConnection(further, further->relationshipNamed(QStringLiteral("person")), parts);
    if (!readNames || !readFurther)
        return {};
    return [readNames = std::move(readNames), readFurther = std::move(readFurther)](ListStoreTexts* out) {
        // The further names on a second thread meanwhile.
        std::vector<SQLiteStore::LinkedTexts> rows;
        Error furtherError;
        // The thread writes into rows and furtherError by reference, so both are declared before
        // the future and outlive it.
        std::future<bool> furtherRead = std::async(std::launch::async, [&] { return readFurther(&rows, &furtherError); });
        Error error;
        // A person without a stored name shows a word for "unnamed": null, so its object tells.
        const bool namesRead = readNames(&out->own, &error);
        // get() stands first so that the second thread is waited for even when the names failed;
        // before that, rows must not be read. On false, out may be partly filled and is not to be
        // used.
        if (!furtherRead.get() || !namesRead)
            return false;
        out->parts.reserve(rows.size());
        // Each row carries the key of the person it is linked to, and its parts become one text
        // with single blanks between them.
        for (SQLiteStore::LinkedTexts& row : rows)
            out->parts.emplace_back(row.link, row.texts.join(u' '));
        return true;
    };
}

// Connects the controller with what is special about persons: which rows a change affects, what a
// drag carries and shows, and whether the family-tree column exists.
void PersonListPane::columnsDidLoad()
{
    ListPaneArrayController* controller = arrayController();
    // Derived keys of a person follow changes of its events, names, families and relations.
    controller->setOwnerOfChangedObject([](ManagedObject* changed) -> QList<ManagedObject*> {
        // An event or name without a person falls through the remaining casts and ends with the
        // empty list, so no row is updated for it.
        if (auto* event = dynamic_cast<PersonEvent*>(changed))
            if (ManagedObject* person = event->toOne(QStringLiteral("person")))
                return {person};
        if (auto* name = dynamic_cast<AdditionalName*>(changed))
            if (Person* person = name->person())
                return {person};
        // A family has no row here, so its partners stand for it: two, one or none, depending on
        // which are set.
        if (auto* family = dynamic_cast<Family*>(changed)) {
            QList<ManagedObject*> partners;
            if (family->man())
                partners.append(family->man());
            if (family->woman())
                partners.append(family->woman());
            return partners;
        }
        return {};
    });
    // Writes the selected persons as a list of identifiers, not their data. The context is asked
    // for at the time of the drag.
    controller->setMimeWriter(PersonURIsType, [this](const QList<ManagedObject*>& objects) {
        QVariantList uris;
        for (ManagedObject* o : objects)
            uris.append(ContextGeneral::idForObject(managedObjectContext(), o));
        auto* data = new QMimeData;
        // If the list cannot be written, the format is present with empty data instead of being
        // absent.
        data->setData(PersonURIsType, PropertyList::dataFromPropertyList(uris, PropertyList::Format::Xml).value_or(QByteArray()));
        return data;
    });
    // The image comes from the first dragged row, however many are dragged; no rows or a record of
    // another type give a null image.
    tableView()->setDragImageProvider([controller](const QList<int>& rows) -> QImage {
        auto* record = rows.isEmpty() ? nullptr : dynamic_cast<BaseObject*>(controller->objectAtRow(rows.constFirst()));
        return record ? record->objectIcon() : QImage();
    });

    // The online family-tree column only while the document is logged in, as the fifth column.
    const int column = controller->columnForIdentifier(QStringLiteral("familySearch"));
    // The query itself is tested first, since calling an empty std::function throws; an empty one
    // counts as logged out.
    if (loginQuery() && loginQuery()(managedObjectContext())) {
        controller->setHeaderData(column, Qt::Horizontal,
                                  AppImages::iconNamed(QStringLiteral("IsConnectedToFamilySearchPersonTableHeader.png")),
                                  Qt::DecorationRole);
        // Positions count from zero, so 4 is the fifth place, right after gender, label, media and
        // note.
        moveTableColumn(QStringLiteral("familySearch"), 4);
    } else {
        removeTableColumn(QStringLiteral("familySearch"));
    }
}

// The counterpart of the drag writer. Identifiers that lead to no person in this context are
// skipped, so the result can be shorter than the list that was dragged, but it keeps its order.
// Missing or unreadable data gives an empty list.
QList<Person*> PersonListPane::personsFromMimeData(const QMimeData* data, ManagedObjectContext* context)
{
    QList<Person*> persons;
    if (!data || !context || !data->hasFormat(PersonURIsType))
        return persons;
    const std::optional<QVariant> plist = PropertyList::propertyListFromData(data->data(PersonURIsType));
    if (!plist)
        return persons;
    for (const QVariant& uri : plist->toList())
        if (auto* person = dynamic_cast<Person*>(ContextGeneral::objectForID(context, uri.toString())))
            persons.append(person);
    return persons;
}

// Sets the header pictures first and then applies each setting once, so the table starts in the
// state the preferences describe.
void PersonListPane::applyColumnSettings()
{
    ListPaneArrayController* controller = arrayController();
    // Each entry is an identifier and a picture joined by a colon: "gender:GenderTableHeader.png"
    // is split into "gender" and the file name. Neither half may contain a colon itself.
    for (const char* picture : {"gender:GenderTableHeader.png", "label:LabelTableHeader.png", "hasMedia:HasMediaTableHeader.png",
                                "hasNote:HasNoteTableHeader.png", "coordinate:HasCoordinateTableHeader.png"}) {
        const QStringList parts = QString::fromLatin1(picture).split(QLatin1Char(':'));
        controller->setHeaderData(controller->columnForIdentifier(parts.at(0)), Qt::Horizontal,
                                  AppImages::iconNamed(parts.at(1)), Qt::DecorationRole);
    }
    for (const QString& key : columnSettings())
        applyColumnSetting(key);
}

// Brings the columns of one setting in line with its current value. Keys that are no column
// setting do nothing, so callers may pass any key.
void PersonListPane::applyColumnSetting(const QString& key)
{
    if (key == QLatin1String("showSeperateNameColumns")) {
        static const QStringList parts{QStringLiteral("lastName"), QStringLiteral("firstName"), QStringLiteral("nameMiddle"),
                                       QStringLiteral("nameSuffix"), QStringLiteral("namePrefix")};
        for (const QString& part : parts)
            showOrHideTableColumn(part, key);
        // The full name takes the opposite of the setting, so it gives way when the separate parts
        // are shown and returns when they are hidden.
        showOrHideTableColumn(QStringLiteral("name"), key, true);
        // Place 6 follows the picture columns: gender, label, media, note, family tree and
        // coordinate take 0 to 5. The five parts go to 6 through 10, last name first, while the
        // undivided name goes to 6 alone.
        if (valueForKey(key).toBool()) {
            for (int i = 0; i < parts.size(); ++i)
                moveTableColumn(parts.at(i), 6 + i);
        } else {
            moveTableColumn(QStringLiteral("name"), 6);
        }
        return;
    }
    if (const auto it = columnOfSetting().constFind(key); it != columnOfSetting().constEnd())
        showOrHideTableColumn(*it, key);
}

// Follows a changed setting at once, but only when the table exists and has been loaded; before
// that, applyColumnSettings picks up the value. The base class hears of each change either way.
void PersonListPane::preferenceValueForKeyHasBeenChanged(const QString& key)
{
    if (tableView() && nibHasBeenLoaded())
        applyColumnSetting(key);
    BaseListPane::preferenceValueForKeyHasBeenChanged(key);
}

// The order of the calls is the order in the bar, with what the base class adds placed between the
// edit button and the search field. Without a bar nothing is created, and the button members stay
// as they are.
void PersonListPane::populateBottomButtonBar(ButtonBar* bar)
{
    if (!bar)
        return;
    // Creates a button, names it so that it can be found by object name, and adds it to the chosen
    // side.
    const auto button = [this, bar](const char* picture, const QString& toolTip, int width, std::function<void()> action,
                                    bool right, const char* name) {
        auto* b = new ButtonBarButton(QString::fromLatin1(picture), toolTip,
                                      [action = std::move(action)](ButtonBarButton*) { action(); }, width);
        b->setObjectName(QString::fromLatin1(name));
        bar->addView(b, true, right);
        return b;
    };
    m_addButton = button("AddButton.png", localized(QStringLiteral("_PersonListPane_AddButtonToolTip")), 20,
                         [this] { addObject(); }, false, "addButton");
    m_removeButton = button("RemoveButton.png", localized(QStringLiteral("_PersonListPane_RemoveButtonToolTip")), 20,
                            [this] { removeObjects(); }, false, "removeButton");
    // The tooltip comes from the pane's description, so it can differ between lists that share
    // this class.
    m_editButton = button("EditButton.png",
                          functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("editButtonToolTip")).toString(),
                          40, [this] { editObject(); }, true, "editButton");
    BaseListPane::populateBottomButtonBar(bar);
    bar->addEmtpySpace(24, true);
    addSearchField(bar);
    bar->addEmtpySpace(24, true);
    m_calculateKekuleButton = button("CalculateKekuleButton.png", localized(QStringLiteral("_PersonListPane_CalculateKekuleButton")),
                                     20, [this] { calculateKekule(); }, true, "calculateKekuleButton");
    bar->addEmtpySpace(24, true);
    m_findDuplicatedToMergeButton = button("FindDuplicatedToMergeButton.png",
                                           localized(QStringLiteral("_PersonListPane_FindDuplicatedToMergeButton")), 20,
                                           [this] { findDuplicatedToMerge(); }, true, "findDuplicatedToMergeButton");
    m_mergePersonsButton = button("MergePersonsButton.png", localized(QStringLiteral("_PersonListPane_MergePersonsButtonTooltip")),
                                  20, [this] { mergePersons(); }, true, "mergePersonsButton");
    // Gives the new buttons their first state, provided that the list has been fetched already.
    updateButtonStates();
}

// Adapts the buttons to the selection. Each one is tested because the bar may not have been
// filled.
void PersonListPane::updateButtonStates()
{
    // Before the first fetch there is no meaningful selection, so the buttons are left as they
    // are.
    if (!arrayController()->hasFetched())
        return;
    const int count = int(arrayController()->selectionIndexes().size());
    if (m_editButton)
        m_editButton->setEnabled(canEditObject());
    if (m_calculateKekuleButton)
        m_calculateKekuleButton->setEnabled(count == 1);
    if (m_removeButton)
        m_removeButton->setEnabled(count >= 1);
    if (m_findDuplicatedToMergeButton)
        m_findDuplicatedToMergeButton->setEnabled(count >= 1 && bool(findDuplicatesHandler()));
    if (m_mergePersonsButton)
        m_mergePersonsButton->setEnabled(bool(mergeHandler()));
}

// Keeps the order of the controller's selection, which setStartPerson depends on, and leaves out
// whatever is no person.
QList<Person*> PersonListPane::selectedPersons() const
{
    QList<Person*> persons;
    for (ManagedObject* o : arrayController()->selectedObjects())
        if (Person* p = personOf(o))
            persons.append(p);
    return persons;
}

ManagedObject* PersonListPane::createNewObject()
{
    ManagedObject* person = ContextPersons::createNewPerson(managedObjectContext());
    // The first person of a tree becomes its start person; an existing start person is not
    // replaced.
    if (person && !ContextPersons::startPerson(managedObjectContext()))
        ContextPersons::setStartPerson(managedObjectContext(), person);
    return person;
}

ManagedObject* PersonListPane::defaultObjectToSelect() const
{
    // May be null when no start person has been set.
    return ContextPersons::startPerson(managedObjectContext());
}

QString PersonListPane::displayNameForRemoveAlert(ManagedObject* object) const
{
    // An object that is no person gives an empty name.
    Person* p = personOf(object);
    return p ? p->fullName() : QString();
}

void PersonListPane::togglePersonBookmarked()
{
    // Each person flips on its own: a mixed selection stays mixed.
    for (Person* p : selectedPersons())
        p->setIsBookmarked(!p->isBookmarked());
    // Called once after the loop, so all flips are processed together.
    managedObjectContext()->processPendingChanges();
}

void PersonListPane::setStartPerson()
{
    const QList<Person*> persons = selectedPersons();
    if (persons.isEmpty())
        return;
    // With several persons selected, the last one becomes the start person.
    ContextPersons::setStartPerson(managedObjectContext(), persons.constLast());
    managedObjectContext()->processPendingChanges();
}

void PersonListPane::calculateKekule()
{
    // Needs exactly one selected person, although the table would take the first of several, so
    // the starting point is never ambiguous.
    if (arrayController()->selectionIndexes().size() != 1 || !personListTableView())
        return;
    if (!personListTableView()->setKekuleNumber())
        return;
    // Shows the column after the numbers were made, as the result would otherwise stay hidden.
    // Nothing is written if it is visible already.
    if (!valueForKey(QStringLiteral("showKekuleColumn")).toBool())
        setValue(true, QStringLiteral("showKekuleColumn"));
}

void PersonListPane::findDuplicatedToMerge()
{
    const QList<Person*> persons = selectedPersons();
    // Repeats the conditions that enable the button, as the menu can call this too.
    if (persons.isEmpty() || !findDuplicatesHandler())
        return;
    findDuplicatesHandler()(this, persons);
}

void PersonListPane::mergePersons()
{
    const QList<Person*> persons = selectedPersons();
    // None, one or two persons are passed on; the handler must therefore cope with a list shorter
    // than two. A third person has no place in a merge of two, so that only beeps.
    if (persons.size() > 2) {
        QApplication::beep();
        return;
    }
    if (mergeHandler())
        mergeHandler()(this, persons);
}

// Builds the entries by the number of objects: with none there is only "add", and with three or
// more the entries for editing, numbering, start person and merging are missing. Apart from the
// label menu, the actions work on the selection at the time of the click, so objects should match
// it.
void PersonListPane::buildContextMenu(QMenu* menu, const QList<ManagedObject*>& objects)
{
    const qsizetype count = objects.size();
    menu->addAction(localized(QStringLiteral("_PersonListPane_AddPersonContextualMenuItem")), this, [this] { addObject(); });
    if (count >= 1) {
        menu->addSeparator();
        menu->addAction(localized(QStringLiteral("_PersonListPane_RemovePersonContextualMenuItem")), this, [this] { removeObjects(); });
    }
    if (count == 1) {
        QAction* edit = menu->addAction(localized(QStringLiteral("_PersonListPane_EditPersonContextualMenuItem")), this,
                                        [this] { editObject(); });
        edit->setEnabled(canEditObject());
        menu->addSeparator();
        menu->addAction(localized(QStringLiteral("_PersonListPane_CalculateKekuleNumberMenuItem")), this, [this] { calculateKekule(); });
    }
    if (count >= 1) {
        menu->addSeparator();
        // The wording of the bookmark entry follows the first person alone, while the action flips
        // each selected person separately.
        Person* first = personOf(objects.constFirst());
        menu->addAction(localized(first && first->isBookmarked() ? QStringLiteral("_PersonListPane_RemoveBookmarkMenuItem")
                                                                 : QStringLiteral("_PersonListPane_AddBookmarkMenuItem")),
                        this, [this] { togglePersonBookmarked(); });
    }
    if (count == 1) {
        // Left out for the person that already is the start person, where it would change nothing.
        if (Person* p = personOf(objects.constFirst()); p && !p->isStartPerson())
            menu->addAction(localized(QStringLiteral("_PersonListPane_SetStartPersonMenuItem")), this, [this] { setStartPerson(); });
    }
    if (count >= 1) {
        menu->addSeparator();
        addLabelMenu(menu, objects);
        menu->addSeparator();
    }
    // The same action with two texts: one for a single person, whose partner is still to be
    // chosen, and one for a pair.
    if ((count == 1 || count == 2) && mergeHandler())
        menu->addAction(localized(count == 1 ? QStringLiteral("_PersonListPane_MergePerson") : QStringLiteral("_PersonListPane_MergePersons")),
                        this, [this] { mergePersons(); });
    if (count >= 1 && findDuplicatesHandler())
        menu->addAction(localized(QStringLiteral("_PersonListPane_FindDuplicatedToMergeMenuItem")), this,
                        [this] { findDuplicatedToMerge(); });
}

// True if the word occurs anywhere in the full name or in at least one further name, ignoring case
// and diacritics: "ann" finds "Johanna".
PredicatePtr PersonListPane::searchClauseForWord(const QString& word)
{
    // The word is an argument, never part of the format: quotes, backslashes and keywords stay literal.
    return Predicate::predicateWithFormat(
        QStringLiteral("fullName CONTAINS[cd] %@ OR ANY additionalNames.fullAdditionalName CONTAINS[cd] %@"),
        QVariantList{word, word});
}

// All words must be found, but each may be found in a different name: for "anna smith", the full
// name may supply the first and a further name the second. A text without words gives a null
// predicate, not one that matches nothing.
PredicatePtr PersonListPane::predicateForSearchText(const QString& text)
{
    std::vector<PredicatePtr> clauses;
    for (const QString& word : wordsOfSearchText(text))
        clauses.push_back(searchClauseForWord(word));
    if (clauses.empty())
        return {};
    // A single clause is returned as it is, without an AND around it.
    return clauses.size() == 1 ? clauses.front() : Predicate::andPredicate(std::move(clauses));
}
