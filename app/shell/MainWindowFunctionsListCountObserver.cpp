/*
 * Turns object-store changes into the numbers shown on the list's rows. The caller fills the map
 * of entity names to items, then runs the initial count; after that, the notification handler
 * registered in the constructor adjusts the number the item already holds. No separate total is
 * kept here, so the initial count has to come before the differences mean anything.
 */
#include "shell/MainWindowFunctionsListCountObserver.h"

#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "shell/MainWindowFunctionsListItem.h"

MainWindowFunctionsListCountObserver::MainWindowFunctionsListCountObserver(ManagedObjectContext* context)
    : m_context(context)
{
    // `m_observer` is declared last, so it is destroyed first, before the map the callback reads
    // through `this`.
    if (context)
        m_observer = NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContext::ObjectsDidChangeNotification, context,
            [this](const Notification& notification) { contextChanged(notification); });
}

MainWindowFunctionsListCountObserver::~MainWindowFunctionsListCountObserver() = default;

void MainWindowFunctionsListCountObserver::initialQueryCounts()
{
    for (auto it = m_itemsForCountDisplay.cbegin(); it != m_itemsForCountDisplay.cend(); ++it) {
        qint64 count = 0;
        if (m_context) {
            FetchRequest request(it.key());
            request.setIncludesSubentities(true);
            request.setIncludesPropertyValues(false);
            Error error;
            count = m_context->countForFetchRequest(request, &error);
            if (count < 0)
                count = 0; // a failed count shows 0
        }
        // Clamped before the cast: a count of 3,000,000,000 shows as 2,147,483,647 instead of
        // wrapping. Passed unanimated, so the first number appears without a flash.
        it.value()->setNewCountDisplayNumber(int(qMin<qint64>(count, std::numeric_limits<int>::max())), false);
    }
}

void MainWindowFunctionsListCountObserver::contextChanged(const Notification& notification)
{
    if (!m_context || !m_context->managedObjectModel())
        return;
    const QVariantList inserted = notification.userInfo.value(ManagedObjectContext::InsertedObjectsKey).toList();
    const QVariantList deleted = notification.userInfo.value(ManagedObjectContext::DeletedObjectsKey).toList();
    // Changed attributes alone can't alter a count.
    if (inserted.isEmpty() && deleted.isEmpty())
        return;
    const ManagedObjectModel* model = m_context->managedObjectModel();
    for (auto it = m_itemsForCountDisplay.cbegin(); it != m_itemsForCountDisplay.cend(); ++it) {
        const EntityDescription* entity = model->entityNamed(it.key());
        if (!entity)
            continue;
        // An object counts for its own entity and for the ancestors of that entity, so one
        // insertion can raise several items.
        const auto matching = [entity](const QVariantList& objects) {
            int n = 0;
            for (const QVariant& value : objects) {
                const auto* object = value.value<ManagedObject*>();
                if (object && object->entity() && object->entity()->isKindOfEntity(entity))
                    ++n;
            }
            return n;
        };
        // With 12 shown, 3 inserted and 1 deleted the item gets 14; with 2 in and 2 out it isn't
        // touched. A result below zero is stored as 0, since a negative number would hide the
        // pill.
        const int count = it.value()->countDisplayNumber() + matching(inserted) - matching(deleted);
        if (count != it.value()->countDisplayNumber())
            it.value()->setNewCountDisplayNumber(qMax(0, count), true);
    }
}
