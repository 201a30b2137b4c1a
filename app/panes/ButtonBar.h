#pragma once

#include "panes/Bar.h"

#include <QList>
#include <QPointer>

// The bar of buttons below every pane window and sub-view frame, filled anew for every pane:
// beginPopulating, addView (from the left end or the right end), endPopulating. Views are placed by
// fixed arithmetic, not a layout: bar buttons absorb the spacing into their own width so that
// adjacent buttons touch and share one separator; other views get half the spacing on each side.
// Views at the right end keep their distance to the right edge when the bar is resized.
class ButtonBar : public Bar
{
    Q_OBJECT
public:
    explicit ButtonBar(QWidget* parent = nullptr);
    ~ButtonBar() override;

    void setSpaceBetweenViews(int space) { m_spaceBetweenViews = space; }
    void setSpaceAtTopAndBottom(int space) { m_spaceAtTopAndBottom = space; }
    [[nodiscard]] int spaceBetweenViews() const { return m_spaceBetweenViews; }
    [[nodiscard]] int spaceAtTopAndBottom() const { return m_spaceAtTopAndBottom; }
    [[nodiscard]] int spaceOccupiedLeft() const { return m_spaceOccupiedLeft; }
    [[nodiscard]] int spaceOccupiedRight() const { return m_spaceOccupiedRight; }

    // Empties both lists, drops the previous container (and the views in it) and starts a new one.
    void beginPopulating();
    // The bar takes the view into its current container; it is deleted with that container at the
    // next beginPopulating or flush.
    void addView(QWidget* view, bool adjustHeight, bool atRightSide);
    void addEmtpySpace(int space, bool atRightSide);
    // Shows everything added since beginPopulating.
    void endPopulating();
    void flush();

    [[nodiscard]] bool hasItems() const { return m_hasItems; }
    [[nodiscard]] QWidget* currentViewContainerView() const { return m_currentViewContainerView.data(); }
    [[nodiscard]] QList<QWidget*> leftViews() const;
    [[nodiscard]] QList<QWidget*> rightViews() const;

    // True for the views that count as buttons for spacing and separators.
    [[nodiscard]] static bool isBarButton(const QWidget* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawButtonFramesForButtonsInArray(QPainter* painter, const QList<QPointer<QWidget>>& views, bool rightSide);
    void drawSeparatorAtXPosition(QPainter* painter, int x);

private:
    void dropContainer();

    int m_spaceOccupiedLeft = 0;
    int m_spaceOccupiedRight = 0;
    int m_spaceBetweenViews = 0;
    int m_spaceAtTopAndBottom = 0;
    QPointer<QWidget> m_currentViewContainerView;
    bool m_hasItems = false;
    // The width the right-end views were placed for.
    int m_layoutWidth = 0;
    QList<QPointer<QWidget>> m_leftViews;
    QList<QPointer<QWidget>> m_rightViews;
};
