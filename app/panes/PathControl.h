#pragma once

#include "layers/LayerDelegate.h"
#include "panes/CALayerBar.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/PathPaneContainerController.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <vector>

class ButtonLayer;
class ImageLayer;
class PathControl;
class TextLayer;

// One arrow-shaped entry of the path bar: icon and title of a path entry, and, on the last entry of
// a record list, buttons that step to the previous and next record.
class PathControlElementLayer : public CALayerResponder, public LayerDelegate
{
public:
    explicit PathControlElementLayer(PathControl* pathControl);
    ~PathControlElementLayer() override;

    // Titles wider than this are shown cut, so one long name leaves room for the others.
    static constexpr int MaximumTitleWidth = 260;

    PathControl* pathControl() const { return m_pathControl.data(); }
    const FunctionPaneDescriptionPtr& functionPaneDescription() const { return m_functionPaneDescription; }
    void setFunctionPaneDescription(const FunctionPaneDescriptionPtr& description);
    const QString& title() const { return m_title; }
    const QImage& icon() const { return m_icon; }
    TextLayer* textLayer() const { return m_textLayer.get(); }
    ImageLayer* iconLayer() const { return m_iconLayer.get(); }
    ButtonLayer* backButtonLayer() const { return m_backButtonLayer.get(); }
    ButtonLayer* nextButtonLayer() const { return m_nextButtonLayer.get(); }

    // Title, icon and the stepping buttons from the entry's pane class; an entry whose pane is no
    // longer valid keeps what it showed.
    void updateProperties();
    bool showsNextPreviousButtons() const;
    bool isCurrentlyClicked() const;
    bool isTopLevelElement() const;
    int indexOfPathElement() const;
    static constexpr int widthOfArrow() { return 10; }
    int requiredWidth() const;
    int requiredVisibleWidth() const { return requiredWidth() - widthOfArrow() - 1; }
    void setStandardShadow();

    void layoutSublayers() override;
    void drawInContext(QPainter* painter) override;
    // Changes of the element itself and of its text are never animated implicitly.
    std::shared_ptr<LayerAction> actionForKey(const QString& key) override;
    std::shared_ptr<LayerAction> actionForLayer(Layer* layer, const QString& key) override;
    bool mouseEntered() override { return true; }
    bool mouseExited() override { return true; }

private:
    bool isFirst() const { return indexOfPathElement() == 0; }

    QPointer<PathControl> m_pathControl;
    FunctionPaneDescriptionPtr m_functionPaneDescription;
    QString m_title;
    QImage m_icon;
    std::shared_ptr<ImageLayer> m_iconLayer;
    std::shared_ptr<TextLayer> m_textLayer;
    std::shared_ptr<ButtonLayer> m_backButtonLayer;
    std::shared_ptr<ButtonLayer> m_nextButtonLayer;
};

// Clips the element row and fades its first 8 points out.
class PathControlElementContainerMask : public Layer
{
public:
    PathControlElementContainerMask();
    void drawInContext(QPainter* painter) override;
};

// The bar across the top of a pane window: the window's path as a row of arrows, root first, with
// history buttons at the left and defer and close buttons at the right. A click on an entry cuts the
// path back to it. A record list is stepped through when the last description's local attributes
// hold "forwardBackwardObjectsArray" (a QVariantList of ManagedObject*) with "previousObject" and
// "nextObject".
class PathControl : public CALayerBar, public PathControlInterface
{
    Q_OBJECT
public:
    using ElementList = std::vector<std::shared_ptr<PathControlElementLayer>>;

    explicit PathControl(QWidget* parent = nullptr);
    ~PathControl() override;

    void setFunctionPaneDescriptionsContainer(const std::shared_ptr<FunctionPaneDescriptionsContainer>& container) override;
    const std::shared_ptr<FunctionPaneDescriptionsContainer>& functionPaneDescriptionsContainer() const
    {
        return m_functionPaneDescriptionsContainer;
    }
    // Rebuilds the elements (a display name changed). Hides QWidget::update(): call that explicitly.
    void update() override;
    void setPathPaneContainerController(PathPaneContainerController* controller) override;
    PathPaneContainerController* pathPaneContainerController() const { return m_pathPaneContainerController.data(); }

    void buildLayers();
    void arrangeElementsWithNewElements(const ElementList& newElements, bool allElementsExchanged, bool isRealign);
    int totalWidthRequiredForAllElements() const;

    const ElementList& elements() const { return m_elements; }
    PathControlElementLayer* currentlyClickedLayer() const { return m_currentlyClickedLayer.get(); }
    Layer* pathElementsContainerLayer() const { return m_pathElementsContainerLayer.get(); }
    ButtonLayer* closeButton() const { return m_closeButton.get(); }
    ButtonLayer* deferButton() const { return m_deferButton.get(); }
    ButtonLayer* historyBackButton() const { return m_historyBackButton.get(); }
    ButtonLayer* historyForwardButton() const { return m_historyForwardButton.get(); }

    void didClickOnCloseButton();
    void didClickOnDeferButton();
    void didClickOnHistoryBackButton();
    void didClickOnHistoryForwardButton();
    void didClickOnBackButton();
    void didClickOnForwardButton();

    QSize sizeHint() const override { return {400, 24}; }

protected:
    bool mouseDownInLayer(const QPointF& point, CALayerResponder* layer) override;
    bool mouseUpInLayer(const QPointF& point, CALayerResponder* layer, bool inside, bool dragged) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void stepToObjectUnder(const QString& key);

    std::shared_ptr<FunctionPaneDescriptionsContainer> m_functionPaneDescriptionsContainer;
    QMetaObject::Connection m_containerConnection;
    QPointer<PathPaneContainerController> m_pathPaneContainerController;
    ElementList m_elements;
    std::shared_ptr<PathControlElementLayer> m_currentlyClickedLayer;
    std::shared_ptr<Layer> m_pathElementsContainerLayer;
    std::shared_ptr<ButtonLayer> m_closeButton;
    std::shared_ptr<ButtonLayer> m_deferButton;
    std::shared_ptr<ButtonLayer> m_historyBackButton;
    std::shared_ptr<ButtonLayer> m_historyForwardButton;
};
