/*
 * Declares the family editor pane and a small helper object that turns changes in either partner's
 * name into one observable property. The pane offers the helper as the object to observe for its
 * title and names the property to follow, while the family itself answers the sub-view hosts. The
 * helper belongs to the pane; the family belongs to neither.
 */
#pragma once

#include "editing/BasePersonAwareEditPane.h"
#include "editing/EditingHosts.h"

#include "foundation/NotificationCenter.h"

#include <QObject>
#include <QPointer>

#include <vector>

// A forward declaration is enough for pointers, but converting Family* to NoteContainer* or
// BaseObject* needs the full class. Those getters are therefore defined in the source file.
class Family;

// Tells of every change of a family's partners' names ("man.fullName", "woman.fullName"), a partner
// put into or taken out of a slot included: the path bar title follows.
class FamilyNameWatcher : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString familyName READ familyName NOTIFY familyNameChanged)
public:
    // The family may be null; the parent takes ownership of the watcher in the usual Qt way.
    FamilyNameWatcher(Family* family, QObject* parent);
    [[nodiscard]] QString familyName() const;

Q_SIGNALS:
    // Sent without comparing old and new names, so a listener may be told although the text is the
    // same.
    void familyNameChanged();

private:
    void watchPartners();

    // A raw pointer does not turn null by itself, which is why familyName() and watchPartners()
    // check that the record is live before using it.
    Family* m_family; // the context owns it
    // The two slot tokens are set once in the constructor, while the partner tokens below are
    // renewed whenever a slot changes.
    ObserverToken m_manToken;
    ObserverToken m_womanToken;
    std::vector<ObserverToken> m_partnerTokens;
};

// The editor of one family: the partners, the children, the family events and the shared sub-views.
class EditFamilyPane : public BasePersonAwareEditPane,
                       public NoteSubViewHost,
                       public SourceSubViewHost,
                       public MediaSubViewHost,
                       public LabelSubViewHost,
                       public ChangeDateSubViewHost,
                       public HistorySubViewHost,
                       public PersonContextSubViewHost
{
    Q_OBJECT
public:
    explicit EditFamilyPane(const FunctionPaneDescriptionPtr& description);
    ~EditFamilyPane() override;

    [[nodiscard]] Family* familyObject() const;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QVariant objectToObserveForDisplayNameChange() override;
    // Must match the Q_PROPERTY name in FamilyNameWatcher, because the key is looked up on the
    // watcher and not on the family.
    [[nodiscard]] QStringList keysForObjectToObserveForDisplayNameChange() override { return {QStringLiteral("familyName")}; }
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("EditFamilyPaneV3"); }
    [[nodiscard]] QVariantMap paneDefaults() const override;

    [[nodiscard]] Person* personToUseForBottomBarButtons() const override;
    // Can stay inline because it returns Family* unchanged, with no conversion to a base class.
    [[nodiscard]] Family* familyToUseForBottomBarButtons() const override { return familyObject(); }

    [[nodiscard]] NoteContainer* objectForNote() const override;
    [[nodiscard]] BaseObject* objectForSource() const override;
    [[nodiscard]] MediaContainer* objectForMedia() const override;
    [[nodiscard]] BaseObject* objectForLabel() const override;
    [[nodiscard]] BaseObject* objectForChangeDate() const override;
    [[nodiscard]] BaseObject* objectForHistory() const override;
    [[nodiscard]] QDateTime referenceStartDateForHistoryAgeCalculation() const override;
    [[nodiscard]] QDateTime referenceEndDateForHistoryAgeCalculation() const override;
    [[nodiscard]] bool showAgeColumnForHistory() const override { return false; }
    [[nodiscard]] Person* personForPersonContextView() const override;

private:
    // Filled in the constructor. As a QPointer it reads as null once the watcher is destroyed, a
    // case objectToObserveForDisplayNameChange() checks for.
    QPointer<FamilyNameWatcher> m_nameWatcher;
};
