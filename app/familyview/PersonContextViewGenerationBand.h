#pragma once

#include "layers/Layer.h"

class PersonContextView;
class PersonContextViewBasePerson;

// The faint band behind one generation's row, labelled with the range of its birth years.
class PersonContextViewGenerationBand : public Layer
{
public:
    PersonContextViewGenerationBand(qint32 generation, PersonContextView* view);

    [[nodiscard]] qint32 generation() const { return m_generation; }
    [[nodiscard]] qint32 startBirthYear() const { return m_startBirthYear; }
    [[nodiscard]] qint32 endBirthYear() const { return m_endBirthYear; }
    // "1950 - 1955", "1950", or empty without dates.
    [[nodiscard]] QString label() const;

    void resetFrameToDefaultForRootLayer(const Layer* container);
    void adjustFrameToFitForPerson(const PersonContextViewBasePerson* card);
    void drawInContext(QPainter* painter) override;
    std::shared_ptr<LayerAction> actionForKey(const QString& key) override;

private:
    PersonContextView* m_personContextView;
    qint32 m_generation;
    qint32 m_startBirthYear = -1;
    qint32 m_endBirthYear = -1;
};

// The view's dark backmost layer, with a shadow along its left edge when the host asks for one.
class PersonContextViewBackgroundLayer : public Layer
{
public:
    explicit PersonContextViewBackgroundLayer(PersonContextView* view);
    void drawInContext(QPainter* painter) override;

private:
    PersonContextView* m_contextView;
};
