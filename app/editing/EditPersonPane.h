/*
 * Declares the person editor as one pane base, which supplies the record, joined with nine host
 * interfaces through which the sub-views ask their questions. The static functions take a
 * description and need no pane, while the others answer for the person the pane currently shows.
 * The inline answers and those in the source file both go through personObject(), so they agree on
 * the person and are null together.
 */
#pragma once

#include "editing/BasePersonAwareEditPane.h"
#include "editing/EditingHosts.h"

class Person;

// The editor of one person: a container of named sub-views (names, events, facts, families,
// ancestors and the shared ones) that answers what those sub-views ask of their pane.
class EditPersonPane : public BasePersonAwareEditPane,
                       public NoteSubViewHost,
                       public SourceSubViewHost,
                       public MediaSubViewHost,
                       public LabelSubViewHost,
                       public ChangeDateSubViewHost,
                       public HistorySubViewHost,
                       public PersonContextSubViewHost,
                       public FamilySearchDetailsSubViewHost,
                       public PersonMapSubViewHost
{
    Q_OBJECT
public:
    explicit EditPersonPane(const FunctionPaneDescriptionPtr& description);
    ~EditPersonPane() override;

    // Null when the pane has no record or one of another class. The pane keeps ownership out of
    // this: callers get a plain pointer and must not delete it.
    [[nodiscard]] Person* personObject() const;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description);
    // Has to name the property that displayNameWithDescription() reads, or the title would not
    // follow a change of the person's name.
    [[nodiscard]] QStringList keysForObjectToObserveForDisplayNameChange() override { return {QStringLiteral("fullName")}; }
    // Serves as the key for stored preferences, so another string would no longer match what was
    // saved under this one.
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("EditPersonPaneV6"); }
    [[nodiscard]] QVariantMap paneDefaults() const override;
    // Static counterpart of paneDefaults(), giving the same map without a pane.
    [[nodiscard]] static QVariantMap personPaneDefaults();

    [[nodiscard]] Person* personToUseForBottomBarButtons() const override;
    [[nodiscard]] Family* familyToUseForBottomBarButtons() const override;

    [[nodiscard]] NoteContainer* objectForNote() const override;
    [[nodiscard]] BaseObject* objectForSource() const override;
    [[nodiscard]] MediaContainer* objectForMedia() const override;
    [[nodiscard]] BaseObject* objectForLabel() const override;
    [[nodiscard]] BaseObject* objectForChangeDate() const override;
    [[nodiscard]] BaseObject* objectForHistory() const override;
    [[nodiscard]] QDateTime referenceStartDateForHistoryAgeCalculation() const override;
    [[nodiscard]] QDateTime referenceEndDateForHistoryAgeCalculation() const override;
    // The ages rest on the two reference dates above, so those must stay meaningful while this
    // returns true.
    [[nodiscard]] bool showAgeColumnForHistory() const override { return true; }
    [[nodiscard]] Person* personForPersonContextView() const override { return personObject(); }
    [[nodiscard]] Person* personForFamilySearchDetails() const override { return personObject(); }
    [[nodiscard]] Person* personToMonitorForPlacesForMap() const override { return personObject(); }
    [[nodiscard]] std::unique_ptr<QTextDocument> stringForPlaceBubble(Place* place) const override;
    // Not const, unlike the text function, because the button's action keeps a pointer through
    // which it later calls a non-const method of the pane.
    [[nodiscard]] QList<std::shared_ptr<ButtonLayer>> buttonsForPlaceBubble(Place* place) override;
    void goToPlaceFromMapBubbleClicked(Place* place) override;
};
