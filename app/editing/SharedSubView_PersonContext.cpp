/*
 * Shows the family view of a pane's person and turns clicks in it into new panes. The view comes
 * from a maker function kept for the whole process; setting one registers the sub-view class, and
 * setting an empty one unregisters it. Building the content makes the view and connects its
 * clicks, while the drawing waits until the sub-view has been added to its container. The root
 * person is not stored here: the drawing and the click check both ask the host pane for it anew.
 */
#include "editing/SharedSubView_PersonContext.h"

#include "editing/EditingHosts.h"
#include "editing/EditingSupport.h"

#include "panes/GeometryText.h"
#include "panes/PathPaneContainerController.h"

#include "model/Family.h"
#include "model/Person.h"

#include <QWidget>

#include <cfloat>

namespace {

SharedSubView_PersonContext::ViewFactory& viewFactory()
{
    // A function-local static is built on the first call, so the maker can be set whatever order
    // other static objects start in.
    static SharedSubView_PersonContext::ViewFactory factory;
    return factory;
}

} // namespace

void SharedSubView_PersonContext::setViewFactory(ViewFactory factory)
{
    // The parameter is moved from here, so the test below has to read the stored maker.
    viewFactory() = std::move(factory);
    // Without the tree part's view the sub-view is left out (the container skips unknown names).
    if (viewFactory())
        SubViewClass::registerClass<SharedSubView_PersonContext>();
    else
        SubViewClass::unregisterClass(QStringLiteral("SharedSubView_PersonContext"));
}

bool SharedSubView_PersonContext::hasViewFactory()
{
    return bool(viewFactory());
}

SharedSubView_PersonContext::SharedSubView_PersonContext(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

SharedSubView_PersonContext::~SharedSubView_PersonContext() = default;

QString SharedSubView_PersonContext::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubView_PersonContextName"));
}

QVariant SharedSubView_PersonContext::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 200));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), double(FLT_MAX)));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

Person* SharedSubView_PersonContext::rootPerson() const
{
    // A pane of another kind, or no pane, gives a null host and so no root person.
    auto* host = dynamic_cast<PersonContextSubViewHost*>(functionPane());
    Person* p = host ? host->personForPersonContextView() : nullptr;
    return EditingSupport::isLiveRecord(p) ? p : nullptr;
}

QWidget* SharedSubView_PersonContext::buildContentViewInCode()
{
    // The first call fetches the maker and the second pair of brackets runs it. With no maker, or
    // one that returns null, the content is an empty widget.
    if (viewFactory())
        m_personContextView = viewFactory()();
    if (!m_personContextView)
        return new QWidget;
    // The view keeps these callbacks, so they hold a guarded pointer: a click that comes after
    // this object is gone does nothing.
    QPointer<SharedSubView_PersonContext> self(this);
    m_personContextView->setClickCallbacks(
        [self](Person* p) {
            if (self)
                self->didClickOnPerson(p);
        },
        [self](Family* f) {
            if (self)
                self->didClickOnFamilyConnection(f);
        });
    QWidget* w = m_personContextView->widget();
    return w ? w : new QWidget;
}

void SharedSubView_PersonContext::subViewDidAddToContainerView()
{
    BaseFunctionPaneContainerSubViewController::subViewDidAddToContainerView();
    if (!m_personContextView)
        return;
    m_personContextView->setMaxChildLevel(2);
    m_personContextView->setMaxParentLevel(2);
    m_personContextView->generateForRootPerson(rootPerson());
}

void SharedSubView_PersonContext::didClickOnPerson(Person* person)
{
    // The root person's pane is the one already showing, so a click on that card opens nothing.
    if (!person || !EditingSupport::isLiveRecord(person) || person == rootPerson())
        return;
    auto description = FunctionPaneDescription::create(QStringLiteral("EditPersonPane"), managedObjectContext());
    description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), person->variant());
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

void SharedSubView_PersonContext::didClickOnFamilyConnection(Family* family)
{
    if (!family || !EditingSupport::isLiveRecord(family))
        return;
    auto description = FunctionPaneDescription::create(QStringLiteral("EditFamilyPane"), managedObjectContext());
    description->localFunctionPaneAttributes().insert(QStringLiteral("familyObject"), family->variant());
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

void SharedSubView_PersonContext::subViewWillBeRemoved()
{
    // Empty callbacks cut the view off before the base class takes the sub-view down. The view
    // object itself stays until this object is destroyed.
    if (m_personContextView)
        m_personContextView->setClickCallbacks({}, {});
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
}
