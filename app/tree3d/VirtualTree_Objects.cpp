/*
 * Animates the boxes and tubes of the 3D tree and builds the tubes of a family node. Boxes keep a
 * target apart from the position shown, and handle(t) eases position, scale and colour towards
 * their goals a step at a time. Tubes have no target position: their handle reads both ends and
 * places the tube between them, and one tube can be the end of another. Nodes create the tubes,
 * keep raw pointers to them and hand shared pointers to the view.
 */
#include "VirtualTree_Objects.h"

#include "VTGeometryHelper.h"
#include "VirtualTree_3DView.h"
#include "model/Person.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Compares axis by axis, not by distance; a gap of exactly "by" still counts as equal.
bool differs(const GLEngineVertex& a, const GLEngineVertex& b, float by)
{
    return std::abs(a.x - b.x) > by || std::abs(a.y - b.y) > by || std::abs(a.z - b.z) > by;
}

} // namespace

// Person boxes.

VirtualTree_Person::VirtualTree_Person(VirtualTree_3DView* view, Person* person, VirtualTree_Person* superBox)
    : VirtualTree_ConnectedObject(view), m_treeView(view), m_person(person), m_superBox(superBox)
{
    // handle skips hidden boxes, so a new box does not animate until it is made visible.
    m_visible = false;
    resetMesh();
    if (superBox) {
        superBox->addSubBox(this);
        // Grows out of the box it hangs from.
        m_position = superBox->targetPosition();
        m_targetPosition = superBox->targetPosition();
    }
}

void VirtualTree_Person::releasePicture()
{
    if (m_textureForPersonPicture) {
        // The view needs the raw pointer, so this must come before the reset.
        m_treeView->removeTexture(m_textureForPersonPicture.get());
        m_textureForPersonPicture.reset();
    }
}

// Picks between a textured picture box and a plain one, and restarts the box's appearance. Without
// a usable picture it falls back to the plain mesh, where a box with no person gets the same mesh
// as a man.
void VirtualTree_Person::resetMesh()
{
    m_meshs.clear();
    releasePicture();
    if (m_treeView->showPersonPictures() && m_person) {
        const QImage picture = m_person->bestImageWithSize(QSizeF(128, 128));
        if (!picture.isNull()) {
            QImage square(128, 128, QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined pixels, so it is filled before painting.
            square.fill(Qt::transparent);
            QPainter painter(&square);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // The picture is stretched to fill the whole square, whatever its proportions; Source
            // mode copies its alpha instead of blending it.
            painter.drawImage(QRectF(0, 0, 128, 128), picture);
            painter.end();
            m_textureForPersonPicture =
                m_treeView->sharedTexture(m_treeView->createTextureForImage(square, GLEngineTexture2D));
        }
    }
    const QString name = m_textureForPersonPicture ? QStringLiteral("BoxForPicture")
        : (m_person && m_person->isFemale())       ? QStringLiteral("WomanBoxMeshData")
                                                   : QStringLiteral("ManBoxMeshData");
    if (!m_textureForPersonPicture) {
        if (GLEngineMeshPtr mesh = m_treeView->plainMeshNamed(name))
            addMesh(std::move(mesh));
    } else if (GLEngineMeshDataPtr data = m_treeView->meshDataForName(name)) {
        // The texture is set on the mesh object, so a picture box builds its own mesh over the
        // named data and does not use plainMeshNamed.
        auto mesh = std::make_shared<GLEngineMesh>(data);
        mesh->setTexture(m_textureForPersonPicture);
        addMesh(mesh);
    }
    // With zero size and zero alpha, handle makes the box grow and fade in again.
    m_scale = {0, 0, 0};
    m_color.a = 0;
}

void VirtualTree_Person::resetColor()
{
    m_personColor = m_treeView->colorForBox(this);
}

GLEngineCube VirtualTree_Person::boundingBox() const
{
    return {{m_position.x - m_size.x / 2, m_position.y - m_size.y / 2, m_position.z - m_size.z / 2},
            {m_position.x + m_size.x / 2, m_position.y + m_size.y / 2, m_position.z + m_size.z / 2}};
}

// Moves the target into a slot owned by the caller, keeping its current value. With a positive
// subtreeSize, the slots from this one on must hold the targets of this box and the boxes below it
// without gaps, because moveObjectsAndSubBoxesBy shifts that whole run. The slot must stay valid
// until detachTarget or another placeTarget.
void VirtualTree_Person::placeTarget(GLEngineVertex* slot, qsizetype subtreeSize, qsizetype index)
{
    *slot = *m_target;
    m_target = slot;
    m_subtreeSize = subtreeSize;
    m_layoutIndex = index;
}

// Takes the target back into the box. It reads through the old pointer first, so it must run while
// the slot still exists; calling it on a detached box changes no position.
void VirtualTree_Person::detachTarget()
{
    m_targetPosition = *m_target;
    m_target = &m_targetPosition;
    m_subtreeSize = 0;
    m_layoutIndex = -1;
}

// Shifts targets only; the boxes follow in later handle calls. A box with a placed subtree moves
// one run of slots, otherwise the sub-boxes are walked one by one.
void VirtualTree_Person::moveObjectsAndSubBoxesBy(const GLEngineVertex* vector)
{
    if (m_subtreeSize > 0) {
        // The copy keeps the offset fixed even if vector points into the slots being changed.
        const GLEngineVertex v = *vector;
        for (qsizetype i = 0; i < m_subtreeSize; ++i) {
            GLEngineVertex& t = m_target[i];
            t = {t.x + v.x, t.y + v.y, t.z + v.z};
        }
        return;
    }
    // Explicitly stacked: sub-box trees can be tens of thousands of levels deep.
    QList<VirtualTree_Person*> pending{this};
    while (!pending.isEmpty()) {
        VirtualTree_Person* box = pending.takeLast();
        GLEngineVertex& t = box->targetPosition();
        t = {t.x + vector->x, t.y + vector->y, t.z + vector->z};
        pending.append(box->m_subBoxes);
    }
}

// Advances the animation by t. Each value covers a share of its remaining gap, so it slows down
// near its goal and stops once inside a small tolerance.
void VirtualTree_Person::handle(float t)
{
    if (!m_visible)
        return;
    bool changed = false;
    const GLEngineVertex& target = *m_target;
    if (differs(target, m_position, 0.05f)) {
        auto step = [t](float to, float current) {
            // The clamp limits speed over long distances: with t = 0.02, a gap of 3000 moves 100,
            // while a gap of 100 moves 10. At t = 0.2, a gap of up to 1000 closes in one step.
            return current + std::clamp(to - current, -1000.0f, 1000.0f) * t * 5;
        };
        m_position = {step(target.x, m_position.x), step(target.y, m_position.y), step(target.z, m_position.z)};
        changed = true;
    }
    GLEngineColor base = m_textureForPersonPicture ? GLEngineColor{0.9f, 0.9f, 0.9f, 1.0f} : m_personColor;
    float s = 1.0f;
    // While this option is on, boxes without a bookmark shrink to half size. Highlight and focus
    // below replace this size.
    if (*m_treeView->enlargeBookmarkedPersonsPointer())
        s = m_person && m_person->isBookmarked() ? 1.5f : 0.5f;
    if (m_highlighted) {
        base = {base.r * 8, base.g * 8, base.b * 8, base.a};
        s = 2.0f;
    } else if (m_subHighlighted) {
        base = {base.r * 4, base.g * 4, base.b * 4, base.a};
        s = 1.2f;
    }
    // Focus comes last: its size wins over the highlight's, but its colour adds to it. A red of
    // 0.9 on a highlighted box becomes 7.2, then 9.2.
    if (m_focused) {
        // A picture swings just 20 degrees to either side, whereas a plain box turns up to 180.
        m_rotation.y = float(std::sin(2 * m_treeView->timeSinceStart())) * (m_textureForPersonPicture ? 20.0f : 180.0f);
        base = {base.r + 2, base.g + 2, base.b + 2, base.a};
        s = 1.75f;
    } else if (m_rotation.y != 0) {
        m_rotation.y = 0;
    }
    if (differs(m_scale, {s, s, s}, 0.01f)) {
        m_scale = {m_scale.x + (s - m_scale.x) * t * 5, m_scale.y + (s - m_scale.y) * t * 5,
                   m_scale.z + (s - m_scale.z) * t * 5};
        changed = true;
    }
    // Colour eases at 2t, slower than the 5t of position and scale, and leaves "changed" alone
    // because it has no effect on the bounds.
    GLEngineColor& c = m_color;
    if (std::abs(c.r - base.r) > 0.01f || std::abs(c.g - base.g) > 0.01f || std::abs(c.b - base.b) > 0.01f
        || std::abs(c.a - base.a) > 0.01f) {
        c = {c.r + (base.r - c.r) * t * 2, c.g + (base.g - c.g) * t * 2, c.b + (base.b - c.b) * t * 2,
             c.a + (base.a - c.a) * t * 2};
    }
    if (changed)
        invalidateTranslatedBoundingBox();
}

// Tubes.

VirtualTree_Connection::VirtualTree_Connection(VirtualTree_ConnectedObject* object1,
                                               VirtualTree_ConnectedObject* object2, int type,
                                               VirtualTree_3DView* view)
    : VirtualTree_ConnectedObject(view), m_treeView(view), m_object1(object1), m_object2(object2), m_type(type)
{
    // The qualified call names this class's version, the one a constructor would run anyway; the
    // bend constructor swaps in its own mesh afterwards.
    VirtualTree_Connection::resetMesh();
    const float thickness = type == 0 ? 0.085f : 0.03f;
    // The x scale is a placeholder until handle sets it from the distance between the ends.
    m_scale = {1, thickness, thickness};
}

void VirtualTree_Connection::resetMesh()
{
    m_meshs.clear();
    if (GLEngineMeshPtr mesh = m_treeView->plainMeshNamed(QStringLiteral("ConnectionMeshData")))
        addMesh(std::move(mesh));
}

// Sets only the goal colour, which handle then approaches. An unknown setting keeps the previous
// goal.
void VirtualTree_Connection::resetColor()
{
    switch (*m_treeView->connectionsColorPointer()) {
    case 0:
        m_targetColor = m_type == 0 ? GLEngineColor{0.5f, 1.0f, 0.5f, 1.0f} : GLEngineColor{1.0f, 1.0f, 0.3f, 1.0f};
        break;
    case 1:
        m_targetColor = m_type == 0 ? GLEngineColor{1.0f, 0.3f, 0.3f, 1.0f} : GLEngineColor{0.3f, 0.3f, 1.0f, 1.0f};
        break;
    case 2:
        m_targetColor = {1, 1, 1, 1};
        break;
    default:
        break;
    }
}

// Gives the average of the points of the ends that exist, so a child tube can hang from the middle
// of a partner tube. Both arguments are ignored: the ends are asked with this tube's own type, and
// the second end receives the first end's point.
GLEngineVertex VirtualTree_Connection::connectionPointForConnectionType(int, const GLEngineVertex&)
{
    GLEngineVertex sum;
    int count = 0;
    GLEngineVertex from;
    for (VirtualTree_ConnectedObject* end : {m_object1, m_object2}) {
        if (!end)
            continue;
        const GLEngineVertex p = end->connectionPointForConnectionType(m_type, from);
        from = p;
        sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
        ++count;
    }
    if (count == 0)
        return {};
    return {sum.x / float(count), sum.y / float(count), sum.z / float(count)};
}

bool VirtualTree_Connection::checkObjectHighlighted(const VirtualTree_ConnectedObject* object)
{
    return object && object->isHighlightedForConnections();
}

// Both ends must be highlighted. Where an end is itself a tube, the test passes on to that tube's
// two ends, so a child tube needs the child and both partners.
bool VirtualTree_Connection::isHighlightedForConnections() const
{
    return checkObjectHighlighted(m_object1) && checkObjectHighlighted(m_object2);
}

// Hides the tube unless both ends exist and are visible, and otherwise refits it between them. The
// early return also guards the uses of both ends further down.
void VirtualTree_Connection::handle(float t)
{
    const bool endsVisible = m_object1 && m_object2 && m_object1->visible() && m_object2->visible();
    if (!endsVisible) {
        m_visible = false;
        return;
    }
    m_visible = true;
    bool changed = false;
    const GLEngineVertex p1 = m_object1->connectionPointForConnectionType(m_type, m_object2->position());
    const GLEngineVertex p2 = m_object2->connectionPointForConnectionType(m_type, m_object1->position());
    // Geometry is refitted only when an end has moved noticeably; m_hasGeometry forces the first
    // fit, when the last positions mean nothing yet.
    if (!m_hasGeometry || differs(p1, m_lastPosition1, 0.01f) || differs(p2, m_lastPosition2, 0.01f)) {
        m_hasGeometry = true;
        m_lastPosition1 = p1;
        m_lastPosition2 = p2;
        const GLEngineVertex d{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
        // Half the length, since the tube is scaled both ways from its midpoint: ends at (0, 0, 0)
        // and (0, 300, 400) give a scale of 250 at (0, 150, 200).
        m_scale.x = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) * 0.5f;
        m_position = {p1.x + d.x * 0.5f, p1.y + d.y * 0.5f, p1.z + d.z * 0.5f};
        if (m_type == 1) {
            m_rotation.z = 90;
            // Only d.y and d.z set the tilt; the factor turns radians into degrees. Tubes of other
            // types are not rotated here.
            m_rotation.x = float(double(VTGeometryHelper::angleOfRay(QPointF(d.y, d.z))) * 57.29577951308232);
        }
        changed = true;
    }
    GLEngineColor target = m_targetColor;
    if (checkObjectHighlighted(m_object1) && checkObjectHighlighted(m_object2))
        target = {target.r * 7 + 0.6f, target.g * 7 + 0.6f, target.b * 7 + 0.6f, target.a};
    // Alpha follows the ends at once instead of easing, so the tube fades with them: 0.5 and 0.8
    // give 0.4.
    m_color.a = m_object1->colorForMeshsWithUnassignedColors().a * m_object2->colorForMeshsWithUnassignedColors().a;
    if (std::abs(m_color.r - target.r) > 0.01f || std::abs(m_color.g - target.g) > 0.01f
        || std::abs(m_color.b - target.b) > 0.01f) {
        m_color.r += (target.r - m_color.r) * t;
        m_color.g += (target.g - m_color.g) * t;
        m_color.b += (target.b - m_color.b) * t;
    }
    if (changed)
        invalidateTranslatedBoundingBox();
}

VirtualTree_BendConnection::VirtualTree_BendConnection(VirtualTree_ConnectedObject* object1,
                                                       VirtualTree_ConnectedObject* object2, int type,
                                                       VirtualTree_3DView* view)
    : VirtualTree_Connection(object1, object2, type, view)
{
    VirtualTree_BendConnection::resetMesh();
}

// Replaces the straight mesh that the base constructor has already added.
void VirtualTree_BendConnection::resetMesh()
{
    m_meshs.clear();
    if (GLEngineMeshPtr mesh = m_treeView->plainMeshNamed(QStringLiteral("BendConnectionMeshData")))
        addMesh(std::move(mesh));
}

GLEngineVertex VirtualTree_BendConnection::connectionPointForConnectionType(int type, const GLEngineVertex& fromPoint)
{
    GLEngineVertex p = VirtualTree_Connection::connectionPointForConnectionType(type, fromPoint);
    // Moves the point off the straight line to the side the bend faces. For type 0 the z scale is
    // 0.085, which makes the shift 3.4.
    p.z += (m_flipped ? -40.0f : 40.0f) * m_scale.z;
    return p;
}

void VirtualTree_BendConnection::handle(float t)
{
    VirtualTree_Connection::handle(t);
    // Comes after the base handle so that this x rotation is the one that remains.
    m_rotation.x = m_flipped ? 180.0f : 0.0f;
}

// Nodes.

VirtualTree_Person* VirtualTree_Node::getOtherParentForPerson(const VirtualTree_Person* box) const
{
    if (box == m_manBox)
        return m_womanBox;
    if (box == m_womanBox)
        return m_manBox;
    return nullptr;
}

// Drops the pointers only; the boxes and tubes themselves are not destroyed.
void VirtualTree_Node::removeAllPersonsAndConnections()
{
    m_childBoxes.clear();
    m_connections.clear();
    m_manBox = nullptr;
    m_womanBox = nullptr;
}

// Creates the tubes without changing the node or adding them to the view; addConnections does
// that. The result is empty once the node has its connections.
QList<std::shared_ptr<VirtualTree_Connection>> VirtualTree_Node::makeConnections() const
{
    QList<std::shared_ptr<VirtualTree_Connection>> tubes;
    if (m_hasConnections)
        return tubes;
    VirtualTree_ConnectedObject* anchor = nullptr;
    auto add = [&tubes](std::shared_ptr<VirtualTree_Connection> connection) {
        // Starts hidden, so the tube does not show before handle has fitted it to its ends.
        connection->setVisible(false);
        tubes.append(std::move(connection));
    };
    if (m_manBox && m_womanBox) {
        std::shared_ptr<VirtualTree_Connection> partner;
        if (m_manBox->nodesAsParent().size() > 1 || m_womanBox->nodesAsParent().size() > 1) {
            auto bent = std::make_shared<VirtualTree_BendConnection>(m_manBox, m_womanBox, 0, m_view);
            // With the partner's index unchanged, consecutive nodes of one person bend to opposite
            // sides: indexes 0 and 0 are unflipped, 1 and 0 flipped. Testing against 0 also
            // catches a negative odd sum, as indexOf gives -1 for a missing node.
            const qsizetype sum = m_manBox->nodesAsParent().indexOf(this) + m_womanBox->nodesAsParent().indexOf(this);
            bent->setFlipped(sum % 2 != 0);
            partner = bent;
        } else {
            partner = std::make_shared<VirtualTree_Connection>(m_manBox, m_womanBox, 0, m_view);
        }
        // A raw pointer is enough here, because the list returned keeps the partner tube alive
        // together with the child tubes that refer to it.
        anchor = partner.get();
        add(partner);
    }
    // With one parent the children hang from that box. With none the anchor stays null, and handle
    // keeps such tubes hidden.
    if (!anchor)
        anchor = m_manBox ? static_cast<VirtualTree_ConnectedObject*>(m_manBox) : m_womanBox;
    for (VirtualTree_Person* child : std::as_const(m_childBoxes))
        add(std::make_shared<VirtualTree_Connection>(child, anchor, 1, m_view));
    return tubes;
}

void VirtualTree_Node::addConnections(const QList<std::shared_ptr<VirtualTree_Connection>>& tubes)
{
    if (m_hasConnections)
        return;
    recordConnections(tubes);
    showConnections(tubes);
}

// Does not check m_hasConnections itself; addConnections does. The stored pointers are raw, so the
// tubes need another owner for as long as they are used.
void VirtualTree_Node::recordConnections(const QList<std::shared_ptr<VirtualTree_Connection>>& tubes)
{
    m_hasConnections = true;
    m_connections.reserve(m_connections.size() + tubes.size());
    for (const std::shared_ptr<VirtualTree_Connection>& tube : tubes)
        m_connections.append(tube.get());
}

void VirtualTree_Node::showConnections(const QList<std::shared_ptr<VirtualTree_Connection>>& tubes)
{
    for (const std::shared_ptr<VirtualTree_Connection>& tube : tubes) {
        // The goal colour is set before the view gets the tube, because the constructor does not
        // choose one.
        tube->resetColor();
        m_view->addMeshObject(tube);
    }
}

void VirtualTree_Node::buildConnectionsForBoxes()
{
    addConnections(makeConnections());
}
