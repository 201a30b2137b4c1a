/*
 * Gives list views a common way to select a record, a bottom bar with edit button and search
 * field, and a word search in memory. Typed text is folded into words, and apply installs a filter
 * on the controller that asks the index about each object. Change notices of the context keep the
 * index current: touched objects are read again one by one, or the whole index is dropped and
 * rebuilt after a pause. When a build ends, a search still shown is applied again.
 */
#include "editing/ListSubViewSupport.h"

#include "editing/EditingSupport.h"

#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"

#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>

namespace ListSubViewSupport {

void selectObject(PreferenceSavingArrayController* controller, QTableView* table, QLineEdit* searchField,
    ManagedObject* object, const std::function<void(const QString&)>& searchChanged)
{
    if (!controller)
        return;
    // A negative row means that the list doesn't show the object, perhaps because of the search,
    // so the search is lifted before selecting.
    if (object && controller->rowOfObject(object->variant()) < 0) {
        if (searchField)
            searchField->clear();
        // Called directly as well, because there may be no field, and clearing an already empty
        // one emits nothing. The function must therefore be set whenever the object may be hidden.
        searchChanged(QString());
    }
    controller->setSelectedObjects(object ? QVariantList { object->variant() } : QVariantList {});
    // Looked up again, because lifting the search changes the rows. An object that is still not
    // listed gives -1 and nothing scrolls.
    const int row = object ? controller->rowOfObject(object->variant()) : -1;
    if (row >= 0 && table)
        table->scrollTo(controller->index(row, 0));
}

// Returns the new search field. The editButton reference is written only when the button is
// wanted; otherwise it keeps its former value.
QLineEdit* addEditButtonAndSearchField(ButtonBar* bar, PreferenceSavingArrayController* controller, QObject* owner,
    bool withEditButton, QPointer<ButtonBarButton>& editButton, std::function<void()> editClicked,
    std::function<void(const QString&)> searchChanged)
{
    if (withEditButton) {
        auto* button = new ButtonBarButton(
            QStringLiteral("EditButton.png"), QString(), [editClicked](ButtonBarButton*) { editClicked(); }, 52);
        button->setObjectName(QStringLiteral("editButton"));
        bar->addView(button, true, true);
        bar->addEmtpySpace(16, true);
        editButton = button;
        // The function can run when the button or the controller is already gone, so it holds both
        // weakly and does nothing once either is missing.
        QPointer<ButtonBarButton> guarded(button);
        QPointer<PreferenceSavingArrayController> list(controller);
        auto update = [guarded, list] {
            if (guarded && list)
                guarded->setEnabled(list->canRemove());
        };
        QObject::connect(controller, &PreferenceSavingArrayController::selectedObjectsChanged, button, update);
        // The signal reports later changes only, so the first state is set by hand.
        update();
    }
    bar->addEmtpySpace(8, false);
    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(EditingSupport::commonString(QStringLiteral("_Common_Search")));
    search->setClearButtonEnabled(true);
    search->setFixedWidth(100);
    QFont font = search->font();
    font.setPointSizeF(8);
    search->setFont(font);
    // With the owner as context, the connection ends when the owner is destroyed and the callback
    // can't run after that.
    QObject::connect(search, &QLineEdit::textChanged, owner, std::move(searchChanged));
    bar->addView(search, false, false);
    return search;
}

} // namespace ListSubViewSupport

ListSubViewWordSearch::ListSubViewWordSearch(PreferenceSavingArrayController* controller, const QString& entityName,
                                             ListSearchProvider provider, QObject* parent)
    : QObject(parent), m_controller(controller), m_entityName(entityName), m_index(new ListSearchIndex(this))
{
    m_index->setProvider(std::move(provider));
    m_index->setSource(
        [this] {
            // The index asks for this list when it reads the texts. If the controller has gone,
            // the list is empty.
            std::vector<ManagedObject*> objects;
            if (!m_controller)
                return objects;
            objects.reserve(size_t(m_controller->fetchedObjects().size()));
            for (const QVariant& v : m_controller->fetchedObjects())
                if (ManagedObject* o = ManagedObject::fromVariant(v))
                    objects.push_back(o);
            return objects;
        },
        [this](ManagedObject* o) { return m_controller && m_controller->hasFetchedObject(o); });
    // The context is read once here for the observer, so the controller must have it before this
    // object is made.
    ManagedObjectContext* context = controller ? controller->managedObjectContext() : nullptr;
    m_index->setContext(context);
    // A search shown while the texts were read again is applied to the new texts.
    connect(m_index, &ListSearchIndex::built, this, [this] {
        if (!m_words.isEmpty())
            apply();
    });
    // Each start begins the second anew, so a burst of changes leads to one rebuild. Starts at 0,
    // 400 and 900 ms fire once, at 1900 ms.
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(1000);
    connect(&m_rebuildTimer, &QTimer::timeout, this, [this] { m_index->buildInBackground(); });
    if (context)
        m_observer = NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContext::ObjectsDidChangeNotification, context,
            [this](const Notification& n) { contextChanged(n.userInfo); });
}

ListSubViewWordSearch::~ListSubViewWordSearch() = default;

void ListSubViewWordSearch::buildWhenEntered(QWidget* field)
{
    // Ends the earlier watch, so a second call follows only the new field.
    disconnect(m_entered);
    m_entered = connect(qApp, &QApplication::focusChanged, this, [this, field = QPointer<QWidget>(field)](QWidget*, QWidget* now) {
        // Focus leaving the application arrives as a null widget. Without the first test, it would
        // equal the weak pointer of a deleted field.
        if (now && now == field)
            buildInBackground();
    });
}

void ListSubViewWordSearch::setText(const QString& text)
{
    // "New York" gives the two words "New" and "York", or the one phrase "New York" when the whole
    // text is matched.
    const QStringList words = ListSearchIndex::foldedWords(
        m_matchesWholeText ? QStringList{text} : text.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    // Equal words alone are not enough to stop: a filter must also be present exactly when there
    // are words. If the controller has lost its filter while "anna" is still searched, the filter
    // is installed again.
    if (words == m_words && (m_controller && m_controller->hasObjectFilter()) == !words.isEmpty())
        return;
    m_words = words;
    apply();
}

void ListSubViewWordSearch::apply()
{
    if (!m_controller)
        return;
    if (m_words.isEmpty()) {
        m_controller->setObjectFilter({});
        return;
    }
    // The texts must be there before the filter runs. The filter keeps its own copy of the words,
    // so new words take effect only through another apply.
    m_index->build();
    m_controller->setObjectFilter([index = m_index, words = m_words](const QVariant& object) {
        return index->matches(ManagedObject::fromVariant(object), words);
    });
}

void ListSubViewWordSearch::contextChanged(const QVariantMap& userInfo)
{
    if (!m_index->isActive())
        return;
    if (userInfo.value(ManagedObjectContext::InvalidatedAllObjectsKey).toBool()) {
        // After this notice no indexed object can be relied on, so the index is emptied at once
        // and read again after the pause.
        m_index->drop();
        m_rebuildTimer.start();
        return;
    }
    ManagedObjectContext* context = m_controller ? m_controller->managedObjectContext() : nullptr;
    const ManagedObjectModel* model = context ? context->managedObjectModel() : nullptr;
    const EntityDescription* entity = model ? model->entityNamed(m_entityName) : nullptr;
    if (!entity)
        return;
    const ListSearchProvider& provider = m_index->provider();
    bool drop = false;
    bool changed = false;
    QList<ManagedObject*> touched;
    // Sorts each changed object into a case. One of the list's own entity is unindexed or noted
    // for reading; one of a listed entity drops the whole index; any other leads to its owner,
    // either the one the index knows or, if not deleted, the one the provider names.
    const auto each = [&](const QString& key, bool deleted) {
        for (const QVariant& v : userInfo.value(key).toList()) {
            ManagedObject* o = ManagedObject::fromVariant(v);
            if (!o)
                continue;
            if (o->entity()->isKindOfEntity(entity)) {
                changed = true;
                if (deleted)
                    m_index->unindex(o);
                else
                    touched.append(o);
            } else if (provider.entitiesDroppingIndex.contains(o->entity()->name())) {
                drop = true;
            } else if (ManagedObject* owner = m_index->ownerOf(o)) {
                touched.append(owner);
            } else if (!deleted && provider.ownerOfRelated) {
                if (ManagedObject* newOwner = provider.ownerOfRelated(o))
                    touched.append(newOwner);
            }
        }
    };
    // The passes only gather what must be read again. The reading waits until all three are done,
    // so it is skipped altogether if any object calls for a drop.
    each(ManagedObjectContext::DeletedObjectsKey, true);
    each(ManagedObjectContext::InsertedObjectsKey, false);
    each(ManagedObjectContext::UpdatedObjectsKey, false);
    if (drop) {
        // Read again once the changes pause; a search shown meanwhile keeps its rows until then.
        m_index->drop();
        m_rebuildTimer.start();
        return;
    }
    // An owner noted through a related record may have been deleted in the same notice. Indexing
    // it would bring back an entry that was just removed.
    for (ManagedObject* o : std::as_const(touched))
        if (!o->isDeleted()) {
            m_index->index(o);
            changed = true;
        }
    // A mere deletion counts as a change too. Without words no filter is set, so there is nothing
    // to refresh.
    if (changed && !m_words.isEmpty())
        apply();
}
