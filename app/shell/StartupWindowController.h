#pragma once

#include "charts/CALayerResponder.h"
#include "layers/LayerDelegate.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class AdvancedTextLayer;
class BaseCALayerView;
class ImageLayer;
class MyDocumentController;
class NewsAndTutorialsLayer;
class QPushButton;
class ShadedTextLayer;
class StartupWindowController;
class TextButtonLayer;

// A recent database: its name, last change and icon; a click opens it.
class StartupWindowRecentItemLayer : public CALayerResponder
{
public:
    explicit StartupWindowRecentItemLayer(StartupWindowController* controller);
    [[nodiscard]] QString filePath() const { return m_filePath; }
    void setFilePath(const QString& path) { m_filePath = path; }

    bool mouseDown(const QPointF& point) override;
    bool mouseUp(const QPointF& point, bool inside, bool mouseDraggedAfterDown) override;
    bool mouseEntered() override;
    bool mouseExited() override;
    void drawInContext(QPainter* painter) override;

private:
    StartupWindowController* m_controller; // owns this layer
    QString m_filePath;
};

// The window shown when no database is open: name and version, news and tutorials, the buttons for a
// new, opened or imported database, the sync organizer and the manual, and the four most recent
// databases. One layer tree in one layer-hosting view; the bottom bar holds ordinary buttons.
class StartupWindowController : public QObject, public LayerDelegate
{
    Q_OBJECT
public:
    // Settings: the product's home page and the maker's web site (its "/support/contact.html").
    static const QString HomePageURLKey;    // "productHomePageURL"
    static const QString SupportSiteURLKey; // "supportSiteURL"
    // The address under the setting `key` with `path` (when not empty) as its path; invalid while the
    // setting holds no http or https address.
    [[nodiscard]] static QUrl siteURL(const QString& key, const QString& path);

    explicit StartupWindowController(MyDocumentController* controller);
    ~StartupWindowController() override;

    [[nodiscard]] QMainWindow* window();
    // Shows the window (refreshing its recent tiles and the news) and brings it to the front.
    void open();
    // Hides it; the news slideshow stops.
    void close();
    [[nodiscard]] bool isVisible() const { return m_window && m_window->isVisible(); }

    void updateRecentFileLayers();
    // Opens a recent database; a path that no longer exists does nothing, a failure is shown.
    void openDocumentAtPath(const QString& path);

    // Actions.
    void newDocument();
    void openDialog();
    void importGedcom();
    void openSyncOrganizer();
    void openGuide();
    void visitHomePage();
    void visitSupport();
    void openNewsletterSubscription();

    [[nodiscard]] BaseCALayerView* viewForLayers() const { return m_viewForLayers; }
    [[nodiscard]] const std::vector<std::shared_ptr<StartupWindowRecentItemLayer>>& recentFileLayers() const { return m_recentFileLayers; }
    [[nodiscard]] AdvancedTextLayer* noRecentTreesFoundTextLayer() const { return m_noRecentTreesFoundTextLayer.get(); }
    [[nodiscard]] NewsAndTutorialsLayer* newsAndTutorialsLayer() const { return m_newsAndTutorialsLayer.get(); }
    [[nodiscard]] TextButtonLayer* showSyncOrganizerButtonLayer() const { return m_showSyncOrganizerButtonLayer.get(); }
    [[nodiscard]] TextButtonLayer* showManualButtonLayer() const { return m_showManualButtonLayer.get(); }
    [[nodiscard]] TextButtonLayer* newDocumentButtonLayer() const { return m_newDocumentButtonLayer.get(); }
    [[nodiscard]] QPushButton* newsletterSubscriptionButton() const { return m_newsletterSubscriptionButton; }
    [[nodiscard]] Layer* appInfoContainerLayer() const { return m_appInfoContainerLayer.get(); }
    [[nodiscard]] Layer* containerLayer() const { return m_containerLayer.get(); }
    [[nodiscard]] ShadedTextLayer* appVersionLayer() const { return m_appVersionLayer.get(); }

    // Lays out the container (its layout manager).
    void layoutSublayersOfLayer(Layer* layer) override;

private:
    void loadNib();
    void buildLayers();
    void startAnimation();

    MyDocumentController* m_controller;
    QPointer<QMainWindow> m_window; // owned
    BaseCALayerView* m_viewForLayers = nullptr;
    QPushButton* m_newsletterSubscriptionButton = nullptr;
    std::shared_ptr<Layer> m_containerLayer;
    std::shared_ptr<Layer> m_appInfoContainerLayer;
    std::shared_ptr<ShadedTextLayer> m_appNameLayer;
    std::shared_ptr<ShadedTextLayer> m_appVersionLayer;
    std::shared_ptr<ShadedTextLayer> m_newsAndTutorialsHeadlineLayer;
    std::shared_ptr<NewsAndTutorialsLayer> m_newsAndTutorialsLayer;
    std::shared_ptr<Layer> m_buttonsContainerLayer;
    std::shared_ptr<ShadedTextLayer> m_optionsTextLayer;
    std::shared_ptr<ShadedTextLayer> m_recentTreesTextLayer;
    std::shared_ptr<TextButtonLayer> m_newDocumentButtonLayer;
    std::shared_ptr<TextButtonLayer> m_openDocumentButtonLayer;
    std::shared_ptr<TextButtonLayer> m_importGedcomButtonLayer;
    std::shared_ptr<TextButtonLayer> m_showManualButtonLayer;
    std::shared_ptr<TextButtonLayer> m_showSyncOrganizerButtonLayer;
    std::shared_ptr<AdvancedTextLayer> m_noRecentTreesFoundTextLayer;
    std::vector<std::shared_ptr<StartupWindowRecentItemLayer>> m_recentFileLayers;
    bool m_animated = false;
};
