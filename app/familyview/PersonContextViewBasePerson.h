#pragma once

#include "familyview/PersonContextViewBaseElement.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <memory>

class AdvancedTextLayer;
class ButtonLayer;
class ImageLayer;
class Layer;
class PersonContextViewConnectionNode;
class PersonContextViewGhostPerson;

// A person card of the family view: picture, name and up to three short lines (birth, death,
// relation to the root person), the root mark, a loading indicator, and the links the view's layout
// walks (the card it was reached from and the cards and family nodes hanging off it). The kinds of
// card answer the data questions; this base answers none.
//
// Geometry is y up with the bounds at (0, 0). The layout works on cardPosition (whole points) and
// hands it to the layer once it is done, so that a card glides once from its old place to its new.
class PersonContextViewBasePerson : public PersonContextViewBaseElement
{
public:
    static constexpr qint32 LevelNotSet = 2147483647;

    explicit PersonContextViewBasePerson(PersonContextView* view);
    ~PersonContextViewBasePerson() override;

    // Creates the sublayers and sizes and fills the card. Called once by whoever makes the card,
    // after its own data is in place (the kinds' answers are needed).
    void initialize();

    // Data questions, answered by the kinds of card.
    [[nodiscard]] virtual bool isFemale() const;
    [[nodiscard]] virtual QString personFullName() const;
    [[nodiscard]] virtual QDateTime birthDateAsDate() const;
    [[nodiscard]] virtual double xPosition() const;
    virtual void removeAllFurtherPersonsArePresentLines();
    virtual void checkIfFurtherPersonsArePresentAndAddLines();
    [[nodiscard]] virtual QColor tintColor() const;
    // A Person (as a ManagedObject variant) or an online id text.
    [[nodiscard]] virtual bool isContextViewPersonForPerson(const QVariant& person) const;
    [[nodiscard]] virtual QVariantList familiesWithPersonAsChild();
    [[nodiscard]] virtual QVariantList familiesWithPersonAsParent();
    [[nodiscard]] virtual QString familySearchID() const;
    [[nodiscard]] virtual double levelDivider() const { return 1.0; }
    virtual void addPossibleMatchingPerson(const QString& identifier);
    virtual void removeAllPossibleMatchingPersons();
    [[nodiscard]] virtual QStringList possibleMatchingPersons() const;
    // Last sort key when names and dates tie, so that layouts repeat: the record's order.
    [[nodiscard]] virtual qint64 objectOrder() const { return 0; }

    // Links of the card tree (not owned: the view owns every card and node).
    QList<PersonContextViewBasePerson*>& subParents() { return m_subParents; }
    QList<PersonContextViewBasePerson*>& subChildren() { return m_subChildren; }
    QList<PersonContextViewBasePerson*>& subBrothersAndSisters() { return m_subBrothersAndSisters; }
    QList<PersonContextViewBasePerson*>& subPartners() { return m_subPartners; }
    QList<PersonContextViewConnectionNode*>& childConnectionNodesAsSuperNode() { return m_childConnectionNodesAsSuperNode; }
    QList<PersonContextViewConnectionNode*>& parentConnectionNodesAsSuperNode() { return m_parentConnectionNodesAsSuperNode; }
    [[nodiscard]] PersonContextViewBasePerson* superPerson() const { return m_superPerson; }
    void setSuperPerson(PersonContextViewBasePerson* person) { m_superPerson = person; }
    void dropAllConnections();
    [[nodiscard]] QList<PersonContextViewConnectionNode*> allNodesAsSuperNode() const;
    // Parents, partners, children, siblings, never the card itself.
    [[nodiscard]] QList<PersonContextViewBasePerson*> allSubPersons() const;
    [[nodiscard]] QList<PersonContextViewBasePerson*> allSubPersonsRecursively() const;

    [[nodiscard]] qint32 level() const { return m_level; }
    void setLevel(qint32 level) { m_level = level; }
    [[nodiscard]] qint32 generation() const { return m_generation; }
    void setGeneration(qint32 generation);
    [[nodiscard]] float pedigreeRangeMin() const { return m_pedigreeRangeMin; }
    void setPedigreeRangeMin(float value) { m_pedigreeRangeMin = value; }
    [[nodiscard]] float pedigreeRangeMax() const { return m_pedigreeRangeMax; }
    void setPedigreeRangeMax(float value) { m_pedigreeRangeMax = value; }
    [[nodiscard]] bool hasBeenAligned() const { return m_hasBeenAligned; }
    void setHasBeenAligned(bool on) { m_hasBeenAligned = on; }
    [[nodiscard]] bool hasBeenCoarseAligned() const { return m_hasBeenCoarseAligned; }
    void setHasBeenCoarseAligned(bool on) { m_hasBeenCoarseAligned = on; }
    [[nodiscard]] bool isRootPerson() const { return m_isRootPerson; }
    void setIsRootPerson(bool on);
    [[nodiscard]] Layer* rootPersonBackgroundContainerLayer() const;
    // The root mark turns only while the view is shown, so that a hidden view costs nothing.
    void setRootMarkTurning(bool on);

    // Where the layout puts the card (its centre, whole points), and its frame there.
    [[nodiscard]] QPointF cardPosition() const { return m_cardPosition; }
    void setCardPosition(const QPointF& position);
    [[nodiscard]] QRectF cardFrame() const;
    // Moves the layer to cardPosition (animated inside an animating transaction).
    void applyCardPosition();
    // Moves the card and everything below it in the card tree, each card once.
    void movePersonAndSubPersonsByDelta(const QPointF& delta);

    virtual void recalculateBoundsSize();
    virtual void updateLayerContents();
    // Where a line coming from `point` (in the view's element coordinates) meets the card.
    [[nodiscard]] virtual QPointF connectionPointFromPoint(const QPointF& point) const;

    void showLoadingIndicatorForUserIdentifier(const QString& identifier);
    void removeLoadingIndicatorForUserIdentifier(const QString& identifier);
    void removeLoadingIndicator();
    [[nodiscard]] ImageLayer* loadingIndicatorLayer() const { return m_loadingIndicatorLayer.get(); }
    [[nodiscard]] QSet<QString> loadingIndicatorUserIdentifiers() const { return m_loadingIndicatorUserIdentifiers; }

    void editButtonClicked();

    // The placeholders attached to this card (owned).
    [[nodiscard]] PersonContextViewGhostPerson* partnerGhost() const { return m_partnerGhost.get(); }
    void setPartnerGhost(std::shared_ptr<PersonContextViewGhostPerson> ghost) { m_partnerGhost = std::move(ghost); }
    [[nodiscard]] PersonContextViewGhostPerson* sonGhost() const { return m_sonGhost.get(); }
    void setSonGhost(std::shared_ptr<PersonContextViewGhostPerson> ghost) { m_sonGhost = std::move(ghost); }
    [[nodiscard]] PersonContextViewGhostPerson* daughterGhost() const { return m_daughterGhost.get(); }
    void setDaughterGhost(std::shared_ptr<PersonContextViewGhostPerson> ghost) { m_daughterGhost = std::move(ghost); }
    [[nodiscard]] PersonContextViewGhostPerson* fatherGhost() const { return m_fatherGhost.get(); }
    void setFatherGhost(std::shared_ptr<PersonContextViewGhostPerson> ghost) { m_fatherGhost = std::move(ghost); }
    [[nodiscard]] PersonContextViewGhostPerson* motherGhost() const { return m_motherGhost.get(); }
    void setMotherGhost(std::shared_ptr<PersonContextViewGhostPerson> ghost) { m_motherGhost = std::move(ghost); }
    void clearGhosts();
    [[nodiscard]] bool hasAnyGhosts() const;
    // A small square at the card's centre joined with the frames of its placeholders, in the view.
    [[nodiscard]] QRectF unionRectForAllGhosts() const;

    bool mouseDown(const QPointF& point) override;
    bool mouseUp(const QPointF& point, bool inside, bool mouseDraggedAfterDown) override;
    bool mouseDoubleClick(const QPointF& point, bool inside, bool mouseDraggedAfterDown) override;
    bool mouseEntered() override;
    bool mouseExited() override;
    void layoutSublayers() override;

    // Shown while the pointer rests on the card, and only when the view's host answers edits.
    [[nodiscard]] ButtonLayer* editButton() const { return m_editButton.get(); }

    [[nodiscard]] AdvancedTextLayer* nameLayer() const { return m_nameLayer.get(); }
    [[nodiscard]] AdvancedTextLayer* birthDateLayer() const { return m_birthDateLayer.get(); }
    [[nodiscard]] AdvancedTextLayer* deathDateLayer() const { return m_deathDateLayer.get(); }
    [[nodiscard]] AdvancedTextLayer* kinshipLayer() const { return m_kinshipLayer.get(); }
    [[nodiscard]] ImageLayer* personImageLayer() const { return m_personImageLayer.get(); }
    [[nodiscard]] const QList<std::shared_ptr<Layer>>& furtherPersonsArePresentLines() const { return m_furtherPersonsArePresentLines; }

protected:
    // Texts of the lines; unchanged texts are not drawn again.
    void setTexts(const QString& name, const QString& birth, const QString& death, const QString& kinship);
    void setPersonImage(const QImage& image);
    void addFurtherPersonsLine(int type);
    // The kinds that can be edited call this before initialize(), which adds the button on top.
    void createEditButton();

    QList<std::shared_ptr<Layer>> m_furtherPersonsArePresentLines;
    std::shared_ptr<ButtonLayer> m_editButton;

private:
    void setGlow(bool on);

    QList<PersonContextViewBasePerson*> m_subParents;
    QList<PersonContextViewBasePerson*> m_subChildren;
    QList<PersonContextViewBasePerson*> m_subBrothersAndSisters;
    QList<PersonContextViewBasePerson*> m_subPartners;
    QList<PersonContextViewConnectionNode*> m_childConnectionNodesAsSuperNode;
    QList<PersonContextViewConnectionNode*> m_parentConnectionNodesAsSuperNode;
    PersonContextViewBasePerson* m_superPerson = nullptr;
    std::shared_ptr<AdvancedTextLayer> m_nameLayer;
    std::shared_ptr<AdvancedTextLayer> m_birthDateLayer;
    std::shared_ptr<AdvancedTextLayer> m_deathDateLayer;
    std::shared_ptr<AdvancedTextLayer> m_kinshipLayer;
    QString m_kinshipText; // whole; the layer shows it cut in the middle to the card's width
    void showKinshipText();
    std::shared_ptr<ImageLayer> m_personImageLayer;
    std::shared_ptr<ImageLayer> m_rootPersonBackgroundContainerLayer;
    bool m_hasBeenAligned = false;
    bool m_hasBeenCoarseAligned = false;
    bool m_isRootPerson = false;
    qint32 m_generation = 6;
    qint32 m_level = LevelNotSet;
    float m_pedigreeRangeMin = -1.0f;
    float m_pedigreeRangeMax = -1.0f;
    std::shared_ptr<ImageLayer> m_loadingIndicatorLayer;
    QSet<QString> m_loadingIndicatorUserIdentifiers;
    QPointF m_cardPosition;
    std::shared_ptr<PersonContextViewGhostPerson> m_partnerGhost;
    std::shared_ptr<PersonContextViewGhostPerson> m_sonGhost;
    std::shared_ptr<PersonContextViewGhostPerson> m_daughterGhost;
    std::shared_ptr<PersonContextViewGhostPerson> m_fatherGhost;
    std::shared_ptr<PersonContextViewGhostPerson> m_motherGhost;
    int m_nameHeight = -1;
    int m_nameHeightWidth = -1;
};
