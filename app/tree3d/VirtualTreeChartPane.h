#pragma once

#include "VirtualTree_3DView.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/BaseOptionsAndFontsFunctionPaneController.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/PathPaneContainerController.h"
#include "panes/SharedSubView_PersonListProtocol.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class ButtonBarButton;
class QButtonGroup;
class VirtualTreeChartPane_Navigation;
class VirtualTreeChartPane_PersonScope;

// The container's spinner, turning one ray every 100 ms while it shows: the layout works on its own
// thread, so the main thread is free to animate it.
class VirtualTreeChartPane_ProgressIndicator : public PaneSpinnerView
{
    Q_OBJECT
public:
    explicit VirtualTreeChartPane_ProgressIndicator(QWidget* parent = nullptr);
    ~VirtualTreeChartPane_ProgressIndicator() override;
    [[nodiscard]] bool isTurning() const { return m_timer.isActive(); }
    [[nodiscard]] int step() const { return m_step; }
    void turn();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Drawn into a picture, which is then turned.
    PaneSpinnerView m_face;
    QTimer m_timer;
    int m_step = 0;
};

// The 3D tree's function pane: the tree, the shared person list, the focused person's scope and the
// navigation pads. One person is focused at a time; the pane keeps the tree's settings and passes
// each change on to the view in the way it needs.
class VirtualTreeChartPane : public BaseOptionsAndFontsFunctionPaneController,
                             public SharedSubView_PersonListProtocol,
                             public VirtualTree_3DViewSettings
{
    Q_OBJECT
public:
    explicit VirtualTreeChartPane(const FunctionPaneDescriptionPtr& description);
    ~VirtualTreeChartPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("VirtualTreePaneV4"); }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] QString nibName() const override { return QStringLiteral("VirtualTreeChartPane"); }
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    [[nodiscard]] bool outerScrollViewForPane() override { return false; }
    void nibDidLoad() override;
    void contentViewDidAddToSuperView() override;
    void preferenceValueForKeyHasBeenChanged(const QString& key) override;
    void populateBottomButtonBar(ButtonBar* bar) override;

    void focusOnPerson(Person* person);
    [[nodiscard]] Person* currentlyFocusedPerson() const { return m_currentlyFocusedPerson; }
    void alignmentDidStart();
    void alignmentDidEnd();
    void saveAsPNGButton();
    void openAsFullScreenButton();
    void subTreeSegmentedControlChanged(int segment);
    void main3DViewSelectedPerson(Person* person);
    void main3DViewDoubleClickedPerson(Person* person);
    void personScopeSelectedPerson(Person* person);
    // The main sub-view made its view: the distances and mode go to it at once, and when the content
    // was placed before (a window opened hidden and shown later), the focus and reveal follow.
    void mainViewDidMake3DView(VirtualTree_3DView* view);

    // The person list's host.
    [[nodiscard]] Person* personToSelectInitiallyForPersonList(QObject* personList) override;
    void personListDidSelectPerson(Person* person) override;
    [[nodiscard]] bool shouldShowEditButtonInPersonsList() override { return true; }
    void personListDidClickEditButtonForPerson(Person* person) override;

    // What the tree view reads.
    [[nodiscard]] int integerForKey(const QString& key) const override;
    [[nodiscard]] double floatForKey(const QString& key) const override;
    [[nodiscard]] bool boolForKey(const QString& key) const override;
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const override;

    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const;
    [[nodiscard]] VirtualTree_3DView* treeView() const;
    [[nodiscard]] VirtualTreeChartPane_PersonScope* personScope() const;
    [[nodiscard]] VirtualTreeChartPane_Navigation* navigation() const;
    [[nodiscard]] QObject* personList() const;
    [[nodiscard]] VirtualTreeChartPane_ProgressIndicator* progressIndicator() const { return m_progressIndicator.data(); }
    [[nodiscard]] QButtonGroup* subTreeSegmentedControl() const { return m_subTreeSegmentedControl.data(); }
    [[nodiscard]] ButtonBarButton* saveAsPictureButton() const { return m_saveAsPictureButton.data(); }
    [[nodiscard]] ButtonBarButton* openAsFullScreenButtonView() const { return m_openAsFullScreenButton.data(); }

private:
    void applyDistancesAndMode();
    void applyDistancesAndModeTo(VirtualTree_3DView* view);
    // The list's person focused and the reveal setting applied.
    void focusListsPersonAndApplyReveal();

    bool m_contentPlaced = false;

    Person* m_currentlyFocusedPerson = nullptr;
    QPointer<ButtonBarButton> m_saveAsPictureButton;
    QPointer<ButtonBarButton> m_openAsFullScreenButton;
    QPointer<VirtualTreeChartPane_ProgressIndicator> m_progressIndicator;
    QPointer<QButtonGroup> m_subTreeSegmentedControl;
};

// The sub-view of the tree itself; the tree's delegate.
class VirtualTreeChartPane_MainView : public BaseFunctionPaneContainerSubViewController, public VirtualTree_3DViewDelegate
{
    Q_OBJECT
public:
    explicit VirtualTreeChartPane_MainView(FunctionPaneContainerView* containerView);
    ~VirtualTreeChartPane_MainView() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] bool showHeaderTab() const override { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    [[nodiscard]] VirtualTree_3DView* mainView3DView() const { return m_view.data(); }
    void boxHovered(VirtualTree_Person* box, VirtualTree_Person* previousBox) override;
    void boxClicked(VirtualTree_Person* box) override;
    void boxDoubleClicked(VirtualTree_Person* box) override;

    // Which view the sub-view makes (tests give one that records what it is asked).
    using ViewFactory = std::function<VirtualTree_3DView*()>;
    static void setViewFactory(ViewFactory factory);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    [[nodiscard]] VirtualTreeChartPane* pane() const;
    [[nodiscard]] Person* personOfBox(const VirtualTree_Person* box) const;

    QPointer<VirtualTree_3DView> m_view;
};

// The focused person's parents, partners, children, brothers and sisters.
class VirtualTreeChartPane_PersonScope : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit VirtualTreeChartPane_PersonScope(FunctionPaneContainerView* containerView);
    ~VirtualTreeChartPane_PersonScope() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void rebuildForPerson(Person* person);
    void selectedRow(const AquaSelectionTopicTableView::Row& row);
    [[nodiscard]] AquaSelectionTopicTableView* tableView() const { return m_tableView.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<AquaSelectionTopicTableView> m_tableView;
};

// A pad that works like a joystick: while the button is held it reports, every 30 ms, how far the
// pointer is from its centre (a dead zone of 0.1 around it), and lights its arrows that way. The two
// pads differ only in their face and arrows.
class VirtualTreeChartPane_Navigation_BaseTrackingView : public QWidget
{
    Q_OBJECT
public:
    using Delegate = std::function<void(VirtualTreeChartPane_Navigation_BaseTrackingView* pad, const QPointF& position)>;
    enum class Kind { Rotation, Zoom };

    explicit VirtualTreeChartPane_Navigation_BaseTrackingView(Kind kind, QWidget* parent = nullptr);
    ~VirtualTreeChartPane_Navigation_BaseTrackingView() override;

    void setTrackingViewDelegate(Delegate delegate) { m_trackingViewDelegate = std::move(delegate); }
    [[nodiscard]] QPointF lastTrackingPoint() const { return m_lastTrackingPoint; }
    [[nodiscard]] bool isTracking() const { return m_timer.isActive(); }
    // The bounds inset by 4 points.
    [[nodiscard]] QRectF contentRect() const;
    // The position of a point (y up) of a pad of that size: −0.4 … 0.4 inside, more beyond.
    [[nodiscard]] static QPointF trackingPosition(const QPointF& pointFromBottom, const QSizeF& size);
    void timerFired();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QString backgroundImageName() const;
    // Over the face; r is the content rectangle with y up.
    void drawArrows(QPainter* painter, const QRectF& r);
    // Draws a picture into a rectangle given with y up, at twice the position component (at most 1).
    void drawArrow(QPainter* painter, const QString& image, const QRectF& rectFromBottom, double component);

    Kind m_kind;
    Delegate m_trackingViewDelegate;
    QPointF m_lastTrackingPoint;
    QTimer m_timer;
};

class VirtualTreeChartPane_Navigation_RotationTrackingView : public VirtualTreeChartPane_Navigation_BaseTrackingView
{
public:
    explicit VirtualTreeChartPane_Navigation_RotationTrackingView(QWidget* parent = nullptr)
        : VirtualTreeChartPane_Navigation_BaseTrackingView(Kind::Rotation, parent) {}
};

class VirtualTreeChartPane_Navigation_ZoomTrackingView : public VirtualTreeChartPane_Navigation_BaseTrackingView
{
public:
    explicit VirtualTreeChartPane_Navigation_ZoomTrackingView(QWidget* parent = nullptr)
        : VirtualTreeChartPane_Navigation_BaseTrackingView(Kind::Zoom, parent) {}
};

// The two pads: one turns the tree, one moves the camera closer or further away.
class VirtualTreeChartPane_Navigation : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit VirtualTreeChartPane_Navigation(FunctionPaneContainerView* containerView);
    ~VirtualTreeChartPane_Navigation() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] int backgroundMode() const override { return 11; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void trackingViewChanged(VirtualTreeChartPane_Navigation_BaseTrackingView* pad, const QPointF& position);
    [[nodiscard]] VirtualTreeChartPane_Navigation_RotationTrackingView* rotationTrackingView() const { return m_rotationTrackingView.data(); }
    [[nodiscard]] VirtualTreeChartPane_Navigation_ZoomTrackingView* zoomTrackingView() const { return m_zoomTrackingView.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<VirtualTreeChartPane_Navigation_RotationTrackingView> m_rotationTrackingView;
    QPointer<VirtualTreeChartPane_Navigation_ZoomTrackingView> m_zoomTrackingView;
};
