#pragma once

#include "familyview/PersonContextViewBaseElement.h"

#include "foundation/NotificationCenter.h"

#include <QList>
#include <QVariantMap>

#include <memory>
#include <vector>

class ButtonLayer;
class Family;
class ImageLayer;
class PersonContextViewBasePerson;
class PersonContextViewConnectionLine;

// A family of the family view: hangs below its partners' cards (a white cup between them with the
// marriage or divorce mark, or a point below a single parent) and owns the lines to its children.
// Follows its partners' moves and its family's marriage state; a change of the family's members
// rebuilds the view. Lives for one rebuild.
class PersonContextViewConnectionNode : public PersonContextViewBaseElement
{
public:
    explicit PersonContextViewConnectionNode(PersonContextView* view);
    ~PersonContextViewConnectionNode() override;

    [[nodiscard]] PersonContextViewBasePerson* man() const { return m_man; }
    void setMan(PersonContextViewBasePerson* card);
    [[nodiscard]] PersonContextViewBasePerson* woman() const { return m_woman; }
    void setWoman(PersonContextViewBasePerson* card);
    [[nodiscard]] PersonContextViewBasePerson* superPerson() const { return m_superPerson; }
    void setSuperPerson(PersonContextViewBasePerson* card) { m_superPerson = card; }
    // The database family; none for one known only online.
    [[nodiscard]] Family* family() const { return m_family; }
    void setFamily(Family* family);

    // A child joins once; a second call for the same card changes nothing.
    void addChild(PersonContextViewBasePerson* card, const QVariantMap& childRelation);
    [[nodiscard]] const QList<PersonContextViewBasePerson*>& childs() const { return m_childs; }
    [[nodiscard]] QVariantMap childRelationForChild(const PersonContextViewBasePerson* card) const;
    [[nodiscard]] PersonContextViewBasePerson* partnerForPerson(const PersonContextViewBasePerson* card) const;
    [[nodiscard]] QList<PersonContextViewBasePerson*> allPersons() const;
    [[nodiscard]] QList<PersonContextViewBasePerson*> allParents() const;

    void updateFrame();
    void updateMarriageIcon();
    void addConnectionLines();
    void removeAllConnectionLines();
    [[nodiscard]] const QList<std::shared_ptr<PersonContextViewConnectionLine>>& connectionLines() const { return m_connectionLines; }
    [[nodiscard]] QPointF connectionPointFromPoint(const QPointF& point) const;
    [[nodiscard]] ImageLayer* marriageIconLayer() const { return m_marriageIconLayer.get(); }
    [[nodiscard]] ImageLayer* divorcedIconLayer() const { return m_divorcedIconLayer.get(); }
    [[nodiscard]] ButtonLayer* editButton() const { return m_editButton.get(); }
    void editButtonClicked();

    bool containsPoint(const QPointF& point) const override;
    void drawInContext(QPainter* painter) override;
    bool mouseDown(const QPointF& point) override;
    bool mouseUp(const QPointF& point, bool inside, bool mouseDraggedAfterDown) override;
    bool mouseDoubleClick(const QPointF& point, bool inside, bool mouseDraggedAfterDown) override;
    bool mouseEntered() override;
    bool mouseExited() override;

private:
    void watchPartner(PersonContextViewBasePerson*& slot, int& listener, PersonContextViewBasePerson* card);
    [[nodiscard]] bool answersClicks() const;
    [[nodiscard]] bool showsEditButton() const;

    PersonContextViewBasePerson* m_man = nullptr;
    PersonContextViewBasePerson* m_woman = nullptr;
    int m_manListener = 0;
    int m_womanListener = 0;
    PersonContextViewBasePerson* m_superPerson = nullptr;
    Family* m_family = nullptr;
    std::vector<ObserverToken> m_familyObservers;
    QList<PersonContextViewBasePerson*> m_childs;
    QList<QVariantMap> m_childRelations;
    QList<std::shared_ptr<PersonContextViewConnectionLine>> m_connectionLines;
    std::shared_ptr<ImageLayer> m_marriageIconLayer;
    std::shared_ptr<ImageLayer> m_divorcedIconLayer;
    std::shared_ptr<ButtonLayer> m_editButton;
};
