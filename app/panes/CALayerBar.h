#pragma once

#include "panes/BaseCALayerView.h"

#include "foundation/UserDefaults.h"

#include <QPointer>

#include <memory>

class CALayerBar;

// The drawn background of a layer bar; it follows the bar's size and redraws with it.
class CALayerBarBackground : public Layer
{
public:
    explicit CALayerBarBackground(CALayerBar* layerBar);
    CALayerBar* layerBar() const { return m_layerBar.data(); }
    void drawInContext(QPainter* painter) override;

private:
    QPointer<CALayerBar> m_layerBar;
};

// A layer-hosting bar with a drawn background: style 0 black gloss, 1 grey gloss, 2 the pane tab
// header colour, 3 a plain separator line (with a faint shadow at the left end in a document's main
// window), any other a clear gloss.
class CALayerBar : public BaseCALayerView
{
    Q_OBJECT
public:
    explicit CALayerBar(QWidget* parent = nullptr);
    ~CALayerBar() override;

    Layer* backgroundLayer() const { return m_backgroundLayer.get(); }
    int style() const { return m_style; }
    void setStyle(int style);
    bool hasBlackLineBelow() const { return m_hasBlackLineBelow; }
    void setHasBlackLineBelow(bool on);
    bool hasTopShadow() const { return m_hasTopShadow; }
    // Only stored: the next redraw uses it.
    void setHasTopShadow(bool on) { m_hasTopShadow = on; }
    // Whether the bar sits in the main window of its document (the shell's windows answer).
    bool isInDocumentMainWindow() const;

protected:
    // Gives the root layer the widget's size at once (before any resize event).
    void syncRootLayerWithSize();

private:
    std::shared_ptr<CALayerBarBackground> m_backgroundLayer;
    ObserverToken m_headerColorToken;
    int m_style = 0;
    bool m_hasBlackLineBelow = true;
    bool m_hasTopShadow = false;
};
