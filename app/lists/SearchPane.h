#pragma once

#include "panes/AquaSelectionTableView.h"
#include "panes/PreferenceSavingArrayController.h"
#include <QLabel>
#include <QButtonGroup>
#include <QVariantAnimation>

#include "panes/BaseFunctionPaneController.h"

#include "foundation/NotificationCenter.h"
#include "objectstore/Predicate.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class AquaSelectionInfoTableView;
class ButtonBarButton;
class PreferenceSavingArrayController;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QVariantAnimation;
class SearchPane;

// One criterion of the search pane: a title and its entry fields (text, two dates, or a label
// pop-up). Every change stores the row's values in the pane and asks it to search again.
class SearchPaneSearchOptionsViewRow : public QWidget
{
    Q_OBJECT
public:
    SearchPaneSearchOptionsViewRow(const QString& title, const QString& identifier, SearchPane* delegate, bool isBold);

    QLineEdit* addTextField();
    QLineEdit* addDateField();
    QComboBox* addPopupButton();

    [[nodiscard]] const QString& identifier() const { return m_identifier; }
    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] bool isBold() const { return m_isBold; }
    [[nodiscard]] const QList<QWidget*>& valueFields() const { return m_valueFields; }
    // One value per field: the text of a text or date field, the label of a pop-up (or none).
    [[nodiscard]] QVariantList fieldValues() const;

    void changed();
    void setDefaultValuesToDelegate();
    void readDefaultValuesFromPreferences();
    void alignFields();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_identifier;
    QString m_title;
    QPointer<SearchPane> m_delegate;
    bool m_isBold = false;
    QLabel* m_titleLabel = nullptr;
    QList<QWidget*> m_valueFields;
    bool m_reading = false;
};

// The rows of criteria below the band with the mode buttons.
class SearchPaneSearchOptionsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int BandHeight = 50;
    explicit SearchPaneSearchOptionsView(QWidget* parent = nullptr);

    void addRow(SearchPaneSearchOptionsViewRow* row);
    void removeRows();
    [[nodiscard]] const QList<SearchPaneSearchOptionsViewRow*>& rows() const { return m_rows; }
    [[nodiscard]] int requiredHeight() const { return 32 * int(m_rows.size()) + 60; }
    // Row identifier to its field values.
    [[nodiscard]] QVariantMap allValues() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeRows();
    QList<SearchPaneSearchOptionsViewRow*> m_rows;
    ObserverToken m_headerColorToken;
};

// Finds persons, families and sources by several fields at once (modes All, Persons, Families and
// Sources) and lists the hits; a double click opens a hit's edit pane.
class SearchPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    enum Mode { All = 0, Persons = 1, Families = 2, Sources = 3 };

    explicit SearchPane(const FunctionPaneDescriptionPtr& description);
    ~SearchPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] int pathPaneBackgroundMode() override { return 2; }
    void nibDidLoad() override;
    void populateBottomButtonBar(ButtonBar* bar) override;
    [[nodiscard]] QWidget* firstResponderAfterNibDidLoad() override;

    void searchModeChanged();
    void valuesDidChange();
    void delayedValuesDidChange();
    // All objects of the entity that match; none without a predicate.
    [[nodiscard]] QList<ManagedObject*> objectsOfType(const QString& entityName, const PredicatePtr& predicate);
    // Every word of `text` (split at single blanks) in `key`, as "(key CONTAINS[cd] %@ AND ...)".
    [[nodiscard]] static QString buildSearchComponentsString(const QString& key, const QString& text, QVariantList& arguments);
    // The predicates of a mode for the values of the rows (entity name, predicate; none when no
    // criterion is filled), in search order.
    [[nodiscard]] static QList<std::pair<QString, PredicatePtr>> predicatesForMode(int mode, const QVariantMap& allValues);
    void edit(bool fromTable = false);
    void removeCustomColumns();
    void buildKeyViewChain();
    void resizeTopViewToHeight(int height);

    [[nodiscard]] int searchMode() const;
    void setSearchMode(int mode);
    [[nodiscard]] SearchPaneSearchOptionsView* topView() const { return m_topView.data(); }
    [[nodiscard]] PreferenceSavingArrayController* arrayController() const { return m_arrayController; }
    [[nodiscard]] AquaSelectionInfoTableView* listTableView() const { return m_listTableView.data(); }
    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }
    [[nodiscard]] QLabel* foundEntriesCountTextField() const { return m_foundEntriesCountTextField.data(); }
    [[nodiscard]] QTimer* timerForDelayedSearch() const { return m_timerForDelayedSearch.data(); }
    [[nodiscard]] QStringList columnIdentifiers() const;
    // Why a hit of the last search matched its name text when its own name does not hold the words:
    // "Other name: …" or "Note: “…”" around the found text. Empty when the name matched or no text
    // was searched.
    [[nodiscard]] QString matchReason(ManagedObject* object) const;

    // Row values in the description (key "<row identifier>_<field index>").
    [[nodiscard]] QVariant storedFieldValue(const QString& rowIdentifier, int index) const;
    void storeFieldValue(const QVariant& value, const QString& rowIdentifier, int index);
    // The label pop-up: "no label" (tag 0), a separator, then the labels by title (tags from 1).
    void fillLabelsMenu(QComboBox* popup);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addColumnsForMode(int mode);
    void focusHits();
    void dropCachedObjects();

    QPointer<PreferenceSavingArrayController> m_arrayController;
    QPointer<AquaSelectionInfoTableView> m_listTableView;
    QPointer<SearchPaneSearchOptionsView> m_topView;
    QPointer<QButtonGroup> m_searchModeMatrix;
    QPointer<ButtonBarButton> m_editButton;
    QPointer<QLabel> m_foundEntriesCountTextField;
    QPointer<QTimer> m_timerForDelayedSearch;
    QPointer<QVariantAnimation> m_topBarAnimation;
    QStringList m_columnIdentifiers;
    QString m_searchedText;                                  // the name text of the last search
    mutable QHash<const ManagedObject*, QString> m_reasons; // of the last search's hits
    QHash<QString, QList<ManagedObject*>> m_objectsByEntity; // fetched once, dropped on inserts and deletes
    ObserverToken m_contextObserver;
};
