#pragma once

#include "reports/KinshipAnalyserDataObject.h"
#include "reports/KinshipAnalyserPersonDictObject.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <array>
#include <memory>
#include <optional>

class KinshipAnalyserRunCache;
class Person;
struct KinshipRelativesList;

// The relatives filed under one relation key. Persons belong to their context; an analysis result
// must not outlive it.
using KinshipPersonSet = QSet<Person*>;
// Relation key -> relatives.
using KinshipRelations = QHash<QString, KinshipPersonSet>;
// Object identifier string of a relative -> its detail object.
using KinshipInfoEntries = QHash<QString, std::shared_ptr<KinshipAnalyserDataObject>>;
// Relation key -> the detail objects of the relatives under that key.
using KinshipInfoDict = QHash<QString, KinshipInfoEntries>;

// The result of one analysis: the analysed person ("root"), the relatives by relation key and, when
// asked for, the details ("infos").
struct KinshipDict
{
    Person* root = nullptr;
    std::optional<KinshipInfoDict> infos;
    KinshipRelations relations;

    [[nodiscard]] KinshipInfoDict* infoDict() { return infos ? &*infos : nullptr; }
    [[nodiscard]] const KinshipInfoDict* infoDict() const { return infos ? &*infos : nullptr; }
};

// The same result keyed by relative: object identifier string -> one entry per relation key.
struct KinshipPersonKeyDict
{
    Person* root = nullptr;
    QHash<QString, QList<std::shared_ptr<KinshipAnalyserPersonDictObject>>> persons;
};

// Localized group term -> localized relation term -> relatives.
using KinshipLocalizedDict = QMap<QString, QMap<QString, KinshipPersonSet>>;

// Finds the relatives of one person along switchable lines (blood, adopted, step, in-law, former
// in-law) to set depths, and files each under a relation key ("father", "grandmothers#2",
// "sonsOfUncleAndAunt#1#0"). Relation keys belong to group keys ("parents", "uncles_and_aunts#1")
// that have a fixed display order.
//
// An analysis reads persons through their relationships only, so its cost follows the number of
// relatives it visits, not the size of the database. Used on the thread that owns the persons'
// context.
class KinshipAnalyser
{
public:
    KinshipAnalyser();

    // Relation keys and group keys.
    [[nodiscard]] static QString keyForGrandfathersOfDepth(quint32 depth);
    [[nodiscard]] static QString keyForGrandmothersOfDepth(quint32 depth);
    // Grandchildren, not children.
    [[nodiscard]] static QString keyForSonsOfDepth(quint32 depth);
    [[nodiscard]] static QString keyForDaughtersOfDepth(quint32 depth);
    [[nodiscard]] static QString keyForNephewsOfDepth(quint32 depth);
    [[nodiscard]] static QString keyForNiecesOfDepth(quint32 depth);
    [[nodiscard]] static QString keyForUncleOfWidth(quint32 width);
    [[nodiscard]] static QString keyForAuntOfWidth(quint32 width);
    [[nodiscard]] static QString keyForSonsOfUncleOrAuntsWithWidth(quint32 width, quint32 andDepth);
    [[nodiscard]] static QString keyForDaughtersOfUncleOrAuntsWithWidth(quint32 width, quint32 andDepth);
    // Spouses of grandchildren.
    [[nodiscard]] static QString keyForSonsInLawOfDepth(quint32 depth);
    [[nodiscard]] static QString keyForDaughtersInLawOfDepth(quint32 depth);
    [[nodiscard]] static QString keyForUncleInLawOfWidth(quint32 width);
    [[nodiscard]] static QString keyForAuntInLawOfWidth(quint32 width);
    [[nodiscard]] static QString keyForGrandfathersInLawOfDepth(quint32 depth);
    [[nodiscard]] static QString keyForGrandmothersInLawOfDepth(quint32 depth);

    // "grandsons#n" -> "nephews#n"; any other stem -> "nieces#n".
    [[nodiscard]] static QString createRealKeyFromAdapterKey(const QString& key);
    // The fixed relation keys with their group keys.
    [[nodiscard]] static QHash<QString, QString> createRelationKeysToGroupKeysDict();
    // The group key of a relation key; a null string for a key of no known shape.
    [[nodiscard]] QString groupKeyForRelationKey(const QString& key) const;

    // Switches and depths.
    [[nodiscard]] bool trackingBloodLine() const { return m_trackingBloodLine; }
    void setTrackingBloodLine(bool on) { m_trackingBloodLine = on; }
    [[nodiscard]] bool trackingStepLine() const { return m_trackingStepLine; }
    void setTrackingStepLine(bool on) { m_trackingStepLine = on; }
    [[nodiscard]] bool trackingAdoptLine() const { return m_trackingAdoptLine; }
    void setTrackingAdoptLine(bool on) { m_trackingAdoptLine = on; }
    [[nodiscard]] bool trackingInLawLine() const { return m_trackingInLawLine; }
    void setTrackingInLawLine(bool on) { m_trackingInLawLine = on; }
    [[nodiscard]] bool trackingExInLawLine() const { return m_trackingExInLawLine; }
    void setTrackingExInLawLine(bool on) { m_trackingExInLawLine = on; }
    [[nodiscard]] bool clearUnusedKeys() const { return m_clearUnusedKeys; }
    void setClearUnusedKeys(bool on) { m_clearUnusedKeys = on; }

    [[nodiscard]] quint32 depthOfGrandparents() const { return m_depthOfGrandparents; }
    void setDepthOfGrandparents(quint32 depth) { m_depthOfGrandparents = depth; }
    [[nodiscard]] quint32 depthOfGrandchildren() const { return m_depthOfGrandchildren; }
    void setDepthOfGrandchildren(quint32 depth) { m_depthOfGrandchildren = depth; }
    [[nodiscard]] quint32 depthOfNephewsAndNieces() const { return m_depthOfNephewsAndNieces; }
    void setDepthOfNephewsAndNieces(quint32 depth) { m_depthOfNephewsAndNieces = depth; }
    [[nodiscard]] quint32 widthOfUnclesAndAunts() const { return m_widthOfUnclesAndAunts; }
    void setWidthOfUnclesAndAunts(quint32 width) { m_widthOfUnclesAndAunts = width; }
    [[nodiscard]] quint32 depthOfSiblingsOfUnclesAndAunts() const { return m_depthOfSiblingsOfUnclesAndAunts; }
    void setDepthOfSiblingsOfUnclesAndAunts(quint32 depth) { m_depthOfSiblingsOfUnclesAndAunts = depth; }
    [[nodiscard]] quint32 depthOfInLawGrandparents() const { return m_depthOfInLawGrandparents; }
    void setDepthOfInLawGrandparents(quint32 depth) { m_depthOfInLawGrandparents = depth; }
    [[nodiscard]] quint32 depthOfInLawGrandchildren() const { return m_depthOfInLawGrandchildren; }
    void setDepthOfInLawGrandchildren(quint32 depth) { m_depthOfInLawGrandchildren = depth; }

    [[nodiscard]] bool analyseParents() const { return m_analyseParents; }
    void setAnalyseParents(bool on) { m_analyseParents = on; }
    [[nodiscard]] bool analyseGrandparents() const { return m_analyseGrandparents; }
    void setAnalyseGrandparents(bool on) { m_analyseGrandparents = on; }
    [[nodiscard]] bool analyseChildren() const { return m_analyseChildren; }
    void setAnalyseChildren(bool on) { m_analyseChildren = on; }
    [[nodiscard]] bool analyseGrandchildren() const { return m_analyseGrandchildren; }
    void setAnalyseGrandchildren(bool on) { m_analyseGrandchildren = on; }
    [[nodiscard]] bool analysePartners() const { return m_analysePartners; }
    void setAnalysePartners(bool on) { m_analysePartners = on; }
    [[nodiscard]] bool analyseBrothersAndSisters() const { return m_analyseBrothersAndSisters; }
    void setAnalyseBrothersAndSisters(bool on) { m_analyseBrothersAndSisters = on; }
    [[nodiscard]] bool analyseNephewsAndNieces() const { return m_analyseNephewsAndNieces; }
    void setAnalyseNephewsAndNieces(bool on) { m_analyseNephewsAndNieces = on; }
    [[nodiscard]] bool analyseUnclesAndAunts() const { return m_analyseUnclesAndAunts; }
    void setAnalyseUnclesAndAunts(bool on) { m_analyseUnclesAndAunts = on; }
    [[nodiscard]] bool analyseChildrenOfUncleAndAunts() const { return m_analyseChildrenOfUncleAndAunts; }
    void setAnalyseChildrenOfUncleAndAunts(bool on) { m_analyseChildrenOfUncleAndAunts = on; }
    [[nodiscard]] bool analyseParents_InLaw() const { return m_analyseParents_InLaw; }
    void setAnalyseParents_InLaw(bool on) { m_analyseParents_InLaw = on; }
    [[nodiscard]] bool analyseGrandparents_InLaw() const { return m_analyseGrandparents_InLaw; }
    void setAnalyseGrandparents_InLaw(bool on) { m_analyseGrandparents_InLaw = on; }
    [[nodiscard]] bool analyseChildren_InLaw() const { return m_analyseChildren_InLaw; }
    void setAnalyseChildren_InLaw(bool on) { m_analyseChildren_InLaw = on; }
    [[nodiscard]] bool analyseGrandchildren_InLaw() const { return m_analyseGrandchildren_InLaw; }
    void setAnalyseGrandchildren_InLaw(bool on) { m_analyseGrandchildren_InLaw = on; }
    [[nodiscard]] bool analyseUncleAndAunts_InLaw() const { return m_analyseUncleAndAunts_InLaw; }
    void setAnalyseUncleAndAunts_InLaw(bool on) { m_analyseUncleAndAunts_InLaw = on; }
    [[nodiscard]] bool analyseBrothersAndSisters_InLaw() const { return m_analyseBrothersAndSisters_InLaw; }
    void setAnalyseBrothersAndSisters_InLaw(bool on) { m_analyseBrothersAndSisters_InLaw = on; }

    // Answers kept over many analyses of one run (not owned; null: none). See KinshipAnalyserRunCache.
    void setRunCache(KinshipAnalyserRunCache* cache) { m_runCache = cache; }
    [[nodiscard]] KinshipAnalyserRunCache* runCache() const { return m_runCache; }
    // The object identifier string under which details of a relative are filed.
    [[nodiscard]] QString idOfPerson(const Person* person) const;

    // The analysis: nullopt for a null person.
    [[nodiscard]] std::optional<KinshipDict> kinshipDictOfPerson(Person* person, bool createDetailInfoDict) const;
    [[nodiscard]] KinshipPersonKeyDict convertToPersonKeyKinshipDict(const KinshipDict& kinshipDict) const;
    // Localized group term -> localized relation term -> relatives ("root" is never a relative).
    [[nodiscard]] KinshipLocalizedDict simpleLocalizedDataStructure(const KinshipDict& kinshipDict,
                                                                    const QString& localizationIdentifier) const;
    // The localized group terms of the non-empty groups, each once, in display order.
    [[nodiscard]] QStringList localizedOrderdGroupKeysFor(const KinshipDict& kinshipDict,
                                                          const QString& localizationIdentifier) const;

    // Texts for logging.
    [[nodiscard]] QString descriptionOfKinshipDict(const KinshipDict& kinshipDict) const;
    [[nodiscard]] QString descriptionOfPersonDict(const KinshipPersonKeyDict& personDict) const;
    [[nodiscard]] QString descriptionOfSimpleDict(const KinshipLocalizedDict& simpleDict) const;

    // First-level relatives. A null person gives an empty result. With an info dictionary, the
    // details of every key written replace what stood under it.
    [[nodiscard]] KinshipRelations parentsForPerson(Person* person, bool blood, bool adopt, bool step,
                                                    KinshipInfoDict* infoDict) const;
    [[nodiscard]] KinshipRelations childsForPerson(Person* person, bool blood, bool adopt, bool step,
                                                   KinshipInfoDict* infoDict) const;
    [[nodiscard]] KinshipRelations brothersAndSistersForPerson(Person* person, bool blood, bool adopt, bool step,
                                                               KinshipInfoDict* infoDict) const;
    [[nodiscard]] KinshipRelations partnersForPerson(Person* person, KinshipInfoDict* infoDict) const;
    [[nodiscard]] static KinshipInfoEntries infoDataObjectDictFromPersonSet(const KinshipPersonSet& persons,
                                                                            const QString& genderPath);

    // Generation and in-law walks over a result under construction.
    void addGrandparentsToDictionary(KinshipDict& d, quint32 actualDepth, quint32 maxDepth, const QString& fathersKey,
                                     const QString& mothersKey, bool adopt) const;
    void addGrandchildsToDictionary(KinshipDict& d, quint32 actualDepth, quint32 maxDepth, const QString& sonsKey,
                                    const QString& daughtersKey, bool adopt) const;
    void addNephewsAndNiecesToDictionary(KinshipDict& d, quint32 actualDepth, quint32 maxDepth, bool adopt) const;
    void addUnclesAndAuntsToDictionary(KinshipDict& d, quint32 actualWidth, quint32 maxWidth, bool adopt) const;
    void addUnclesAndAuntsSiblingsToDictionary(KinshipDict& d, quint32 maxWidth, quint32 maxDepthOfSiblings,
                                               bool adopt) const;
    void addInLawRelationshipsToDictionary(KinshipDict& d, bool adopt, bool exInLaw) const;
    void addGrandchildsInLawToDictionary(KinshipDict& d, quint32 actualDepth, quint32 maxDepth, bool exInLaw) const;
    void addGrandparentsInLawToDictionary(KinshipDict& d, quint32 maxDepth, bool adopt) const;
    void addUnclesAndAuntsInLawToDictionary(KinshipDict& d, quint32 actualWidth, quint32 maxWidth,
                                            bool exInLaw) const;

    // Which first-level relatives a walk asks for.
    enum class RelativesKind : quint8 { Parents, Children, Siblings, Partners };
    // The keys a kind of first-level relatives is filed under (by RelativesKind), with the letter of
    // their details; `stepOnly` keys are written only when the step line is tracked.
    struct FirstLevelKey
    {
        QString key;
        QChar letter;
        bool stepOnly;
    };
    [[nodiscard]] static const std::array<QList<FirstLevelKey>, 4>& firstLevelKeys();

    // First-level relatives by the position of their key in firstLevelKeys()[kind], each person once
    // per key: what parentsForPerson() and its siblings file, without building sets and keys.
    struct FirstLevel
    {
        std::array<QVarLengthArray<Person*, 4>, 10> sets;
    };
    void firstLevelOf(RelativesKind kind, Person* person, bool blood, bool adopt, bool step, FirstLevel& out) const;

private:
    // The first-level relatives of the analysed person, through the run cache when there is one.
    [[nodiscard]] KinshipRelations firstLevelRelatives(RelativesKind kind, Person* person, bool blood, bool adopt,
                                                       bool step, KinshipInfoDict* infoDict) const;
    [[nodiscard]] KinshipRelativesList relativesInWalk(RelativesKind kind, Person* person, bool blood, bool adopt,
                                                       bool step) const;
    // Parents or children as the walks read them, from the lists stored for the analysed person's own
    // flags when there are such.
    [[nodiscard]] KinshipRelativesList relativesInWalkFrom(RelativesKind kind, Person* person, bool adopt,
                                                           bool ownBlood, bool ownStep) const;
    void addSpousesOfStartKeys(KinshipDict& d, quint32 actualIndex, quint32 maxIndex, bool exInLaw,
                               QString (*maleStartKey)(quint32), QString (*femaleStartKey)(quint32),
                               QString (*maleKey)(quint32), QString (*femaleKey)(quint32)) const;

    bool m_trackingBloodLine = true;
    bool m_trackingStepLine = true;
    bool m_trackingAdoptLine = true;
    bool m_trackingInLawLine = true;
    bool m_trackingExInLawLine = true;
    bool m_clearUnusedKeys = false;
    quint32 m_depthOfGrandparents = 6;
    quint32 m_depthOfGrandchildren = 7;
    quint32 m_depthOfNephewsAndNieces = 5;
    quint32 m_widthOfUnclesAndAunts = 6;
    quint32 m_depthOfSiblingsOfUnclesAndAunts = 4;
    quint32 m_depthOfInLawGrandparents = 0;
    quint32 m_depthOfInLawGrandchildren = 0;
    QHash<QString, QString> m_relationKeysToGroupKeys;
    KinshipAnalyserRunCache* m_runCache = nullptr;
    bool m_analyseParents = true;
    bool m_analyseGrandparents = true;
    bool m_analyseChildren = true;
    bool m_analyseGrandchildren = true;
    bool m_analysePartners = true;
    bool m_analyseBrothersAndSisters = true;
    bool m_analyseNephewsAndNieces = true;
    bool m_analyseUnclesAndAunts = true;
    bool m_analyseChildrenOfUncleAndAunts = true;
    bool m_analyseParents_InLaw = true;
    bool m_analyseGrandparents_InLaw = true;
    bool m_analyseChildren_InLaw = true;
    bool m_analyseGrandchildren_InLaw = true;
    bool m_analyseUncleAndAunts_InLaw = true;
    bool m_analyseBrothersAndSisters_InLaw = true;
};

// Display position of a group key: 0 "partners" ... 15 "grandchildren_in_law", 100 anything else.
[[nodiscard]] quint32 positionOfGroup(const QString& groupKey);
// Display order of group keys as a comparator: -1 puts `a` first, 1 `b`, 0 leaves them equal.
// `context` is ignored.
[[nodiscard]] int groupKeySortFunktion(const QString& a, const QString& b, void* context = nullptr);
