#pragma once

#include "editing/SharedRecordSubView.h"

#include "panes/AquaSelectionTableView.h"

#include "panes/ButtonBarButton.h"

#include <QPointer>
#include <QButtonGroup>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

class BaseMedia;
class MediaContainer;
class MediaRelation;
class PreferenceSavingArrayController;
class SharedSubView_Media;

// The picture carousel of the media sub-view: the front media's picture and title; arrows step, a
// double click opens the media. The media part puts its own carousel in its place (setCarouselFactory).
class MediaCarouselView : public QWidget
{
    Q_OBJECT
public:
    explicit MediaCarouselView(SharedSubView_Media* owner, QWidget* parent = nullptr);
    virtual void setNumberOfPictures(int count);
    [[nodiscard]] virtual int numberOfPictures() const { return m_count; }
    virtual void setFrontPictureIndex(int index);
    [[nodiscard]] virtual int frontPictureIndex() const { return m_front; }

Q_SIGNALS:
    void frontPictureIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    SharedSubView_Media* m_owner;
    int m_count = 0;
    int m_front = 0;
};

// The media list: rows are dragged to a new place between others.
class MediaListTableView : public AquaSelectionContextualTableView
{
    Q_OBJECT
public:
    explicit MediaListTableView(SharedSubView_Media* owner, QWidget* parent = nullptr);
    // The gap (0 above the first row) that a drop at this point of the viewport goes to.
    [[nodiscard]] int gapForPosition(const QPoint& position) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    SharedSubView_Media* m_owner;
    QPoint m_pressPosition;
};

// The media of the pane's record as a carousel or a list: add, drop files or pictures, remove, open,
// reorder, bookmark, label and show as a slideshow.
class SharedSubView_Media : public SharedRecordSubView
{
    Q_OBJECT
public:
    static const QString MediaRelationURIsType; // "application/x-genorra-mediarelationuris"

    explicit SharedSubView_Media(FunctionPaneContainerView* containerView);
    ~SharedSubView_Media() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    [[nodiscard]] int backgroundMode() const override { return 11; }

    void populateBottomButtonBar() override;
    [[nodiscard]] std::unique_ptr<QMenu> menuForSelectedObjects(const QVariantList& selected) override;

    // Drops of files and picture data on the sub-view.
    [[nodiscard]] QStringList typesForRecievingDrop() const override;
    [[nodiscard]] bool validateDrop(const QMimeData* pasteboard) override;
    [[nodiscard]] bool acceptDrop(const QMimeData* pasteboard) override;
    [[nodiscard]] QString dropInformativeString() const override;
    void dropAnimationStarted() override;
    void dropAnimationEnded() override;

    // Actions.
    void addMedia();
    void didAddMedia(const QList<BaseMedia*>& media);
    void removeMedia();
    void editMedia();
    void playSlideshow();
    void toggleBookmarked();
    void editLabels();
    void segmentControlChanged(int index);

    // Orders 500, 700, 900, ... when no relation of the record has an order yet.
    void checkForOrderSetInMediaRelations();
    // The list's drag: the relations' URIs in row order.
    [[nodiscard]] QMimeData* mimeDataForRows(const QList<int>& rows) const;
    // A drop of dragged relations into gap `row` (0 above the first).
    bool acceptRelationDrop(const QMimeData* data, int row);

    // Carousel data.
    [[nodiscard]] QString labelForImageAtIndex(int index) const;
    [[nodiscard]] QImage imageForIndex(int index) const;
    [[nodiscard]] QImage placeholderImageForIndex(int index) const;
    void imageAtIndexDoubleClicked(int index);

    [[nodiscard]] MediaContainer* record() const;
    [[nodiscard]] PreferenceSavingArrayController* mediaArrayController() const { return m_mediaArrayController; }
    [[nodiscard]] MediaListTableView* mediaListTableView() const { return m_mediaListTableView.data(); }
    [[nodiscard]] MediaCarouselView* imagesViewer() const { return m_imagesViewer.data(); }
    [[nodiscard]] QStackedWidget* tabView() const { return m_tabView.data(); }
    [[nodiscard]] QList<MediaRelation*> selectedRelations() const;

    // What the add button opens (the add-media widget of the media part); without one, a file chooser
    // whose files are added as a drop would add them. The handler calls didAddMedia when done.
    using AddMediaHandler = std::function<void(SharedSubView_Media* subView, MediaContainer* container, QWidget* anchor)>;
    static void setAddMediaHandler(AddMediaHandler handler);
    // The slideshow of the media part; the slideshow button shows only with one.
    using SlideshowHandler = std::function<void(ManagedObjectContext* context, const QList<BaseMedia*>& media, QWidget* window)>;
    static void setSlideshowHandler(SlideshowHandler handler);
    // The carousel of the media part; without one, the plain carousel above.
    using CarouselFactory = std::function<MediaCarouselView*(SharedSubView_Media* subView)>;
    static void setCarouselFactory(CarouselFactory factory);

    // Adds files as media of the record in order; files of a known kind that cannot be read are named
    // in one alert. Returns the media of the last file that made one.
    BaseMedia* addFiles(const QStringList& paths);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void updateButtons();
    void selectRelationOfMedia(BaseMedia* media);
    void syncCarouselToSelection();
    [[nodiscard]] QList<MediaRelation*> sortedRelations() const;

    PreferenceSavingArrayController* m_mediaArrayController = nullptr; // child
    QPointer<QStackedWidget> m_tabView;
    QPointer<MediaCarouselView> m_imagesViewer;
    QPointer<MediaListTableView> m_mediaListTableView;
    QPointer<ButtonBarButton> m_addButton;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
    QPointer<ButtonBarButton> m_playSlideshowButton;
    QPointer<QWidget> m_segmentControl;
    QButtonGroup* m_segments = nullptr;
    bool m_syncing = false;
};
