/*
 * Holds a fan chart segment as copied texts, colours and a geometry of centre, two radii and two
 * angles, from which bounds, path and text layout are derived. The setters defined in the .cpp
 * report changes, while the inline ones for generation, pedigree range and colouring mode store
 * silently, because configuring the segment is what turns those values into a colour. They
 * therefore have to be set before the configuration. Editing follows an order too: a begin call
 * remembers a point, and the drag calls work from it.
 */
#pragma once

#include "charts/BaseDiagramObject.h"
#include "charts/BaseDiagramObjectLayer.h"

#include <QColor>
#include <QPainterPath>

#include "VTAttributedString.h"

class Person;

// One segment of the fan chart: a sector of a ring about `centerPoint` (chart coordinates, angles in
// degrees counter-clockwise) with the person's name, married name, birth date and relation caption
// along the arc or across the ring. The centre person is the full disc.
class FanDiagramPersonObject : public BaseDiagramObject, public BaseDiagramObjectLayerHitTestProtocol
{
public:
    FanDiagramPersonObject();

    QString diagramClassName() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    [[nodiscard]] Person* person() const { return m_person; }
    void setPerson(Person* person);
    // Needed after the person's record was edited, as the texts here are copies.
    void setPropertiesFromCurrentPerson();
    [[nodiscard]] qint32 generation() const { return m_generation; }
    void setGeneration(qint32 generation) { m_generation = generation; }
    [[nodiscard]] float pedigreeRangeMinimum() const { return m_pedigreeRangeMinimum; }
    // Read together with the maximum in colouring mode 2; setting it does not recolour the segment
    // by itself.
    void setPedigreeRangeMinimum(float minimum) { m_pedigreeRangeMinimum = minimum; }
    [[nodiscard]] float pedigreeRangeMaximum() const { return m_pedigreeRangeMaximum; }
    void setPedigreeRangeMaximum(float maximum) { m_pedigreeRangeMaximum = maximum; }
    [[nodiscard]] QString fullName() const { return m_fullName; }
    void setFullName(const QString& name);
    [[nodiscard]] QString marriedName() const { return m_marriedName; }
    void setMarriedName(const QString& name);
    [[nodiscard]] QString birthDate() const { return m_birthDate; }
    void setBirthDate(const QString& date);
    [[nodiscard]] QString kinshipString() const { return m_kinshipString; }
    void setKinshipString(const QString& text);
    [[nodiscard]] qint32 coloringMode() const { return m_coloringMode; }
    // Overwritten from the settings when the segment is configured.
    void setColoringMode(qint32 mode) { m_coloringMode = mode; }
    [[nodiscard]] qint32 backgroundMode() const { return m_backgroundMode; }
    void setBackgroundMode(qint32 mode);
    [[nodiscard]] QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    [[nodiscard]] QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    [[nodiscard]] float borderWidth() const { return m_borderWidth; }
    void setBorderWidth(float width);
    [[nodiscard]] QPointF centerPoint() const { return m_centerPoint; }
    void setCenterPoint(const QPointF& point);
    [[nodiscard]] float innerWidth() const { return m_innerWidth; }
    void setInnerWidth(float width);
    [[nodiscard]] float outerWidth() const { return m_outerWidth; }
    void setOuterWidth(float width);
    [[nodiscard]] float startAngle() const { return m_startAngle; }
    void setStartAngle(float angle);
    [[nodiscard]] float sizeAngle() const { return m_sizeAngle; }
    // Clamped to 0.01 ... 360.
    void setSizeAngle(float angle);

    QRectF bounds() const override;
    // `point` is in layer coordinates, scaled by the layer's zoom and with y up.
    bool containsPoint(const QPointF& point) const override;
    // The segment's shape in content space (origin at the bounds' origin, y down), even-odd filled.
    [[nodiscard]] QPainterPath createFanSegmentPath() const { return createFanSegmentPathWithTransform(QTransform()); }
    [[nodiscard]] QPainterPath createFanSegmentPathWithTransform(const QTransform& transform) const;
    [[nodiscard]] VTAttributedString createContentAttributedStringWithBaseFontSize(qint32 size, bool withBirthDate) const;

    bool needsDrawCallForLayer() const override { return true; }
    QTransform affineTransformForViewDrawing() const override;
    void updateLayerForZoomFactor(float zoom, bool andForChangedProperties) override;
    void drawContentWithMode(int mode, float zoom, QPainter* context) override;
    // `mode` is not read; size angle, radii and zoom decide the layout.
    void drawTextContentWithMode(int mode, float zoom, QPainter* context);

    DiagramComparisonInfo comparisonInfo() const override;
    bool isObjectForEqualComparisonInfo(const DiagramComparisonInfo& info) const override;
    [[nodiscard]] static QSet<QString> usedDiagramObjectConfigurationKeys();
    [[nodiscard]] static QVariantMap defaultDiagramObjectConfigurationForKey(const QString& key);
    void configureObjectWithDiagramObjectConfigurationFromGenerator(DiagramObjectConfigurationSource* generator) override;
    void moveObjectByDelta(const QPointF& delta) override;

    // Has to match the cases 0 to 3 in the position and drag methods.
    int editHandlesCount() const override { return 4; }
    QPointF editPositionOfHandleAtIndex(int index) const override;
    void editBeginDragginHandleAtIndex(int index, const QPointF& point) override;
    void editHandleDraggedWithIndex(int index, const QPointF& from, const QPointF& to) override;
    // Nothing is left to finish, as the drag calls have already applied the change.
    void editEndDraggingHandle() override {}
    void editBeginDraggingAtPoint(const QPointF& point) override;
    void editObjectDraggedFromPoint(const QPointF& from, const QPointF& to) override;
    void editEndDragging() override {}
    QString classNameForInspectorView() const override;

private:
    [[nodiscard]] QPointF contentCenter() const;
    [[nodiscard]] QPointF pointAt(double radius, double degrees) const;
    // Defined in the .cpp, so it can be used there only.
    template <class T>
    void setReported(T& field, const T& value);

    Person* m_person = nullptr; // a record of the open database (not owned)
    qint32 m_generation = 0;
    float m_pedigreeRangeMinimum = 0.0f;
    float m_pedigreeRangeMaximum = 1.0f;
    // The four texts are kept here so that drawing and archiving do not need the person.
    QString m_fullName;
    QString m_marriedName;
    QString m_birthDate;
    QString m_kinshipString;
    // 0 colours by gender, 1 by generation, 2 by pedigree range, 10 is white; other values keep
    // the colour.
    qint32 m_coloringMode = 0;
    // 0 is a plain fill, 1 a radial gradient; other values leave the segment unfilled.
    qint32 m_backgroundMode = 0;
    // An invalid colour, as at first, means no fill.
    QColor m_backgroundColor;
    QColor m_borderColor;
    float m_borderWidth = 2.0f;
    QPointF m_centerPoint;
    // Despite the name this is a radius measured from the centre, like the outer width; the ring's
    // thickness is the difference of the two. 0 with a size angle of 360 makes a disc.
    float m_innerWidth = 0.0f;
    float m_outerWidth = 0.0f;
    // In degrees and not limited to one turn, unlike the size angle.
    float m_startAngle = 0.0f;
    float m_sizeAngle = 360.0f;
    // Set when a drag begins and read while it lasts; not archived.
    QPointF m_editOriginalCenterForDrag;
    QPointF m_editOriginalHandlePoint;
    // The archive refers to objects by identity: they must live until the archive is written.
    mutable std::shared_ptr<Archivable> m_archivedBackgroundColor;
    mutable std::shared_ptr<Archivable> m_archivedBorderColor;
};
