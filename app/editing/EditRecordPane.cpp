/*
 * Resolves the pane's record anew from the description at each request, so the hooks built on it
 * answer with an empty value once the record is gone. Class defaults come from the subclass's
 * paneDefaults, which can use defaultsWithSubViews to build them. Once the pane has its path
 * controller, it watches the context and has the path rebuilt when the record is deleted.
 */
#include "editing/EditRecordPane.h"

#include "editing/EditingSupport.h"

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/FunctionPaneContainerView.h"

#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QTimer>

EditRecordPane::EditRecordPane(const FunctionPaneDescriptionPtr& description, QString recordKey)
    : BaseFunctionPaneController(description), m_recordKey(std::move(recordKey))
{
}

EditRecordPane::~EditRecordPane() = default;

ManagedObject* EditRecordPane::record() const
{
    return EditingSupport::recordOfDescription(functionPaneDescription().get(), m_recordKey);
}

QVariant EditRecordPane::objectToObserveForDisplayNameChange()
{
    ManagedObject* object = record();
    return object ? object->variant() : QVariant();
}

QList<ManagedObject*> EditRecordPane::objectsToAddToToDo()
{
    ManagedObject* object = record();
    return object ? QList<ManagedObject*>{object} : QList<ManagedObject*>{};
}

QVariant EditRecordPane::classDefaultValueForKey(const QString& key) const
{
    return paneDefaults().value(key);
}

QVariantMap EditRecordPane::defaultsWithSubViews(const QStringList& subViews, const QVariantMap& paths)
{
    // The order of subViews is kept. Both lists start out the same; a pane that offers more than
    // it opens replaces "availableFunctionPaneNames" afterwards.
    QStringList registered;
    for (const QString& name : subViews)
        if (SubViewClass::classNamed(name))
            registered.append(name);
    QVariantMap defaults;
    defaults.insert(QStringLiteral("availableFunctionPaneNames"), registered);
    defaults.insert(QStringLiteral("openFunctionPaneNames"), registered);
    for (auto it = paths.begin(); it != paths.end(); ++it)
        defaults.insert(it.key() + QStringLiteral("_layoutGridPath"), it.value());
    return defaults;
}

bool EditRecordPane::isRecordValid(const FunctionPaneDescription* description, const QString& key)
{
    return EditingSupport::recordOfDescription(description, key) != nullptr;
}

QWidget* EditRecordPane::buildContentViewInCode()
{
    auto* view = new FunctionPaneContainerView(QRectF(0, 0, 800, 600));
    view->setFunctionPaneController(this);
    m_containerView = view;
    return view;
}

void EditRecordPane::didAssignPathPaneContainerController()
{
    BaseFunctionPaneController::didAssignPathPaneContainerController();
    ManagedObject* object = record();
    ManagedObjectContext* context = managedObjectContext();
    // Without a record or context there is nothing to watch, so no observer is added.
    if (!object || !context)
        return;
    // The guarded pointer turns null when the pane is destroyed, so a late notification returns
    // early.
    QPointer<EditRecordPane> self(this);
    m_deletionToken = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context, [self, object](const Notification& n) {
            if (!self)
                return;
            bool gone = false;
            // The record is matched by address; the captured pointer is not dereferenced here.
            for (const QVariant& v : n.userInfo.value(ManagedObjectContext::DeletedObjectsKey).toList())
                gone = gone || ManagedObject::fromVariant(v) == object;
            if (!gone)
                return;
            // Not from inside the notification: the rebuild ends this pane.
            PathPaneContainerController* controller = self->pathPaneContainerController();
            // The controller is also the timer's context object, so the call is dropped if the
            // controller is destroyed first.
            if (controller)
                QTimer::singleShot(0, controller, [controller] { controller->rebuildPanes(); });
        });
}
