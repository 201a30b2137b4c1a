/*
 * Hosts the person context view inside a MyTreeEditPane and, when the context holds no persons,
 * covers it with an overlay that offers to create the first one. On being added to the container
 * it hands the view to the pane and counts the persons. The overlay is built from layers that have
 * this controller as delegate, which is how their layout comes back here. Its button leads to
 * addStartPerson, which creates the person, makes it the start person and has the pane select and
 * open it.
 */
#include "familyview/MyTreeEditPane_PersonContext.h"

#include "familyview/MyTreeEditPane.h"
#include "familyview/PersonContextView.h"

#include "panes/AppImages.h"
#include "panes/ButtonLayer.h"
#include "panes/ImageLayer.h"
#include "panes/TextLayers.h"

#include "foundation/StringTables.h"
#include "layers/LayerAction.h"
#include "layers/Transaction.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QFontDatabase>

#include <cfloat>
#include <cmath>

namespace {

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

} // namespace

MyTreeEditPane_PersonContext::MyTreeEditPane_PersonContext(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

MyTreeEditPane_PersonContext::~MyTreeEditPane_PersonContext()
{
    // The layers are shared and may outlive this controller, so they must not keep it as delegate.
    // They are null if the overlay was never built; the casts give the list a single element type.
    for (Layer* layer : {static_cast<Layer*>(m_noPersonsPresentOverlayLayer.get()), static_cast<Layer*>(m_headlineLayer.get()),
                         static_cast<Layer*>(m_informativeLayer.get()), static_cast<Layer*>(m_imageLayer.get()),
                         static_cast<Layer*>(m_addStartPersonButtonLayer.get())})
        if (layer)
            layer->setDelegate(nullptr);
}

QString MyTreeEditPane_PersonContext::subViewDisplayName()
{
    return text("_MyTreeEditPane_PersonContextSubViewName");
}

QVariant MyTreeEditPane_PersonContext::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return QStringLiteral("{200, 200}");
    // One arg call fills both %1 places, giving {3.4028235e+38, 3.4028235e+38}, in effect no upper
    // limit.
    if (key == QLatin1String("maxFrameSize"))
        return QStringLiteral("{%1, %1}").arg(double(FLT_MAX), 0, 'g', 8);
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* MyTreeEditPane_PersonContext::buildContentViewInCode()
{
    auto* view = new PersonContextView;
    view->setObjectName(QStringLiteral("personContextView"));
    m_personContextView = view;
    return view;
}

// Null when the function pane is missing or of another type, so callers check the result.
MyTreeEditPane* MyTreeEditPane_PersonContext::pane() const
{
    return qobject_cast<MyTreeEditPane*>(functionPane());
}

void MyTreeEditPane_PersonContext::subViewDidAddToContainerView()
{
    BaseFunctionPaneContainerSubViewController::subViewDidAddToContainerView();
    if (!m_personContextView)
        return;
    if (MyTreeEditPane* host = pane())
        host->personContextViewDidAppear(m_personContextView);
    if (ManagedObjectContext* context = managedObjectContext(); context && ContextPersons::personCountInContext(context) == 0)
        m_personContextView->setOverlayLayer(noPersonsOverlayLayer());
}

void MyTreeEditPane_PersonContext::subViewWillBeRemoved()
{
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
    // From here on, neither the overlay nor the view should call back into this controller.
    if (m_noPersonsPresentOverlayLayer)
        m_noPersonsPresentOverlayLayer->setDelegate(nullptr);
    if (m_personContextView)
        m_personContextView->setDelegate({});
}

std::shared_ptr<Layer> MyTreeEditPane_PersonContext::noPersonsOverlayLayer()
{
    if (m_noPersonsPresentOverlayLayer)
        return m_noPersonsPresentOverlayLayer;
    auto overlay = std::make_shared<Layer>();
    overlay->setBounds(QRectF(0, 0, 1000, 1000));
    overlay->setDelegate(this);

    QFont headline = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    headline.setPointSizeF(24);
    headline.setBold(true);
    QFont informative = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    informative.setPointSizeF(12);
    m_headlineLayer = AdvancedTextLayer::layer();
    m_headlineLayer->setString(text("_MyTreeEditPane_NoPersonsLayer_Headline"));
    m_headlineLayer->setFont(headline);
    m_headlineLayer->setMaximumLineHeight(32);
    m_informativeLayer = AdvancedTextLayer::layer();
    m_informativeLayer->setString(text("_MyTreeEditPane_NoPersonsLayer_Informative"));
    m_informativeLayer->setFont(informative);
    for (const auto& layer : {m_headlineLayer, m_informativeLayer}) {
        layer->setColor(Qt::white);
        layer->setAlignment(Qt::AlignHCenter);
        layer->setTextShadowOpacity(1);
        layer->setTextShadowBlurRadius(3);
        layer->setTextShadowOffset(QSizeF(1, -1));
        layer->setDelegate(this);
        overlay->addSublayer(layer);
    }

    m_imageLayer = ImageLayer::layer();
    m_imageLayer->setImage(AppImages::iconNamed(QStringLiteral("NoPersonPresentImage.png")).pixmap(QSize(160, 160), 2.0).toImage());
    m_imageLayer->setNeedsDisplayOnBoundsChange(true);
    m_imageLayer->setDelegate(this);
    overlay->addSublayer(m_imageLayer);

    m_addStartPersonButtonLayer = TextButtonLayer::layer();
    m_addStartPersonButtonLayer->setTitle(text("_MyTreeEditPane_NoPersonsLayer_AddFirstPersonButtonTitle"));
    m_addStartPersonButtonLayer->setTitleShadowBlurRadius(1);
    m_addStartPersonButtonLayer->setBackgroundImage(AppImages::iconNamed(QStringLiteral("NoPersonPresentCreatePersonButton.png"))
                                                        .pixmap(QSize(200, 32), 2.0)
                                                        .toImage());
    // Half of the 32 points of height set in layoutSublayersOfLayer, which makes the ends of the
    // button round.
    m_addStartPersonButtonLayer->setCornerRadius(16);
    m_addStartPersonButtonLayer->setShadowColor(Qt::black);
    m_addStartPersonButtonLayer->setShadowOffset(QSizeF(1.5, -1.5));
    m_addStartPersonButtonLayer->setShadowRadius(2);
    m_addStartPersonButtonLayer->setShadowOpacity(0.75);
    m_addStartPersonButtonLayer->setTarget(this);
    QPointer<MyTreeEditPane_PersonContext> self(this);
    m_addStartPersonButtonLayer->setAction([self](ButtonLayer*) {
        if (self)
            self->addStartPerson();
    });
    overlay->addSublayer(m_addStartPersonButtonLayer);

    // Stored last: layoutSublayersOfLayer compares against this member, so a layout call during
    // construction returns before it touches layers that do not exist yet.
    m_noPersonsPresentOverlayLayer = overlay;
    return overlay;
}

// The null action keeps the layers that have this delegate from animating their property changes.
std::shared_ptr<LayerAction> MyTreeEditPane_PersonContext::actionForLayer(Layer*, const QString&)
{
    return LayerAction::null();
}

void MyTreeEditPane_PersonContext::layoutSublayersOfLayer(Layer* layer)
{
    // The text and image layers share this delegate, but the overlay alone has sublayers to
    // arrange.
    if (layer != m_noPersonsPresentOverlayLayer.get())
        return;
    Transaction::begin();
    Transaction::setDisableActions(true);
    // With bounds of 1000 by 1000, r starts at 25, 25 and measures 950 by 950. The picture takes
    // the upper 60 percent, from y 405 to 975, and textHeight is 380, so the headline spans y 365
    // to 405.
    const QRectF r = layer->bounds().adjusted(25, 25, -25, -25);
    const auto round = [](double v) { return std::round(v); };
    m_imageLayer->setFrame(QRectF(round(r.x()), round(r.y() + 0.4 * r.height()), round(r.width()), round(0.6 * r.height())));
    // The headline above the informative text, both in the lower part above the button (y up).
    const double textHeight = round(0.4 * r.height());
    m_headlineLayer->setFrame(QRectF(round(r.x()), round(r.y() + textHeight - 40), round(r.width()), 40));
    // In the same example the text runs from y 65 to 361, 8 above the button's top edge at 57 and
    // 4 below the headline. The 84 is the sum of 40 below and 44 above; max prevents a negative
    // height in a small pane.
    m_informativeLayer->setFrame(QRectF(round(r.x()), round(r.y() + 40), round(r.width()), std::max(0.0, textHeight - 84)));
    m_addStartPersonButtonLayer->setFrame(QRectF(round(r.x() + r.width() / 2 - 100), round(r.y()), 200, 32));
    Transaction::commit();
}

// Without a context nothing happens. The person is made the start person and the changes are
// processed before the pane is asked to select it and open its edit window; without a pane the
// person is still created.
void MyTreeEditPane_PersonContext::addStartPerson()
{
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    auto* person = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
    if (!person)
        return;
    ContextPersons::setStartPerson(context, person);
    context->processPendingChanges();
    if (MyTreeEditPane* host = pane()) {
        host->selectPersonInList(person);
        host->openEditWindowForPerson(person, 0.75);
    }
}
