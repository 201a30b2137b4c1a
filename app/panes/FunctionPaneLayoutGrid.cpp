#include "panes/FunctionPaneLayoutGrid.h"

#include "panes/AppImages.h"
#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/Drawing_Additions.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneSubViewContainerView.h"
#include "panes/GeometryText.h"
#include "panes/String_Additions.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/StringTables.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cfloat>
#include <cmath>

namespace {

constexpr double kLargestFloat = double(FLT_MAX);

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"), QStringLiteral("Genorra"));
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Base node

FunctionPaneLayoutGridBaseNode::FunctionPaneLayoutGridBaseNode(FunctionPaneLayoutGridSplitNode* hostNode,
                                                               FunctionPaneContainerView* containerView)
    : m_hostNode(hostNode), m_containerView(containerView)
{
}

FunctionPaneLayoutGridBaseNode::~FunctionPaneLayoutGridBaseNode() = default;

void FunctionPaneLayoutGridBaseNode::setHostNode(FunctionPaneLayoutGridSplitNode* host)
{
    m_hostNode = host;
    m_hostIsContainerView = false;
}

void FunctionPaneLayoutGridBaseNode::setHostContainerView()
{
    m_hostNode = nullptr;
    m_hostIsContainerView = true;
}

QRectF FunctionPaneLayoutGridBaseNode::updateFrameWithRect(const QRectF& rect)
{
    m_rect = rect;
    return rect;
}

QSizeF FunctionPaneLayoutGridBaseNode::minimumSize() const
{
    return {0, 0};
}

QSizeF FunctionPaneLayoutGridBaseNode::maximumSize() const
{
    return {kLargestFloat, kLargestFloat};
}

int FunctionPaneLayoutGridBaseNode::style() const
{
    return m_containerView ? m_containerView->functionPaneContainerViewStyle() : 0;
}

void FunctionPaneLayoutGridBaseNode::replaceInHostBy(const FunctionPaneLayoutGridNodePtr& node)
{
    if (m_hostNode)
        m_hostNode->exchangeLayoutGridNode(this, node);
    else if (m_hostIsContainerView && m_containerView)
        m_containerView->exchangeLayoutGridNode(this, node);
}

void FunctionPaneLayoutGridBaseNode::setNeedsDisplayInRect(const QRectF& rect) const
{
    if (m_containerView)
        m_containerView->update(rect.toAlignedRect());
}

// ---------------------------------------------------------------------------------------------------
// Leaf

FunctionPaneLayoutGridLeafNode::FunctionPaneLayoutGridLeafNode(FunctionPaneLayoutGridSplitNode* hostNode,
                                                               FunctionPaneContainerView* containerView)
    : FunctionPaneLayoutGridBaseNode(hostNode, containerView)
{
}

FunctionPaneLayoutGridLeafNode::~FunctionPaneLayoutGridLeafNode()
{
    stopPlaceholderAnimation();
    for (const auto& c : std::as_const(m_subViewControllers))
        if (c && c->layoutGridLeafNode() == this)
            c->setLayoutGridLeafNode(nullptr);
}

QList<BaseFunctionPaneContainerSubViewController*> FunctionPaneLayoutGridLeafNode::subViewControllers() const
{
    QList<BaseFunctionPaneContainerSubViewController*> list;
    for (const auto& c : m_subViewControllers)
        if (c)
            list.append(c.data());
    return list;
}

int FunctionPaneLayoutGridLeafNode::count() const
{
    return int(subViewControllers().size());
}

void FunctionPaneLayoutGridLeafNode::addSubViewController(BaseFunctionPaneContainerSubViewController* controller)
{
    if (!controller)
        return;
    m_subViewControllers.append(controller);
    controller->setLayoutGridLeafNode(this);
    if (!m_frontmostController)
        m_frontmostController = controller;
    makeFrontmostController(m_frontmostController.data());
    updateFrameWithRect(m_rect);
}

void FunctionPaneLayoutGridLeafNode::removeSubViewController(BaseFunctionPaneContainerSubViewController* controller)
{
    if (!controller)
        return;
    if (controller->layoutGridLeafNode() == this)
        controller->setLayoutGridLeafNode(nullptr);
    m_subViewControllers.removeAll(QPointer<BaseFunctionPaneContainerSubViewController>(controller));
    m_subViewControllers.removeAll(QPointer<BaseFunctionPaneContainerSubViewController>());
    if (m_frontmostController == controller)
        m_frontmostController = nullptr;
    if (!m_frontmostController && !m_subViewControllers.isEmpty())
        m_frontmostController = m_subViewControllers.first();
    updateFrontmostController();
    updateFrameWithRect(m_rect);
}

void FunctionPaneLayoutGridLeafNode::removeAllSubViewControllers()
{
    while (!m_subViewControllers.isEmpty()) {
        BaseFunctionPaneContainerSubViewController* first = m_subViewControllers.first().data();
        if (!first) {
            m_subViewControllers.removeFirst();
            continue;
        }
        removeSubViewController(first);
    }
    updateFrameWithRect(m_rect);
}

void FunctionPaneLayoutGridLeafNode::reorderSubViewController(BaseFunctionPaneContainerSubViewController* controller,
                                                              int toIndex)
{
    const qsizetype from = m_subViewControllers.indexOf(QPointer<BaseFunctionPaneContainerSubViewController>(controller));
    if (from < 0 || from == toIndex || toIndex < 0 || toIndex >= m_subViewControllers.size())
        return;
    m_subViewControllers.move(from, toIndex);
}

void FunctionPaneLayoutGridLeafNode::makeFrontmostController(BaseFunctionPaneContainerSubViewController* controller)
{
    m_frontmostController = controller;
    updateFrontmostController();
}

void FunctionPaneLayoutGridLeafNode::updateFrontmostController()
{
    if (!m_frontmostController)
        return;
    const QList<BaseFunctionPaneContainerSubViewController*> list = subViewControllers();
    const qsizetype p = list.indexOf(m_frontmostController.data());
    if (p < 0)
        return;
    for (qsizetype i = 0; i < p; ++i)
        list[i]->hideContentView(true, true, false);
    for (qsizetype i = list.size() - 1; i > p; --i)
        list[i]->hideContentView(true, true, false);
    list[p]->hideContentView(false, true, true);
}

void FunctionPaneLayoutGridLeafNode::setIsPlaceholderForSubViewController(bool placeholder)
{
    m_isPlaceholderForSubViewController = placeholder;
    if (placeholder)
        startPlaceholderAnimation();
    else
        stopPlaceholderAnimation();
    updateFrameWithRect(m_rect);
}

void FunctionPaneLayoutGridLeafNode::startPlaceholderAnimation()
{
    stopPlaceholderAnimation();
    m_placeholderLinePhaseTimerLastFireDate.start();
    m_placeholderLinePhaseTimer = std::make_unique<QTimer>();
    m_placeholderLinePhaseTimer->setInterval(50);
    QObject::connect(m_placeholderLinePhaseTimer.get(), &QTimer::timeout, [this] { placeholderLinePhaseTimerFired(); });
    m_placeholderLinePhaseTimer->start();
}

void FunctionPaneLayoutGridLeafNode::stopPlaceholderAnimation()
{
    if (m_placeholderLinePhaseTimer) {
        m_placeholderLinePhaseTimer->stop();
        // The timer may be the one firing right now: let the event loop delete it.
        m_placeholderLinePhaseTimer.release()->deleteLater();
    }
    m_placeholderLinePhaseTimerLastFireDate.invalidate();
}

void FunctionPaneLayoutGridLeafNode::placeholderLinePhaseTimerFired()
{
    if (m_subViewControllers.isEmpty()) {
        stopPlaceholderAnimation();
        return;
    }
    const qint64 elapsedMs = m_placeholderLinePhaseTimerLastFireDate.isValid()
        ? m_placeholderLinePhaseTimerLastFireDate.restart()
        : (m_placeholderLinePhaseTimerLastFireDate.start(), 0);
    m_placeholderLinePhase += 30.0f * float(elapsedMs) / 1000.0f;
    setNeedsDisplayInRect(m_rect);
}

std::shared_ptr<FunctionPaneLayoutGridSplitNode>
FunctionPaneLayoutGridLeafNode::splitNodeWithNewNode(const FunctionPaneLayoutGridNodePtr& node, bool newNodeIsFirstNode,
                                                     bool isVertical)
{
    auto split = std::make_shared<FunctionPaneLayoutGridSplitNode>(hostNode(), containerView(), isVertical);
    if (hostIsContainerView())
        split->setHostContainerView();
    split->FunctionPaneLayoutGridBaseNode::updateFrameWithRect(m_rect);
    // Keeps this leaf alive while its host lets go of it.
    const FunctionPaneLayoutGridNodePtr self = shared_from_this();
    replaceInHostBy(split);
    if (newNodeIsFirstNode) {
        split->setFirstSubNode(node);
        split->setSecondSubNode(self);
    } else {
        split->setFirstSubNode(self);
        split->setSecondSubNode(node);
    }
    return split;
}

std::shared_ptr<FunctionPaneLayoutGridSplitNode>
FunctionPaneLayoutGridLeafNode::splitNodeWithNewNode(const FunctionPaneLayoutGridNodePtr& node, const QPointF& withPoint)
{
    const float dx = float(withPoint.x()) - (float(m_rect.x()) + float(m_rect.width()) * 0.5f);
    const float dy = float(withPoint.y()) - (float(m_rect.y()) + float(m_rect.height()) * 0.5f);
    if (std::fabs(dx) > std::fabs(dy))
        return splitNodeWithNewNode(node, dx < 0, true);
    return splitNodeWithNewNode(node, dy < 0, false);
}

QString FunctionPaneLayoutGridLeafNode::layoutGridPathForController(
    const BaseFunctionPaneContainerSubViewController* controller) const
{
    if (!hostNode())
        return QString(QLatin1String(""));
    return hostNode()->layoutGridPathForNode(this, controller);
}

void FunctionPaneLayoutGridLeafNode::redirectMouseDownEvent(QMouseEvent* event,
                                                            const BaseFunctionPaneContainerSubViewController* other)
{
    for (BaseFunctionPaneContainerSubViewController* c : subViewControllers())
        if (c != other && c->view())
            c->view()->mouseDown(event, true);
}

QRectF FunctionPaneLayoutGridLeafNode::updateFrameWithRect(const QRectF& rect)
{
    FunctionPaneLayoutGridBaseNode::updateFrameWithRect(rect);
    if (m_isPlaceholderForSubViewController)
        return rect;
    for (BaseFunctionPaneContainerSubViewController* c : subViewControllers()) {
        const QRectF r(std::round(rect.x()), std::round(rect.y()), std::round(rect.width()), std::round(rect.height()));
        if (!(r.width() > 20 && r.height() > 20))
            continue;
        const QSizeF maxSize = c->maxFrameSize();
        const QSizeF minSize = c->minFrameSize();
        const double width = std::min(maxSize.width(), std::max(minSize.width(), r.width()));
        const double height = std::min(maxSize.height(), std::max(minSize.height(), r.height()));
        c->setContainerFrame(QRectF(r.x(), r.y(), width, height));
    }
    return rect;
}

QSizeF FunctionPaneLayoutGridLeafNode::minimumSize() const
{
    double w = double(FLT_MIN), h = double(FLT_MIN);
    for (BaseFunctionPaneContainerSubViewController* c : subViewControllers()) {
        const QSizeF s = c->minFrameSize();
        w = std::max(w, s.width());
        h = std::max(h, s.height());
    }
    if (w == double(FLT_MIN) || h == double(FLT_MIN))
        return FunctionPaneLayoutGridBaseNode::minimumSize();
    return {w, h};
}

QSizeF FunctionPaneLayoutGridLeafNode::maximumSize() const
{
    double w = kLargestFloat, h = kLargestFloat;
    for (BaseFunctionPaneContainerSubViewController* c : subViewControllers()) {
        const QSizeF s = c->maxFrameSize();
        w = std::min(w, s.width());
        h = std::min(h, s.height());
    }
    if (w == kLargestFloat && h == kLargestFloat)
        return FunctionPaneLayoutGridBaseNode::maximumSize();
    return {w, h};
}

FunctionPaneLayoutGridLeafNode*
FunctionPaneLayoutGridLeafNode::findLeafNodeWithSubViewController(const BaseFunctionPaneContainerSubViewController* controller)
{
    for (const auto& c : std::as_const(m_subViewControllers))
        if (c.data() == controller)
            return this;
    return nullptr;
}

FunctionPaneLayoutGridLeafNode*
FunctionPaneLayoutGridLeafNode::findLeafNodeWithSubViewControllerNamed(const QString& name,
                                                                       BaseFunctionPaneContainerSubViewController** out)
{
    for (BaseFunctionPaneContainerSubViewController* c : subViewControllers()) {
        if (c->className() == name) {
            if (out)
                *out = c;
            return this;
        }
    }
    return nullptr;
}

FunctionPaneLayoutGridLeafNode* FunctionPaneLayoutGridLeafNode::findNodeAtPoint(const QPointF& point)
{
    // The platform's test: the lower and left edges are inside, the upper and right ones are not.
    const bool inside = point.x() >= m_rect.x() && point.x() < m_rect.x() + m_rect.width() && point.y() >= m_rect.y()
        && point.y() < m_rect.y() + m_rect.height();
    return inside ? this : nullptr;
}

void FunctionPaneLayoutGridLeafNode::drawRect(QPainter* painter, const QRectF&)
{
    if (!m_isPlaceholderForSubViewController)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool stacks = count() > 1;
    QPen pen(QColor::fromRgbF(0, 0, 0, 0.5f), 10);
    pen.setDashPattern(stacks ? QList<qreal>{5, 2} : QList<qreal>{2, 1}); // in line widths: 50/20 or 20/10
    pen.setDashOffset(m_placeholderLinePhase / 10.0f);
    // White soft shadow under the outline.
    QPainterPath outline;
    outline.addRoundedRect(m_rect.adjusted(15, 15, -15, -15), 15, 15);
    DrawingAdditions::strokePathWithShadowCopy(painter, outline, pen, QColor::fromRgbF(1, 1, 1, 0.8f), QPointF(1.5, 1.5));

    const QString caption = localized(stacks ? "_LayoutGrid_StackWindowHere" : "_LayoutGrid_PlaceWindowHere");
    const QRectF textRect = m_rect.adjusted(40, 40, -40, -40);
    QFont font;
    font.setBold(true);
    font.setPixelSize(16);
    const float h = StringAdditions::heightOfStringWhenDrawingWithWidth(caption, float(textRect.width()), font);
    if (textRect.height() > h) {
        painter->setFont(font);
        const QRectF r(textRect.x(), m_rect.y() + m_rect.height() / 2 - h / 2, textRect.width(), h);
        painter->setPen(QColor::fromRgbF(1, 1, 1, 0.8f));
        painter->drawText(r.translated(1.5, 1.5), Qt::AlignHCenter | Qt::TextWordWrap, caption);
        painter->setPen(QColor::fromRgbF(0, 0, 0, 0.5f));
        painter->drawText(r, Qt::AlignHCenter | Qt::TextWordWrap, caption);
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------------------
// Split

FunctionPaneLayoutGridSplitNode::FunctionPaneLayoutGridSplitNode(FunctionPaneLayoutGridSplitNode* hostNode,
                                                                 FunctionPaneContainerView* containerView, bool isVertical)
    : FunctionPaneLayoutGridBaseNode(hostNode, containerView), m_isVertical(isVertical)
{
}

FunctionPaneLayoutGridSplitNode::~FunctionPaneLayoutGridSplitNode()
{
    for (const auto* node : {&m_firstSubNode, &m_secondSubNode})
        if (*node && (*node)->hostNode() == this)
            (*node)->setHostNode(nullptr);
}

void FunctionPaneLayoutGridSplitNode::setFirstSubNode(const FunctionPaneLayoutGridNodePtr& node)
{
    m_firstSubNode = node;
    if (node)
        node->setHostNode(this);
}

void FunctionPaneLayoutGridSplitNode::setSecondSubNode(const FunctionPaneLayoutGridNodePtr& node)
{
    m_secondSubNode = node;
    if (node)
        node->setHostNode(this);
}

bool FunctionPaneLayoutGridSplitNode::exchangeLayoutGridNode(const FunctionPaneLayoutGridBaseNode* oldNode,
                                                             const FunctionPaneLayoutGridNodePtr& withNode)
{
    if (m_firstSubNode.get() == oldNode) {
        const FunctionPaneLayoutGridNodePtr keep = m_firstSubNode;
        setFirstSubNode(withNode);
        return true;
    }
    if (m_secondSubNode.get() == oldNode) {
        const FunctionPaneLayoutGridNodePtr keep = m_secondSubNode;
        setSecondSubNode(withNode);
        return true;
    }
    return false;
}

void FunctionPaneLayoutGridSplitNode::collapseByDroppingNode(const FunctionPaneLayoutGridBaseNode* node)
{
    FunctionPaneLayoutGridNodePtr survivor;
    if (m_firstSubNode.get() == node)
        survivor = m_secondSubNode;
    else if (m_secondSubNode.get() == node)
        survivor = m_firstSubNode;
    else {
        qWarning().noquote() << QStringLiteral("Collapse Drop Node not found!");
        return;
    }
    // This split may go away in the exchange; hold it until the end.
    const FunctionPaneLayoutGridNodePtr self = shared_from_this();
    replaceInHostBy(survivor);
}

QRectF FunctionPaneLayoutGridSplitNode::splitterRect() const
{
    const int s = style();
    if (s == 1) {
        if (!m_firstSubNode || !m_secondSubNode)
            return {};
        const QRectF f = m_firstSubNode->rect();
        const QRectF g = m_secondSubNode->rect();
        if (m_isVertical)
            return {f.x() + f.width(), f.y(), g.x() - (f.x() + f.width()), f.height()};
        return {f.x(), f.y() + f.height(), f.width(), g.y() - (f.y() + f.height())};
    }
    if (s == 0) {
        const double d = m_dividerPosition;
        const QRectF& r = m_rect;
        if (m_isVertical)
            return {std::round(d * r.width() + r.x() - 3), std::round(r.height() / 2 + r.y() - 16), 6, 32};
        return {std::round(r.width() / 2 + r.x() - 16), std::round(d * r.height() + r.y() - 3), 32, 6};
    }
    return {};
}

void FunctionPaneLayoutGridSplitNode::dragSplitterToPoint(const QPointF& point)
{
    const double d = m_dividerPosition;
    const QRectF& r = m_rect;
    if (m_isVertical)
        m_dividerPosition = float(d + (point.x() - (d * r.width() + r.x())) / r.width());
    else
        m_dividerPosition = float(d + (point.y() - (d * r.height() + r.y())) / r.height());
    updateFrameWithRect(m_rect);
    setNeedsDisplayInRect(m_rect);
}

QString FunctionPaneLayoutGridSplitNode::layoutGridPathForNode(const FunctionPaneLayoutGridBaseNode* node,
                                                               const BaseFunctionPaneContainerSubViewController* forController) const
{
    QString path;
    if (hostNode())
        path += hostNode()->layoutGridPathForNode(this, forController);
    if (!path.isEmpty())
        path += QLatin1Char('/');
    path += node == m_firstSubNode.get() ? QStringLiteral("L;") : QStringLiteral("R;");
    path += GeometryText::stringFromFloat(m_dividerPosition);
    path += m_isVertical ? QStringLiteral(";V") : QStringLiteral(";H");
    if (node && node->isLeaf()) {
        const auto* leaf = static_cast<const FunctionPaneLayoutGridLeafNode*>(node);
        if (leaf->count() >= 2 && leaf->frontmostController() == forController)
            path += QStringLiteral(";F");
    }
    return path;
}

QRectF FunctionPaneLayoutGridSplitNode::updateFrameWithRect(const QRectF& rect)
{
    FunctionPaneLayoutGridBaseNode::updateFrameWithRect(rect);
    if (!m_firstSubNode || !m_secondSubNode)
        return rect;
    const QSizeF min1 = m_firstSubNode->minimumSize(), max1 = m_firstSubNode->maximumSize();
    const QSizeF min2 = m_secondSubNode->minimumSize(), max2 = m_secondSubNode->maximumSize();
    const bool v = m_isVertical;
    const float a1min = float(v ? min1.width() : min1.height());
    const float a1max = float(v ? max1.width() : max1.height());
    const float a2min = float(v ? min2.width() : min2.height());
    const float a2max = float(v ? max2.width() : max2.height());
    const float c1min = float(v ? min1.height() : min1.width());
    const float c2min = float(v ? min2.height() : min2.width());
    float L = float(v ? rect.width() : rect.height());
    const float K = float(v ? rect.height() : rect.width());

    if (a1min == a1max || a2min == a2max)
        m_isFixed = true;
    const float g = (style() == 1 && !m_isFixed) ? 6.0f : 0.0f;
    if (v)
        L -= g;
    if (L > a1max + a2max)
        L = a1max + a2max - g;
    float d = m_dividerPosition;
    if (d * L > a1max)
        m_dividerPosition = a1max / L;
    else if ((1 - d) * L > a2max)
        m_dividerPosition = 1 - a2max / L;
    const float Kp = std::max({K, c1min, c2min});
    if (a1min + a2min > L)
        L = a1min + a2min - g;
    d = m_dividerPosition;
    if (a1min > d * L)
        m_dividerPosition = a1min / L;
    else if (g + a2min > (1 - d) * L)
        m_dividerPosition = 1 - (g + a2min) / L;
    d = m_dividerPosition;

    const float x = float(rect.x()), y = float(rect.y());
    QRectF first, second;
    if (v) {
        first = QRectF(std::round(x), std::round(y), std::round(L * d), std::round(Kp));
        second = QRectF(std::round(x + L * d + g), std::round(y), std::round((1 - d) * L), std::round(Kp));
    } else {
        first = QRectF(std::round(x), std::round(y), std::round(Kp), std::round(L * d));
        second = QRectF(std::round(x), std::round(y + L * d + g), std::round(Kp), std::round((1 - d) * L - g));
    }
    m_firstSubNode->updateFrameWithRect(first);
    m_secondSubNode->updateFrameWithRect(second);
    m_rect = first.united(second);
    return m_rect;
}

QSizeF FunctionPaneLayoutGridSplitNode::combinedSize(bool minimum) const
{
    if (!m_firstSubNode || !m_secondSubNode)
        return minimum ? FunctionPaneLayoutGridBaseNode::minimumSize() : FunctionPaneLayoutGridBaseNode::maximumSize();
    const QSizeF a = minimum ? m_firstSubNode->minimumSize() : m_firstSubNode->maximumSize();
    const QSizeF b = minimum ? m_secondSubNode->minimumSize() : m_secondSubNode->maximumSize();
    if (m_isVertical)
        return {a.width() + b.width(), float(a.height()) > float(b.height()) ? a.height() : b.height()};
    return {float(a.width()) > float(b.width()) ? a.width() : b.width(), a.height() + b.height()};
}

QSizeF FunctionPaneLayoutGridSplitNode::minimumSize() const
{
    return combinedSize(true);
}

QSizeF FunctionPaneLayoutGridSplitNode::maximumSize() const
{
    return combinedSize(false);
}

void FunctionPaneLayoutGridSplitNode::updateFrontmostController()
{
    if (m_firstSubNode)
        m_firstSubNode->updateFrontmostController();
    if (m_secondSubNode)
        m_secondSubNode->updateFrontmostController();
}

FunctionPaneLayoutGridLeafNode* FunctionPaneLayoutGridSplitNode::findLargestLeafNode()
{
    FunctionPaneLayoutGridLeafNode* a = m_firstSubNode ? m_firstSubNode->findLargestLeafNode() : nullptr;
    FunctionPaneLayoutGridLeafNode* b = m_secondSubNode ? m_secondSubNode->findLargestLeafNode() : nullptr;
    if (!a || !b)
        return a ? a : b;
    const double areaA = a->rect().width() * a->rect().height();
    const double areaB = b->rect().width() * b->rect().height();
    return areaB > areaA ? b : a;
}

FunctionPaneLayoutGridLeafNode*
FunctionPaneLayoutGridSplitNode::findLeafNodeWithSubViewController(const BaseFunctionPaneContainerSubViewController* controller)
{
    FunctionPaneLayoutGridLeafNode* found = m_firstSubNode ? m_firstSubNode->findLeafNodeWithSubViewController(controller) : nullptr;
    if (!found && m_secondSubNode)
        found = m_secondSubNode->findLeafNodeWithSubViewController(controller);
    return found;
}

FunctionPaneLayoutGridLeafNode*
FunctionPaneLayoutGridSplitNode::findLeafNodeWithSubViewControllerNamed(const QString& name,
                                                                        BaseFunctionPaneContainerSubViewController** out)
{
    FunctionPaneLayoutGridLeafNode* found =
        m_firstSubNode ? m_firstSubNode->findLeafNodeWithSubViewControllerNamed(name, out) : nullptr;
    if (!found && m_secondSubNode)
        found = m_secondSubNode->findLeafNodeWithSubViewControllerNamed(name, out);
    return found;
}

FunctionPaneLayoutGridLeafNode* FunctionPaneLayoutGridSplitNode::findNodeAtPoint(const QPointF& point)
{
    FunctionPaneLayoutGridLeafNode* found = m_firstSubNode ? m_firstSubNode->findNodeAtPoint(point) : nullptr;
    if (!found && m_secondSubNode)
        found = m_secondSubNode->findNodeAtPoint(point);
    return found;
}

FunctionPaneLayoutGridSplitNode* FunctionPaneLayoutGridSplitNode::findSplitNodeClickedAtSplitterAtPoint(const QPointF& point)
{
    const QRectF s = splitterRect();
    if (point.x() >= s.x() && point.x() < s.x() + s.width() && point.y() >= s.y() && point.y() < s.y() + s.height())
        return this;
    FunctionPaneLayoutGridSplitNode* found =
        m_firstSubNode ? m_firstSubNode->findSplitNodeClickedAtSplitterAtPoint(point) : nullptr;
    if (!found && m_secondSubNode)
        found = m_secondSubNode->findSplitNodeClickedAtSplitterAtPoint(point);
    return found;
}

void FunctionPaneLayoutGridSplitNode::drawRect(QPainter* painter, const QRectF& dirtyRect)
{
    if (m_firstSubNode)
        m_firstSubNode->drawRect(painter, dirtyRect);
    if (m_secondSubNode)
        m_secondSubNode->drawRect(painter, dirtyRect);
    if (m_isFixed)
        return;
    const QRectF s = splitterRect();
    const int st = style();
    if (st == 1) {
        if (s.isEmpty())
            return;
        const double t = m_isVertical ? s.width() : s.height();
        // Across the gap: from the left (vertical) or the top (horizontal) edge.
        QLinearGradient gradient(m_isVertical ? QPointF(s.left(), 0) : QPointF(0, s.top()),
                                 m_isVertical ? QPointF(s.right(), 0) : QPointF(0, s.bottom()));
        const QColor separator = CommonColorsHelper::separatorColor();
        gradient.setColorAt(0, separator);
        gradient.setColorAt(std::clamp(1 / t, 0.0, 1.0), QColor::fromRgbF(0.8f, 0.8f, 0.8f));
        gradient.setColorAt(std::clamp(1 - 1 / t, 0.0, 1.0), QColor::fromRgbF(0.95f, 0.95f, 0.95f));
        gradient.setColorAt(1, separator);
        painter->fillRect(s, gradient);
        if (m_isVertical) {
            const QRectF band(s.x(), s.y(), s.width(), 4);
            QLinearGradient shadow(QPointF(0, band.top()), QPointF(0, band.bottom()));
            shadow.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.3f));
            shadow.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
            painter->fillRect(band, shadow);
        }
    } else if (st == 0) {
        // Kept for the program's life (and never destroyed, so not after the application object): a
        // fresh icon would read and parse its drawing at every paint of every divider, and a divider
        // drag repaints them all at each step.
        static const QIcon* const vertical = new QIcon(AppImages::iconNamed(QStringLiteral("SplitterVertical.png")));
        static const QIcon* const horizontal = new QIcon(AppImages::iconNamed(QStringLiteral("SplitterHorizontal.png")));
        const QIcon& icon = m_isVertical ? *vertical : *horizontal;
        if (!icon.isNull())
            icon.paint(painter, s.toAlignedRect(), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }
}

// ---------------------------------------------------------------------------------------------------
// Paths

bool FunctionPaneLayoutGridPath::placeSubViewController(const FunctionPaneLayoutGridNodePtr& root, const QString& path,
                                                        BaseFunctionPaneContainerSubViewController* controller,
                                                        bool allowEmpty)
{
    if (!root || path.isEmpty())
        return false;
    FunctionPaneLayoutGridNodePtr node = root;
    bool front = false;
    const QStringList components = path.split(QLatin1Char('/'));
    for (const QString& component : components) {
        const QStringList fields = component.split(QLatin1Char(';'));
        if (fields.size() != 1 && fields.size() != 3 && fields.size() != 4) {
            qWarning().noquote() << QStringLiteral("Invalid Path found: %1").arg(component);
            continue;
        }
        const bool first = fields[0] == QLatin1String("L");
        float ratio = 0;
        bool vertical = false;
        if (fields.size() >= 3) {
            ratio = fields[1].toFloat();
            vertical = fields[2] == QLatin1String("V");
            if (fields.size() == 4)
                front = fields[3] == QLatin1String("F");
        }
        if (node->isLeaf()) {
            if (!allowEmpty)
                break;
            auto* leaf = static_cast<FunctionPaneLayoutGridLeafNode*>(node.get());
            auto newLeaf = std::make_shared<FunctionPaneLayoutGridLeafNode>(nullptr, leaf->containerView());
            auto split = leaf->splitNodeWithNewNode(newLeaf, first, vertical);
            if (ratio > 0)
                split->setDividerPosition(ratio);
            node = newLeaf;
        } else {
            auto* split = static_cast<FunctionPaneLayoutGridSplitNode*>(node.get());
            if (ratio > 0)
                split->setDividerPosition(ratio);
            node = first ? split->firstSubNode() : split->secondSubNode();
            if (!node)
                return false;
        }
    }
    if (!node->isLeaf())
        return false;
    auto* leaf = static_cast<FunctionPaneLayoutGridLeafNode*>(node.get());
    leaf->addSubViewController(controller);
    if (front)
        leaf->makeFrontmostController(controller);
    return true;
}
