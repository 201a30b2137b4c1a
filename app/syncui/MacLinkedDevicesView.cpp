/*
 * Draws the links between rows as arrows, one per pair of start and end cell, plus one vertical
 * bar shared by the arrows of each type. Callers add or move arrows with addStartHeight, then run
 * checkForHeightAndWidthAdjust to pull apart arrows that would overlap, and last
 * updateBodyPositionAndLength, which reads the final stub positions. These three do not call one
 * another. descriptionOfArrows turns the same arrows into legend entries, and clearAllConnections
 * resets arrows, bars and flags together.
 */
#include "syncui/MacLinkedDevicesView.h"

#include "syncui/MacUnlinkButton.h"
#include "syncui/SyncUIStrings.h"

#include "layers/Transaction.h"

#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

MacLinkedDevicesView::MacLinkedDevicesView(QWidget* parent) : BaseCALayerView(parent)
{
    m_unlinkButton = new MacUnlinkButton(this);
    m_unlinkButton->setObjectName(QStringLiteral("unlinkButton"));
    m_unlinkButton->setToolTip(SyncUIStrings::syncText("_UNLINK"));
    m_unlinkButton->setAccessibleName(SyncUIStrings::syncText("_UNLINK"));
    showUnlinkButton(false);
    placeUnlinkButton();
}

MacLinkedDevicesView::~MacLinkedDevicesView()
{
    m_delegate = nullptr;
}

// Each call adds a further connection, so earlier actions keep running too. An empty function is
// skipped because calling it on a click would throw.
void MacLinkedDevicesView::addTargetForUnlinkButton(std::function<void()> action)
{
    if (action)
        connect(m_unlinkButton, &QAbstractButton::clicked, this, [action] { action(); });
}

void MacLinkedDevicesView::showUnlinkButton(bool show)
{
    m_unlinkButton->setVisible(show);
    m_unlinkButton->setEnabled(show);
}

// Qt wants the top edge measured downwards: a height of 400 gives 400 - 145 - 36 = 219. It depends
// on the view's size, so it is repeated on every resize.
void MacLinkedDevicesView::placeUnlinkButton()
{
    // y-up frame (w/2 − 15, 145, 36, 36).
    m_unlinkButton->setGeometry(int(width() / 2.0 - 15), height() - 145 - 36, 36, 36);
}

void MacLinkedDevicesView::addStartHeight(const QPointF& s, const QPointF& e, int startId, int endId, int arrowType)
{
    const QRectF bounds = viewBounds();
    const double buttonHeight = 36;
    // A known pair is only moved: arrowType is not looked at, so the arrow keeps its type and
    // colour. The offsets are added because the caller passes plain row points, while the arrow's
    // own points include them.
    for (const auto& arrow : m_connectionsToDraw) {
        if (arrow->startCell != startId || arrow->endCell != endId)
            continue;
        arrow->heightAdjustEnd = 30 + buttonHeight;
        arrow->updatePositionsWithStartPos(QPointF(s.x(), s.y() + arrow->startStub()->heightAdjustmentStart),
                                           QPointF(e.x(), e.y() + arrow->endStub()->heightAdjustmentEnd), bounds);
        update();
        return;
    }
    auto arrow = std::make_unique<MacLinkObject>(s, e, startId, endId, bounds, arrowType);
    rootLayer()->addSublayer(arrow->layerToDraw[0]);
    rootLayer()->addSublayer(arrow->layerToDraw[1]);
    // Has to be set before the update, which uses it to pin the end; the constructor leaves it at
    // 0.
    arrow->heightAdjustEnd = 30 + buttonHeight;
    arrow->updatePositionsWithStartPos(QPointF(s.x(), s.y() + arrow->startStub()->heightAdjustmentStart),
                                       QPointF(e.x(), e.y() + arrow->endStub()->heightAdjustmentEnd), bounds);
    const QString key = QString::number(arrowType);
    if (!m_bodyToDraw.contains(key)) {
        auto bar = MacArrowLayer::create();
        bar->type = MacArrowLayer::ArrowBody;
        // One unit high, so the vertical scale applied in updateBodyPositionAndLength equals the
        // bar's length.
        bar->setBounds(QRectF(0, 0, 4, 1));
        bar->setFillColor(arrow->startStub()->fillColor());
        bar->setAnchorPoint(QPointF(0, 0));
        rootLayer()->addSublayer(bar);
        m_bodyToDraw.insert(key, bar);
    }
    m_connectionsToDraw.push_back(std::move(arrow));
    // The latest new arrow decides: adding a type 2 after a type 3 hides the button until
    // checkForHeightAndWidthAdjust reaches the type 3 arrow.
    if (arrowType == 3) {
        showUnlinkButton(true);
        m_unlinkButton->raise();
    } else {
        showUnlinkButton(false);
    }
    update();
}

void MacLinkedDevicesView::hideLayer(MacLinkObject* arrow)
{
    for (const auto& stub : arrow->layerToDraw) {
        std::weak_ptr<MacArrowLayer> weak = stub;
        QPointer<MacLinkedDevicesView> view(this);
        Transaction::begin();
        // Must match the 100 ms of the timer below, or the stub would vanish in mid-fade or linger
        // after it.
        Transaction::setAnimationDuration(0.1);
        stub->setOpacity(0);
        Transaction::commit();
        // Gone once faded; a view or stub that went meanwhile is left alone.
        QTimer::singleShot(100, this, [weak, view] {
            if (auto layer = weak.lock())
                layer->removeFromSuperlayer();
            if (view)
                view->update();
        });
    }
}

void MacLinkedDevicesView::clearAllConnections()
{
    // Has to come before the arrows are destroyed, since hideLayer reads their stubs. The bars go
    // at once, without a fade.
    for (const auto& arrow : m_connectionsToDraw)
        hideLayer(arrow.get());
    for (const auto& bar : std::as_const(m_bodyToDraw))
        bar->removeFromSuperlayer();
    m_bodyToDraw.clear();
    showUnlinkButton(false);
    m_connectionsToDraw.clear();
    // Left set, these flags would make the next type 2 or 5 arrow shift away from arrows that no
    // longer exist.
    m_isServerDrawn = false;
    m_isDeviceServerDrawn = false;
    update();
}

// Works in one pass and depends on the order of adding: a type 1 or 4 arrow must precede the type
// 2 or 5 arrow it is to be separated from. Offsets are replaced and not summed, so running it
// again does not push the arrows further apart.
void MacLinkedDevicesView::checkForHeightAndWidthAdjust()
{
    const QRectF bounds = viewBounds();
    MacLinkObject* pending = nullptr;
    double hs = 0;
    double ws = 0;
    std::vector<MacLinkObject*> serverArrowsOfDevice;
    for (const auto& owned : m_connectionsToDraw) {
        MacLinkObject* c = owned.get();
        if (c->type == 1) {
            m_isServerDrawn = true;
            pending = c;
        } else if (c->type == 4) {
            m_isDeviceServerDrawn = true;
            serverArrowsOfDevice.push_back(c);
            pending = c;
        } else if (c->type == 2 && m_isServerDrawn) {
            if (pending) {
                // The pair moves 10 apart, keeping its order. If both start at 300, the pending
                // arrow goes to 295 with stubs 4 shorter and this one to 305 with stubs 4 longer.
                // A further type 2 arrow finds nothing pending and reuses the last hs and ws.
                if (c->start.y() < pending->start.y()) {
                    hs = -5;
                } else {
                    hs = 5;
                    ws = -4;
                }
                pending->adjustStartPositionByHeight(-hs);
                pending->widthAdjustment = ws;
                pending->updatePositionsWithBounds(bounds);
            }
            c->adjustStartPositionByHeight(hs);
            c->widthAdjustment = -ws;
            c->updatePositionsWithBounds(bounds);
            pending = nullptr;
        } else if (c->type == 5 && m_isDeviceServerDrawn) {
            // Here the ends are separated: with all of them at 60, the type 4 arrows go to 65 and
            // the type 5 arrow to 55, with stubs 4 longer and 4 shorter.
            for (MacLinkObject* t4 : serverArrowsOfDevice) {
                t4->adjustEndPositionByHeight(5);
                t4->widthAdjustment = 4;
                t4->updatePositionsWithBounds(bounds);
                hs = 5;
                ws = 4;
            }
            c->adjustEndPositionByHeight(-hs);
            c->widthAdjustment = -ws;
            c->updatePositionsWithBounds(bounds);
        } else if (c->type == 3) {
            showUnlinkButton(true);
            break;
        } else if (c->type != 2 && c->type != 5) {
            // An unlinked pair (or an unknown type) offers nothing to unlink.
            break;
        }
    }
    update();
}

void MacLinkedDevicesView::updateBodyPositionAndLength()
{
    for (auto it = m_bodyToDraw.cbegin(); it != m_bodyToDraw.cend(); ++it) {
        const int type = it.key().toInt();
        // The point (-20, -20) means that no stub has been seen yet. Lowest and highest refer to
        // the y value, so the lowest is the upper one on screen.
        m_bodyLowest = m_bodyHighest = QPointF(-20, -20);
        double wa = 0;
        const QPointF none(-20, -20);
        for (const auto& arrow : m_connectionsToDraw) {
            if (arrow->type != type)
                continue;
            wa = arrow->widthAdjustment;
            for (const auto& stub : arrow->layerToDraw) {
                const QPointF p = stub->position();
                if (m_bodyLowest.y() > p.y() || m_bodyLowest == none)
                    m_bodyLowest = p;
                if (p.y() > m_bodyHighest.y() || m_bodyHighest == none)
                    m_bodyHighest = p;
            }
        }
        // Keeps the bar at the stubs' inner ends. For a width of 200 its left edge is at 102
        // without adjustment, at 106 for an adjustment of 4 and at 98 for a negative one.
        double dx = 2;
        if (wa < 0) {
            wa = 0;
            dx = -2;
        }
        Transaction::begin();
        Transaction::setDisableActions(true);
        // A shaft is 4 thick and centred 10 below its stub's top, so it starts at 8. Stubs at 100
        // and 290 give a bar from 108 with length 190 + 4 = 194, ending at 302, the lower edge of
        // the lower shaft.
        it.value()->setPosition(QPointF(width() / 2.0 + dx + wa, m_bodyLowest.y() + 10 - 2));
        it.value()->setTransform(QTransform::fromScale(1, m_bodyHighest.y() - m_bodyLowest.y() + 4));
        Transaction::commit();
    }
    update();
}

QVariantList MacLinkedDevicesView::descriptionOfArrows() const
{
    static const char* const names[] = {"_SYNC_DATABASE_FROM_SERVER_DEVICE_LABEL", "_SYNC_DATABASE_TO_CLIENT_DEVICE_LABEL",
                                        "_SYNC_DATABASE_AND_DEVICE_LINKED_LABEL", "_SYNC_DEVICE_TO_CLIENT_DATABASE_LABEL",
                                        "_SYNC_DEVICE_TO_SERVER_DATABASE_LABEL", "_SYNC_DATABASE_AND_DEVICE_NOT_LINKED_LABEL"};
    QVariantList entries;
    int previous = 0;
    bool first = true;
    for (const auto& arrow : m_connectionsToDraw) {
        // Only neighbours are compared, so a type that returns after another one is listed again.
        if (!first && arrow->type == previous)
            continue;
        first = false;
        previous = arrow->type;
        QVariantMap entry{{QStringLiteral("color"), arrow->startStub()->fillColor()}};
        // Guards the index into names; an arrow of another type gets an entry without a name, for
        // which the legend paints just the dot.
        if (arrow->type >= 1 && arrow->type <= 6)
            entry.insert(QStringLiteral("name"), SyncUIStrings::syncText(names[arrow->type - 1]));
        entries.append(entry);
        // The extra entry fills the legend's second row when the type 3 arrow comes first.
        if (arrow->type == 3)
            entries.append(QVariantMap{{QStringLiteral("color"), QColor(Qt::white)},
                                       {QStringLiteral("name"), SyncUIStrings::syncText("_UNLINK")},
                                       {QStringLiteral("hasUnlinkButton"), true}});
    }
    return entries;
}

void MacLinkedDevicesView::resizeEvent(QResizeEvent* event)
{
    BaseCALayerView::resizeEvent(event);
    // Only the start stubs are resized here; new row points, and with them the end stubs and bars,
    // are left to the delegate, which is called last so that it sees the new size.
    for (const auto& arrow : m_connectionsToDraw)
        arrow->startStub()->setBounds(QRectF(0, 0, width() / 2.0 - 2, 20));
    placeUnlinkButton();
    if (m_delegate)
        m_delegate->updateAllLinks();
}
