#include "panes/PathControl.h"

#include "layers/Animation.h"
#include "layers/LayerAction.h"
#include "layers/MediaTimingFunction.h"
#include "layers/TextLayer.h"
#include "layers/Transaction.h"
#include "model/BaseObject.h"
#include "panes/AppImages.h"
#include "panes/ButtonLayer.h"
#include "panes/ImageLayer.h"

#include "VTGeometryHelper.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr qreal kElementHeight = 18;
constexpr qreal kRowX = 62;
constexpr qreal kRowRightRoom = 54;
constexpr qreal kRowFreeRoom = 14;
constexpr qreal kFirstElementOffset = 8;

QFont titleFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

// A button picture at twice its size in points, sharp at ratio 2.
QImage buttonImage(const QString& name)
{
    const QSizeF points = AppImages::sizeOfImageNamed(name);
    if (points.isEmpty())
        return {};
    QImage image = AppImages::iconNamed(name).pixmap((points * 2).toSize()).toImage();
    image.setDevicePixelRatio(2.0);
    return image;
}

QColor blended(const QColor& base, qreal fraction, const QColor& with)
{
    return QColor::fromRgbF(float(base.redF() + (with.redF() - base.redF()) * fraction),
                            float(base.greenF() + (with.greenF() - base.greenF()) * fraction),
                            float(base.blueF() + (with.blueF() - base.blueF()) * fraction), 1.0f);
}

std::shared_ptr<ButtonLayer> makeButton(PathControl* bar, const QString& image, void (PathControl::*action)())
{
    auto button = ButtonLayer::layer();
    button->setImage(buttonImage(image));
    button->setTarget(bar);
    button->setAction([bar, action](ButtonLayer*) { (bar->*action)(); });
    return button;
}

} // namespace

// Element

PathControlElementLayer::PathControlElementLayer(PathControl* pathControl)
    : m_pathControl(pathControl), m_iconLayer(ImageLayer::layer()), m_textLayer(TextLayer::layer())
{
    setStandardShadow();
    m_iconLayer->setShadowColor(Qt::black);
    m_iconLayer->setShadowOffset(QSizeF(0, 0));
    m_iconLayer->setShadowOpacity(0.3);
    m_iconLayer->setShadowRadius(0);
    m_textLayer->setShadowColor(QColor(255, 255, 255, 128));
    m_textLayer->setShadowOffset(QSizeF(0, -1));
    m_textLayer->setShadowOpacity(0.75);
    m_textLayer->setShadowRadius(0);
    m_textLayer->setFont(titleFont());
    m_textLayer->setFontSize(11);
    m_textLayer->setTruncationMode(TextLayer::TruncationMode::End);
    m_textLayer->setForegroundColor(Qt::black);
    m_textLayer->setDelegate(this);
    addSublayer(m_iconLayer);
    addSublayer(m_textLayer);
}

PathControlElementLayer::~PathControlElementLayer()
{
    m_textLayer->setDelegate(nullptr);
}

void PathControlElementLayer::setFunctionPaneDescription(const FunctionPaneDescriptionPtr& description)
{
    m_functionPaneDescription = description;
    updateProperties();
}

void PathControlElementLayer::updateProperties()
{
    const FunctionPaneDescription* d = m_functionPaneDescription.get();
    if (!d)
        return;
    const FunctionPaneClass* paneClass = d->functionPaneClassForDescription();
    if (!FunctionPaneClass::isPaneValid(paneClass, d))
        return;
    m_title = FunctionPaneClass::displayName(paneClass, d);
    m_icon = FunctionPaneClass::displayIcon(paneClass, d);
    m_textLayer->setString(m_title);
    m_iconLayer->setImage(m_icon);
    PathControl* bar = m_pathControl.data();
    if (showsNextPreviousButtons() && !m_backButtonLayer && bar) {
        m_backButtonLayer = makeButton(bar, QStringLiteral("pathBackButton.png"), &PathControl::didClickOnBackButton);
        m_nextButtonLayer = makeButton(bar, QStringLiteral("pathNextButton.png"), &PathControl::didClickOnForwardButton);
        addSublayer(m_backButtonLayer);
        addSublayer(m_nextButtonLayer);
    } else if (!showsNextPreviousButtons() && m_backButtonLayer) {
        m_backButtonLayer->removeFromSuperlayer();
        m_nextButtonLayer->removeFromSuperlayer();
        m_backButtonLayer.reset();
        m_nextButtonLayer.reset();
    }
    setNeedsLayout();
    layoutIfNeeded();
}

bool PathControlElementLayer::showsNextPreviousButtons() const
{
    if (!isTopLevelElement() || !m_functionPaneDescription)
        return false;
    const QVariantMap& attributes = m_functionPaneDescription->localFunctionPaneAttributes();
    return attributes.value(QStringLiteral("forwardBackwardObjectsArray")).toList().size() >= 2
        && ManagedObject::fromVariant(attributes.value(QStringLiteral("nextObject")))
        && ManagedObject::fromVariant(attributes.value(QStringLiteral("previousObject")));
}

bool PathControlElementLayer::isCurrentlyClicked() const
{
    return m_pathControl && m_pathControl->currentlyClickedLayer() == this;
}

bool PathControlElementLayer::isTopLevelElement() const
{
    return m_pathControl && !m_pathControl->elements().empty() && m_pathControl->elements().back().get() == this;
}

int PathControlElementLayer::indexOfPathElement() const
{
    if (!m_pathControl)
        return -1;
    const auto& elements = m_pathControl->elements();
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i].get() == this)
            return int(i);
    return -1;
}

int PathControlElementLayer::requiredWidth() const
{
    // A very long title is cut with an ellipsis instead of pushing the other elements out of the bar.
    int width = std::min(int(QFontMetricsF(titleFont()).horizontalAdvance(m_title)), MaximumTitleWidth) + 4;
    if (!isFirst())
        width += widthOfArrow();
    if (!m_icon.isNull())
        width += 16;
    width += widthOfArrow();
    if (showsNextPreviousButtons())
        width += 24;
    return width + 8;
}

void PathControlElementLayer::setStandardShadow()
{
    setShadowColor(Qt::black);
    setShadowOffset(QSizeF(0.5, -0.5));
    setShadowOpacity(0.9);
    setShadowRadius(1);
}

void PathControlElementLayer::layoutSublayers()
{
    const qreal w = bounds().width(), h = bounds().height();
    const qreal a = isFirst() ? 0 : widthOfArrow();
    qreal x = a + 8;
    if (!m_icon.isNull()) {
        m_iconLayer->setFrame(VTGeometryHelper::fittedRectInBounds(QRectF(a + 2, 2, 20, h - 4), QSizeF(24, 24)));
        x = a + 24;
    }
    qreal textWidth = std::trunc(w - x - widthOfArrow());
    if (m_backButtonLayer)
        textWidth -= 24;
    m_textLayer->setFrame(QRectF(x, h / 2 - 9, std::max<qreal>(0, textWidth), 16));
    if (m_backButtonLayer) {
        m_backButtonLayer->setFrame(QRectF(w - 36, h / 2 - 8, 16, 16));
        m_nextButtonLayer->setFrame(QRectF(w - 24, h / 2 - 8, 16, 16));
    }
}

void PathControlElementLayer::drawInContext(QPainter* painter)
{
    // Layer coordinates: y grows upward.
    const qreal w = bounds().width(), h = bounds().height(), a = widthOfArrow();
    QPainterPath outline;
    if (isFirst()) {
        outline.moveTo(0, 6);
        outline.cubicTo(0, 0, 0, 0, 6, 0);
    } else {
        outline.moveTo(0, 0);
    }
    outline.lineTo(w - a, 0);
    outline.lineTo(w, h / 2);
    outline.lineTo(w - a, h);
    if (isFirst()) {
        outline.lineTo(6, h);
        outline.cubicTo(0, h, 0, h, 0, h - 6);
    } else {
        outline.lineTo(0, h);
        outline.lineTo(a, h / 2);
    }
    outline.closeSubpath();

    QColor base;
    if (isTopLevelElement())
        base = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
    else if (isCurrentlyClicked())
        base = QColor::fromRgbF(0.5f, 0.7f, 1.0f);
    else
        base = QColor::fromRgbF(0.75f, 0.75f, 0.75f);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient vertical(QPointF(0, h), QPointF(0, 0));
    vertical.setColorAt(0, blended(base, 0.75, Qt::white));
    vertical.setColorAt(0.1, blended(base, 0.2, Qt::white));
    vertical.setColorAt(0.9, blended(base, 0.1, Qt::black));
    vertical.setColorAt(1, blended(base, 0.4, Qt::black));
    painter->fillPath(outline, vertical);
    QLinearGradient horizontal(QPointF(0, 0), QPointF(w, 0));
    horizontal.setColorAt(0, QColor(255, 255, 255, 13));
    horizontal.setColorAt(1, QColor(0, 0, 0, 13));
    painter->fillPath(outline, horizontal);
    painter->restore();
}

std::shared_ptr<LayerAction> PathControlElementLayer::actionForKey(const QString&)
{
    return nullptr;
}

std::shared_ptr<LayerAction> PathControlElementLayer::actionForLayer(Layer* layer, const QString&)
{
    return layer == m_textLayer.get() ? LayerAction::null() : nullptr;
}

// Row mask

PathControlElementContainerMask::PathControlElementContainerMask()
{
    setNeedsDisplayOnBoundsChange(true);
}

void PathControlElementContainerMask::drawInContext(QPainter* painter)
{
    const QRectF b = bounds();
    QLinearGradient fade(QPointF(0, 0), QPointF(8, 0));
    fade.setColorAt(0, Qt::transparent);
    fade.setColorAt(1, Qt::white);
    painter->fillRect(QRectF(0, 0, 8, b.height()), fade);
    painter->fillRect(QRectF(8, 0, std::max<qreal>(0, b.width() - 10), b.height()), Qt::white);
}

// Bar

PathControl::PathControl(QWidget* parent) : CALayerBar(parent)
{
    setStyle(3);
    resize(sizeHint());
    syncRootLayerWithSize();
    buildLayers();
}

PathControl::~PathControl()
{
    if (m_containerConnection)
        disconnect(m_containerConnection);
    m_currentlyClickedLayer.reset();
    m_elements.clear();
}

void PathControl::setFunctionPaneDescriptionsContainer(const std::shared_ptr<FunctionPaneDescriptionsContainer>& container)
{
    const std::shared_ptr<FunctionPaneDescriptionsContainer> keep = container;
    if (m_containerConnection)
        disconnect(m_containerConnection);
    m_functionPaneDescriptionsContainer = keep;
    if (keep)
        m_containerConnection = connect(keep.get(), &FunctionPaneDescriptionsContainer::functionPaneDescriptionsDidChange,
                                        this, &PathControl::buildLayers);
    buildLayers();
}

void PathControl::update()
{
    buildLayers();
}

void PathControl::setPathPaneContainerController(PathPaneContainerController* controller)
{
    m_pathPaneContainerController = controller;
}

void PathControl::buildLayers()
{
    Transaction::begin();
    Transaction::setAnimationDuration(0.5);
    Layer* background = backgroundLayer();
    if (!m_closeButton) {
        const qreal W = background->bounds().width(), H = background->bounds().height();
        m_historyBackButton = makeButton(this, QStringLiteral("pathHistoryBackButton.png"), &PathControl::didClickOnHistoryBackButton);
        m_historyBackButton->setFrame(QRectF(10, 0, 26, H));
        m_historyBackButton->setAutoresizingMask(Layer::MaxXMargin | Layer::MinYMargin | Layer::HeightSizable);
        m_historyForwardButton = makeButton(this, QStringLiteral("pathHistoryForwardButton.png"), &PathControl::didClickOnHistoryForwardButton);
        m_historyForwardButton->setFrame(QRectF(34, 0, 26, H));
        m_historyForwardButton->setAutoresizingMask(Layer::MaxXMargin | Layer::MinYMargin | Layer::HeightSizable);
        m_deferButton = makeButton(this, QStringLiteral("pathDeferButton.png"), &PathControl::didClickOnDeferButton);
        m_deferButton->setFrame(QRectF(W - 46, H / 2 - 8, 16, 16));
        m_deferButton->setAutoresizingMask(Layer::MinXMargin | Layer::MinYMargin);
        m_closeButton = makeButton(this, QStringLiteral("pathCloseButton.png"), &PathControl::didClickOnCloseButton);
        m_closeButton->setFrame(QRectF(W - 26, H / 2 - 8, 16, 16));
        m_closeButton->setAutoresizingMask(Layer::MinXMargin | Layer::MinYMargin);
        for (const auto& button : {m_historyBackButton, m_historyForwardButton, m_deferButton, m_closeButton})
            background->addSublayer(button);
        m_pathElementsContainerLayer = Layer::layer();
        m_pathElementsContainerLayer->setFrame(QRectF(kRowX, 0, std::max<qreal>(0, W - kRowX - kRowRightRoom), H));
        m_pathElementsContainerLayer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
        m_pathElementsContainerLayer->setMasksToBounds(true);
        auto mask = std::make_shared<PathControlElementContainerMask>();
        mask->setFrame(m_pathElementsContainerLayer->bounds());
        mask->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
        m_pathElementsContainerLayer->setMask(mask);
        background->addSublayer(m_pathElementsContainerLayer);
    }

    const FunctionPaneDescriptionsContainer::Path path =
        m_functionPaneDescriptionsContainer ? m_functionPaneDescriptionsContainer->functionPaneDescriptions()
                                            : FunctionPaneDescriptionsContainer::Path();
    while (!m_elements.empty() && !path.contains(m_elements.back()->functionPaneDescription())) {
        m_elements.back()->removeFromSuperlayer();
        m_elements.pop_back();
    }
    const std::size_t kept = m_elements.size();
    ElementList newElements;
    for (qsizetype i = qsizetype(m_elements.size()); i < path.size(); ++i) {
        auto element = std::make_shared<PathControlElementLayer>(this);
        m_elements.push_back(element);
        newElements.push_back(element);
        m_pathElementsContainerLayer->addSublayer(element);
        element->setFunctionPaneDescription(path.at(i));
    }
    for (const auto& element : m_elements)
        element->updateProperties();
    arrangeElementsWithNewElements(newElements, kept == 0, false);

    m_closeButton->setEnabled(m_elements.size() > 1);
    m_deferButton->setEnabled(!m_elements.empty());
    m_historyBackButton->setEnabled(m_functionPaneDescriptionsContainer
                                    && m_functionPaneDescriptionsContainer->canGoBackInHistory());
    m_historyForwardButton->setEnabled(m_functionPaneDescriptionsContainer
                                       && m_functionPaneDescriptionsContainer->canGoForwardInHistory());
    Transaction::commit();
    Transaction::flush();
}

int PathControl::totalWidthRequiredForAllElements() const
{
    int total = int(kFirstElementOffset);
    for (const auto& element : m_elements)
        total += element->requiredVisibleWidth();
    return total;
}

void PathControl::arrangeElementsWithNewElements(const ElementList& newElements, bool allElementsExchanged, bool)
{
    if (!m_pathElementsContainerLayer)
        return;
    const qreal room = m_pathElementsContainerLayer->bounds().width() - kRowFreeRoom;
    const int overflow = std::max(0, int(totalWidthRequiredForAllElements() - room));
    const qreal middle = backgroundLayer()->bounds().height() / 2;
    qreal x = kFirstElementOffset;
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        PathControlElementLayer* element = m_elements[i].get();
        const int width = element->requiredWidth();
        element->setZPosition(qreal(i) + 10);
        element->setBounds(QRectF(0, 0, width, kElementHeight));
        const QPointF position(x + width / 2.0 - overflow, middle);
        element->setAutoresizingMask(overflow != 0 ? Layer::MinXMargin : Layer::MaxXMargin);
        const bool isNew = std::find(newElements.begin(), newElements.end(), m_elements[i]) != newElements.end();
        if (!allElementsExchanged && isNew) {
            auto slide = BasicAnimation::animationWithKeyPath(QStringLiteral("position"));
            slide->setFromValue(QPointF(position.x() - 100, position.y()));
            slide->setToValue(position);
            slide->setDuration(0.7);
            slide->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeInEaseOut")));
            slide->setRemovedOnCompletion(false);
            slide->setFillMode(Animation::FillMode::Forwards);
            element->addAnimation(slide, QStringLiteral("positionAnimation"));
            auto fade = BasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
            fade->setFromValue(0.0);
            fade->setToValue(1.0);
            fade->setDuration(0.8);
            fade->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeOut")));
            fade->setRemovedOnCompletion(false);
            fade->setFillMode(Animation::FillMode::Forwards);
            element->addAnimation(fade, QStringLiteral("opacityAnimation"));
        }
        element->setPosition(position);
        element->setNeedsLayout();
        element->layoutIfNeeded();
        element->setNeedsDisplay();
        x += element->requiredVisibleWidth();
    }
}

bool PathControl::mouseDownInLayer(const QPointF&, CALayerResponder* layer)
{
    for (const auto& element : m_elements) {
        if (element.get() == layer) {
            m_currentlyClickedLayer = element;
            element->setNeedsDisplay();
            return true;
        }
    }
    return false;
}

bool PathControl::mouseUpInLayer(const QPointF&, CALayerResponder* layer, bool inside, bool)
{
    // Kept alive across the cut, which may drop the element.
    const std::shared_ptr<PathControlElementLayer> pressed = std::move(m_currentlyClickedLayer);
    if (pressed) {
        if (pressed.get() == layer && inside && m_functionPaneDescriptionsContainer) {
            const std::shared_ptr<FunctionPaneDescriptionsContainer> keep = m_functionPaneDescriptionsContainer;
            const int index = int(keep->functionPaneDescriptions().indexOf(pressed->functionPaneDescription()));
            if (index >= 0)
                keep->removeFunctionPaneDescriptionsToIndex(index, true);
        }
        pressed->setNeedsDisplay();
    }
    return true;
}

void PathControl::resizeEvent(QResizeEvent* event)
{
    CALayerBar::resizeEvent(event);
    Transaction::begin();
    Transaction::setDisableActions(true);
    arrangeElementsWithNewElements({}, false, false);
    Transaction::commit();
}

void PathControl::didClickOnCloseButton()
{
    if (const std::shared_ptr<FunctionPaneDescriptionsContainer> keep = m_functionPaneDescriptionsContainer)
        keep->removeLastFunctionPaneDescriptionAndTakeHistorySnapshot(true);
}

void PathControl::didClickOnDeferButton()
{
    PathPaneContainerController* controller = m_pathPaneContainerController.data();
    PathPaneDocumentInterface* document = controller ? controller->document() : nullptr;
    if (!document || !m_functionPaneDescriptionsContainer)
        return;
    if (const FunctionPaneDescriptionPtr last = m_functionPaneDescriptionsContainer->lastFunctionPaneDescription())
        document->newPathPaneDeferedWindowForFunctionPaneDescription(last);
}

void PathControl::didClickOnHistoryBackButton()
{
    if (const std::shared_ptr<FunctionPaneDescriptionsContainer> keep = m_functionPaneDescriptionsContainer)
        keep->goBackInHistory();
}

void PathControl::didClickOnHistoryForwardButton()
{
    if (const std::shared_ptr<FunctionPaneDescriptionsContainer> keep = m_functionPaneDescriptionsContainer)
        keep->goForwardInHistory();
}

void PathControl::didClickOnBackButton()
{
    stepToObjectUnder(QStringLiteral("previousObject"));
}

void PathControl::didClickOnForwardButton()
{
    stepToObjectUnder(QStringLiteral("nextObject"));
}

void PathControl::stepToObjectUnder(const QString& key)
{
    const std::shared_ptr<FunctionPaneDescriptionsContainer> keep = m_functionPaneDescriptionsContainer;
    const FunctionPaneDescriptionPtr last = keep ? keep->lastFunctionPaneDescription() : nullptr;
    if (!last)
        return;
    const QVariantList objects = last->localFunctionPaneAttributes().value(QStringLiteral("forwardBackwardObjectsArray")).toList();
    ManagedObject* object = ManagedObject::fromVariant(last->localFunctionPaneAttributes().value(key));
    const auto* record = dynamic_cast<const BaseObject*>(object);
    if (!record)
        return;
    const FunctionPaneDescriptionPtr next = FunctionPaneDescription::fromVariant(record->objectEditFunctionPaneDescription());
    if (!next)
        return;
    QVariantMap& attributes = next->localFunctionPaneAttributes();
    attributes.insert(QStringLiteral("forwardBackwardObjectsArray"), objects);
    qsizetype index = -1;
    for (qsizetype i = 0; i < objects.size(); ++i)
        if (ManagedObject::fromVariant(objects.at(i)) == object)
            index = i;
    if (index >= 0) {
        const qsizetype n = objects.size();
        attributes.insert(QStringLiteral("nextObject"), objects.at((index + 1) % n));
        attributes.insert(QStringLiteral("previousObject"), objects.at((index + n - 1) % n));
    }
    keep->replaceFunctionPaneAtIndex(int(keep->functionPaneDescriptions().size()) - 1, next, true);
}
