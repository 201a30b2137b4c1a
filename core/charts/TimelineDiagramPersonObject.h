#pragma once

#include "charts/BaseDiagramFrameObject.h"

#include <QColor>
#include <QFont>

class Person;

// One life bar of the timeline: the bar from birth to death (pointed where a date is estimated) with
// the name above it and the two date texts beside it. The frame holds the bar and the margins that
// the name and dates need on either side.
class TimelineDiagramPersonObject : public BaseDiagramFrameObject
{
public:
    TimelineDiagramPersonObject() = default;

    QString diagramClassName() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    [[nodiscard]] Person* person() const { return m_person; }
    void setPerson(Person* person);
    [[nodiscard]] QString fullName() const { return m_fullName; }
    void setFullName(const QString& name);
    [[nodiscard]] QString birthDateString() const { return m_birthDateString; }
    void setBirthDateString(const QString& text);
    [[nodiscard]] QString deathDateString() const { return m_deathDateString; }
    void setDeathDateString(const QString& text);
    [[nodiscard]] bool fictionalBirthDate() const { return m_fictionalBirthDate; }
    void setFictionalBirthDate(bool fictional);
    [[nodiscard]] bool fictionalDeathDate() const { return m_fictionalDeathDate; }
    void setFictionalDeathDate(bool fictional);
    [[nodiscard]] bool showBirthAndDeathDateOnRay() const { return m_showBirthAndDeathDateOnRay; }
    void setShowBirthAndDeathDateOnRay(bool show);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);
    [[nodiscard]] qint32 leftMarginForRay() const { return m_leftMarginForRay; }
    [[nodiscard]] qint32 rightMarginForRay() const { return m_rightMarginForRay; }
    // The bar alone, in chart coordinates.
    [[nodiscard]] QRectF rayFrame() const;

    // Takes the current frame as the bar and grows it by the margins the texts need.
    void scaleFitContent() override;
    QSizeF minFrameSize() const override { return {50, 30}; }
    [[nodiscard]] static QFont nameFont();
    [[nodiscard]] static QFont dateFont();
    bool needsDrawCallForLayer() const override { return true; }
    void drawContentWithMode(int mode, float zoom, QPainter* context) override;

    DiagramComparisonInfo comparisonInfo() const override;
    bool isObjectForEqualComparisonInfo(const DiagramComparisonInfo& info) const override;
    void configureObjectWithDiagramObjectConfigurationFromGenerator(DiagramObjectConfigurationSource* generator) override;
    QString classNameForInspectorView() const override;

private:
    template <class T>
    void setReported(T& field, const T& value);

    Person* m_person = nullptr; // a record of the open database (not owned)
    QString m_fullName;
    QString m_birthDateString;
    QString m_deathDateString;
    bool m_fictionalBirthDate = false;
    bool m_fictionalDeathDate = false;
    bool m_showBirthAndDeathDateOnRay = true;
    QColor m_color;
    qint32 m_leftMarginForRay = 0;
    qint32 m_rightMarginForRay = 0;
    // The archive refers to objects by identity: it must live until the archive is written.
    mutable std::shared_ptr<Archivable> m_archivedColor;
};
