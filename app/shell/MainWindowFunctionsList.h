#pragma once

#include "foundation/NotificationCenter.h"
#include "panes/BaseCALayerView.h"
#include "panes/PathPaneBackgroundView.h"

#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <vector>

class MainWindowFunctionsListCategory;
class MainWindowFunctionsListCategoryContainerLayer;
class MainWindowFunctionsListContainerLayer;
class MainWindowFunctionsListCountObserver;
class MainWindowFunctionsListItem;
class MainWindowFunctionsListSelectionLayer;
class MyDocument;
class PathPaneContainerController;
class QTimer;

// The functions list of a main window: a category bar of four buttons and the rows of the shown
// category. Choosing a row hands that function's pane path to the pane area; the choice is saved per
// database. Functions the user disabled, and those whose pane is not part of the program, get no row.
class MainWindowFunctionsList : public BaseCALayerView
{
    Q_OBJECT
public:
    MainWindowFunctionsList(PathPaneContainerController* pathPaneContainerController, MyDocument* document,
                            QWidget* parent = nullptr);
    ~MainWindowFunctionsList() override;

    // Builds categories, items, the bar and the first counts (once).
    void awakeFromNib();
    void restoreSelectionFromPreferences();

    // The one operation that changes the selection.
    void setSelectedItem(MainWindowFunctionsListItem* item, MainWindowFunctionsListCategory* inCategory);
    void setSelectedItem(MainWindowFunctionsListItem* item);
    void setSelectedCategory(MainWindowFunctionsListCategory* category);
    [[nodiscard]] MainWindowFunctionsListItem* selectedItem() const { return m_selectedItem; }
    [[nodiscard]] MainWindowFunctionsListCategory* selectedCategory() const { return m_selectedCategory; }
    [[nodiscard]] const std::vector<std::unique_ptr<MainWindowFunctionsListCategory>>& categories() const { return m_categories; }
    [[nodiscard]] MainWindowFunctionsListCategory* categoryForIdentifier(const QString& identifier) const;
    [[nodiscard]] MainWindowFunctionsListCountObserver* countObserver() const { return m_countObserver.get(); }
    [[nodiscard]] PathPaneContainerController* pathPaneContainerController() const { return m_pathPaneContainerController; }
    // Cuts the shown path back to its root (a history snapshot is taken first).
    void collapseAllFunctionPaneDescriptionsToBase();

    // Disabled functions, shared by every list.
    [[nodiscard]] static QString keyForObservingFunctionEnablingInNSUserDefaults();
    [[nodiscard]] static bool isFunctionWithIdentifierDisabled(const QString& identifier);
    static void setIsFunctionEnabled(bool enabled, const QString& forIdentifier);
    // Whether an item gets a row: enabled, and its pane is part of the program.
    [[nodiscard]] static bool isItemShown(const MainWindowFunctionsListItem* item);

    // The start-here arrow of the empty pane area.
    [[nodiscard]] int pixelPositionForStartAdvisorArrow() const { return 45; }
    [[nodiscard]] QString textForStartAdvisorArrow() const;
    [[nodiscard]] PathPaneBackgroundViewDelegate* backgroundViewDelegate() const { return m_backgroundDelegate; }

    // Geometry (y up): the bar is the top 56 points, the rows take the rest.
    [[nodiscard]] QRectF rectForCategoriesSelection() const;
    [[nodiscard]] QRectF rectForCategoryListItems() const;

    // Layers (tests look at them).
    [[nodiscard]] MainWindowFunctionsListContainerLayer* currentContainerLayer() const { return m_currentContainerLayer.get(); }
    [[nodiscard]] MainWindowFunctionsListSelectionLayer* currentSelectionLayer() const { return m_currentSelectionLayer.get(); }
    [[nodiscard]] MainWindowFunctionsListCategoryContainerLayer* categoriesContainerLayer() const { return m_categoriesContainerLayer.get(); }
    [[nodiscard]] bool hasPendingLayerUpdate() const { return m_updateLayersTimer != nullptr; }
    void updateAllLayersWithOldItem(MainWindowFunctionsListItem* oldItem, MainWindowFunctionsListCategory* oldCategory);

    // The table of functions.
    void buildCategoriesAndItems();

    // Keyboard: the rows of a category that are shown, moving the chosen row by `step` rows (the first
    // or last row when none is chosen), and choosing a category by its place in the bar.
    [[nodiscard]] std::vector<MainWindowFunctionsListItem*> shownItems(const MainWindowFunctionsListCategory* category) const;
    void moveSelection(int step);
    void selectCategoryAtIndex(int index);

Q_SIGNALS:
    void selectionChanged();

protected:
    bool mouseDownInLayer(const QPointF& point, CALayerResponder* layer) override;
    bool mouseDoubleClickInLayer(const QPointF& point, CALayerResponder* layer, bool inside, bool dragged) override;
    void mouseDownWithoutResponderHit(const QPointF& point) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Dims the selected category's backdrop while another window (of this or another program) is active.
    void updateBackdropsForActiveWindow();
    void buildEditCategory(MainWindowFunctionsListCategory* category);
    void buildViewCategory(MainWindowFunctionsListCategory* category);
    void buildReportCategory(MainWindowFunctionsListCategory* category);
    void buildPublishCategory(MainWindowFunctionsListCategory* category);
    void buildCategoriesSelectionLayers();
    void buildLayersForCategory(MainWindowFunctionsListCategory* category);
    void buildLayersForItemsInCategory(MainWindowFunctionsListCategory* category);
    void updateSelectionLayer();
    void disabledFunctionsChanged();
    [[nodiscard]] QString databaseIdentifier() const;

    QPointer<PathPaneContainerController> m_pathPaneContainerController; // the window's pane area
    MyDocument* m_document;
    std::vector<std::unique_ptr<MainWindowFunctionsListCategory>> m_categories;
    MainWindowFunctionsListCategory* m_selectedCategory = nullptr;
    MainWindowFunctionsListItem* m_selectedItem = nullptr;
    std::shared_ptr<MainWindowFunctionsListContainerLayer> m_currentContainerLayer;
    std::shared_ptr<MainWindowFunctionsListSelectionLayer> m_currentSelectionLayer;
    std::shared_ptr<MainWindowFunctionsListCategoryContainerLayer> m_categoriesContainerLayer;
    std::unique_ptr<MainWindowFunctionsListCountObserver> m_countObserver;
    QTimer* m_updateLayersTimer = nullptr; // child while pending
    MainWindowFunctionsListItem* m_pendingOldItem = nullptr;
    MainWindowFunctionsListCategory* m_pendingOldCategory = nullptr;
    PathPaneBackgroundViewDelegate* m_backgroundDelegate; // child
    ObserverToken m_disabledFunctionsObserver;
};
