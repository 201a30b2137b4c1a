#pragma once

#include "GLEngineRecords.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>

class MapChartPin;
class MapChartCamera;
class MapChartPlace;
class MapChartSelectable;
class QTextDocument;

// The sheet that lists what happened at the pin or town under the pointer: picking, the text, the
// fade and slide between objects, and where it stands in the view.
class MapChartInformationSheet
{
public:
    MapChartInformationSheet();
    ~MapChartInformationSheet();

    struct Pick
    {
        std::shared_ptr<MapChartSelectable> object;
        GLEngineVertex position;
    };
    // A scene point to (x, y from the bottom, depth) in the view's points.
    using Projector = std::function<GLEngineVertex(const GLEngineVertex&)>;
    // Whether a scene point lies on the half of the globe that faces the camera.
    using FacingTest = std::function<bool(const GLEngineVertex&)>;

    // The object within a 10 x 10 square around the point (y from the bottom): pins first, in list
    // order, then towns. Objects on the far side of the globe are never picked.
    [[nodiscard]] static Pick objectAtCursorPosition(const QPointF& point, const QList<std::shared_ptr<MapChartPin>>& pins,
                                                     const QList<std::shared_ptr<MapChartPlace>>& places, float distance,
                                                     const Projector& project, const FacingTest& facing);
    // The same where the pins stand as the camera draws them (on the globe or the flat map).
    [[nodiscard]] static Pick objectAtCursorPosition(const QPointF& point, const QList<std::shared_ptr<MapChartPin>>& pins,
                                                     const QList<std::shared_ptr<MapChartPlace>>& places,
                                                     const MapChartCamera& camera, const Projector& project,
                                                     const FacingTest& facing);
    [[nodiscard]] static bool isInHitRectangle(const QPointF& point, const GLEngineVertex& screen);

    // The frame step: a new object changes the text at once and the sheet slides there; the same
    // object fades in within a third of a second; nothing fades out within half a second.
    void check(float dt, const Pick& pick);

    [[nodiscard]] static std::unique_ptr<QTextDocument> textForPin(const MapChartPin& pin);
    [[nodiscard]] static std::unique_ptr<QTextDocument> textForPlace(const MapChartPlace& place);
    // Top-left corner of the sheet (y down) for an object at `screen` (y from the bottom): centred,
    // 20 points below, 5 from the left and top edges and 10 from the right and bottom ones.
    [[nodiscard]] static QPointF sheetOrigin(const GLEngineVertex& screen, const QSizeF& sheet, const QSizeF& frame);

    [[nodiscard]] const std::shared_ptr<MapChartSelectable>& currentObject() const { return m_current; }
    [[nodiscard]] float alpha() const { return m_alpha; }
    [[nodiscard]] GLEngineVertex currentPosition() const { return m_currentPosition; }
    [[nodiscard]] GLEngineVertex targetPosition() const { return m_targetPosition; }
    // The latest text; its version grows with every new text.
    [[nodiscard]] const QTextDocument* text() const { return m_text.get(); }
    [[nodiscard]] int textVersion() const { return m_textVersion; }
    void clear();

private:
    std::shared_ptr<MapChartSelectable> m_current;
    float m_alpha = 0;
    GLEngineVertex m_currentPosition;
    GLEngineVertex m_targetPosition;
    std::unique_ptr<QTextDocument> m_text;
    int m_textVersion = 0;
};
