/*
 * Builds a person card from sublayers, keeps its texts, picture and marks up to date, and turns
 * mouse input into calls on the view's delegate. initialize() creates the layers, then sizes the
 * bounds, then lays out the contents; setTexts and updateLayerContents do nothing before it.
 * Layout code first changes only m_cardPosition, through setCardPosition or
 * movePersonAndSubPersonsByDelta, and applyCardPosition later moves the layer and tells the
 * position listeners. Handlers on the delegate are optional, and the card also works without a
 * view, using default sizes and colours.
 */
#include "familyview/PersonContextViewBasePerson.h"

#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewGhostPerson.h"
#include "familyview/PersonContextViewPersonFurtherPersonsPresentLine.h"

#include "panes/BaseCALayerView.h"
#include "panes/ButtonLayer.h"
#include "panes/ImageLayer.h"
#include "panes/TextLayers.h"

#include "charts/CommonColorsHelper.h"
#include "layers/Animation.h"
#include "layers/Transaction.h"
#include "foundation/DisplayText.h"

#include <QFontMetricsF>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The line height limit of 10 matches the rows of 10 that updateLayerContents stacks. The flexible
// lower margin keeps a text at its distance from the top edge when the bounds change height before
// the next update.
std::shared_ptr<AdvancedTextLayer> makeTextLayer(int pixelSize, bool bold, qreal alpha)
{
    auto layer = AdvancedTextLayer::layer();
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    layer->setFont(font);
    layer->setMaximumLineHeight(10);
    QColor color(Qt::white);
    color.setAlphaF(float(alpha));
    layer->setColor(color);
    layer->setAlignment(Qt::AlignHCenter);
    layer->setAutoresizingMask(Layer::WidthSizable | Layer::MinYMargin);
    layer->setZPosition(50);
    return layer;
}

// One repeat ends at the angle where the next begins, so the turn shows no jump. The repeat count
// stands in for endless: at 1 second a turn it lasts 10000 seconds, nearly three hours, and at 10
// seconds a turn about 28 hours.
std::shared_ptr<BasicAnimation> turning(double seconds)
{
    auto animation = BasicAnimation::animationWithKeyPath(QStringLiteral("transform.rotation"));
    animation->setFromValue(0.0);
    animation->setToValue(2.0 * std::numbers::pi);
    animation->setDuration(seconds);
    animation->setRepeatCount(10000);
    animation->setRemovedOnCompletion(false);
    return animation;
}

void setStringIfChanged(AdvancedTextLayer* layer, const QString& text)
{
    if (layer->string() != text)
        layer->setString(text);
}

} // namespace

PersonContextViewBasePerson::PersonContextViewBasePerson(PersonContextView* view) : PersonContextViewBaseElement(view) {}

PersonContextViewBasePerson::~PersonContextViewBasePerson() = default;

void PersonContextViewBasePerson::initialize()
{
    m_nameLayer = makeTextLayer(9, true, 1.0);
    m_birthDateLayer = makeTextLayer(8, false, 0.75);
    m_deathDateLayer = makeTextLayer(8, false, 0.75);
    m_kinshipLayer = makeTextLayer(8, false, 0.75);
    // One line, so that a long relation cannot push into the dates above it.
    m_kinshipLayer->setLineBreakMode(QTextOption::NoWrap);
    m_personImageLayer = ImageLayer::layer();
    // Stacking order is set by these values: picture 10, texts 50, edit button and loading
    // indicator 100.
    m_personImageLayer->setZPosition(10);
    m_personImageLayer->setImageShadowOpacity(0.5f);
    for (const auto& layer : {std::static_pointer_cast<Layer>(m_nameLayer), std::static_pointer_cast<Layer>(m_birthDateLayer),
                              std::static_pointer_cast<Layer>(m_deathDateLayer), std::static_pointer_cast<Layer>(m_kinshipLayer),
                              std::static_pointer_cast<Layer>(m_personImageLayer)})
        addSublayer(layer);
    if (m_editButton)
        addSublayer(m_editButton);
    setNeedsLayout();
    // The size must come first, because updateLayerContents derives its frames from the bounds.
    recalculateBoundsSize();
    updateLayerContents();
}

void PersonContextViewBasePerson::createEditButton()
{
    PersonContextView* view = personContextView();
    // The handler is looked up when the button is made. One set on the delegate afterwards brings
    // no button to this card unless this method runs again.
    if (!view || !view->delegate().didClickEditButtonForPerson)
        return;
    auto button = ButtonLayer::layer();
    button->setImage(view->personImageWithName(QStringLiteral("PersonContextViewEditButton.png"), QColor()));
    button->setHidden(true);
    button->setZPosition(100);
    // Captures a plain pointer on purpose: the card owns the button, and a shared pointer to the
    // card in its action would form a cycle that keeps both alive.
    button->setAction([this](ButtonLayer*) { editButtonClicked(); });
    button->setShadowOpacity(0.5);
    button->setShadowOffset(QSizeF(1, -1));
    button->setShadowRadius(1);
    m_editButton = button;
}

void PersonContextViewBasePerson::layoutSublayers()
{
    if (m_editButton) {
        const QRectF b = bounds();
        // Right of the centre and flush with the top edge: on a card 70 wide and 90 high the
        // button covers x 51 to 67 and y 74 to 90.
        m_editButton->setFrame(QRectF(b.width() / 2 + 16, b.height() - 16, 16, 16));
    }
    PersonContextViewBaseElement::layoutSublayers();
}

bool PersonContextViewBasePerson::isFemale() const
{
    return false;
}

QString PersonContextViewBasePerson::personFullName() const
{
    return {};
}

QDateTime PersonContextViewBasePerson::birthDateAsDate() const
{
    return {};
}

double PersonContextViewBasePerson::xPosition() const
{
    return 0;
}

void PersonContextViewBasePerson::removeAllFurtherPersonsArePresentLines() {}

void PersonContextViewBasePerson::checkIfFurtherPersonsArePresentAndAddLines() {}

QColor PersonContextViewBasePerson::tintColor() const
{
    const PersonContextView* view = personContextView();
    // A card without a view is coloured as in mode 0. A mode outside 0 to 3 gives an invalid
    // QColor, which callers can test with isValid().
    switch (view ? view->coloringMode() : 0) {
    case 0:
        return isFemale() ? CommonColorsHelper::womanColor() : CommonColorsHelper::manColor();
    case 1:
        return CommonColorsHelper::colorForMinimumPedigreValue(m_pedigreeRangeMin, m_pedigreeRangeMax);
    case 2:
        return CommonColorsHelper::colorForHierarchicalLevel(m_generation);
    case 3:
        return QColor(Qt::white);
    default:
        return {};
    }
}

bool PersonContextViewBasePerson::isContextViewPersonForPerson(const QVariant&) const
{
    return false;
}

QVariantList PersonContextViewBasePerson::familiesWithPersonAsChild()
{
    return {};
}

QVariantList PersonContextViewBasePerson::familiesWithPersonAsParent()
{
    return {};
}

QString PersonContextViewBasePerson::familySearchID() const
{
    return {};
}

void PersonContextViewBasePerson::addPossibleMatchingPerson(const QString&) {}

void PersonContextViewBasePerson::removeAllPossibleMatchingPersons() {}

QStringList PersonContextViewBasePerson::possibleMatchingPersons() const
{
    return {};
}

void PersonContextViewBasePerson::dropAllConnections()
{
    // Forgets the family nodes only. The lists of linked cards and the super person stay as they
    // are.
    m_childConnectionNodesAsSuperNode.clear();
    m_parentConnectionNodesAsSuperNode.clear();
}

QList<PersonContextViewConnectionNode*> PersonContextViewBasePerson::allNodesAsSuperNode() const
{
    return m_childConnectionNodesAsSuperNode + m_parentConnectionNodesAsSuperNode;
}

QList<PersonContextViewBasePerson*> PersonContextViewBasePerson::allSubPersons() const
{
    QList<PersonContextViewBasePerson*> all;
    all.reserve(m_subParents.size() + m_subPartners.size() + m_subChildren.size() + m_subBrothersAndSisters.size());
    for (const auto* list : {&m_subParents, &m_subPartners, &m_subChildren, &m_subBrothersAndSisters}) {
        for (PersonContextViewBasePerson* card : *list) {
            // A card listed among its own links would send allSubPersonsRecursively into itself
            // without end.
            if (card != this)
                all.append(card);
        }
    }
    return all;
}

// Lists the direct links first, then what hangs below each of them. It relies on links that do not
// lead back to an earlier card, since it keeps no record of visited ones; a card reached by two
// ways is listed twice. movePersonAndSubPersonsByDelta keeps such a record and so does not use
// this method.
QList<PersonContextViewBasePerson*> PersonContextViewBasePerson::allSubPersonsRecursively() const
{
    QList<PersonContextViewBasePerson*> all = allSubPersons();
    // The loop needs its own list, because appending to the one being walked could invalidate its
    // iterators.
    const QList<PersonContextViewBasePerson*> direct = all;
    for (PersonContextViewBasePerson* card : direct)
        all += card->allSubPersonsRecursively();
    return all;
}

void PersonContextViewBasePerson::setGeneration(qint32 generation)
{
    if (generation == m_generation)
        return;
    m_generation = generation;
    // The generation decides the tint in colouring mode 2, so the root mark's picture has to be
    // made again.
    updateLayerContents();
}

void PersonContextViewBasePerson::setCardPosition(const QPointF& position)
{
    m_cardPosition = QPointF(std::round(position.x()), std::round(position.y()));
}

// Uses the planned centre, while frame() still tells where the layer is until applyCardPosition
// runs. A card of 70 by 90 planned at (100, 200) gives a rectangle from (65, 155) to (135, 245).
QRectF PersonContextViewBasePerson::cardFrame() const
{
    const QSizeF size = bounds().size();
    return QRectF(m_cardPosition.x() - size.width() / 2, m_cardPosition.y() - size.height() / 2, size.width(), size.height());
}

void PersonContextViewBasePerson::applyCardPosition()
{
    // A card already in place sends no notice, which spares its listeners needless work.
    if (position() == m_cardPosition)
        return;
    setPosition(m_cardPosition);
    // Must follow setPosition, because listeners ask the layer for its position.
    positionDidChange();
}

void PersonContextViewBasePerson::movePersonAndSubPersonsByDelta(const QPointF& delta)
{
    // Marking a card as it is queued, not when it is moved, keeps one that is linked from several
    // cards from being shifted twice, and ends the walk when links form a ring.
    QSet<PersonContextViewBasePerson*> moved{this};
    QList<PersonContextViewBasePerson*> queue{this};
    // Walks by index because the queue grows during the loop.
    for (qsizetype i = 0; i < queue.size(); ++i) {
        PersonContextViewBasePerson* card = queue.at(i);
        // Rounding applies to each card: a delta of 0.4 leaves a card on its whole point, and 0.6
        // moves it by 1. Layers stay put until applyCardPosition.
        card->setCardPosition(card->m_cardPosition + delta);
        for (PersonContextViewBasePerson* sub : card->allSubPersons()) {
            if (!moved.contains(sub)) {
                moved.insert(sub);
                queue.append(sub);
            }
        }
    }
}

void PersonContextViewBasePerson::recalculateBoundsSize()
{
    const PersonContextView* view = personContextView();
    const qreal width = view ? view->personXWidth() : 70;
    const int lines = view ? int(view->showPersonBirthDates()) + int(view->showPersonDeathDates()) + int(view->showPersonKinships()) : 2;
    // Each visible line adds 10 to the base height of 70. With both dates and no kinship the card
    // is 90 high, which is also the size used without a view.
    setBounds(QRectF(0, 0, width, 70 + 10 * lines));
}

void PersonContextViewBasePerson::updateLayerContents()
{
    if (!m_nameLayer)
        return;
    const PersonContextView* view = personContextView();
    const bool births = view ? view->showPersonBirthDates() : true;
    const bool deaths = view ? view->showPersonDeathDates() : true;
    const bool kinships = view ? view->showPersonKinships() : false;
    // The card's own parts never animate: only whole cards glide.
    Transaction::begin();
    Transaction::setDisableActions(true);
    m_birthDateLayer->setHidden(!births);
    m_deathDateLayer->setHidden(!deaths);
    const int b = births ? 1 : 0;
    const int d = deaths ? 1 : 0;
    const int k = kinships ? 1 : 0;
    const qreal w = bounds().width();
    const qreal h = bounds().height();
    // The measured height is kept until the width changes or setTexts resets it to -1, so that a
    // refresh does not measure the name again. It is capped at 30, three lines of 10.
    if (m_nameHeight < 0 || m_nameHeightWidth != int(w)) {
        m_nameHeightWidth = int(w);
        m_nameHeight = std::min(30, m_nameLayer->calculateMinimumRequiredHeightForWidth(int(w)));
    }
    const int n = m_nameHeight;
    // What the name leaves free of its 30 goes below all the lines, so that the texts sit close
    // under the picture. With both dates, no kinship and a name 20 high, this is 10: death starts
    // at 10, birth at 20, the name at 30, and the picture fills 50 to 90.
    const int r = 30 - n;
    // The frame has to be set before showKinshipText, which cuts the text to the frame's width.
    m_kinshipLayer->setFrame(QRectF(0, r, w, 10));
    showKinshipText();
    m_deathDateLayer->setFrame(QRectF(0, r + 10 * k, w, 10));
    m_birthDateLayer->setFrame(QRectF(0, r + 10 * (k + d), w, 10));
    m_nameLayer->setFrame(QRectF(0, r + 10 * (d + k + b), w, n));
    m_personImageLayer->setFrame(QRectF(w / 2 - 24, 30 + 10 * (b + d + k), 48, h - 30 - 10 * (b + d)));
    // Fetched again on each update so that the mark follows the current tint. The cast is needed
    // because personImageWithName is not a const method.
    if (m_rootPersonBackgroundContainerLayer && view)
        m_rootPersonBackgroundContainerLayer->setImage(
            const_cast<PersonContextView*>(view)->personImageWithName(QStringLiteral("PersonContextViewBackgroundSunbeams.png"), tintColor()));
    Transaction::commit();
}

void PersonContextViewBasePerson::setTexts(const QString& name, const QString& birth, const QString& death, const QString& kinship)
{
    // Texts passed before initialize() are dropped, not stored for later.
    if (!m_nameLayer)
        return;
    // A record's name: nothing in it may reorder or hide the text, and a huge one is cut before it is
    // measured.
    const QString shown = DisplayText::shown(name);
    if (m_nameLayer->string() != shown) {
        m_nameLayer->setString(shown);
        // Only marks the height as unknown: the name keeps its old frame until the next
        // updateLayerContents, so set the texts before calling that.
        m_nameHeight = -1;
    }
    setStringIfChanged(m_birthDateLayer.get(), birth);
    setStringIfChanged(m_deathDateLayer.get(), death);
    m_kinshipText = kinship;
    showKinshipText();
}

void PersonContextViewBasePerson::showKinshipText()
{
    // Centred on one line, a long relation would lose both ends ("Cousin Once Rem"); its middle
    // goes instead, so that both the kind and the degree stay readable.
    const qreal width = m_kinshipLayer->frame().width();
    // Before the first layout the width is 0 and would leave nothing readable, so the whole text
    // is set and updateLayerContents cuts it later.
    const QString shown = width > 0 ? QFontMetricsF(m_kinshipLayer->font()).elidedText(m_kinshipText, Qt::ElideMiddle, width)
                                    : m_kinshipText;
    setStringIfChanged(m_kinshipLayer.get(), shown);
}

void PersonContextViewBasePerson::setPersonImage(const QImage& image)
{
    if (m_personImageLayer)
        m_personImageLayer->setImage(image);
}

void PersonContextViewBasePerson::addFurtherPersonsLine(int type)
{
    const qreal w = bounds().width();
    const qreal h = bounds().height();
    auto line = std::make_shared<PersonContextViewPersonFurtherPersonsPresentLine>(type);
    Transaction::begin();
    Transaction::setDisableActions(true);
    if (type == 0) {
        // The line lies outside the bounds: type 0 rises 20 above the top edge, other types reach
        // 20 below the bottom edge. On a card 70 wide it covers x 34 to 36.
        line->setFrame(QRectF(w / 2 - 1, h, 2, 20));
        line->setAutoresizingMask(Layer::MinXMargin | Layer::MaxYMargin);
    } else {
        line->setFrame(QRectF(w / 2 - 1, -20, 2, 20));
        line->setAutoresizingMask(Layer::MinXMargin | Layer::MinYMargin | Layer::MaxYMargin);
    }
    addSublayer(line);
    Transaction::commit();
    m_furtherPersonsArePresentLines.append(line);
}

QPointF PersonContextViewBasePerson::connectionPointFromPoint(const QPointF& point) const
{
    // Works from the layer's position, not m_cardPosition, so during a layout the answer belongs
    // to the old place until applyCardPosition has run.
    const QPointF c = position();
    const QRectF f = frame();
    // For a card 90 high centred at y 200, a point at y 260 is met at y 250, 5 above the top edge.
    // A point at y 195 is within 10 of the centre's height, so the line runs to the centre itself.
    if (point.y() - c.y() > 10)
        return QPointF(f.center().x(), f.bottom() + 5); // y up: bottom() is the top edge
    if (point.y() - c.y() < -10)
        return QPointF(f.center().x(), f.top() - 5);
    return c;
}

void PersonContextViewBasePerson::showLoadingIndicatorForUserIdentifier(const QString& identifier)
{
    // All identifiers share one indicator. As this is a set, showing it twice for the same
    // identifier still needs just one removal.
    m_loadingIndicatorUserIdentifiers.insert(identifier);
    if (m_loadingIndicatorLayer)
        return;
    const qreal w = bounds().width();
    const qreal h = bounds().height();
    m_loadingIndicatorLayer = ImageLayer::layer();
    PersonContextView* view = personContextView();
    if (view)
        m_loadingIndicatorLayer->setImage(view->personImageWithName(QStringLiteral("SmallWhiteArrows.png"), QColor()));
    m_loadingIndicatorLayer->setFrame(QRectF(std::round(w / 2) - 6, h - 16, 12, 12));
    m_loadingIndicatorLayer->setZPosition(100);
    m_loadingIndicatorLayer->setShadowColor(Qt::black);
    m_loadingIndicatorLayer->setShadowRadius(2);
    m_loadingIndicatorLayer->setShadowOpacity(1);
    m_loadingIndicatorLayer->setShadowOffset(QSizeF(0, 0));
    addSublayer(m_loadingIndicatorLayer);
    m_loadingIndicatorLayer->addAnimation(turning(1.0), QStringLiteral("rotationAnim"));
}

void PersonContextViewBasePerson::removeLoadingIndicatorForUserIdentifier(const QString& identifier)
{
    m_loadingIndicatorUserIdentifiers.remove(identifier);
    if (m_loadingIndicatorUserIdentifiers.isEmpty())
        removeLoadingIndicator();
}

void PersonContextViewBasePerson::removeLoadingIndicator()
{
    if (!m_loadingIndicatorLayer)
        return;
    // Ends the wait for all identifiers at once, so a later removal for one of them finds no
    // indicator and does nothing.
    m_loadingIndicatorUserIdentifiers.clear();
    m_loadingIndicatorLayer->removeAllAnimations();
    m_loadingIndicatorLayer->removeFromSuperlayer();
    m_loadingIndicatorLayer.reset();
}

void PersonContextViewBasePerson::setIsRootPerson(bool on)
{
    // Acts only on a change, so setting true twice does not add a second mark.
    if (on && !m_isRootPerson) {
        const qreal w = bounds().width();
        const qreal h = bounds().height();
        auto mark = ImageLayer::layer();
        Transaction::begin();
        Transaction::setDisableActions(true);
        mark->setFrame(QRectF(0, 10, w, h));
        mark->setAutoresizingMask(Layer::MinXMargin | Layer::MaxXMargin | Layer::MinYMargin | Layer::MaxYMargin);
        if (PersonContextView* view = personContextView())
            mark->setImage(view->personImageWithName(QStringLiteral("PersonContextViewBackgroundSunbeams.png"), tintColor()));
        // Index 0 puts the mark behind the card's other parts.
        insertSublayer(mark, 0);
        Transaction::commit();
        m_rootPersonBackgroundContainerLayer = mark;
        // In a hidden view the mark stays still until setRootMarkTurning(true) is called. Without
        // a view it turns at once.
        setRootMarkTurning(!personContextView() || personContextView()->isVisible());
    } else if (!on && m_isRootPerson && m_rootPersonBackgroundContainerLayer) {
        m_rootPersonBackgroundContainerLayer->removeAllAnimations();
        m_rootPersonBackgroundContainerLayer->removeFromSuperlayer();
        m_rootPersonBackgroundContainerLayer.reset();
    }
    m_isRootPerson = on;
}

void PersonContextViewBasePerson::setRootMarkTurning(bool on)
{
    if (!m_rootPersonBackgroundContainerLayer)
        return;
    const QString key = QStringLiteral("rotationAnimation");
    // Adding the animation again under the same key would restart the turn from angle 0, hence the
    // check.
    if (on && !m_rootPersonBackgroundContainerLayer->animationForKey(key))
        m_rootPersonBackgroundContainerLayer->addAnimation(turning(10.0), key);
    else if (!on)
        m_rootPersonBackgroundContainerLayer->removeAnimationForKey(key);
}

Layer* PersonContextViewBasePerson::rootPersonBackgroundContainerLayer() const
{
    return m_rootPersonBackgroundContainerLayer.get();
}

void PersonContextViewBasePerson::editButtonClicked()
{
    PersonContextView* view = personContextView();
    // Asked again at the click, since the handler may have been cleared after the button was made.
    if (view && view->delegate().didClickEditButtonForPerson)
        view->delegate().didClickEditButtonForPerson(this);
}

bool PersonContextViewBasePerson::mouseDown(const QPointF&)
{
    // Nothing happens on the press: the click is decided in mouseUp, where leaving the card or
    // dragging still cancels it.
    return true;
}

bool PersonContextViewBasePerson::mouseUp(const QPointF&, bool inside, bool mouseDraggedAfterDown)
{
    PersonContextView* view = personContextView();
    if (!view || !inside || mouseDraggedAfterDown)
        return true;
    const QMouseEvent* event = view->currentMouseEvent();
    // With no current event the release counts as a left click. Buttons other than left and right
    // call no handler.
    const Qt::MouseButton button = event ? event->button() : Qt::LeftButton;
    // The delegate may rebuild the view and drop this card: keep it alive for the call.
    const auto self = shared_from_this();
    if (button == Qt::LeftButton && view->delegate().didClickOnPerson)
        view->delegate().didClickOnPerson(this);
    else if (button == Qt::RightButton && view->delegate().didRightClickOnPerson)
        view->delegate().didRightClickOnPerson(this);
    return true;
}

bool PersonContextViewBasePerson::mouseDoubleClick(const QPointF&, bool inside, bool mouseDraggedAfterDown)
{
    PersonContextView* view = personContextView();
    if (!view || !inside || mouseDraggedAfterDown)
        return true;
    // Keeps the card alive through the handler, as in mouseUp. The button is not checked here, so
    // a double click with any of them counts.
    const auto self = shared_from_this();
    if (view->delegate().didDoubleClickOnPerson)
        view->delegate().didDoubleClickOnPerson(this);
    return true;
}

void PersonContextViewBasePerson::setGlow(bool on)
{
    // Both layers are null until initialize() has run, hence the check in the loop.
    for (Layer* layer : {static_cast<Layer*>(m_personImageLayer.get()), static_cast<Layer*>(m_nameLayer.get())}) {
        if (!layer)
            continue;
        layer->setShadowColor(on ? QColor::fromRgbF(0.8f, 0.8f, 1.0f) : QColor());
        layer->setShadowRadius(on ? 6 : 0);
        layer->setShadowOpacity(on ? 1 : 0);
        // Without an offset the shadow spreads evenly to all sides and reads as a glow.
        layer->setShadowOffset(QSizeF(0, 0));
    }
}

bool PersonContextViewBasePerson::mouseEntered()
{
    if (m_editButton) {
        m_editButton->setHidden(false);
        m_editButton->addAnimation(BaseCALayerView::popUpAnimation(), QStringLiteral("scale"));
    }
    setGlow(true);
    return true;
}

bool PersonContextViewBasePerson::mouseExited()
{
    if (m_editButton) {
        // Stops a pop-up that is still running, so that the next entry starts it afresh.
        m_editButton->removeAllAnimations();
        m_editButton->setHidden(true);
    }
    setGlow(false);
    return true;
}

void PersonContextViewBasePerson::clearGhosts()
{
    // Gives up this card's share only: a ghost still held by another shared pointer lives on.
    m_partnerGhost.reset();
    m_sonGhost.reset();
    m_daughterGhost.reset();
    m_fatherGhost.reset();
    m_motherGhost.reset();
}

bool PersonContextViewBasePerson::hasAnyGhosts() const
{
    return m_partnerGhost || m_sonGhost || m_daughterGhost || m_fatherGhost || m_motherGhost;
}

QRectF PersonContextViewBasePerson::unionRectForAllGhosts() const
{
    const QPointF c = positionInView();
    // Without ghosts this square is the whole result, so the rectangle is never empty. For a
    // centre at (100, 200) it spans x 100 to 120 and y 190 to 210.
    QRectF all(c.x(), c.y() - 10, 20, 20);
    for (const auto* ghost : {m_fatherGhost.get(), m_motherGhost.get(), m_partnerGhost.get(), m_sonGhost.get(), m_daughterGhost.get()}) {
        // Frames are given in each ghost's own superlayer, so the union makes sense only while
        // card and ghosts share one.
        if (ghost)
            all = all.united(ghost->frameInView());
    }
    return all;
}
