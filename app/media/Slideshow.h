#pragma once

#include "panes/BaseCALayerView.h"

#include "charts/CALayerResponder.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <memory>
#include <vector>

class BaseMedia;
class ButtonLayer;
class ManagedObjectContext;
class SlideshowView;
class TextButtonLayer;
class TextLayer;

// The settings of the slideshow (user defaults, written where absent whenever a sheet is made).
namespace SlideshowSettings {
extern const QString SecondsToNextObject; // "Slideshow_SecondsToNextObject", 4.0
extern const QString Animate;             // "Slideshow_Animate", YES
extern const QString SortingOrder;        // "Slideshow_SortingOrder", 0 date, 1 description, 2 random
extern const QString UpscaleImages;       // "Slideshow_UpscaleImages", YES
extern const QString ShowNarrative;       // "Slideshow_ShowNarrativeReportInDescription", YES
void writeDefaultsWhereAbsent();
} // namespace SlideshowSettings

// What the information box says of a media: title, the records that use it, and the life stories of
// the persons among them.
struct SlideshowInformation
{
    QString title;
    QString users;
    QStringList stories;
    [[nodiscard]] static SlideshowInformation forObject(BaseMedia* media, bool withNarrative);
};

class SlideshowBackgroundLayer : public Layer
{
public:
    void drawInContext(QPainter* painter) override;
};

// One slide: the media's picture as a white-bordered print with a shadow.
class SlideshowPictureLayer : public CALayerResponder
{
public:
    SlideshowPictureLayer(BaseMedia* object, SlideshowView* view);
    [[nodiscard]] BaseMedia* object() const { return m_object; }
    [[nodiscard]] QImage pictureFromObject() const;
    void drawInContext(QPainter* painter) override;

private:
    BaseMedia* m_object;
    SlideshowView* m_view; // not owned
};

// Previous, play/pause, next, the position and the quit button.
class SlideshowControllerLayer : public CALayerResponder
{
public:
    explicit SlideshowControllerLayer(SlideshowView* view);
    void buildButtonLayers();
    void update();
    [[nodiscard]] ButtonLayer* nextButtonLayer() const { return m_next.get(); }
    [[nodiscard]] ButtonLayer* previousButtonLayer() const { return m_previous.get(); }
    [[nodiscard]] ButtonLayer* playPauseButtonLayer() const { return m_playPause.get(); }
    [[nodiscard]] TextButtonLayer* closeButtonLayer() const { return m_close.get(); }
    [[nodiscard]] TextLayer* countLayer() const { return m_count.get(); }
    // "SlideshowPlayButton.png" while paused, else "SlideshowPauseButton.png".
    [[nodiscard]] const QString& playPauseImageName() const { return m_playPauseImage; }

private:
    SlideshowView* m_view; // not owned
    std::shared_ptr<TextButtonLayer> m_close;
    std::shared_ptr<ButtonLayer> m_next;
    std::shared_ptr<ButtonLayer> m_previous;
    std::shared_ptr<ButtonLayer> m_playPause;
    std::shared_ptr<TextLayer> m_count;
    QString m_playPauseImage;
};

// The box at the top left with title, users and stories.
class SlideshowInformationLayer : public CALayerResponder
{
public:
    explicit SlideshowInformationLayer(SlideshowView* view);
    void setObject(BaseMedia* object);
    [[nodiscard]] BaseMedia* object() const { return m_object; }
    [[nodiscard]] const SlideshowInformation& information() const { return m_information; }
    void drawInContext(QPainter* painter) override;

private:
    void updateContentsAndSize();
    SlideshowView* m_view; // not owned
    BaseMedia* m_object = nullptr;
    SlideshowInformation m_information;
};

// Media one after the other on a black full-screen window: prints flying in over the previous one,
// an information box and a controller panel that hides while the mouse rests.
class SlideshowView : public BaseCALayerView
{
    Q_OBJECT
public:
    explicit SlideshowView(const QRectF& frame = QRectF(0, 0, 1000, 1000), QWidget* parent = nullptr);
    ~SlideshowView() override;

    // Sorts, shows the first object and starts playing.
    void setObjects(const QList<BaseMedia*>& objects);
    [[nodiscard]] const QList<BaseMedia*>& objects() const { return m_objects; }
    [[nodiscard]] int currentObjectIndex() const { return m_currentObjectIndex; }

    [[nodiscard]] float secondsToNextObject() const { return m_secondsToNextObject; }
    void setSecondsToNextObject(float seconds) { m_secondsToNextObject = seconds; }
    [[nodiscard]] bool animateSlideshow() const { return m_animateSlideshow; }
    void setAnimateSlideshow(bool on) { m_animateSlideshow = on; }
    [[nodiscard]] int sortingOrder() const { return m_sortingOrder; }
    void setSortingOrder(int order) { m_sortingOrder = order; }
    [[nodiscard]] bool showNarrativeReportInDescription() const { return m_showNarrative; }
    void setShowNarrativeReportInDescription(bool on) { m_showNarrative = on; }
    [[nodiscard]] bool upscaleImages() const { return m_upscaleImages; }
    void setUpscaleImages(bool on) { m_upscaleImages = on; }

    void showNextObject();
    void showPreviousObject();
    [[nodiscard]] bool canShowNextObject() const;
    [[nodiscard]] bool canShowPreviousObject() const;
    [[nodiscard]] bool isPaused() const;
    void startNextObjectTimer();
    void stopNextObjectTimer();
    void resetTimeToHideControllerLayerTimer();
    void stopTimeToHideControllerLayerTimer();
    void hideControllerLayer();

    void openInFullscreenWindow();
    void closeFullscreenWindow();
    [[nodiscard]] QWidget* fullscreenWindow() const { return m_window.data(); }

    [[nodiscard]] SlideshowControllerLayer* controllerLayer() const { return m_controllerLayer.get(); }
    [[nodiscard]] SlideshowInformationLayer* informationLayer() const { return m_informationLayer.get(); }
    [[nodiscard]] Layer* slideshowLayerContainer() const { return m_container.get(); }
    [[nodiscard]] SlideshowPictureLayer* currentLayer() const { return m_currentLayer.get(); }
    [[nodiscard]] const std::vector<std::shared_ptr<SlideshowPictureLayer>>& layersCurrentlyRemoving() const { return m_removing; }
    [[nodiscard]] QTimer* nextObjectTimer() const { return m_nextObjectTimer; }
    [[nodiscard]] QTimer* timeToHideControllerLayerTimer() const { return m_hideTimer; }

    // The objects in a sorting order (0 date, 1 description, 2 random, other: as given).
    [[nodiscard]] static QList<BaseMedia*> sortedObjects(const QList<BaseMedia*>& objects, int order);
    // The print of a picture of `size` on a slide of `bounds`: fitted into the bounds inset by 50,
    // the size first multiplied by 100 with upscaling.
    [[nodiscard]] static QRectF printFrame(const QSizeF& size, const QRectF& bounds, bool upscale);
    // The process's random numbers (0 to 2^31 − 1); replaceable for tests.
    static void setRandomGenerator(std::function<int()> generator);
    [[nodiscard]] static int nextRandom();

Q_SIGNALS:
    void closed();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] BaseMedia* objectForCurrentIndex();
    bool showObject(BaseMedia* object);
    void layoutLayers();

    QList<BaseMedia*> m_objects;
    int m_currentObjectIndex = -1;
    float m_secondsToNextObject = 4.0f;
    bool m_animateSlideshow = true;
    int m_sortingOrder = 0;
    bool m_showNarrative = false;
    bool m_upscaleImages = true;
    std::shared_ptr<SlideshowBackgroundLayer> m_backgroundLayer;
    std::shared_ptr<SlideshowControllerLayer> m_controllerLayer;
    std::shared_ptr<SlideshowInformationLayer> m_informationLayer;
    std::shared_ptr<Layer> m_container;
    std::shared_ptr<SlideshowPictureLayer> m_currentLayer;
    std::vector<std::shared_ptr<SlideshowPictureLayer>> m_removing;
    QPointer<QWidget> m_window;
    QTimer* m_nextObjectTimer = nullptr; // child; active while playing
    QTimer* m_hideTimer = nullptr;       // child
};

#include "shell/BaseSheet.h"

// The five slideshow settings and the start button. Without availableObjects every picture of the
// database is shown.
class SlideshowConfigurationSheet : public BaseSheet
{
    Q_OBJECT
public:
    explicit SlideshowConfigurationSheet(ManagedObjectContext* context);
    ~SlideshowConfigurationSheet() override;

    [[nodiscard]] QString nibName() const override { return QStringLiteral("SlideshowConfigurationSheet"); }
    [[nodiscard]] QString titleForHeader() const override;
    [[nodiscard]] QSizeF minSheetSize() const override { return {420, 300}; }
    void nibDidLoad() override;

    void setAvailableObjects(const std::optional<QList<BaseMedia*>>& objects) { m_availableObjects = objects; }
    [[nodiscard]] const std::optional<QList<BaseMedia*>>& availableObjects() const { return m_availableObjects; }
    // Closes the sheet and opens the slideshow full screen; with nothing to show, an alert instead.
    // Answers the view (null when nothing was shown).
    SlideshowView* startSlideshow();
    // The settings of the sheet's controls written to the user defaults.
    void writeSettings();

    static void registerNib();
    // Makes the media sub-view's slideshow button open this sheet.
    static void install();

private:
    QPointer<ManagedObjectContext> m_context;
    std::optional<QList<BaseMedia*>> m_availableObjects;
};
