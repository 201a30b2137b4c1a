// The 3D tree's pointer, keys, lighting and reveal: picking, the relatives' marking, the name bubble,
// the frame around the mesh view's drawing and the key-driven animation.
#include "VirtualTree_3DView.h"

#include "GLEngineGL.h"
#include "GLEngineGeometryUtils.h"
#include "GLEnginePicking.h"
#include "VirtualTree_Lighting.h"
#include "model/Event.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/PersonEvent.h"
#include "model/Person.h"
#include "panes/BubbleLayer.h"
#include "panes/ImageLayer.h"
#include "panes/TextLayers.h"

#include <layers/TextLayer.h>
#include <layers/Transaction.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOpenGLFunctions_2_1>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <typeinfo>

namespace {

// The far plane of the pick ray (the drawing uses 450).
constexpr float PickFarDistance = 500.0f;
// Given to expandCube for the cube under test, so the pointer hits a target larger than the box
// that is drawn.
constexpr float PickGrowth = 0.25f;

// Starts from the application font, so the family follows the rest of the program and just size
// and weight are set. The size is cut to whole pixels: 11.9 gives 11.
QFont systemFont(qreal size, bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(int(size));
    font.setBold(bold);
    return font;
}

} // namespace

// Picking ------------------------------------------------------------------------------------------

bool VirtualTree_3DView::isInKeyWindow() const
{
    // A full-screen view counts as active without asking its window.
    if (isFullScreen())
        return true;
    const QWidget* top = window();
    return top && top->isActiveWindow();
}

// The point is measured from the bottom left of the view. A ray through it is tested against each
// visible box that lies in the frustum, and the box it enters first is returned, or nullptr when
// it enters none. This is a linear search repeated for each frame on screen, so the cheap tests
// come before the ray test.
VirtualTree_Person* VirtualTree_3DView::pickBoxAtPoint(const QPointF& pointFromBottom)
{
    const QSizeF size = frameSize();
    const QMatrix4x4 projection =
        GLEngineCamera::perspectiveMatrix(float(size.width()), float(size.height()), PickFarDistance);
    const std::optional<GLEnginePicking::Ray> ray =
        GLEnginePicking::rayThroughPoint(projection, savedModelMatrix(), size, pointFromBottom);
    // Without a ray nothing can be under the pointer.
    if (!ray)
        return nullptr;
    VirtualTree_Person* nearest = nullptr;
    // Starting at the largest float lets the first hit win whatever its depth.
    float nearestDepth = std::numeric_limits<float>::max();
    for (const GLEngineMeshObjectPtr& object : std::as_const(m_meshObjects)) {
        // Every frame over every object: the exact type is a cheaper test than a cast through the
        // hierarchy (boxes have no subclasses).
        if (!object->visible() || typeid(*object) != typeid(VirtualTree_Person))
            continue;
        auto* box = static_cast<VirtualTree_Person*>(object.get());
        // Boxes outside the view are dropped here, before the costlier ray test.
        if (!checkCubeInFrustum(&box->translatedBoundingBox()))
            continue;
        // A local copy, so growing it leaves the box's own bounds as they are.
        GLEngineCube cube = box->boundingBox();
        GLEngineGeometryUtils::expandCube(&cube, PickGrowth);
        const std::optional<float> depth = GLEnginePicking::entryDistance(*ray, cube);
        // Strictly nearer wins: equal depths keep the earlier box.
        if (depth && *depth < nearestDepth) {
            nearestDepth = *depth;
            nearest = box;
        }
    }
    return nearest;
}

// Called from draw, not from mouse events, so the hovered box stays right when boxes glide under a
// pointer that rests. The pick is compared with m_objectUnderMouse, and the bubble and the
// delegate hear of it when it changes. The mouse handlers read the same member, so a click goes to
// the box found by the last frame.
void VirtualTree_3DView::checkObjectUnderMouse()
{
    VirtualTree_Person* previous = m_objectUnderMouse;
    const QPointF local = mapFromGlobal(QPointF(GLEngineInput::globalPointerPosition()));
    const bool inside = local.x() > 0 && local.y() > 0 && local.x() < width() && local.y() < height();
    if (!isInKeyWindow() || !inside) {
        m_objectUnderMouse = nullptr;
        // The bubble is checked too, so one left open is closed even if no box was hovered before.
        if (previous || m_nameLayer)
            updateNameLayer();
        // The delegate hears of leaving a box once; later frames find previous already null.
        if (m_delegate && previous)
            m_delegate->boxHovered(nullptr, previous);
        return;
    }
    // Widget coordinates run down while the pick wants them from the bottom: in a view 600 high, y
    // 100 becomes 500.
    m_objectUnderMouse = pickBoxAtPoint(QPointF(local.x(), height() - local.y()));
    // Staying on the same box ends here; otherwise the bubble would be rebuilt in each frame.
    if (m_objectUnderMouse == previous)
        return;
    updateNameLayer();
    if (m_delegate)
        m_delegate->boxHovered(m_objectUnderMouse, previous);
}

// Relatives and reveal -----------------------------------------------------------------------------

void VirtualTree_3DView::subHighlightboxesForBox(VirtualTree_Person* box, int generations)
{
    // Old marks go first, so a call with a null box simply clears them.
    for (const GLEngineMeshObjectPtr& object : std::as_const(m_meshObjects)) {
        if (typeid(*object) == typeid(VirtualTree_Person))
            static_cast<VirtualTree_Person*>(object.get())->setSubHighlighted(false);
    }
    if (!box)
        return;
    // The walk starts at the first family on each side. The box's other families are collected
    // from the box itself one level further on, so they are marked when generations is at least 1.
    if (!box->nodesAsParent().isEmpty())
        recursiveSubHighlightBoxesInNodeAndSubnodes(box->nodesAsParent().first(), nullptr, generations);
    if (!box->nodesAsChild().isEmpty())
        recursiveSubHighlightBoxesInNodeAndSubnodes(box->nodesAsChild().first(), nullptr, generations);
}

// Marks the members of a family, collects the families those members belong to and enters them
// with one level less. ignoreNode is the family the call came from, which keeps the walk from
// turning straight back. No set of visited families is kept, so the level is what ends the
// recursion. With levelsLeft 1, this family and the ones adjoining it are marked.
void VirtualTree_3DView::recursiveSubHighlightBoxesInNodeAndSubnodes(VirtualTree_Node* node, VirtualTree_Node* ignoreNode,
                                                                     int levelsLeft)
{
    if (!node)
        return;
    QList<VirtualTree_Person*> boxes;
    if (node->manBox())
        boxes.append(node->manBox());
    if (node->womanBox())
        boxes.append(node->womanBox());
    boxes.append(node->childBoxes());
    QList<VirtualTree_Node*> collected;
    for (VirtualTree_Person* box : std::as_const(boxes)) {
        box->setSubHighlighted(true);
        for (const QList<VirtualTree_Node*>* nodes : {&box->nodesAsChild(), &box->nodesAsParent()}) {
            for (VirtualTree_Node* n : *nodes) {
                // Siblings share their parents' family, so without this test it would be entered
                // once for each of them.
                if (!collected.contains(n))
                    collected.append(n);
            }
        }
    }
    // Tested after the marking, so level 0 still marks its own family.
    if (levelsLeft <= 0)
        return;
    for (VirtualTree_Node* next : std::as_const(collected)) {
        if (next != ignoreNode)
            recursiveSubHighlightBoxesInNodeAndSubnodes(next, node, levelsLeft - 1);
    }
}

void VirtualTree_3DView::revealAllTrees()
{
    // The layout thread reads the marks and moves the targets changed below, so it has to have
    // ended first.
    stopThreadedAlign();
    resetTargetPositions();
    for (VirtualTree_Person* box : std::as_const(m_boxes)) {
        // Hidden until now: fades in from nothing.
        if (!box->shouldBeAlignedAndMadeVisible())
            box->colorForMeshsWithUnassignedColors().a = 0;
        // Set after the test above, which needs the old mark to tell boxes that were hidden from
        // those already shown.
        box->setShouldBeAlignedAndMadeVisible(true);
    }
    // Also clears the stop flag that stopThreadedAlign has left set.
    startThreadedAlign();
    resetTiming();
}

// Fills boxesToShow and leaves the boxes themselves alone. Partners and siblings keep the level,
// while children and parents get one less. Level 1 gives the box, its partners, its children and
// their partners: a child arrives with 0, and the child's own children with -1 are dropped.
// Parents need a level above 1 to be reached.
void VirtualTree_3DView::setShouldBeAlignedAndMadeVisibleForBox(VirtualTree_Person* box, int level,
                                                               QSet<VirtualTree_Person*>& boxesToShow)
{
    // The recursion's order on an explicit stack (partner chains do not lower the level, so the
    // depth is not bounded by it): calls are pushed in reverse, so each is explored fully before the
    // next one is looked at, and a box keeps the level of its first visit.
    QList<std::pair<VirtualTree_Person*, int>> pending{{box, level}};
    while (!pending.isEmpty()) {
        const auto [b, n] = pending.takeLast();
        // Missing partners arrive as null and are dropped here. The test for boxes already in the
        // set also ends loops, since a box's own families list the box again.
        if (n < 0 || !b || boxesToShow.contains(b))
            continue;
        boxesToShow.insert(b);
        QList<std::pair<VirtualTree_Person*, int>> calls;
        for (VirtualTree_Node* node : b->nodesAsParent()) {
            calls.append({node->manBox(), n});
            calls.append({node->womanBox(), n});
            for (VirtualTree_Person* child : node->childBoxes())
                calls.append({child, n - 1});
        }
        // At level 1 the walk goes down but no longer up to parents and siblings.
        if (n > 1) {
            for (VirtualTree_Node* node : b->nodesAsChild()) {
                calls.append({node->manBox(), n - 1});
                calls.append({node->womanBox(), n - 1});
                for (VirtualTree_Person* sibling : node->childBoxes())
                    calls.append({sibling, n});
            }
        }
        for (auto it = calls.crbegin(); it != calls.crend(); ++it)
            pending.append(*it);
    }
}

// Hides the boxes outside the chosen part, prepares the newly shown ones and lays the part out on
// the calling thread, unlike revealAllTrees. The layout passes make the marked boxes visible as
// they reach them.
void VirtualTree_3DView::revealSubTreeForBox(VirtualTree_Person* box, int levels)
{
    stopThreadedAlign();
    // stopThreadedAlign leaves the flag set; walkNodes would then enter no family, and the
    // alignment below would move nothing.
    m_forceAlignmentThreadToStop = false;
    resetTargetPositions();
    QSet<VirtualTree_Person*> boxesToShow;
    setShouldBeAlignedAndMadeVisibleForBox(box, levels, boxesToShow);
    for (VirtualTree_Person* b : std::as_const(m_boxes)) {
        // Both are needed: the first takes the box off the screen, the second keeps the layout
        // from reserving space for it or showing it again.
        if (!boxesToShow.contains(b)) {
            b->setVisible(false);
            b->setShouldBeAlignedAndMadeVisible(false);
        } else if (!b->shouldBeAlignedAndMadeVisible()) {
            // Newly shown boxes start transparent at the origin and travel from there, while boxes
            // shown before keep their place and colour.
            b->setShouldBeAlignedAndMadeVisible(true);
            b->colorForMeshsWithUnassignedColors().a = 0;
            b->setPosition({0, 0, 0});
            // The picking tests the translated box against the frustum, and that box went stale
            // with the new position.
            b->invalidateTranslatedBoundingBox();
        }
    }
    if (box)
        alignForBox(box);
    resetTiming();
}

// Name bubble --------------------------------------------------------------------------------------

QString VirtualTree_3DView::eventTitleLine(const Event* event)
{
    if (!event)
        return {};
    const QString type = event->localizedEventTypeString();
    const QString description = event->valueForKeyPath(QStringLiteral("userDescription")).toString();
    QString text = type;
    if (!description.isEmpty()) {
        // A description without a type leaves the line empty.
        if (type.isEmpty())
            return {};
        // A type "Birth" with the description "at home" becomes "Birth (at home)", and a date
        // "1900" then makes it "1900 - Birth (at home)".
        text = QStringLiteral("%1 (%2)").arg(type, description);
    }
    const QString date = event->date();
    if (!date.isEmpty())
        text = QStringLiteral("%1 - %2").arg(date, text);
    return text;
}

// Makes two lines of 12 in a container 28 high: the bold title at y 14 and the plain place at y 0.
// The width is provisional, since updateNameLayer measures the text and stretches the layer once
// it knows the widest event. A null event gives two empty lines.
std::shared_ptr<Layer> VirtualTree_3DView::layerForEvent(const Event* event, int width)
{
    auto container = Layer::layer();
    container->setBounds(QRectF(0, 0, width, 28));
    auto line = [&](const QRectF& frame, bool bold, const QString& text) {
        auto layer = TextLayer::layer();
        layer->setFont(systemFont(11, bold));
        layer->setFontSize(11);
        layer->setShadowColor(Qt::black);
        layer->setShadowOffset(QSizeF(1, 1));
        layer->setShadowOpacity(0.5);
        layer->setShadowRadius(2);
        layer->setFrame(frame);
        layer->setString(text);
        container->addSublayer(layer);
    };
    line(QRectF(0, 14, width, 12), true, eventTitleLine(event));
    line(QRectF(0, 0, width, 12), false, event ? event->locationString() : QString());
    return container;
}

namespace {

// The width an event's two lines need unwrapped.
qreal neededEventWidth(const Layer& eventLayer)
{
    qreal needed = 0;
    // Sublayers without text are passed over; with no text at all the result is 0.
    for (const auto& sublayer : eventLayer.sublayers())
        if (const auto* text = dynamic_cast<const TextLayer*>(sublayer.get()))
            needed = std::max(needed, text->preferredFrameSize().width());
    return needed;
}

// Lines of an event layer made at one width, stretched to another; text beyond it is cut at its end.
void setEventLayerWidth(Layer& eventLayer, qreal width)
{
    QRectF bounds = eventLayer.bounds();
    bounds.setWidth(width);
    eventLayer.setBounds(bounds);
    for (const auto& sublayer : eventLayer.sublayers()) {
        // Just the width is replaced, so both lines keep their height and their place above one
        // another.
        QRectF frame = sublayer->frame();
        frame.setWidth(width);
        sublayer->setFrame(frame);
        if (auto* text = dynamic_cast<TextLayer*>(sublayer.get()))
            text->setTruncationMode(TextLayer::TruncationMode::End);
    }
}

} // namespace

// Closes the old bubble and, if the hovered box has a person, builds a new one: icon and name on
// top, then a layer for each event, then the picture at the side. The width has to be settled
// before anything is framed, so events are first made and measured, then capped, then laid out.
void VirtualTree_3DView::updateNameLayer()
{
    // Closing and opening happen inside one transaction. Each way out of the method has to commit
    // it, the early return included.
    Transaction::begin();
    if (m_nameLayer) {
        m_nameLayer->close();
        m_nameLayer.reset();
    }
    Person* person = m_objectUnderMouse ? m_objectUnderMouse->person() : nullptr;
    if (!person || !rootLayer()) {
        Transaction::commit();
        return;
    }
    // Taken once, when the bubble opens; the bubble is not moved along with the box here.
    const GLEngineVertex screen = screenCoordinatesForVertex(m_objectUnderMouse->position());
    auto bubble = BubbleLayer::layer();
    auto content = Layer::layer();
    content->setBounds(QRectF(0, 0, 200, 20));

    auto name = ShadedTextLayer::layer();
    name->setString(person->fullName());
    name->setFont(systemFont(14, true));
    name->setAutoresizingMask(8);
    content->addSublayer(name);
    // A name needing 230 gives 270; shorter ones get at least 200. This is also the least width
    // the later cap may leave.
    const int nameWidth = int(std::lround(std::max(200.0, name->requiredSize().width() + 40)));
    int width = nameWidth;
    const QImage picture = person->bestImageWithSize(QSizeF(128, 128));

    auto icon = ImageLayer::layer();
    icon->setImage(person->genderIcon());
    icon->setAutoresizingMask(12);
    icon->setFrame(QRectF(0, 3, 20, 16));
    content->addSublayer(icon);

    QList<Event*> events;
    for (PersonEvent* event : person->events())
        events.append(event);
    // Family events come from the families in which the person is a parent, so events of the
    // family the person was born into are not listed.
    for (Family* family : person->familiesWithPersonAsParent()) {
        for (FamilyEvent* event : family->events())
            events.append(event);
    }
    // The sort is stable, so with equal sorting order personal events stay ahead of family events.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event* a, const Event* b) { return a->naturalSortingOrder() < b->naturalSortingOrder(); });
    // The bubble grows to show long event and place lines whole, up to the view's width.
    QList<std::shared_ptr<Layer>> eventLayers;
    for (const Event* event : std::as_const(events)) {
        eventLayers.append(layerForEvent(event, width));
        // A line needing 251.3 asks for 252 + 4 = 256. The width can just grow here, so the
        // longest line decides.
        width = std::max(width, int(std::ceil(neededEventWidth(*eventLayers.last()))) + 4);
    }
    // Leaves 40 of the view free and 64 for the picture, if there is one: a view 800 wide with a
    // picture allows 696.
    const int widest = int(rootLayer()->bounds().width()) - 40 - (picture.isNull() ? 0 : 64);
    // The cap does not go below the name's width, so in a narrow view the event lines are cut and
    // the name stays whole.
    width = std::min(width, std::max(widest, nameWidth));
    if (width > 200)
        content->setBounds(QRectF(0, 0, width, 20));
    // The first 24 belong to the icon, which is 20 wide.
    name->setFrame(QRectF(24, 2, width - 24, 20));
    // Each event adds its 28 and a gap of 4, so three of them take the content from 20 to 116. The
    // content grows before the new layer is added, so that layer is not part of the resize, while
    // those added earlier are.
    for (const std::shared_ptr<Layer>& layer : std::as_const(eventLayers)) {
        setEventLayerWidth(*layer, width);
        const qreal height = layer->bounds().height();
        QRectF bounds = content->bounds();
        bounds.setHeight(bounds.height() + height + 4);
        content->setBounds(bounds);
        layer->setFrame(QRectF(0, 1, width, height));
        layer->setAutoresizingMask(8);
        content->addSublayer(layer);
    }

    // Comes after the events, because the picture is framed as tall as the finished content and
    // widens it by 64.
    if (!picture.isNull()) {
        const qreal height = content->bounds().height();
        auto image = ImageLayer::layer();
        image->setImage(picture);
        image->setFrame(QRectF(width, 0, 64, height));
        content->addSublayer(image);
        content->setBounds(QRectF(0, 0, width + 64, height));
    }

    bubble->setContentLayer(content);
    bubble->openAtPointInRect(QRectF(std::round(screen.x - 20), std::round(screen.y - 10), 40, 40), rootLayer(),
                              rootLayer()->bounds());
    // Kept so that the next call can close it.
    m_nameLayer = bubble;
    Transaction::commit();
}

// Drawing and lighting -----------------------------------------------------------------------------

GLEngineColor VirtualTree_3DView::backgroundStartColor() const
{
    // Mode 0 leaves the colour to the base class. The end colour uses the same modes, and fogColor
    // mixes both, so a new mode has to be added in both methods.
    switch (integerSetting("BackgroundMode")) {
    case 0:
        return GLEngineMeshView::backgroundStartColor();
    case 1:
        return {0.8f, 0.8f, 0.8f, 1};
    case 2:
        return {0, 0, 0, 1};
    default:
        return {}; // no colour: drawn black
    }
}

GLEngineColor VirtualTree_3DView::backgroundEndColor() const
{
    switch (integerSetting("BackgroundMode")) {
    case 0:
        return GLEngineMeshView::backgroundEndColor();
    case 1:
        return {1, 1, 1, 1};
    case 2:
        return {0.15f, 0.15f, 0.15f, 1};
    default:
        return {};
    }
}

// The middle of the two background colours, so distant boxes fade towards the background. Mode 1
// gives a grey of 0.9, mode 2 one of 0.075.
GLEngineColor VirtualTree_3DView::fogColor() const
{
    const GLEngineColor a = backgroundStartColor();
    const GLEngineColor b = backgroundEndColor();
    return {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 1};
}

void VirtualTree_3DView::setupLighting()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    gl->glEnable(GL_LIGHTING);
    // With this on, the colour set for drawing also acts as the material; under lighting it would
    // otherwise be ignored.
    gl->glEnable(GL_COLOR_MATERIAL);
    const QList<VirtualTree_Light> lights =
        VirtualTree_Lighting::lightsForMode(integerSetting("LightingMode"), m_currentAmbientLightTime, m_camera.currentFocusedPoint);
    // The lights themselves add no ambient part.
    const GLfloat ambient[4] = {0, 0, 0, 1};
    for (qsizetype i = 0; i < lights.size(); ++i) {
        const VirtualTree_Light& light = lights[i];
        const GLenum name = GLenum(GL_LIGHT0 + i);
        const GLfloat diffuse[4] = {light.diffuse.r, light.diffuse.g, light.diffuse.b, light.diffuse.a};
        const GLfloat specular[4] = {light.specular.r, light.specular.g, light.specular.b, light.specular.a};
        const GLfloat position[4] = {light.position.x, light.position.y, light.position.z, 1};
        gl->glLightfv(name, GL_AMBIENT, ambient);
        gl->glLightfv(name, GL_DIFFUSE, diffuse);
        gl->glLightfv(name, GL_SPECULAR, specular);
        // OpenGL transforms the position by the model-view matrix current at this call, so moving
        // the call within the frame moves the lights. The fourth component of 1 makes it a light
        // at a place, which the attenuation needs to have an effect.
        gl->glLightfv(name, GL_POSITION, position);
        gl->glLightf(name, GL_LINEAR_ATTENUATION, light.linearAttenuation);
        gl->glEnable(name);
    }
    // Lights of a mode with more of them go dark.
    for (qsizetype i = lights.size(); i <= 4; ++i)
        gl->glDisable(GLenum(GL_LIGHT0 + i));
}

// Used both for measuring in nameLabels and for painting in paintOverScene; with two different
// fonts the names would not fit their rectangles.
QFont VirtualTree_3DView::nameLabelFont()
{
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

// Gathers the boxes large and opaque enough to be named, sorts them by depth and places the labels
// greedily. A label may stand under or over its box; if neither place is inside the view and free,
// the name is left out. Nearer boxes come first, so they win the space.
QList<VirtualTree_3DView::NameLabel> VirtualTree_3DView::nameLabels() const
{
    struct Candidate
    {
        const VirtualTree_Person* box;
        float depth;
        QPointF anchor;
        double top;
        float opacity;
    };
    const double w = width();
    const double h = height();
    std::vector<Candidate> candidates;
    for (const GLEngineMeshObjectPtr& object : meshObjects()) {
        auto* box = dynamic_cast<VirtualTree_Person*>(object.get());
        if (!box || !box->visible() || !box->person())
            continue;
        const float opacity = std::clamp(box->colorForMeshsWithUnassignedColors().a, 0.0f, 1.0f);
        if (opacity <= 0.05f)
            continue;
        const GLEngineCube cube = box->boundingBox();
        const GLEngineVertex middle = box->position();
        // Projects both ends of an upright line through the box's middle, which gives its height
        // on screen even when the tree is turned.
        const GLEngineVertex lower = screenCoordinatesForVertex({middle.x, cube.start.y, middle.z});
        const GLEngineVertex upper = screenCoordinatesForVertex({middle.x, cube.end.y, middle.z});
        // Behind the eye or beyond the far plane: not drawn, not named.
        if (lower.z <= 0 || lower.z >= 1 || upper.z <= 0 || upper.z >= 1)
            continue;
        if (std::hypot(double(upper.x - lower.x), double(upper.y - lower.y)) < MinimumNamedBoxHeight)
            continue;
        // Under the box as it stands on screen (y down), or else over it.
        const double bottom = std::max(h - lower.y, h - upper.y);
        const double top = std::min(h - lower.y, h - upper.y);
        candidates.push_back({box, std::min(lower.z, upper.z), QPointF((lower.x + upper.x) / 2.0, bottom), top, opacity});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.depth < b.depth; });
    const QFontMetricsF metrics(nameLabelFont());
    QList<NameLabel> labels;
    for (const Candidate& candidate : candidates) {
        // Counts labels that were placed; names that found no room do not use up the limit.
        if (labels.size() >= MaxNameLabels)
            break;
        // Cut in the middle, so both the beginning and the end of a long name stay readable.
        const QString text = metrics.elidedText(candidate.box->person()->fullName(), Qt::ElideMiddle, 160);
        if (text.isEmpty())
            continue;
        const QSizeF size(metrics.horizontalAdvance(text) + 4, metrics.height());
        const double left = candidate.anchor.x() - size.width() / 2.0;
        // With bottom 400, top 340 and a text 14 high, the label starts at 402, or else at 324.
        for (const QRectF& rect : {QRectF(QPointF(left, candidate.anchor.y() + 2), size),
                                   QRectF(QPointF(left, candidate.top - 2 - size.height()), size)}) {
            if (rect.left() < 0 || rect.top() < 0 || rect.right() > w || rect.bottom() > h)
                continue;
            const bool covers = std::any_of(labels.cbegin(), labels.cend(), [&](const NameLabel& placed) {
                return placed.rect.intersects(rect);
            });
            if (!covers) {
                labels.append({candidate.box, text, rect, candidate.opacity});
                break;
            }
        }
    }
    return labels;
}

void VirtualTree_3DView::paintOverScene(QPainter& painter)
{
    // Names belong to the view on screen and stay out of drawings made to an image.
    if (isCurrentlyDrawingToImage())
        return;
    const QList<NameLabel> labels = nameLabels();
    if (labels.isEmpty())
        return;
    painter.setFont(nameLabelFont());
    for (const NameLabel& label : labels) {
        painter.setOpacity(label.opacity);
        // A dark edge keeps the white name readable on light boxes and background alike.
        painter.setPen(QColor(0, 0, 0, 200));
        painter.drawText(label.rect.translated(1, 1), Qt::AlignCenter, label.text);
        painter.setPen(Qt::white);
        painter.drawText(label.rect, Qt::AlignCenter, label.text);
    }
    // Painting that follows with the same painter would otherwise inherit the last label's
    // opacity.
    painter.setOpacity(1);
}

// Sets fog and alpha test around the base class's drawing, then looks for the box under the
// pointer.
void VirtualTree_3DView::draw()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl)
        return;
    const GLEngineColor fog = fogColor();
    const GLfloat fogColour[4] = {fog.r, fog.g, fog.b, 1};
    gl->glFogi(GL_FOG_MODE, GL_LINEAR);
    gl->glFogfv(GL_FOG_COLOR, fogColour);
    gl->glFogf(GL_FOG_DENSITY, 1.0f);
    gl->glHint(GL_FOG_HINT, GL_DONT_CARE);
    // Fog begins at 70 percent of the far distance and is complete at it, so boxes fade out before
    // the far plane cuts them off. A distance of 450 puts the start at 315. The density set above
    // has no effect in linear mode.
    gl->glFogf(GL_FOG_START, 0.7f * perspectiveFarDistance());
    gl->glFogf(GL_FOG_END, perspectiveFarDistance());
    gl->glEnable(GL_FOG);
    // Fully transparent fragments are dropped: boxes fading in start at alpha 0.
    gl->glEnable(GL_ALPHA_TEST);
    gl->glAlphaFunc(GL_GREATER, 0.01f);
    GLEngineMeshView::draw();
    gl->glDisable(GL_FOG);
    // Drawing to an image must not change the hover state or open a bubble.
    if (!isCurrentlyDrawingToImage())
        checkObjectUnderMouse();
}

// Turns held keys into movement: the key handlers just set speeds, and here they are multiplied by
// the time step. A speed of 90 and a step of 0.02 turn by 1.8. The targets are set before the base
// class handles the same step.
void VirtualTree_3DView::handle(float t)
{
    m_enlargeBookmarkedPersons = boolSetting("enlargeBookmarkedPersons");
    GLEngineVertex rotation = targetRotation();
    rotation.x += t * m_keySpeeds.rotation.x;
    rotation.y += t * m_keySpeeds.rotation.y;
    rotation.z += t * m_keySpeeds.rotation.z;
    setTargetRotation(rotation);
    setTargetDistance(targetDistance() + t * m_keySpeeds.zoom);
    GLEngineMeshView::handle(t);
    // Passed to the lighting as its time.
    m_currentAmbientLightTime += t;
}

// Input --------------------------------------------------------------------------------------------

void VirtualTree_3DView::keyPressEvent(QKeyEvent* event)
{
    // Keys that do not steer go on to the base class.
    if (GLEngineInput::applyKeyPress(GLEngineInput::navigationKeyForEvent(event), m_keySpeeds)) {
        event->accept();
        return;
    }
    GLEngineMeshView::keyPressEvent(event);
}

void VirtualTree_3DView::keyReleaseEvent(QKeyEvent* event)
{
    // X11 sends a release before every repeated press.
    if (event->isAutoRepeat()) {
        // Treating it as a real release would stop the movement while the key is still held.
        event->accept();
        return;
    }
    if (GLEngineInput::applyKeyRelease(GLEngineInput::navigationKeyForEvent(event), m_keySpeeds)) {
        event->accept();
        return;
    }
    GLEngineMeshView::keyReleaseEvent(event);
}

// The position is stored for any button, since the next move event measures its drag from it.
void VirtualTree_3DView::mousePressEvent(QMouseEvent* event)
{
    m_lastDragPosition = event->position();
    if (event->button() == Qt::LeftButton && m_objectUnderMouse && m_delegate)
        m_delegate->boxClicked(m_objectUnderMouse);
    event->accept();
}

// Qt delivers an ordinary press first, so the delegate has already had boxClicked for that press.
void VirtualTree_3DView::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_lastDragPosition = event->position();
    if (event->button() == Qt::LeftButton && m_objectUnderMouse && m_delegate)
        m_delegate->boxDoubleClicked(m_objectUnderMouse);
    event->accept();
}

void VirtualTree_3DView::mouseMoveEvent(QMouseEvent* event)
{
    // Hovering is looked up while drawing, so moves without a button need nothing here.
    if (event->buttons() == Qt::NoButton)
        return;
    const QPointF delta = event->position() - m_lastDragPosition;
    m_lastDragPosition = event->position();
    GLEngineVertex rotation = targetRotation();
    // Dragging sideways turns about the y axis and dragging up or down about the x axis, one unit
    // per pixel.
    rotation.y += float(delta.x());
    rotation.x += float(delta.y());
    setTargetRotation(rotation);
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void VirtualTree_3DView::mouseReleaseEvent(QMouseEvent* event)
{
    setCursor(Qt::ArrowCursor);
    event->accept();
}

// Sideways scrolling turns the tree, and a positive vertical delta shortens the distance.
void VirtualTree_3DView::wheelEvent(QWheelEvent* event)
{
    const QPointF delta = GLEngineInput::wheelDelta(event);
    GLEngineVertex rotation = targetRotation();
    rotation.y += float(delta.x());
    setTargetRotation(rotation);
    setTargetDistance(targetDistance() - float(delta.y()));
    event->accept();
}

bool VirtualTree_3DView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        const double magnify = GLEngineInput::magnifyDelta(static_cast<QNativeGestureEvent*>(event));
        // A zero falls through to the base class at the end.
        if (magnify != 0) {
            setTargetDistance(targetDistance() - float(0.1 * magnify));
            event->accept();
            return true;
        }
    }
    // Taken out of its window: the layout ends before the boxes can go.
    if (event->type() == QEvent::ParentChange && !parentWidget())
        stopThreadedAlign();
    return GLEngineMeshView::event(event);
}
