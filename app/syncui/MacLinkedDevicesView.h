/*
 * Keeps the arrows of one view as a list of owned connection objects, together with a hash of
 * arrow layers under string keys and one unlink button. Arrows enter one at a time with a start
 * point, an end point, two ids and a type. The accessors hand out references to the stored
 * containers, not copies, so what a caller reads changes with the view. Resizes go through the
 * overridden resizeEvent, and the delegate is the way to get the arrows placed again.
 */
#pragma once

#include "panes/BaseCALayerView.h"
#include "syncui/MacLinkObject.h"

#include <QHash>
#include <QPointF>
#include <QVariantList>

#include <memory>
#include <vector>

class MacUnlinkButton;

class MacLinkedDevicesViewDelegate
{
public:
    virtual ~MacLinkedDevicesViewDelegate() = default;
    // Asked after a resize to place every arrow again.
    virtual void updateAllLinks() = 0;
};

// The arrows beside the sync organizer's two tables: which devices a database is linked with, or which
// databases a device holds, and the unlink button for a linked pair. Coordinates are y-up.
class MacLinkedDevicesView : public BaseCALayerView
{
    Q_OBJECT
public:
    explicit MacLinkedDevicesView(QWidget* parent = nullptr);
    ~MacLinkedDevicesView() override;

    void addTargetForUnlinkButton(std::function<void()> action);
    void showUnlinkButton(bool show);
    void addStartHeight(const QPointF& start, const QPointF& end, int startId, int endId, int arrowType);
    void clearAllConnections();
    void checkForHeightAndWidthAdjust();
    void updateBodyPositionAndLength();
    [[nodiscard]] QVariantList descriptionOfArrows() const;

    [[nodiscard]] const std::vector<std::unique_ptr<MacLinkObject>>& connectionsToDraw() const { return m_connectionsToDraw; }
    [[nodiscard]] const QHash<QString, std::shared_ptr<MacArrowLayer>>& bodyToDraw() const { return m_bodyToDraw; }
    [[nodiscard]] MacUnlinkButton* unlinkButton() const { return m_unlinkButton; }
    // A plain pointer that does not notice the delegate's destruction: whoever sets it keeps the
    // delegate alive for as long as it is set.
    void setDelegate(MacLinkedDevicesViewDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] MacLinkedDevicesViewDelegate* delegate() const { return m_delegate; }
    [[nodiscard]] bool isServerDrawn() const { return m_isServerDrawn; }
    [[nodiscard]] bool isDeviceServerDrawn() const { return m_isDeviceServerDrawn; }
    // Starts at 0, 0, which in the y-up coordinates used here is the bottom left corner.
    [[nodiscard]] QRectF viewBounds() const { return QRectF(0, 0, width(), height()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeUnlinkButton();
    void hideLayer(MacLinkObject* arrow);

    bool m_isServerDrawn = false;
    bool m_isDeviceServerDrawn = false;
    // The view owns these objects, so a raw pointer taken from an entry is valid only until that
    // entry is removed.
    std::vector<std::unique_ptr<MacLinkObject>> m_connectionsToDraw;
    MacUnlinkButton* m_unlinkButton = nullptr;
    MacLinkedDevicesViewDelegate* m_delegate = nullptr;
    // Layers are shared: taking one out of the hash destroys it only when nobody else still holds
    // it.
    QHash<QString, std::shared_ptr<MacArrowLayer>> m_bodyToDraw;
    // Both ends start at the same point, 20 left of and 20 below the view's origin, so the initial
    // span is empty and outside viewBounds().
    QPointF m_bodyLowest{-20, -20};
    QPointF m_bodyHighest{-20, -20};
};
