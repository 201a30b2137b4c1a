#pragma once

#include "BaseListPane.h"

#include "shell/BaseSheet.h"

#include "objectstore/Predicate.h"

class ButtonBarButton;
class Place;
class QTableWidget;

// Every place of the database: search, edit, merge of misspelt places into one, and the look-up of
// missing coordinates. Places are not added or removed here.
class PlacesListPane : public BaseListPane
{
    Q_OBJECT
public:
    explicit PlacesListPane(const FunctionPaneDescriptionPtr& description);
    ~PlacesListPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    void populateBottomButtonBar(ButtonBar* bar) override;
    [[nodiscard]] static PredicatePtr searchClauseForWord(const QString& word);

    // Edit with one place; with several the merge sheet instead.
    void editObject(bool fromTable = false) override;
    // The Delete key does nothing here.
    bool aquaSelectionContextualTableViewPerformDeleteAction() override { return false; }
    void mergePlaces();
    void lookupAllPlaces();
    [[nodiscard]] bool canLookupAllPlaces() const;

    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }
    [[nodiscard]] ButtonBarButton* mergePlacesButton() const { return m_mergePlacesButton.data(); }
    [[nodiscard]] ButtonBarButton* lookupAllPlacesButton() const { return m_lookupAllPlacesButton.data(); }

    // Test seam: how the look-up reaches the document (none: the document of the pane's context).
    using LookupHandler = std::function<void(PlacesListPane* pane)>;
    static void setLookupHandler(LookupHandler handler);
    // Test seam: the merge sheet just opened.
    using MergeSheetObserver = std::function<void(class MergePlacesSheet* sheet)>;
    static void setMergeSheetObserver(MergeSheetObserver observer);

protected:
    [[nodiscard]] QString entityName() const override { return QStringLiteral("Place"); }
    [[nodiscard]] QList<ListPaneArrayController::Column> makeColumns() override;
    [[nodiscard]] ListPaneArrayController::SearchProvider searchProvider() const override;
    [[nodiscard]] QString sortSettingsKey() const override;
    [[nodiscard]] QString tableAutosaveName() const override { return {}; }
    [[nodiscard]] QList<SortDescriptor> defaultSortDescriptors() const override;
    [[nodiscard]] QString editedObjectKey() const override { return QStringLiteral("placeObject"); }
    [[nodiscard]] QString editPaneClassName() const override { return QStringLiteral("EditPlacePane"); }
    [[nodiscard]] ManagedObject* createNewObject() override { return nullptr; }
    [[nodiscard]] QString displayNameForRemoveAlert(ManagedObject* object) const override;
    [[nodiscard]] QString removeMessageKey() const override { return {}; }
    [[nodiscard]] QString removeInformativeKey() const override { return {}; }
    void applyColumnSettings() override;
    [[nodiscard]] QStringList nameColumnIdentifiers() const override { return {QStringLiteral("place")}; }
    void buildContextMenu(QMenu* menu, const QList<ManagedObject*>& objects) override;
    void updateButtonStates() override;

private:
    QPointer<ButtonBarButton> m_editButton;
    QPointer<ButtonBarButton> m_mergePlacesButton;
    QPointer<ButtonBarButton> m_lookupAllPlacesButton;
};

// Merges several places into the one chosen in its list: every event of the others moves to it, the
// others go, and the staying place keeps its name and coordinate. One undo step.
class MergePlacesSheet : public BaseSheet
{
    Q_OBJECT
public:
    explicit MergePlacesSheet(const QList<Place*>& placesToMerge);
    ~MergePlacesSheet() override;

    [[nodiscard]] QString nibName() const override { return QStringLiteral("MergePlacesSheet"); }
    [[nodiscard]] QString titleForHeader() const override;
    [[nodiscard]] bool isResizable() const override { return true; }
    [[nodiscard]] QSizeF minSheetSize() const override { return {400, 300}; }
    void nibDidLoad() override;

    [[nodiscard]] const QList<Place*>& placesToMergeArray() const { return m_placesToMergeArray; }
    [[nodiscard]] QTableWidget* placesListTableView() const;
    // The staying place: the selected row's (none: nothing happens).
    void mergePlaces();
    // The merge itself, without the sheet.
    static void mergePlaces(const QList<Place*>& places, Place* staying);

    static void registerNib();

private:
    QList<Place*> m_placesToMergeArray;
};
