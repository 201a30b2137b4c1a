#pragma once

#include "familyview/PersonContextViewDelegate.h"

#include "panes/BaseCALayerView.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRegion>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class FamilySearchCoordinator;
class PersonContextViewBackgroundLayer;
class PersonContextViewBaseElement;
class PersonContextViewConnectionLine;
class PersonContextViewGenerationBand;
class PersonContextViewGhostPerson;
class KinshipLocalizer;
class Person;
class PersonContextViewBasePerson;
class PersonContextViewConnectionNode;
class PersonContextViewFamilySearchInterface;
class QTimer;
struct KinshipPersonKeyDict;

// The family view: one root person with ancestors, siblings, partners and descendants as cards that
// glide to their new places when the user moves to another person. Cards are reused from one rebuild
// to the next by the person (or online id) they show.
//
// Element coordinates (the person container's) grow upward; the container's sublayer transform is the
// scroll offset.
class PersonContextView : public BaseCALayerView
{
    Q_OBJECT
public:
    using CardPtr = std::shared_ptr<PersonContextViewBasePerson>;
    using NodePtr = std::shared_ptr<PersonContextViewConnectionNode>;

    explicit PersonContextView(QWidget* parent = nullptr);
    ~PersonContextView() override;

    // Settings. Every setter rebuilds (also with the value it had), except generationBandMode.
    [[nodiscard]] qint32 personXWidth() const { return m_personXWidth; }
    // Stored rounded to an even number toward zero.
    void setPersonXWidth(qint32 width);
    [[nodiscard]] qint32 personYSpacing() const { return m_personYSpacing; }
    void setPersonYSpacing(qint32 spacing);
    [[nodiscard]] qint32 maxParentLevel() const { return m_maxParentLevel; }
    void setMaxParentLevel(qint32 levels);
    [[nodiscard]] qint32 maxChildLevel() const { return m_maxChildLevel; }
    void setMaxChildLevel(qint32 levels);
    [[nodiscard]] bool showPersonPictures() const { return m_showPersonPictures; }
    void setShowPersonPictures(bool on);
    [[nodiscard]] bool showPersonBirthDates() const { return m_showPersonBirthDates; }
    void setShowPersonBirthDates(bool on);
    [[nodiscard]] bool showPersonDeathDates() const { return m_showPersonDeathDates; }
    void setShowPersonDeathDates(bool on);
    [[nodiscard]] bool showPersonKinships() const { return m_showPersonKinships; }
    void setShowPersonKinships(bool on);
    [[nodiscard]] qint32 generationBandMode() const { return m_generationBandMode; }
    void setGenerationBandMode(qint32 mode);
    [[nodiscard]] qint32 extentTreeWithFamilySearchIfAvailable() const { return m_extentTreeWithFamilySearchIfAvailable; }
    void setExtentTreeWithFamilySearchIfAvailable(qint32 mode);
    // 0 by gender, 1 by pedigree range, 2 by generation, 3 by label.
    [[nodiscard]] qint32 coloringMode() const { return m_coloringMode; }
    void setColoringMode(qint32 mode);

    [[nodiscard]] const PersonContextViewDelegate& delegate() const { return m_delegate; }
    void setDelegate(PersonContextViewDelegate delegate);
    [[nodiscard]] PersonContextViewFamilySearchInterface* familySearchInterface() const { return m_familySearchInterface.get(); }
    [[nodiscard]] FamilySearchCoordinator* delegateCoordinator() const;

    // Rebuild. `person` is a Person (ManagedObject variant), an online id text, or nothing. Requests
    // within 0.01 s make one rebuild, with the last argument.
    void generateForRootPerson(const QVariant& person);
    void generateForRootPerson(Person* person);
    void regenerate();
    [[nodiscard]] bool isGeneratePending() const { return m_lazyGenerateTimer != nullptr; }
    // Runs a pending rebuild now (tests and measurements).
    void flushPendingGenerate();
    [[nodiscard]] int generateCount() const { return m_generateCount; }
    void checkAndAllocateFamilySearchInterface();

    // Cards.
    [[nodiscard]] PersonContextViewBasePerson* rootPerson() const { return m_rootPerson; }
    [[nodiscard]] const QList<CardPtr>& persons() const { return m_persons; }
    [[nodiscard]] PersonContextViewBasePerson* personContextViewPersonForPerson(const QVariant& person) const;
    [[nodiscard]] PersonContextViewBasePerson* personContextViewPersonFromLastGenerateForPerson(const QVariant& person) const;
    [[nodiscard]] bool isPersonPresent(const QVariant& person) const;
    [[nodiscard]] bool isPersonPresent(const Person* person) const;
    PersonContextViewBasePerson* getOrCreatePersonContextViewPersonForPerson(const QVariant& person);
    PersonContextViewBasePerson* getOrCreatePersonContextViewPersonForPerson(const QVariant& person,
                                                                             bool andReturnPlaceholderPersonIfAlreadyUsedDuringThisGenerate);
    PersonContextViewBasePerson* createPersonContextViewPersonForPerson(const QVariant& person);
    void addPerson(const CardPtr& card);
    void removePerson(PersonContextViewBasePerson* card);
    void removeAllPersons();
    void removeAllPersonsNotUsedInCurrentGenerate();
    void unhideAllPersons();

    // Family nodes of the current layout.
    PersonContextViewConnectionNode* createAndAddNewConnectionNode();
    void removeConnectionNode(PersonContextViewConnectionNode* node);
    void removeAllConnectionNodes();
    [[nodiscard]] const QList<NodePtr>& connectionNodes() const { return m_connectionNodes; }

    // Lines that cards keep in the view (a stand-in card's line to the card it stands for).
    void addConnectionLine(const std::shared_ptr<PersonContextViewConnectionLine>& line);
    void removeConnectionLine(PersonContextViewConnectionLine* line);
    void removeAllConnectionLines();
    [[nodiscard]] const QList<std::shared_ptr<PersonContextViewConnectionLine>>& connectionLines() const { return m_connectionLines; }

    // Placeholders for new relatives around the root card, offered when the pointer rests on it.
    [[nodiscard]] const QList<std::shared_ptr<PersonContextViewGhostPerson>>& ghostPersons() const { return m_ghostPersons; }
    [[nodiscard]] PersonContextViewBasePerson* currentPersonForGhosts() const { return m_currentPersonForGhosts; }
    [[nodiscard]] bool isShowGhostsPending() const { return m_showGhostsTimer != nullptr; }
    // `point` in view coordinates (y up).
    void checkAddOrRemoveGhostPersonsWithMouseAtPoint(const QPointF& point);
    void checkAddOrRemoveGhostPersonsWithCurrentMousePoint();
    void addGhostPersonsIfNecessary();
    void removeGhostPersonsIfNecessary();
    void addGhostPerson(const std::shared_ptr<PersonContextViewGhostPerson>& ghost);
    void removeGhostPerson(PersonContextViewGhostPerson* ghost);
    void addSpaceForGhostsToPerson(PersonContextViewBasePerson* person);

    // Generation bands behind the rows, and a layer over everything.
    void updateGenerationBands();
    PersonContextViewGenerationBand* generationBandForGeneration(qint32 generation);
    [[nodiscard]] const QHash<qint32, std::shared_ptr<PersonContextViewGenerationBand>>& generationBands() const { return m_generationBands; }
    [[nodiscard]] Layer* overlayLayer() const { return m_overlayLayer.get(); }
    void setOverlayLayer(const std::shared_ptr<Layer>& layer);

    // The named application picture tinted with the colour, cached per name and exact colour.
    QImage personImageWithName(const QString& name, const QColor& color);
    [[nodiscard]] int personImageCacheSize() const { return int(m_personImageCache.size()); }
    // The relation of a person to the root person in the user's language; empty without one.
    [[nodiscard]] QString localizedKinshipStringForPerson(const Person* person) const;

    // Layout.
    void alignPersons();
    void resetAllPositionsToRootPersonPosition();
    [[nodiscard]] int distanceRequiredBetweenLeftPerson(PersonContextViewBasePerson* fixed, PersonContextViewBasePerson* moving,
                                                        bool byPushingRight,
                                                        const QSet<PersonContextViewBasePerson*>& ignoringBoxesForLeftPerson = {},
                                                        const QSet<PersonContextViewBasePerson*>& ignoringBoxesForRightPerson = {}) const;
    // The card's children in the order their families' nodes stand, left to right; each family's by
    // birth date, then name.
    [[nodiscard]] QList<PersonContextViewBasePerson*> childrenInFamilyOrder(PersonContextViewBasePerson* p) const;
    [[nodiscard]] QList<PersonContextViewBasePerson*> recursivelyCollectSubPersonsForPerson(
        PersonContextViewBasePerson* person, const QSet<PersonContextViewBasePerson*>& ignoringBoxes,
        QSet<PersonContextViewBasePerson*>& alreadyTraversedPersons) const;
    [[nodiscard]] static float xMiddleOfPersons(const QList<PersonContextViewBasePerson*>& persons);
    static void movePersons(const QList<PersonContextViewBasePerson*>& persons, const QPointF& delta);
    [[nodiscard]] QRectF requiredFrameForAllPersons() const;

    // Scrolling: the offset of the person container, and centring on the tree or the root.
    [[nodiscard]] QPointF scrollOffset() const;
    void setScrollOffset(const QPointF& offset);
    void centerView();
    void centerViewIfRootPersonIsNotVisible();
    void centerViewIfNoPersonIsVisible();
    // `delta` counts downward like pointer movements.
    void scrollViewByDelta(const QPointF& delta, bool withNotifiyingDelegate = true);
    void callDidScrollDelegate();
    // The card, node, line or placeholder under a point in view coordinates.
    [[nodiscard]] PersonContextViewBaseElement* elementAtPoint(const QPointF& point) const;
    // Moves every card's layer to its place; followers (nodes, lines) come along.
    void applyCardPositions();

    [[nodiscard]] Layer* backgroundLayer() const;
    [[nodiscard]] Layer* personContainerLayer() const { return m_personContainerLayer.get(); }
    [[nodiscard]] Layer* generationBandsContainerLayer() const { return m_generationBandsContainerLayer.get(); }

    // Hooks of the online relatives: the interface made when a coordinator is logged in, the card of
    // an online-only person, and the local person an online id is linked to.
    using FamilySearchInterfaceFactory = std::function<std::unique_ptr<PersonContextViewFamilySearchInterface>(
        FamilySearchCoordinator* coordinator, PersonContextView* view)>;
    using OnlineCardFactory = std::function<CardPtr(const QString& identifier, PersonContextView* view)>;
    using LocalPersonLookup = std::function<Person*(FamilySearchCoordinator* coordinator, const QString& identifier)>;
    static void setFamilySearchInterfaceFactory(FamilySearchInterfaceFactory factory);
    static void setOnlineCardFactory(OnlineCardFactory factory);
    static void setLocalPersonLookup(LocalPersonLookup lookup);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void animationFrameChanged() override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseDownWithoutResponderHit(const QPointF& point) override;
    void mouseDraggedWithoutResponderHit(const QPointF& point, const QPointF& delta) override;

private:
    using CardSet = QSet<PersonContextViewBasePerson*>;
    void rebuildSoon(const QVariant& person);
    void innerGenerateForRootPerson(const QVariant& person);
    void generateParentsForPerson(PersonContextViewBasePerson* person);
    void generatePartnersAndChildrenForPerson(PersonContextViewBasePerson* person);
    [[nodiscard]] int maxLevelForPerson(const PersonContextViewBasePerson* person, bool forParents) const;
    void analyseKinship(Person* root);
    void recalculateAllCards(bool andContents);
    void index(PersonContextViewBasePerson* card);
    void reindexAfterRemoving(PersonContextViewBasePerson* card);
    static PersonContextViewBasePerson* lookup(const QHash<const void*, PersonContextViewBasePerson*>& byPerson,
                                               const QHash<QString, PersonContextViewBasePerson*>& byID, const QVariant& person);
    void resetCardForReuse(PersonContextViewBasePerson* card);
    static QVariant validRootArgument(const QVariant& person);

    void iterateThroughSubPersonsOfPersonAndCoarseAlign(PersonContextViewBasePerson* person, CardSet& traversedPersons);
    void iterateThroughSubPersonsOfPersonAndMeasureAlign(PersonContextViewBasePerson* person, CardSet& traversedPersons);
    void coarseAlignSubNodesForPerson(PersonContextViewBasePerson* person);
    void measureAlignSubNodesForPerson(PersonContextViewBasePerson* person);
    void setRootMarksAnimating(bool on);
    [[nodiscard]] bool offersGhosts() const;
    [[nodiscard]] int distanceFromGhost(const PersonContextViewGhostPerson* ghost, PersonContextViewBasePerson* moving, bool byPushingRight) const;
    // The fixed side as (card or none, frame) pairs: a placeholder is a frame without card.
    [[nodiscard]] int distanceFromFrames(const QList<std::pair<const PersonContextViewBasePerson*, QRectF>>& fixedFrames,
                                         PersonContextViewBasePerson* moving, bool byPushingRight,
                                         const CardSet& ignoringBoxesForRightPerson = {}) const;

    std::shared_ptr<PersonContextViewBackgroundLayer> m_backgroundLayer;
    std::shared_ptr<Layer> m_personContainerLayer;
    std::shared_ptr<Layer> m_generationBandsContainerLayer;
    QTimer* m_lazyGenerateTimer = nullptr;
    QVariant m_pendingRoot;
    PersonContextViewBasePerson* m_rootPerson = nullptr;
    QList<CardPtr> m_persons;
    QList<CardPtr> m_personsFromLastGenerate;
    bool m_generating = false;
    QHash<const void*, PersonContextViewBasePerson*> m_cardByPerson;
    QHash<QString, PersonContextViewBasePerson*> m_cardByID;
    QHash<const void*, PersonContextViewBasePerson*> m_lastCardByPerson;
    QHash<QString, PersonContextViewBasePerson*> m_lastCardByID;
    QList<NodePtr> m_connectionNodes;
    CardSet m_personsUsedForChildGenerate;
    CardSet m_personsUsedForParentsGenerate;
    QList<std::shared_ptr<PersonContextViewConnectionLine>> m_connectionLines;
    QList<std::shared_ptr<PersonContextViewGhostPerson>> m_ghostPersons;
    PersonContextViewBasePerson* m_currentPersonForGhosts = nullptr;
    QTimer* m_showGhostsTimer = nullptr;
    std::optional<QPointF> m_lastMousePoint;
    QHash<qint32, std::shared_ptr<PersonContextViewGenerationBand>> m_generationBands;
    std::shared_ptr<Layer> m_overlayLayer;
    QRectF m_lastKnownFrameRect;
    PersonContextViewDelegate m_delegate;
    std::unique_ptr<PersonContextViewFamilySearchInterface> m_familySearchInterface;
    QHash<QString, QImage> m_personImageCache;
    std::unique_ptr<KinshipPersonKeyDict> m_kinshipDictionary;
    std::unique_ptr<KinshipLocalizer> m_kinshipLocalizer;
    int m_generateCount = 0;
    bool m_hasBeenShown = false;
    QRegion m_lastFrameDirty;
    bool m_lastFrameRepaintedAll = false;
    // Turning marks: what waits for the next repaint, and when they were last repainted.
    static constexpr double kInPlaceRepaintInterval = 1.0 / 30 - 1e-3;
    QRegion m_pendingInPlace;
    double m_lastInPlacePaint = -1.0;

    qint32 m_personXWidth = 70;
    qint32 m_personYSpacing = 135;
    qint32 m_maxParentLevel = 3;
    qint32 m_maxChildLevel = 3;
    bool m_showPersonPictures = true;
    bool m_showPersonBirthDates = true;
    bool m_showPersonDeathDates = true;
    bool m_showPersonKinships = false;
    qint32 m_generationBandMode = 0;
    qint32 m_extentTreeWithFamilySearchIfAvailable = 1;
    qint32 m_coloringMode = 0;
};
