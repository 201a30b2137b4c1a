#include "chartpanes/ChosenPerson.h"

#include "panes/FunctionPaneDescription.h"
#include "panes/PathPaneContainerController.h"

#include "foundation/NotificationCenter.h"

#include "model/ManagedObjectContext_ContextGeneral.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

namespace {

// Kept on the context: the chosen person's ID and a count of choices; a description notes the count
// of the choice it shows, so a later choice elsewhere is told from its own.
const char* const kChosenID = "genorraChosenPersonID";
const char* const kChosenCount = "genorraChosenPersonCount";
const QString kSeenCount = QStringLiteral("chosenPersonCount");

} // namespace

namespace ChosenPerson {

void remember(Person* person, FunctionPaneDescription* description)
{
    ManagedObjectContext* context = description ? description->managedObjectContext() : nullptr;
    if (!person || !context || person->managedObjectContext() != context)
        return;
    const int count = context->property(kChosenCount).toInt() + 1;
    context->setProperty(kChosenID, ContextGeneral::idForObject(context, person));
    context->setProperty(kChosenCount, count);
    description->localFunctionPaneAttributes().insert(kSeenCount, count);
}

void rememberShown(Person* person)
{
    ManagedObjectContext* context = person ? person->managedObjectContext() : nullptr;
    if (!context || person->isDeleted())
        return;
    const QString id = ContextGeneral::idForObject(context, person);
    // Showing the chosen person again is no new choice: panes that already show them stay current.
    if (context->property(kChosenID).toString() == id)
        return;
    context->setProperty(kChosenID, id);
    context->setProperty(kChosenCount, context->property(kChosenCount).toInt() + 1);
}

void followShownPanes()
{
    static ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        PathPaneContainerController::didShowPaneNotification(), nullptr, [](const Notification& notification) {
            rememberShown(dynamic_cast<Person*>(ManagedObject::fromVariant(notification.userInfo.value(QStringLiteral("personObject")))));
        });
}

Person* personToOpen(FunctionPaneDescription* description, const QString& key)
{
    if (!description)
        return nullptr;
    QVariantMap& attributes = description->localFunctionPaneAttributes();
    auto* own = dynamic_cast<Person*>(ManagedObject::fromVariant(attributes.value(key)));
    ManagedObjectContext* context = description->managedObjectContext();
    const int count = context ? context->property(kChosenCount).toInt() : 0;
    if (count == 0)
        return own;
    // Opened for a given person (by a button, the bubble): that person, and later choices count.
    if (own && !attributes.contains(kSeenCount)) {
        attributes.insert(kSeenCount, count);
        return own;
    }
    if (own && attributes.value(kSeenCount).toInt() >= count)
        return own;
    auto* chosen = dynamic_cast<Person*>(ContextGeneral::objectForID(context, context->property(kChosenID).toString()));
    attributes.insert(kSeenCount, count);
    if (!chosen || chosen->isDeleted())
        return own;
    attributes.insert(key, chosen->variant());
    return chosen;
}

} // namespace ChosenPerson
