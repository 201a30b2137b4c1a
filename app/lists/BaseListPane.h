#pragma once

#include "ListPaneArrayController.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/BaseOptionsAndFontsFunctionPaneController.h"

#include <QLineEdit>
#include <QHash>
#include <QPointer>


class QMenu;

// The table of a list pane: the contextual menu and the Delete key go to the pane, drags carry the
// rows' objects, and columns are sized from the header and the rows in view only.
class ListPaneTableView : public AquaSelectionContextualTableView
{
    Q_OBJECT
public:
    explicit ListPaneTableView(QWidget* parent = nullptr);
    ~ListPaneTableView() override;

    [[nodiscard]] ListPaneArrayController* arrayController() const { return m_arrayController.data(); }
    void setArrayController(ListPaneArrayController* controller);
    // The picture a drag of these rows shows (none: the default).
    void setDragImageProvider(std::function<QImage(const QList<int>& rows)> provider) { m_dragImage = std::move(provider); }
    // The row a double click hit, -1 for the header or the empty area below the rows.
    [[nodiscard]] int clickedRow() const { return m_clickedRow; }
    // Reached by the keyboard, the list selects the row it points at (else the first), so that
    // Return opens what the user sees without Space first.
    void selectCurrentRowIfNoneSelected();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QPointer<ListPaneArrayController> m_arrayController;
    std::function<QImage(const QList<int>&)> m_dragImage;
    int m_clickedRow = -1;
};

// The pattern every list pane follows: a table of one entity's records with a word search in the
// bottom bar, optional columns kept in the pane's settings, the sort order and column layout kept in
// the user defaults, add, edit, remove with a warning, bookmarks, labels, and search text and
// selection kept in the pane's description while the user goes elsewhere.
class BaseListPane : public BaseOptionsAndFontsFunctionPaneController
{
    Q_OBJECT
public:
    // The window sheets of this pane open on.
    [[nodiscard]] QWidget* windowForSheet() const;
    explicit BaseListPane(const FunctionPaneDescriptionPtr& description);
    ~BaseListPane() override;

    [[nodiscard]] ListPaneArrayController* arrayController() const { return m_arrayController; }
    [[nodiscard]] ListPaneTableView* tableView() const { return m_tableView.data(); }
    [[nodiscard]] QLineEdit* searchField() const { return m_searchField.data(); }

    void nibDidLoad() override;
    [[nodiscard]] QWidget* firstResponderAfterNibDidLoad() override;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 11; }
    [[nodiscard]] QWidget* mainContentView() const override;
    [[nodiscard]] QWidget* objectForPrinting() override;

    // Commands.
    void searchFieldChanged();
    void addObject();
    // Opens the one selected record; `fromTable` for a double click (nothing when it hit no row).
    virtual void editObject(bool fromTable = false);
    void removeObjects();
    // Whether removing these objects asks first, and the names the question lists.
    struct RemoveAlert
    {
        bool needed = false;
        QString names;
    };
    [[nodiscard]] RemoveAlert removeAlertForObjects(const QList<ManagedObject*>& objects) const;
    // The Delete key: false (not handled) with nothing selected.
    virtual bool aquaSelectionContextualTableViewPerformDeleteAction();
    void editLabels();
    [[nodiscard]] QMenu* menuForSelectedObjects(const QList<ManagedObject*>& objects);
    [[nodiscard]] bool canEditObject() const;

    // The words of a search text: split at single spaces, empty pieces skipped.
    [[nodiscard]] static QStringList wordsOfSearchText(const QString& text);

    // Columns as the table shows them: identifiers in order, without hidden ones.
    [[nodiscard]] QStringList tableColumnIdentifiers() const;
    [[nodiscard]] int tableIndexOfColumn(const QString& identifier) const;
    void showOrHideTableColumn(const QString& identifier, const QString& preferenceKey, bool inverted = false);
    void addTableColumn(const QString& identifier);
    void removeTableColumn(const QString& identifier);
    void moveTableColumn(const QString& identifier, int toIndex);
    // Sizes the given columns (all when none are named) to their header and the rows in view; a
    // name column gets at least room for a long name.
    void sizeColumnsToFit(const QStringList& identifiers = {});

    // Test seams: the label sheet of the document, the alert answer.
    using LabelSheetOpener = std::function<void(BaseListPane* pane)>;
    static void setLabelSheetOpener(LabelSheetOpener opener);

    // Local attributes.
    static const QString SearchStringKey;          // "searchString"
    static const QString LastSelectedObjectIDKey;  // "lastSelectedObjectID"
    static const QString FollowUpPaneClassNameKey; // "followUpPaneClassName"

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    [[nodiscard]] virtual ListPaneTableView* makeTableView(QWidget* parent) { return new ListPaneTableView(parent); }

    // What each list states of its own.
    [[nodiscard]] virtual QString entityName() const = 0;
    [[nodiscard]] virtual QList<ListPaneArrayController::Column> makeColumns() = 0;
    [[nodiscard]] virtual ListPaneArrayController::SearchProvider searchProvider() const = 0;
    // The user-defaults key of the sort order.
    [[nodiscard]] virtual QString sortSettingsKey() const = 0;
    [[nodiscard]] virtual QString tableAutosaveName() const = 0;
    [[nodiscard]] virtual QList<SortDescriptor> defaultSortDescriptors() const = 0;
    // The local attribute that hands the record to its edit pane ("personObject").
    [[nodiscard]] virtual QString editedObjectKey() const = 0;
    [[nodiscard]] virtual QString editPaneClassName() const;
    // The pane that edits the record (none: it cannot be edited here): the class named by
    // editPaneClassName with the record under editedObjectKey.
    [[nodiscard]] virtual FunctionPaneDescriptionPtr editDescriptionForObject(ManagedObject* object) const;
    [[nodiscard]] virtual ManagedObject* createNewObject() = 0;
    [[nodiscard]] virtual QString displayNameForRemoveAlert(ManagedObject* object) const = 0;
    // The record holds no data (removing it asks nothing).
    [[nodiscard]] virtual bool isObjectEmpty(ManagedObject* object) const;
    [[nodiscard]] virtual QString removeMessageKey() const = 0;
    [[nodiscard]] virtual QString removeInformativeKey() const = 0;
    // The picture of the remove question (empty: the warning sign).
    [[nodiscard]] virtual QString removeAlertIconName() const { return {}; }
    // Whether the help text of an empty table stays on while a search is active.
    [[nodiscard]] virtual bool showsHelpTextWhileSearching() const { return false; }
    // Whether records without a display name are left out of the remove question's names list.
    [[nodiscard]] virtual bool skipsUnnamedInRemoveAlert() const { return false; }
    // Settings applied once after loading, as if they had just changed.
    virtual void applyColumnSettings() {}
    // After the columns are set up and before the first fetch.
    virtual void columnsDidLoad() {}
    // The record selected when the description names none (the start person).
    [[nodiscard]] virtual ManagedObject* defaultObjectToSelect() const { return nullptr; }
    virtual void buildContextMenu(QMenu* menu, const QList<ManagedObject*>& objects) = 0;
    virtual void updateButtonStates() {}
    // The columns that show names: wide at first and given the room left when the list first shows.
    [[nodiscard]] virtual QStringList nameColumnIdentifiers() const { return {}; }
    // The least width a column is fitted to, for texts the rows in view may not show yet (0: none).
    [[nodiscard]] virtual int minimumFittedColumnWidth(const QString& identifier) const
    {
        Q_UNUSED(identifier);
        return 0;
    }
    // The width a full date takes in the table, in the forms dates are written in.
    [[nodiscard]] int fullDateWidth() const;
    // The options view's check boxes: setting key and localized title.
    [[nodiscard]] virtual QList<std::pair<QString, QString>> optionSettings() const { return {}; }
    void addLabelMenu(QMenu* menu, const QList<ManagedObject*>& objects);
    void addSearchField(ButtonBar* bar);
    [[nodiscard]] static QString localized(const QString& key);
    [[nodiscard]] static QString common(const QString& key);

private:
    // Answers the identifiers that got a stored width.
    QStringList restoreColumnLayout();
    void saveColumnLayout();
    void giveNameColumnsTheRoomLeft();
    bool eventFilter(QObject* watched, QEvent* event) override;
    int visualIndexForTableIndex(int tableIndex) const;

    ListPaneArrayController* m_arrayController; // child of this pane
    QPointer<ListPaneTableView> m_tableView;
    QPointer<QLineEdit> m_searchField;
    bool m_restoringColumns = false;
    bool m_loaded = false;
    // No stored widths yet: the first showing spreads the room left over the name columns.
    bool m_firstWidthsPending = false;
    QHash<int, int> m_fittedWidths; // column → width the fit gave it
};
