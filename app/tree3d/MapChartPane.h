#pragma once

#include "MapChartSettings.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/BaseOptionsAndFontsFunctionPaneController.h"

#include <QButtonGroup>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QToolButton>

class Event;
class FunctionPaneContainerView;
class ListSubViewWordSearch;
struct ListSearchProvider;
class MapChartPane_EventList;
class MapChartPane_MainView;
class MapChartView;
class PreferenceSavingArrayController;

// The map pane: the globe and a searchable list of the events with a place that has coordinates.
// It keeps the map's settings under "MapChartPaneV2", gives their defaults, reacts to their
// changes and puts a globe/flat switch, a zoom slider and a full-screen button into its bottom bar.
class MapChartPane : public BaseOptionsAndFontsFunctionPaneController
{
    Q_OBJECT
public:
    explicit MapChartPane(const FunctionPaneDescriptionPtr& description);
    ~MapChartPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("MapChartPaneV2"); }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] QString nibName() const override { return QStringLiteral("MapChartPane"); }
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    [[nodiscard]] bool outerScrollViewForPane() override { return false; }
    void contentViewDidAddToSuperView() override;
    // The sub-views may be made after the content is in place (once it shows): new ones are filled.
    void didRebuildFunctionPanes() override;
    void preferenceValueForKeyHasBeenChanged(const QString& key) override;
    void populateBottomButtonBar(ButtonBar* bar) override;

    void rebuild();
    void zoomSliderChanged();
    void openAsFullScreenButton();
    // 0 globe, 1 flat map.
    void flatChartSegmentedControlChanged(int segment);

    // The settings as the map reads them.
    [[nodiscard]] MapChartSettings* mapSettings() const;
    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const;
    [[nodiscard]] MapChartPane_MainView* mainView() const;
    [[nodiscard]] MapChartPane_EventList* eventList() const;
    [[nodiscard]] MapChartView* mapChartView() const;
    [[nodiscard]] QSlider* zoomSlider() const { return m_zoomSlider.data(); }
    // The magnifiers beside the slider: one slider step closer (1) or farther (-1).
    [[nodiscard]] QToolButton* zoomInButton() const { return m_zoomInButton.data(); }
    [[nodiscard]] QToolButton* zoomOutButton() const { return m_zoomOutButton.data(); }
    void stepZoomSlider(int direction);
    [[nodiscard]] ButtonBarButton* fullScreenButton() const { return m_openAsFullScreenButton.data(); }
    [[nodiscard]] QButtonGroup* flatChartSegmentedControl() const { return m_flatChartSegmentedControl.data(); }

    // The slider runs from 0 (zoom 6.03, farthest) to 5 (1.03) in hundredths.
    [[nodiscard]] static int sliderValueForZoom(double zoom);
    [[nodiscard]] static double zoomForSliderValue(int value);

    // The interface: the sub-view container and the options form.
    [[nodiscard]] static QList<QObject*> buildInterface(MapChartPane* pane);

private:
    class Settings;
    std::unique_ptr<Settings> m_settings;
    QPointer<QSlider> m_zoomSlider;
    QPointer<QToolButton> m_zoomInButton;
    QPointer<QToolButton> m_zoomOutButton;
    QPointer<ButtonBarButton> m_openAsFullScreenButton;
    QPointer<QButtonGroup> m_flatChartSegmentedControl;

    void showFlatChartStateInControl();
};

// The sub-view of the map itself.
class MapChartPane_MainView : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit MapChartPane_MainView(FunctionPaneContainerView* containerView);
    ~MapChartPane_MainView() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] bool showHeaderTab() const override { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    void populateBottomButtonBar() override {}

    [[nodiscard]] MapChartView* mapChartView() const { return m_mapChartView.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<MapChartView> m_mapChartView;
};

// The events list's table: rows the map leaves out (outside the time frame) are shaded, and each
// row is as tall as its wrapped description, measured only once it comes into view.
class MapChartPane_EventTableView : public AquaSelectionInfoTableView
{
    Q_OBJECT
public:
    explicit MapChartPane_EventTableView(QWidget* parent = nullptr);

    void setEventsController(PreferenceSavingArrayController* controller) { m_eventsController = controller; }
    void setSettings(MapChartSettings* settings) { m_settings = settings; }
    [[nodiscard]] MapChartSettings* settings() const { return m_settings; }
    // Outside the time frame while the map shows only that frame: the row is shaded.
    [[nodiscard]] bool isRowShaded(int row) const;
    [[nodiscard]] static bool isEventOutsideTimeFrame(const Event* event, const MapChartSettings& settings);
    // The wrapped description's height in the column's width less 6 points, at least 16.
    [[nodiscard]] int heightOfRow(int row) const;
    // Every row's height counts as changed; the visible ones are measured again.
    void noteHeightOfRowsChanged();
    void measureVisibleRows();
    [[nodiscard]] int measuredRowCount() const { return int(m_measuredRows.size()); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<PreferenceSavingArrayController> m_eventsController;
    MapChartSettings* m_settings = nullptr;
    QHash<int, bool> m_measuredRows;
    bool m_measuring = false;
};

// The searchable list of events with coordinates; choosing one turns the globe to its pin, a double
// click opens the event.
class MapChartPane_EventList : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit MapChartPane_EventList(FunctionPaneContainerView* containerView);
    ~MapChartPane_EventList() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    void populateBottomButtonBar() override;

    void rebuild();
    void editEvent();
    void searchTextChanged(const QString& text);
    void selectionChanged();

    [[nodiscard]] PreferenceSavingArrayController* eventsController() const { return m_eventsController; }
    [[nodiscard]] MapChartPane_EventTableView* eventsTableView() const { return m_eventsTableView.data(); }
    [[nodiscard]] QLineEdit* searchField() const { return m_searchField.data(); }
    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }
    // The folded descriptions a keystroke searches, read while the application is idle.
    [[nodiscard]] ListSubViewWordSearch* search() const { return m_search; }
    [[nodiscard]] static ListSearchProvider eventSearchTexts();

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    [[nodiscard]] MapChartPane* mapChartPane() const;

    PreferenceSavingArrayController* m_eventsController = nullptr; // child
    ListSubViewWordSearch* m_search = nullptr;                      // child
    QPointer<MapChartPane_EventTableView> m_eventsTableView;
    QPointer<QLineEdit> m_searchField;
    QPointer<ButtonBarButton> m_editButton;
};
