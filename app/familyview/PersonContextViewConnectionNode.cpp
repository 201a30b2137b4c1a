/*
 * Places one family's node relative to its partners' cards, draws the cup between two partners,
 * and owns the marriage marks, the edit button and the lines to the cards. Each partner card gets
 * a position listener that calls updateFrame, which sets the frame, builds the lines if there are
 * none yet, and then reports the move through positionDidChange. Family observers take two paths:
 * marriage flags refresh the icons and frame in place, while the other watched keys rebuild the
 * view. Children must be added, and the node must be in a layer tree, before the updateFrame call
 * that is to build the lines.
 */
#include "familyview/PersonContextViewConnectionNode.h"

#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewBasePerson.h"
#include "familyview/PersonContextViewLine.h"

#include "panes/BaseCALayerView.h"
#include "panes/ButtonLayer.h"
#include "panes/ImageLayer.h"

#include "layers/Animation.h"
#include "layers/Transaction.h"
#include "model/Event.h"
#include "model/Family.h"

#include <QPainter>
#include <QPainterPath>

PersonContextViewConnectionNode::PersonContextViewConnectionNode(PersonContextView* view) : PersonContextViewBaseElement(view)
{
    setNeedsDisplayOnBoundsChange(true);
    // The button exists only if the host answers edit clicks when the node is made, so later code
    // has to test m_editButton for null.
    if (view && view->delegate().didClickEditButtonForFamilyConnection) {
        m_editButton = ButtonLayer::layer();
        m_editButton->setImage(view->personImageWithName(QStringLiteral("PersonContextViewEditButton.png"), QColor()));
        m_editButton->setBounds(QRectF(0, 0, 16, 16));
        m_editButton->setHidden(true);
        m_editButton->setZPosition(100);
        m_editButton->setAction([this](ButtonLayer*) { editButtonClicked(); });
        m_editButton->setShadowOpacity(0.5);
        m_editButton->setShadowOffset(QSizeF(1, -1));
        m_editButton->setShadowRadius(1);
        m_editButton->setAutoresizingMask(Layer::MinXMargin | Layer::MaxXMargin | Layer::MaxYMargin);
        addSublayer(m_editButton);
    }
}

PersonContextViewConnectionNode::~PersonContextViewConnectionNode()
{
    // The lines are sublayers of the node's superlayer, not of the node, so they would stay in the
    // tree if they were not taken out here. Clearing the partners then removes listeners whose
    // callbacks capture this. Both cards must still be alive at this point, because they are held
    // as plain pointers.
    removeAllConnectionLines();
    setMan(nullptr);
    setWoman(nullptr);
    m_familyObservers.clear();
}

// Slot and listener come in by reference so that one routine serves both partners. The old
// listener is removed before the slot is overwritten, since its number belongs to the card that
// issued it. The node does not move here: it waits for the card to report a move or for a call to
// updateFrame.
void PersonContextViewConnectionNode::watchPartner(PersonContextViewBasePerson*& slot, int& listener, PersonContextViewBasePerson* card)
{
    if (slot)
        slot->removePositionListener(listener);
    slot = card;
    listener = card ? card->addPositionListener([this] { updateFrame(); }) : 0;
}

void PersonContextViewConnectionNode::setMan(PersonContextViewBasePerson* card)
{
    watchPartner(m_man, m_manListener, card);
}

void PersonContextViewConnectionNode::setWoman(PersonContextViewBasePerson* card)
{
    watchPartner(m_woman, m_womanListener, card);
}

void PersonContextViewConnectionNode::setFamily(Family* family)
{
    // Setting the same family again keeps the existing observers and leaves the icons as they are.
    if (family == m_family)
        return;
    m_familyObservers.clear();
    m_family = family;
    if (m_family) {
        for (const char* key : {"man", "woman", "childRelations", "isMarried", "isDivorced"}) {
            const QString k = QString::fromLatin1(key);
            m_familyObservers.push_back(m_family->observeValueForKey(k, [this](ManagedObject*, const QString& changed) {
                // The marriage flags change only what the node shows. The other keys change which
                // cards belong in the layout, so the whole view is rebuilt, and nothing here
                // touches the node after that call.
                if (changed == QLatin1String("isMarried") || changed == QLatin1String("isDivorced")) {
                    updateMarriageIcon();
                    updateFrame();
                } else if (PersonContextView* view = personContextView()) {
                    view->regenerate();
                }
            }));
        }
    }
    // Runs for a null family too, which takes away the marks of the previous one.
    updateMarriageIcon();
}

void PersonContextViewConnectionNode::addChild(PersonContextViewBasePerson* card, const QVariantMap& childRelation)
{
    // m_childs and m_childRelations run in parallel: the relation at index i belongs to the card
    // at index i, so they must grow together. For a repeated card the first relation is kept.
    if (!card || m_childs.contains(card))
        return;
    m_childs.append(card);
    m_childRelations.append(childRelation);
}

QVariantMap PersonContextViewConnectionNode::childRelationForChild(const PersonContextViewBasePerson* card) const
{
    const qsizetype i = m_childs.indexOf(const_cast<PersonContextViewBasePerson*>(card));
    return i < 0 ? QVariantMap() : m_childRelations.at(i);
}

PersonContextViewBasePerson* PersonContextViewConnectionNode::partnerForPerson(const PersonContextViewBasePerson* card) const
{
    // Without the null test, a null card would match an empty m_man slot and return the woman.
    if (card && card == m_man)
        return m_woman;
    if (card && card == m_woman)
        return m_man;
    return nullptr;
}

QList<PersonContextViewBasePerson*> PersonContextViewConnectionNode::allPersons() const
{
    return m_childs + allParents();
}

QList<PersonContextViewBasePerson*> PersonContextViewConnectionNode::allParents() const
{
    QList<PersonContextViewBasePerson*> parents;
    if (m_man)
        parents.append(m_man);
    if (m_woman)
        parents.append(m_woman);
    return parents;
}

void PersonContextViewConnectionNode::updateFrame()
{
    if (m_man && m_woman) {
        const QRectF manFrame = m_man->frame();
        const QRectF womanFrame = m_woman->frame();
        const QRectF u = manFrame.united(womanFrame);
        // With two partners the frame runs from card centre to card centre. For a man at x 0 and a
        // woman at x 140, both 100 wide with y 200, the union is 240 wide, so the frame starts at
        // x 50, y 170 and measures 140 by 30.
        setFrame(QRectF(u.x() + manFrame.width() / 2, u.y() - 30, u.width() - manFrame.width() / 2 - womanFrame.width() / 2, 30));
        addConnectionLines();
        const qreal w = bounds().width();
        const qreal h = bounds().height();
        // In a 140 by 30 node the button goes to (70, 29) and the marks to (70, 11). These are 18
        // apart, so the 16 high layers do not overlap.
        if (m_editButton)
            m_editButton->setPosition(QPointF(w / 2, h / 2 + 14));
        for (ImageLayer* icon : {m_marriageIconLayer.get(), m_divorcedIconLayer.get()}) {
            if (icon)
                icon->setPosition(QPointF(w / 2, h / 2 - 4));
        }
    } else if (PersonContextViewBasePerson* one = m_man ? m_man : m_woman) {
        const QRectF f = one->frame();
        // A single parent gives a point of no size. A card at x 100, y 200 and 80 wide puts it at
        // (140, 170).
        setFrame(QRectF(f.x() + f.width() / 2, f.y() - 30, 0, 0));
        addConnectionLines();
    } else {
        // With no partner there is nothing to hang from, so the old frame stays and no move is
        // reported.
        return;
    }
    positionDidChange();
}

void PersonContextViewConnectionNode::updateMarriageIcon()
{
    // Either mark needs both partners in the family record, whatever the flags say.
    const bool both = m_family && m_family->man() && m_family->woman();
    const bool married = both && m_family->isMarried();
    const bool divorced = both && m_family->isDivorced();
    // Acts only when the flag and the icon disagree, so repeated calls neither stack icons nor
    // recreate them.
    auto follow = [this](std::shared_ptr<ImageLayer>& icon, bool holds, const char* key) {
        if (holds && !icon) {
            icon = ImageLayer::layer();
            icon->setBounds(QRectF(0, 0, 16, 16));
            icon->setImage(Event::iconForEventKey(QString::fromLatin1(key)));
            icon->setPosition(QPointF(bounds().width() / 2, bounds().height() / 2 - 4));
            addSublayer(icon);
        } else if (!holds && icon) {
            icon->removeFromSuperlayer();
            icon.reset();
        }
    };
    follow(m_marriageIconLayer, married, "_FamilyEvent_Marriage");
    follow(m_divorcedIconLayer, divorced, "_FamilyEvent_Divorced");
}

void PersonContextViewConnectionNode::addConnectionLines()
{
    // Existing lines are never added to: a child that joins later gets a line only after
    // removeAllConnectionLines and another call. Without a superlayer there is nowhere to put the
    // lines, so a later updateFrame tries again.
    if (!m_connectionLines.isEmpty() || !superlayer())
        return;
    PersonContextView* view = personContextView();
    // Needs the node to be owned by a shared_ptr already, so this cannot run from the constructor.
    const auto self = std::static_pointer_cast<PersonContextViewBaseElement>(shared_from_this());
    auto addLine = [&](PersonContextViewBasePerson* card, qreal opacity) {
        auto line = std::make_shared<PersonContextViewConnectionLine>(view);
        line->setOpacity(opacity);
        superlayer()->addSublayer(line);
        line->setLayer1(self);
        line->setLayer2(std::static_pointer_cast<PersonContextViewBaseElement>(card->shared_from_this()));
        m_connectionLines.append(line);
    };
    // Two partners are joined by the cup and need no line of their own. A man alone with two
    // children gets three lines, while a couple with two children gets two.
    if (!m_childs.isEmpty() && !(m_man && m_woman)) {
        if (PersonContextViewBasePerson* one = m_man ? m_man : m_woman)
            addLine(one, 1.0);
    }
    for (qsizetype i = 0; i < m_childs.size(); ++i) {
        // A relation without a type counts as type 0 and gets full opacity; a type of 2, for
        // example, gives 0.25.
        const QVariant type = m_childRelations.at(i).value(QStringLiteral("type"));
        // Adopted, step and foster children are joined faintly.
        addLine(m_childs.at(i), type.isValid() && type.toInt() != 0 ? 0.25 : 1.0);
    }
}

void PersonContextViewConnectionNode::removeAllConnectionLines()
{
    while (!m_connectionLines.isEmpty()) {
        // The local copy keeps the line alive while it is detached. Once the list is empty,
        // addConnectionLines can build again.
        const auto line = m_connectionLines.takeLast();
        line->removeFromSuperlayer();
        line->setLayer1(nullptr);
        line->setLayer2(nullptr);
    }
}

QPointF PersonContextViewConnectionNode::connectionPointFromPoint(const QPointF&) const
{
    // The asking point is ignored so that lines meet at one spot, the middle of the edge away from
    // the cards. A frame at (50, 170) sized 140 by 30 gives (120, 170).
    const QRectF f = frame();
    return QPointF(f.x() + f.width() / 2, f.y());
}

bool PersonContextViewConnectionNode::containsPoint(const QPointF& point) const
{
    // Only the middle 40 of a wide node reacts: at width 140 that is x 50 to 90. The point node of
    // a single parent is never hit, since an empty QRectF contains no point.
    QRectF area = bounds();
    if (area.width() > 40)
        area = QRectF(area.center().x() - 20, area.y(), 40, area.height());
    return area.contains(point);
}

void PersonContextViewConnectionNode::drawInContext(QPainter* painter)
{
    if (!m_man || !m_woman)
        return;
    const QRectF b = bounds();
    const qreal x = b.x(), y = b.y(), w = b.width(), h = b.height();
    QPainterPath cup;
    cup.moveTo(x + 2, y + h);
    // The control points lie 9 beyond the edge, but the curve does not reach them: at height 30
    // its middle comes to 0.75 from the edge, inside the bounds.
    cup.cubicTo(x + 2, y - 9, x + w, y - 9, x + w - 2, y + h);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->strokePath(cup, QPen(Qt::white, 2));
}

bool PersonContextViewConnectionNode::answersClicks() const
{
    const PersonContextView* view = personContextView();
    return view && bool(view->delegate().didClickOnFamilyConnection);
}

bool PersonContextViewConnectionNode::showsEditButton() const
{
    const PersonContextView* view = personContextView();
    // The family is required as well, so a node without a database family never shows the button.
    return m_editButton && m_family && m_man && m_woman && view && view->delegate().didClickEditButtonForFamilyConnection;
}

void PersonContextViewConnectionNode::editButtonClicked()
{
    PersonContextView* view = personContextView();
    if (view && view->delegate().didClickEditButtonForFamilyConnection)
        view->delegate().didClickEditButtonForFamilyConnection(this);
}

bool PersonContextViewConnectionNode::mouseDown(const QPointF&)
{
    return true;
}

bool PersonContextViewConnectionNode::mouseUp(const QPointF&, bool inside, bool mouseDraggedAfterDown)
{
    PersonContextView* view = personContextView();
    if (view && inside && !mouseDraggedAfterDown && view->delegate().didClickOnFamilyConnection) {
        // The host's handler may rebuild the view and drop the other references to this node; the
        // local one keeps it alive until the call returns.
        const auto self = shared_from_this();
        view->delegate().didClickOnFamilyConnection(this);
    }
    return true;
}

bool PersonContextViewConnectionNode::mouseDoubleClick(const QPointF&, bool inside, bool mouseDraggedAfterDown)
{
    PersonContextView* view = personContextView();
    if (view && inside && !mouseDraggedAfterDown && view->delegate().didDoubleClickOnFamilyConnection) {
        const auto self = shared_from_this();
        view->delegate().didDoubleClickOnFamilyConnection(this);
    }
    return true;
}

bool PersonContextViewConnectionNode::mouseEntered()
{
    // The glow depends on the single-click entry alone, and the edit button is decided separately
    // below, so a host can have either without the other.
    if (answersClicks()) {
        setShadowColor(QColor::fromRgbF(0.8f, 0.8f, 1.0f));
        setShadowRadius(4);
        setShadowOpacity(1);
        setShadowOffset(QSizeF(0, 0));
    }
    if (showsEditButton()) {
        m_editButton->setHidden(false);
        m_editButton->addAnimation(BaseCALayerView::popUpAnimation(), QStringLiteral("scale"));
    }
    return true;
}

bool PersonContextViewConnectionNode::mouseExited()
{
    if (answersClicks()) {
        setShadowRadius(0);
        setShadowColor(QColor());
        setShadowOpacity(0);
    }
    if (showsEditButton())
        m_editButton->setHidden(true);
    return true;
}
