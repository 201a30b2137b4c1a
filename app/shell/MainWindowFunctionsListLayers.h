#pragma once

#include "charts/CALayerResponder.h"
#include "foundation/NotificationCenter.h"
#include "layers/LayerDelegate.h"

#include <QColor>

#include <memory>

class ImageLayer;
class QTimer;
class MainWindowFunctionsListCategory;
class MainWindowFunctionsListItem;
class ShadedTextLayer;

// The layers the functions list draws itself with (y up). Measures, colours and fonts are the list's
// look; the list builds and rebuilds the tree.

// The category bar: a separator line along its lower edge.
class MainWindowFunctionsListCategoryContainerLayer : public Layer
{
public:
    void drawInContext(QPainter* painter) override;
};

// One category button: icon and name on top, below them a backdrop in the category's colours that
// slides into the button while the category is shown.
class MainWindowFunctionsListCategoryLayer : public CALayerResponder, public LayerDelegate
{
public:
    explicit MainWindowFunctionsListCategoryLayer(MainWindowFunctionsListCategory* category);
    ~MainWindowFunctionsListCategoryLayer() override;
    void setUp(); // after construction, when shared_from_this works

    [[nodiscard]] MainWindowFunctionsListCategory* category() const { return m_category; }
    [[nodiscard]] Layer* contentLayer() const { return m_contentLayer.get(); }
    [[nodiscard]] Layer* selectionLayer() const { return m_selectionLayer.get(); }
    // Redraws and slides the backdrop in or out.
    void update();
    // The backdrop at full strength in the active window, at half in others.
    void keyWindowChanged(bool isKeyWindow);
    void drawLayer(Layer* layer, QPainter* painter) override;

private:
    MainWindowFunctionsListCategory* m_category;
    std::shared_ptr<Layer> m_contentLayer;
    std::shared_ptr<Layer> m_selectionLayer;
    std::vector<ObserverToken> m_observers;
};

// The rows' area of the shown category: the category's gradient.
class MainWindowFunctionsListContainerLayer : public Layer
{
public:
    explicit MainWindowFunctionsListContainerLayer(MainWindowFunctionsListCategory* category);
    ~MainWindowFunctionsListContainerLayer() override;
    void setUp();
    [[nodiscard]] MainWindowFunctionsListCategory* category() const { return m_category; }
    void setCategory(MainWindowFunctionsListCategory* category) { m_category = category; }
    void drawInContext(QPainter* painter) override;

private:
    MainWindowFunctionsListCategory* m_category;
    std::vector<ObserverToken> m_observers;
};

// The blue band under the selected row.
class MainWindowFunctionsListSelectionLayer : public Layer
{
public:
    void drawInContext(QPainter* painter) override;
};

// The count pill: a glossy rounded rectangle with the number.
class MainWindowFunctionsListItemCountLayer : public Layer
{
public:
    MainWindowFunctionsListItemCountLayer();
    ~MainWindowFunctionsListItemCountLayer() override;

    [[nodiscard]] QString string() const { return m_string; }
    void setString(const QString& string);
    [[nodiscard]] QFont font() const;
    void drawInContext(QPainter* painter) override;

    // The blur half of the count flash: the number blurs to a radius of 5 and back, 0.75 seconds each
    // way, easing in and out.
    void flashBlur();
    // The blur radius at the animation clock's current time (0 outside a flash).
    [[nodiscard]] qreal blurRadius() const;
    static constexpr double BlurDuration = 0.75;
    static constexpr qreal MaximumBlurRadius = 5;

private:
    QString m_string;
    double m_blurStart = -1;
    std::unique_ptr<QTimer> m_blurTimer;
};

// One row: icon, name, count pill and an optional layer at the right side supplied by the item.
class MainWindowFunctionsListItemLayer : public CALayerResponder
{
public:
    MainWindowFunctionsListItemLayer();
    ~MainWindowFunctionsListItemLayer() override;

    [[nodiscard]] MainWindowFunctionsListItem* item() const { return m_item; }
    void setItem(MainWindowFunctionsListItem* item) { m_item = item; }
    // Restyles the sublayers for the item's state and number.
    void update();
    void layoutSublayers() override;
    void drawInContext(QPainter* painter) override;
    // Flashes the pill green (grew) or red.
    void animateDisplayNumber(bool grew);
    void setCustomLayerAtRightSide(std::shared_ptr<Layer> layer);
    [[nodiscard]] Layer* customLayerAtRightSide() const { return m_customLayerAtRightSide.get(); }
    void animateBecomeSelected() {}
    bool mouseEntered() override { return true; }
    bool mouseExited() override { return true; }

    [[nodiscard]] ShadedTextLayer* displayNameTextLayer() const { return m_displayNameTextLayer.get(); }
    [[nodiscard]] ImageLayer* iconLayer() const { return m_iconLayer.get(); }
    [[nodiscard]] MainWindowFunctionsListItemCountLayer* countTextLayer() const { return m_countTextLayer.get(); }
    // The locale's grouped form of a count.
    [[nodiscard]] static QString formattedCount(int count);

    // The colours the pill flashes to.
    static const QColor GrewFlashColor;
    static const QColor ShrankFlashColor;

private:
    void createSublayers();

    MainWindowFunctionsListItem* m_item = nullptr;
    std::shared_ptr<ShadedTextLayer> m_displayNameTextLayer;
    std::shared_ptr<ImageLayer> m_iconLayer;
    std::shared_ptr<MainWindowFunctionsListItemCountLayer> m_countTextLayer;
    std::shared_ptr<Layer> m_customLayerAtRightSide;
    quint64 m_pendingCountText = 0; // serial of the text change waiting for the flash's midpoint
};
