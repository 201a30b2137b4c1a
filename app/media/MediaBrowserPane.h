#pragma once

#include "panes/BaseOptionsAndFontsFunctionPaneController.h"

#include <QPointer>

class MediaBrowserSpinner;
class MediaBrowserView;
class QScrollArea;

// The function pane that shows every use of a medium in the database as a card on a wall. Its
// options choose the kinds of record and of medium, the order and the background; every change
// builds the wall again. A bottom-bar button starts the slideshow of all pictures.
class MediaBrowserPane : public BaseOptionsAndFontsFunctionPaneController
{
    Q_OBJECT
public:
    // The local attribute that keeps the scroll position while the pane is in the path's history.
    static const QString LastVisiblePointKey; // "lastVisibilePoint"

    explicit MediaBrowserPane(const FunctionPaneDescriptionPtr& description);
    ~MediaBrowserPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("MediaBrowserPane"); }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 11; }
    [[nodiscard]] bool outerScrollViewForPane() override { return false; }
    [[nodiscard]] QWidget* firstResponderAfterNibDidLoad() override;
    [[nodiscard]] QWidget* mainContentView() const override;

    void nibDidLoad() override;
    void populateBottomButtonBar(ButtonBar* bar) override;
    void preferenceValueForKeyHasBeenChanged(const QString& key) override;
    void contentViewWillBeRemovedFromSuperView() override;

    void playSlideshow();
    void showProgressIndicator();
    void hideProgressIndicator();

    [[nodiscard]] MediaBrowserView* mediaBrowserView() const;
    [[nodiscard]] QScrollArea* scrollView() const;
    [[nodiscard]] ButtonBarButton* playSlideshowButton() const { return m_playSlideshowButton.data(); }
    [[nodiscard]] QWidget* progressIndicator() const;

    // Settings read as the wall needs them.
    [[nodiscard]] bool boolSetting(const char* key) const;
    [[nodiscard]] int sorting() const;
    [[nodiscard]] int backgroundType() const;

    // The interface: the scroll view with the wall, and the options form.
    [[nodiscard]] static QList<QObject*> buildInterface(MediaBrowserPane* pane);

private:
    QPointer<ButtonBarButton> m_playSlideshowButton;
    QPointer<MediaBrowserSpinner> m_progressIndicator;
};
