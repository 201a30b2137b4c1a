/*
 * Builds the quick-access menus for a document's bookmarked records and for its labels, and opens
 * the chosen record in an edit pane. Each menu is first described as a MenuModel whose items carry
 * their actions, and only then rendered to a QMenu. An action ends in openDescription(), which
 * picks the container that receives the pane, or in a sheet for editing bookmarks or labels. The
 * bookmark sheet is a function shared by all controllers and has to be set before a menu is built
 * for its edit items to be enabled.
 */
#include "shell/QuickAccessController.h"

#include "foundation/StringTables.h"
#include "model/BaseMedia.h"
#include "model/BaseObject.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/AppImages.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MyDocument.h"
#include "VTGeometryHelper.h"

#include <QMenu>

#include <algorithm>

namespace {

// While this is empty, edit items are built disabled and editBookmarks() does nothing.
QuickAccessController::EditBookmarksSheet g_editBookmarksSheet;

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Renders at double density: a size of 14×14 asks for 28×28 pixels, and the ratio of 2 makes the
// result still measure 14×14 when drawn. A null icon gives a null image.
QImage namedImage(const char* name, const QSize& size)
{
    const QIcon icon = AppImages::iconNamed(QString::fromLatin1(name));
    if (icon.isNull())
        return {};
    QImage image = icon.pixmap(size, 2.0).toImage();
    image.setDevicePixelRatio(2);
    return image;
}

// Without a context the list is empty, so a controller that has no document still gets a menu with
// its headlines, each counting 0.
QList<ManagedObject*> bookmarked(ManagedObjectContext* context, const char* entity, const char* sortKey)
{
    if (!context)
        return {};
    FetchRequest request(QString::fromLatin1(entity));
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("isBookmarked == 1")));
    request.setSortDescriptors({SortDescriptor(QString::fromLatin1(sortKey))});
    Error error;
    return context->executeFetchRequest(request, &error); // a failed fetch gives an empty section
}

// Null, or an object that is not a BaseObject, gives an empty text.
QString objectDescription(const ManagedObject* object)
{
    const auto* base = dynamic_cast<const BaseObject*>(object);
    return base ? base->objectDescription() : QString();
}

// Disabled, so it serves as a caption and cannot be chosen. With three records the title is the
// localized text followed by " (3)".
MenuModelItem headline(const char* key, int count, const char* image)
{
    MenuModelItem item;
    item.title = localized(key) + QStringLiteral(" (%1)").arg(count);
    item.enabled = false;
    item.image = namedImage(image, QSize(14, 14));
    return item;
}

void openDescription(MyDocument* document, const FunctionPaneDescriptionPtr& description)
{
    if (!document || !description)
        return;
    // The document's own container is the default. A pane window without a container leaves it in
    // place, and with neither nothing is opened.
    PathPaneContainerController* target = document->pathPaneContainerController();
    // A pane window of the document that is active gets the pane instead.
    if (auto* window = qobject_cast<PathPaneContainerWindow*>(document->windowForSheet()))
        if (window->pathPaneContainerController())
            target = window->pathPaneContainerController();
    if (target)
        target->appendFunctionPaneWithFunctionPaneDescription(description);
}

} // namespace

void QuickAccessController::setEditBookmarksSheet(EditBookmarksSheet sheet)
{
    g_editBookmarksSheet = std::move(sheet);
}

// Queries the bookmarks anew on every call and builds three sections of the same shape: headline,
// indented records, edit item. The actions hold this controller and plain record pointers, so both
// must outlive any use of the menu.
MenuModel QuickAccessController::menuModel() const
{
    ManagedObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    MenuModel menu;
    // The action keeps `entity` as a bare pointer and runs after this function has returned. That
    // works because the callers below pass string literals, which live as long as the program.
    const auto editItem = [this](const char* key, const char* entity) {
        MenuModelItem item;
        item.title = localized(key);
        item.enabled = bool(g_editBookmarksSheet);
        item.action = [this, entity] { editBookmarks(QString::fromLatin1(entity)); };
        return item;
    };

    const QList<ManagedObject*> persons = bookmarked(context, "Person", "cached_fullNameForSorting");
    menu.push_back(headline("_QuickAccessController_PersonsHeadline", int(persons.size()), "Person.png"));
    for (ManagedObject* object : persons) {
        auto* person = dynamic_cast<Person*>(object);
        MenuModelItem item;
        // An object that cannot be cast to Person still gets a row, with its general description
        // and no picture.
        item.title = person ? person->fullNameWithBirthDateIfAvailable() : objectDescription(object);
        item.image = person ? MenuModelRendering::menuImage(person->genderIcon(), QSize(14, 14)) : QImage();
        item.indentation = 1;
        item.object = QVariant::fromValue(object);
        item.action = [this, object] { openPerson(object); };
        menu.push_back(item);
    }
    menu.push_back(editItem("_QuickAccessController_EditBookmarkedPersons", "Person"));
    menu.push_back(MenuModelItem::separatorItem());

    const QList<ManagedObject*> families = bookmarked(context, "Family", "objectDescription");
    menu.push_back(headline("_QuickAccessController_FamiliesHeadline", int(families.size()), "Family.png"));
    for (ManagedObject* family : families) {
        MenuModelItem item;
        item.title = objectDescription(family);
        item.image = namedImage("SmallMarriageIcon.png", QSize(14, 14));
        item.indentation = 1;
        item.object = QVariant::fromValue(family);
        item.action = [this, family] { openFamily(family); };
        menu.push_back(item);
    }
    menu.push_back(editItem("_QuickAccessController_EditBookmarkedFamilies", "Family"));
    menu.push_back(MenuModelItem::separatorItem());

    const QList<ManagedObject*> media = bookmarked(context, "BaseMedia", "objectDescription");
    menu.push_back(headline("_QuickAccessController_MediasHeadline", int(media.size()), "Media.png"));
    for (ManagedObject* object : media) {
        auto* record = dynamic_cast<BaseMedia*>(object);
        MenuModelItem item;
        item.title = MenuModelRendering::truncatedTitle(objectDescription(object), 40);
        // A thumbnail is preferred and the record's icon stands in when it is null; an object that
        // is not a BaseMedia stays without a picture.
        const QImage thumbnail = record ? record->thumbnail() : QImage();
        if (!thumbnail.isNull())
            item.image = MenuModelRendering::menuImage(thumbnail, QSize(16, 16));
        else if (record)
            item.image = record->objectIcon();
        item.indentation = 1;
        item.object = QVariant::fromValue(object);
        item.action = [this, object] { openMedia(object); };
        menu.push_back(item);
    }
    menu.push_back(editItem("_QuickAccessController_EditBookmarkedMedias", "BaseMedia"));
    return menu;
}

QMenu* QuickAccessController::menuForQuickAccessController() const
{
    return MenuModelRendering::menuFromModel(menuModel());
}

void QuickAccessController::openPerson(ManagedObject* person) const
{
    if (!m_document || !person)
        return;
    auto description = FunctionPaneDescription::create(QStringLiteral("EditPersonPane"), m_document->managedObjectContext());
    // The person travels in the description's attributes, which must be filled before
    // openDescription() hands it to a container.
    description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), QVariant::fromValue(person));
    openDescription(m_document, description);
}

void QuickAccessController::openFamily(ManagedObject* family) const
{
    if (!m_document || !family)
        return;
    auto description = FunctionPaneDescription::create(QStringLiteral("EditFamilyPane"), m_document->managedObjectContext());
    description->localFunctionPaneAttributes().insert(QStringLiteral("familyObject"), QVariant::fromValue(family));
    openDescription(m_document, description);
}

// No pane is named here: the record supplies its own edit description, so different kinds of media
// can open different panes. A null or foreign object fails the cast and nothing happens; a missing
// document is caught in openDescription().
void QuickAccessController::openMedia(ManagedObject* media) const
{
    if (const auto* base = dynamic_cast<const BaseObject*>(media))
        openDescription(m_document, FunctionPaneDescription::fromVariant(base->objectEditFunctionPaneDescription()));
}

void QuickAccessController::editBookmarks(const QString& entityName) const
{
    // Tested again when the item is chosen, since the sheet or the document may have changed after
    // the menu was built.
    if (g_editBookmarksSheet && m_document)
        g_editBookmarksSheet(m_document, entityName);
}

// Labels

MenuModel LabelsQuickAccessController::menuModel() const
{
    MenuModel menu;
    ManagedObjectContext* context = m_document ? m_document->managedObjectContext() : nullptr;
    QList<ManagedObject*> labels = context ? ContextLabels::allLabelsInContext(context) : QList<ManagedObject*>();
    // Titles compare by character code, so "Zoo" stands before "apple". The stable sort keeps
    // labels with equal titles in the order they were fetched.
    std::stable_sort(labels.begin(), labels.end(), [](ManagedObject* a, ManagedObject* b) {
        return a->value(QStringLiteral("title")).toString() < b->value(QStringLiteral("title")).toString();
    });
    for (ManagedObject* object : labels) {
        auto* label = dynamic_cast<Label*>(object);
        MenuModelItem item;
        item.title = QStringLiteral("%1 (%2)").arg(object->value(QStringLiteral("title")).toString())
                         .arg(object->toManyCount(QStringLiteral("objects")));
        if (label)
            item.image = MenuModelRendering::menuImage(label->icon(), QSize(14, 14));
        item.object = QVariant::fromValue(object);
        // A function instead of a finished menu: the records are read and sorted when it is
        // called. The count in the title was taken earlier, when the outer menu was built.
        item.submenu = [this, object] {
            MenuModel records;
            QList<ManagedObject*> members = object->toMany(QStringLiteral("objects"));
            // Unlike the label titles, these follow the ordering rules of the user's locale.
            std::stable_sort(members.begin(), members.end(), [](ManagedObject* a, ManagedObject* b) {
                return QString::localeAwareCompare(objectDescription(a), objectDescription(b)) < 0;
            });
            for (ManagedObject* member : members) {
                MenuModelItem entry;
                entry.title = objectDescription(member);
                if (const auto* base = dynamic_cast<const BaseObject*>(member))
                    entry.image = MenuModelRendering::menuImage(base->objectIcon(), QSize(14, 14));
                entry.object = QVariant::fromValue(member);
                entry.action = [this, member] { openObject(member); };
                records.push_back(entry);
            }
            // A label without records gets one disabled line, so its submenu does not come up
            // empty.
            if (records.empty()) {
                MenuModelItem none;
                none.title = localized("_LabelsQuickAccessController_NoObjectsWithThisLabel");
                none.enabled = false;
                records.push_back(none);
            }
            return records;
        };
        menu.push_back(item);
    }
    // With no labels or no document, the menu consists of just this separator and the edit item.
    menu.push_back(MenuModelItem::separatorItem());
    MenuModelItem edit;
    edit.title = localized("_LabelsQuickAccessController_EditLabels");
    edit.enabled = m_document && m_document->canOpenEditLabelsSheet();
    edit.action = [this] { editLabels(); };
    menu.push_back(edit);
    return menu;
}

QMenu* LabelsQuickAccessController::menuForLabelsQuickAccessController() const
{
    return MenuModelRendering::menuFromModel(menuModel());
}

// A label can hold records of different kinds, so the record itself supplies the pane to open, as
// in openMedia().
void LabelsQuickAccessController::openObject(ManagedObject* object) const
{
    if (const auto* base = dynamic_cast<const BaseObject*>(object))
        openDescription(m_document, FunctionPaneDescription::fromVariant(base->objectEditFunctionPaneDescription()));
}

void LabelsQuickAccessController::editLabels() const
{
    if (m_document)
        m_document->openEditLabelsSheet();
}
