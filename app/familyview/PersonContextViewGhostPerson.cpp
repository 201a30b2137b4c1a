/*
 * Builds the placeholder card with a caption and a swinging ghost image, and turns a plain click
 * on it into a call to the view's delegate. The role chooses the caption and is what the delegate
 * can read back from the ghost it is handed. Until setRole() runs, role() already answers 0 but no
 * caption is set. Hovering changes only the background and the shadow.
 */
#include "familyview/PersonContextViewGhostPerson.h"

#include "familyview/PersonContextView.h"

#include "panes/ImageLayer.h"
#include "panes/TextLayers.h"

#include "foundation/StringTables.h"
#include "layers/Animation.h"
#include "layers/MediaTimingFunction.h"

PersonContextViewGhostPerson::PersonContextViewGhostPerson(PersonContextView* view)
    : PersonContextViewBaseElement(view), m_titleLayer(AdvancedTextLayer::layer()), m_ghostImageLayer(ImageLayer::layer())
{
    setBounds(QRectF(0, 0, 70, 50));
    setBorderColor(QColor(255, 255, 255, 128));
    setBorderWidth(2);
    setCornerRadius(10);
    setBackgroundColor(QColor(0, 0, 0, 64));

    QFont font;
    font.setPixelSize(9);
    font.setBold(true);
    m_titleLayer->setFont(font);
    m_titleLayer->setMaximumLineHeight(10);
    m_titleLayer->setVerticalAlignment(2);
    // The caption takes 4 to 24 of the height and the image 24 to 46, so the two meet without
    // overlapping.
    m_titleLayer->setFrame(QRectF(0, 4, 70, 20));
    m_titleLayer->setZPosition(100);
    addSublayer(m_titleLayer);

    m_ghostImageLayer->setFrame(QRectF(0, 24, 70, 22));
    m_ghostImageLayer->setZPosition(100);
    if (view)
        m_ghostImageLayer->setImage(view->personImageWithName(QStringLiteral("PersonContextViewGhost.png"), QColor()));
    // Swings between -0.25 and 0.25 radians, a second each way, so a full cycle takes two seconds.
    auto swing = BasicAnimation::animationWithKeyPath(QStringLiteral("transform.rotation.z"));
    swing->setFromValue(-0.25);
    swing->setToValue(0.25);
    swing->setAutoreverses(true);
    swing->setDuration(1.0);
    swing->setRepeatCount(Animation::RepeatForever);
    swing->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeInEaseOut")));
    m_ghostImageLayer->addAnimation(swing, QStringLiteral("rotate"));
    addSublayer(m_ghostImageLayer);
}

void PersonContextViewGhostPerson::setRole(int role)
{
    m_role = role;
    // The order must match the Role enum, because the role is used as the index.
    static const char* const keys[] = {"_PersonContextView_GhostRole_AddSon", "_PersonContextView_GhostRole_AddDaughter",
                                       "_PersonContextView_GhostRole_AddFather", "_PersonContextView_GhostRole_AddMother",
                                       "_PersonContextView_GhostRole_AddPartner"};
    // The role is already stored at this point: setRole(7) makes role() answer 7 while the old
    // caption stays.
    if (role < 0 || role > 4)
        return;
    m_titleLayer->setString(StringTables::localizedString(QString::fromLatin1(keys[role]), QStringLiteral("Localizable"), QStringLiteral("Genorra")));
}

// Nothing happens on the press; mouseUp decides, since only then is it known whether the pointer
// was dragged or left the card.
bool PersonContextViewGhostPerson::mouseDown(const QPointF&)
{
    return true;
}

bool PersonContextViewGhostPerson::mouseUp(const QPointF&, bool inside, bool mouseDraggedAfterDown)
{
    PersonContextView* view = personContextView();
    if (view && inside && !mouseDraggedAfterDown && view->delegate().didClickOnGhost) {
        // The delegate may rebuild the view and drop this card, so a reference is held until the
        // call returns. This needs the ghost to be owned by a shared_ptr.
        const auto self = shared_from_this();
        view->delegate().didClickOnGhost(this);
    }
    return true;
}

bool PersonContextViewGhostPerson::mouseEntered()
{
    setBackgroundColor(QColor(255, 255, 255, 64));
    setShadowColor(Qt::white);
    setShadowOpacity(1);
    setShadowOffset(QSizeF(0, 0));
    setShadowRadius(3);
    return true;
}

// Undoes what mouseEntered set. The background must equal the one given in the constructor, or the
// card would look different after its first hover.
bool PersonContextViewGhostPerson::mouseExited()
{
    setBackgroundColor(QColor(0, 0, 0, 64));
    setShadowColor(QColor());
    setShadowOpacity(0);
    setShadowOffset(QSizeF(0, 0));
    setShadowRadius(0);
    return true;
}
