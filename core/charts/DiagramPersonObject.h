#pragma once

#include "charts/DiagramBoxObject.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QVariantMap>

class Family;
class Person;

// The box of one person in box charts. Setting the person (or the relative family) takes a snapshot
// of name, gender, events, notes and picture, so that a saved chart shows the same without the
// database; configuration colours the box and decides which rows show; the height fits the content.
class DiagramPersonObject : public DiagramBoxObject
{
public:
    DiagramPersonObject();

    QString diagramClassName() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    [[nodiscard]] Person* person() const { return m_person; }
    void setPerson(Person* person);
    [[nodiscard]] Family* relativeFamily() const { return m_relativeFamily; }
    void setRelativeFamily(Family* family);
    [[nodiscard]] qint32 generation() const { return m_generation; }
    void setGeneration(qint32 generation);
    [[nodiscard]] float pedigreeRangeMinimum() const { return m_pedigreeRangeMinimum; }
    void setPedigreeRangeMinimum(float minimum);
    [[nodiscard]] float pedigreeRangeMaximum() const { return m_pedigreeRangeMaximum; }
    void setPedigreeRangeMaximum(float maximum);
    [[nodiscard]] bool isRootPerson() const { return m_isRootPerson; }
    void setIsRootPerson(bool root);
    [[nodiscard]] qint32 coloringMode() const { return m_coloringMode; }
    void setColoringMode(qint32 mode);
    [[nodiscard]] bool showPersonImage() const { return m_showPersonImage; }
    void setShowPersonImage(bool show);
    // Null when none; an empty text counts as none.
    [[nodiscard]] QString kinshipString() const { return m_kinshipString; }
    void setKinshipString(const QString& text);
    [[nodiscard]] QFont baseFont() const { return m_baseFont; }
    void setBaseFont(const QFont& font);
    // Set on a box that stands for a person drawn in full elsewhere in the chart: the box shows the
    // name and this note instead of the person's events and notes. Null on an ordinary box.
    [[nodiscard]] QString referenceNote() const { return m_referenceNote; }
    void setReferenceNote(const QString& note);
    [[nodiscard]] bool isReference() const { return !m_referenceNote.isNull(); }
    // The note for a reference to a person drawn in full as `role` (0 the start person, 1 a child,
    // 2 a partner, 3 a parent) of `relative`.
    enum ReferenceRole { ReferenceToStart = 0, ReferenceToChild = 1, ReferenceToPartner = 2, ReferenceToParent = 3 };
    [[nodiscard]] static QString referenceNoteFor(ReferenceRole role, const Person* relative);
    [[nodiscard]] QString fullName() const { return m_fullName; }
    void setFullName(const QString& name);
    [[nodiscard]] bool isFemale() const { return m_isFemale; }
    void setIsFemale(bool female);
    [[nodiscard]] QImage personImage() const { return m_personImage; }
    void setPersonImage(const QImage& image);

    // The live rows; the editor's inspector changes them in place.
    [[nodiscard]] QList<QVariantMap>& eventInfoDictionaries() { return m_eventInfoDictionaries; }
    [[nodiscard]] const QList<QVariantMap>& eventInfoDictionaries() const { return m_eventInfoDictionaries; }
    [[nodiscard]] QList<QVariantMap>& noteInfoDictionaries() { return m_noteInfoDictionaries; }
    [[nodiscard]] const QList<QVariantMap>& noteInfoDictionaries() const { return m_noteInfoDictionaries; }

    void setPropertiesFromCurrentPerson();
    void appendEventsFromRelativeFamily();
    void scaleFitContent() override;
    [[nodiscard]] bool isPersonImageEnabled() const;
    // The tab below the box that carries the relation caption, in content coordinates.
    [[nodiscard]] QRectF kinshipTabRectangle() const;

    [[nodiscard]] QFont nameFont() const;
    [[nodiscard]] QFont noteFont() const;
    [[nodiscard]] QFont eventDateFont() const;
    [[nodiscard]] QFont eventLocationFont() const;
    [[nodiscard]] QFont eventTypeFont() const;
    [[nodiscard]] QFont kinshipFont() const;
    [[nodiscard]] QFont referenceNoteFont() const;
    // The name as the box shows it at `width`: whole, or cut to `kMaximumNameLines` lines ending in an
    // ellipsis (the chart view's tooltip shows it whole).
    [[nodiscard]] QString shownFullName(double width) const;
    static constexpr int kMaximumNameLines = 3;
    // The height of the relation caption, wrapped to the box's width: 14 for one line.
    [[nodiscard]] int kinshipLabelHeight() const;
    [[nodiscard]] int heightOfEventRow() const;
    [[nodiscard]] static int spacingOfFullEventRows() { return 4; }

    DiagramComparisonInfo comparisonInfo() const override;
    bool isObjectForEqualComparisonInfo(const DiagramComparisonInfo& info) const override;
    [[nodiscard]] static QSet<QString> usedDiagramObjectConfigurationKeys();
    [[nodiscard]] static QVariantMap defaultDiagramObjectConfigurationForKey(const QString& key);
    void configureObjectWithDiagramObjectConfigurationFromGenerator(DiagramObjectConfigurationSource* generator) override;
    QString classNameForInspectorView() const override;
    void drawContentWithMode(int mode, float zoom, QPainter* context) override;
    void drawBackgroundWithMode(int mode, float zoom, QPainter* context) override;

protected:
    // Heights of an event row's first line (type and description beside the date, each in half of
    // `columnsWidth`) and of its place line (0 without a place): `rowHeight` each unless the text needs
    // more lines to show whole.
    struct EventRowHeights {
        int first = 0;
        int location = 0;
    };
    [[nodiscard]] EventRowHeights measuredEventRowHeights(const QVariantMap& row, double columnsWidth, int rowHeight) const;
    // Draws the row's type and date, then its place, from `top`; answers the height used.
    int drawEventRowText(const QVariantMap& row, double left, double top, double columnsWidth, int rowHeight) const;

private:
    [[nodiscard]] static QVariantMap eventInfoFromEvent(const class Event* event);
    [[nodiscard]] int measuredNoteHeight(const QString& text) const;
    [[nodiscard]] double textWidth() const;

    Person* m_person = nullptr;          // a record of the open database (not owned)
    Family* m_relativeFamily = nullptr;  // likewise
    qint32 m_generation = 0;
    float m_pedigreeRangeMinimum = 0.0f;
    float m_pedigreeRangeMaximum = 1.0f;
    bool m_isRootPerson = false;
    qint32 m_coloringMode = 0;
    bool m_showPersonImage = false;
    QString m_kinshipString;
    QString m_referenceNote;
    QFont m_baseFont;
    QString m_fullName;
    bool m_isFemale = false;
    QList<QVariantMap> m_eventInfoDictionaries;
    QList<QVariantMap> m_noteInfoDictionaries;
    QImage m_personImage;
};
