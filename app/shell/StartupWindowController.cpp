/*
 * Shows the start window: a layer scene with title, news, action buttons and recent files above a
 * bar of ordinary push buttons. The window is built lazily by loadNib, which calls buildLayers;
 * frames are set only in layoutSublayersOfLayer, which the container layer calls through its
 * delegate. open refreshes the recent tiles, starts the news query and plays the title animation
 * once, while close merely hides the window, so the scene is reused. Actions go to the document
 * controller, and those that open a document hide this window when they succeed.
 */
#include "shell/StartupWindowController.h"

#include "VTNewsletterSubscription.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "layers/Animation.h"
#include "layers/MediaTimingFunction.h"
#include "layers/Transaction.h"
#include "panes/AppImages.h"
#include "panes/BaseCALayerView.h"
#include "panes/ButtonLayer.h"
#include "panes/ImageLayer.h"
#include "panes/TextLayers.h"
#include "shell/MainMenu.h"
#include "shell/MyDocumentController.h"
#include "shell/NewsAndTutorialsLayer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// For the start-up benchmark and the screenshot test: once the window has painted, the file named by
// GENORRA_STARTUP_MARKER is created.
class FirstPaintMarker : public QObject
{
public:
    FirstPaintMarker(QString path, QObject* parent) : QObject(parent), m_path(std::move(path)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An event filter sees the event before the widget does, so at this point nothing is
        // painted yet. The zero timer postpones the file until control is back in the event loop.
        // The flag and the removal of the filter limit this to the first paint.
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [path = m_path] {
                QFile file(path);
                // NewOnly makes the open fail when the file already exists, so an older marker is
                // left untouched.
                if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                    file.write("painted\n");
            });
        }
        // The event is passed on; returning true would keep the widget from painting.
        return false;
    }

private:
    QString m_path;
    bool m_done = false;
};

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

QFont systemFont(int pixelSize, bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A trashed database is never offered again.
bool isInTrash(const QString& path)
{
    // The second pattern covers trash folders on other volumes, whose names end in a user id, such
    // as "/.Trash-1000/".
    if (path.contains(QLatin1String("/.Trash/")) || path.contains(QLatin1String("/.Trash-")))
        return true;
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/");
    // cleanPath drops the trailing slash, so one is added again. Without it a sibling folder such
    // as "Trash2" would also count as trash.
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(trash) + QLatin1Char('/'));
}

// The bar below the layers: a white ground with a grey gradient and a two-line separator on top.
class StartupWindowBottomBarView : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Runs from the bottom edge to the top, so the darker 0.6 grey of stop 0 lies at the
        // bottom and the lighter 0.75 at the top.
        QLinearGradient gradient(0, height(), 0, 0);
        gradient.setColorAt(0, QColor::fromRgbF(0.6f, 0.6f, 0.6f));
        gradient.setColorAt(1, QColor::fromRgbF(0.75f, 0.75f, 0.75f));
        painter.fillRect(rect(), gradient);
        painter.setPen(QColor::fromRgbF(0.4f, 0.4f, 0.4f));
        // A y of 0.5 is the middle of the first pixel row, and 1.5 below is the middle of the
        // second, so the dark and the light line lie directly under each other.
        painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
        painter.setPen(QColor::fromRgbF(0.88f, 0.88f, 0.88f));
        painter.drawLine(QPointF(0, 1.5), QPointF(width(), 1.5));
    }
};

// Hides the sign-up button once a subscription went through. The button is held by QPointer
// because the window, and the button with it, may be gone by then.
class StartupWindowSubscriptionDelegate : public VTNewsletterSubscriptionDelegate
{
public:
    explicit StartupWindowSubscriptionDelegate(QPushButton* button) : m_button(button) {}
    bool didSubscribeToNewsletter() override
    {
        if (m_button)
            m_button->hide();
        return true;
    }

private:
    QPointer<QPushButton> m_button;
};

} // namespace

const QString StartupWindowController::HomePageURLKey = QStringLiteral("productHomePageURL");
const QString StartupWindowController::SupportSiteURLKey = QStringLiteral("supportSiteURL");

// ---- Recent tiles

StartupWindowRecentItemLayer::StartupWindowRecentItemLayer(StartupWindowController* controller) : m_controller(controller)
{
    setCornerRadius(8);
    // The elided name and all text positions are computed from the bounds, so a resized tile has
    // to be drawn again.
    setNeedsDisplayOnBoundsChange(true);
}

bool StartupWindowRecentItemLayer::mouseDown(const QPointF&)
{
    return true;
}

// Opens the file only if the button is released over the tile; dragging off it cancels. The path
// is copied because the tile may no longer exist when the timer fires, and the controller is the
// timer's context, so the call is dropped if the controller goes first.
bool StartupWindowRecentItemLayer::mouseUp(const QPointF&, bool inside, bool)
{
    if (inside && m_controller) {
        const QString path = m_filePath;
        // Opening may close the window and rebuild the tiles: not while this tile is in its handler.
        QTimer::singleShot(0, m_controller, [controller = m_controller, path] { controller->openDocumentAtPath(path); });
    }
    return true;
}

bool StartupWindowRecentItemLayer::mouseEntered()
{
    setBackgroundColor(QColor::fromRgbF(1.0f, 0.9f, 0.75f, 0.25f));
    setShadowColor(Qt::white);
    setShadowRadius(2);
    setShadowOffset(QSizeF(0, 0));
    setShadowOpacity(1);
    return true;
}

// Undoes the hover look. Radius and offset of the shadow may stay as they are, since an opacity of
// 0 hides it.
bool StartupWindowRecentItemLayer::mouseExited()
{
    setBackgroundColor(QColor());
    setShadowColor(QColor());
    setShadowOpacity(0);
    return true;
}

// Draws the icon, then the file name above its modification date. In a tile of 250 by 30 the texts
// start at x 36, beside the 32 wide icon, and have 214 left; the name is aligned to the bottom of
// a box from y 0 to 19 and the date is centred between 17 and 28.
void StartupWindowRecentItemLayer::drawInContext(QPainter* painter)
{
    const qreal w = bounds().width();
    const qreal h = bounds().height();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QIcon icon = AppImages::iconNamed(QStringLiteral("DocIcon.png"));
    if (!icon.isNull())
        icon.paint(painter, QRect(0, 1, 32, int(h - 2)));
    // Texts in a flipped copy of the layer's y-up space.
    painter->translate(0, h);
    painter->scale(1, -1);
    const QFileInfo info(m_filePath);
    // Each text is drawn twice, first in translucent black and 1.5 units off, then in its own
    // colour on top, which gives the shadow.
    const auto drawShadowed = [painter](const QRectF& r, const QString& s, const QColor& color, int flags) {
        painter->setPen(QColor(0, 0, 0, 200));
        painter->drawText(r.translated(1.5, 1.5), flags, s);
        painter->setPen(color);
        painter->drawText(r, flags, s);
    };
    painter->setFont(systemFont(13, true));
    // The font must already be set, as the elision measures with the painter's current font.
    // Cutting in the middle keeps both the start and the end of a long name.
    const QString name = painter->fontMetrics().elidedText(info.completeBaseName(), Qt::ElideMiddle, int(w - 36));
    drawShadowed(QRectF(36, 0, w - 36, h / 2 + 4), name, Qt::white, Qt::AlignLeft | Qt::AlignBottom);
    painter->setFont(systemFont(10, false));
    const QString date = QLocale().toString(info.lastModified(), QLocale::ShortFormat);
    drawShadowed(QRectF(36, h - 13, w - 36, 11), date, QColor::fromRgbF(1, 1, 1, 0.75), Qt::AlignLeft | Qt::AlignVCenter);
    painter->restore();
}

// ---- Controller

StartupWindowController::StartupWindowController(MyDocumentController* controller) : m_controller(controller) {}

// The delegate is cleared first: the container is also held by the root layer of the view, and a
// layout pass while the window is torn down would otherwise call back into this half-destroyed
// object. Deleting the window then takes its child widgets along.
StartupWindowController::~StartupWindowController()
{
    if (m_containerLayer)
        m_containerLayer->setDelegate(nullptr);
    m_recentFileLayers.clear();
    delete m_window.data();
}

QMainWindow* StartupWindowController::window()
{
    if (!m_window)
        loadNib();
    return m_window;
}

// Does nothing when the window already exists, so window and updateRecentFileLayers can both call
// it freely. Other methods that touch the layers rely on it having run.
void StartupWindowController::loadNib()
{
    if (m_window)
        return;
    m_window = new QMainWindow;
    m_window->setObjectName(QStringLiteral("startupWindow"));
    m_window->setWindowTitle(text("_StartupWindow_Title"));
    MainMenu::install(m_window, nullptr);

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_viewForLayers = new BaseCALayerView(central);
    m_viewForLayers->setObjectName(QStringLiteral("viewForLayers"));
    column->addWidget(m_viewForLayers, 1);

    auto* bar = new StartupWindowBottomBarView(central);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setFixedHeight(40);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    // Buttons appear in the order of these calls. The controller is the context of each
    // connection, so clicks stop reaching a handler once it is destroyed.
    const auto addButton = [&](const char* key, const char* name, auto handler) {
        auto* button = new QPushButton(text(key), bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, handler);
        row->addWidget(button);
        return button;
    };
    addButton("_StartupWindow_VisitHomePageButton", "visitHomePageButton", [this] { visitHomePage(); });
    addButton("_StartupWindow_VisitSupportButton", "visitSupportButton", [this] { visitSupport(); });
    m_newsletterSubscriptionButton =
        addButton("_StartupWindow_NewsletterButton", "newsletterSubscriptionButton", [this] { openNewsletterSubscription(); });
    // The stretch pushes the quit button, added after it, to the right edge.
    row->addStretch();
    // Quitting goes through the document controller when there is one; the plain application quit
    // is only the fallback.
    addButton("_StartupWindow_QuitButton", "quitButton", [] {
        if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
            controller->terminate();
        else
            QApplication::quit();
    });
    column->addWidget(bar);
    // Offered only while a sign-up is possible and not done yet.
    if (VTNewsletterSubscription::hasAlreadySubscribedToNewsletter() || !VTNewsletterSubscription::isNewsletterAvailable())
        m_newsletterSubscriptionButton->hide();

    m_window->setCentralWidget(central);
    m_window->resize(800, 560);
    buildLayers();
    // Without the environment variable no filter is installed. Otherwise the marker is a child of
    // the widget it watches and is deleted with it.
    const QString marker = qEnvironmentVariable("GENORRA_STARTUP_MARKER");
    if (!marker.isEmpty())
        central->installEventFilter(new FirstPaintMarker(marker, central));
}

// Builds the tree once: the container fills the root layer and holds the title group, the news and
// the buttons group, and the recent tiles join the buttons group later. No frames are given to the
// inner layers here; the layout requested at the end does that.
void StartupWindowController::buildLayers()
{
    Layer* root = m_viewForLayers->rootLayer();
    root->setBackgroundColor(Qt::black);
    m_containerLayer = Layer::layer();
    // The picture is drawn at twice its size so that it stays sharp when the window grows.
    const QString backgroundName = QStringLiteral("StartupWindowBackground.png");
    const QImage background = AppImages::iconNamed(backgroundName)
                                  .pixmap((AppImages::sizeOfImageNamed(backgroundName) * 2).toSize())
                                  .toImage();
    m_containerLayer->setContents(background);
    m_containerLayer->setContentsGravity(Layer::ContentsGravity::ResizeAspectFill);
    m_containerLayer->setMasksToBounds(true);
    m_containerLayer->setFrame(root->bounds());
    m_containerLayer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
    // From here on a layout of the container comes back to layoutSublayersOfLayer, which uses
    // nearly all the layers made below without a null check. A layout must therefore not be forced
    // before this method is finished.
    m_containerLayer->setDelegate(this);
    root->addSublayer(m_containerLayer);

    m_appInfoContainerLayer = Layer::layer();
    m_appNameLayer = ShadedTextLayer::layer();
    m_appNameLayer->setString(text("_AppName"));
    m_appNameLayer->setFont(systemFont(50, true));
    m_appVersionLayer = ShadedTextLayer::layer();
    m_appVersionLayer->setString(text("_VersionString").arg(QCoreApplication::applicationVersion()));
    m_appVersionLayer->setFont(systemFont(20, false));
    m_appVersionLayer->setToColor(QColor::fromRgbF(1.0f, 0.9f, 0.8f));
    m_appVersionLayer->setFromColor(QColor::fromRgbF(0.7f, 0.6f, 0.4f));
    m_appInfoContainerLayer->addSublayer(m_appNameLayer);
    m_appInfoContainerLayer->addSublayer(m_appVersionLayer);
    m_containerLayer->addSublayer(m_appInfoContainerLayer);

    const auto headline = [](const char* key) {
        auto layer = ShadedTextLayer::layer();
        layer->setString(text(key));
        layer->setFont(systemFont(16, true));
        return layer;
    };
    m_newsAndTutorialsHeadlineLayer = headline("_StartupWindow_TutorialsAndNewsHeadline");
    m_containerLayer->addSublayer(m_newsAndTutorialsHeadlineLayer);
    m_newsAndTutorialsLayer = std::make_shared<NewsAndTutorialsLayer>();
    m_containerLayer->addSublayer(m_newsAndTutorialsLayer);

    m_buttonsContainerLayer = Layer::layer();
    m_buttonsContainerLayer->setShadowColor(Qt::black);
    m_buttonsContainerLayer->setShadowOpacity(0.5);
    m_buttonsContainerLayer->setShadowRadius(4);
    m_buttonsContainerLayer->setShadowOffset(QSizeF(2.5, -2.5));
    m_containerLayer->addSublayer(m_buttonsContainerLayer);
    m_optionsTextLayer = headline("_StartupWindow_ButtonsHeadline");
    m_buttonsContainerLayer->addSublayer(m_optionsTextLayer);
    const QIcon buttonPicture = AppImages::iconNamed(QStringLiteral("StartupWindowButton.png"));
    const auto button = [&](const char* key, void (StartupWindowController::*action)()) {
        auto layer = TextButtonLayer::layer();
        layer->setTitle(text(key));
        layer->setTitleFontSize(14);
        layer->setTitleColor(Qt::white);
        // The size of 250 by 32 is that of the button frames in layoutSublayersOfLayer; at a ratio
        // of 2 the picture has up to 500 by 64 pixels. If one of the two places changes, the other
        // has to follow. Without the picture a translucent rounded box takes its place.
        if (!buttonPicture.isNull())
            layer->setBackgroundImage(buttonPicture.pixmap(QSize(250, 32), 2.0).toImage());
        else {
            layer->setBackgroundColor(QColor(255, 255, 255, 40));
            layer->setCornerRadius(6);
        }
        layer->setAction([this, action](ButtonLayer*) {
            // Actions open dialogs; run them after the click has been handled.
            QTimer::singleShot(0, this, [this, action] { (this->*action)(); });
        });
        m_buttonsContainerLayer->addSublayer(layer);
        return layer;
    };
    m_newDocumentButtonLayer = button("_StartupWindow_NewDocumentButtonTitle", &StartupWindowController::newDocument);
    m_openDocumentButtonLayer = button("_StartupWindow_OpenDocumentButtonTitle", &StartupWindowController::openDialog);
    m_importGedcomButtonLayer = button("_StartupWindow_ImportGedcomButtonTitle", &StartupWindowController::importGedcom);
    m_showManualButtonLayer = button("_StartupWindow_ShowManualButtonTitle", &StartupWindowController::openGuide);
    m_showSyncOrganizerButtonLayer = button("_StartupWindow_ShowSyncOrganizerButtonTitle", &StartupWindowController::openSyncOrganizer);
    // The state is read once, while the scene is built; openSyncOrganizer asks again at the click.
    m_showSyncOrganizerButtonLayer->setEnabled(m_controller && m_controller->canOpenSyncOrganizerWindow());
    for (TextButtonLayer* layer : {m_showSyncOrganizerButtonLayer.get(), m_showManualButtonLayer.get()})
        layer->setOpacity(layer->normalOpacity());
    m_recentTreesTextLayer = headline("_StartupWindow_RecentTreesHeadline");
    m_buttonsContainerLayer->addSublayer(m_recentTreesTextLayer);
    for (ShadedTextLayer* layer : {m_appNameLayer.get(), m_appVersionLayer.get(), m_newsAndTutorialsHeadlineLayer.get(),
                                   m_optionsTextLayer.get(), m_recentTreesTextLayer.get()})
        layer->setNeedsDisplay();
    m_containerLayer->setNeedsLayout();
}

void StartupWindowController::startAnimation()
{
    // The name and version slide in from the left and fade in, over the same two seconds.
    m_containerLayer->layoutIfNeeded();
    const QPointF at = m_appInfoContainerLayer->position();
    auto slide = KeyframeAnimation::animationWithKeyPath(QStringLiteral("position"));
    slide->setDuration(2.0);
    // Values and key times go in pairs. Over 2 seconds the title waits 330 to the left until 0.8
    // s, overshoots its place by 20 at 1.4 s and settles at 2.0 s.
    slide->setValues({at - QPointF(330, 0), at - QPointF(330, 0), at + QPointF(20, 0), at});
    slide->setKeyTimes({0.0, 0.4, 0.7, 1.0});
    slide->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeInEaseOut")));
    m_appInfoContainerLayer->addAnimation(slide, QStringLiteral("slide"));
    auto fade = KeyframeAnimation::animationWithKeyPath(QStringLiteral("opacity"));
    fade->setDuration(2.0);
    // Uses the same key times as the slide: invisible until 0.8 s, then fully opaque at 1.4 s,
    // when the title reaches its farthest point.
    fade->setValues({0.0, 0.0, 1.0, 1.0});
    fade->setKeyTimes({0.0, 0.4, 0.7, 1.0});
    m_appInfoContainerLayer->addAnimation(fade, QStringLiteral("fade"));
}

// Places everything by hand, with y growing upwards, so distances from the top are subtracted from
// the height. In a container of 800 by 520 the title group gets y 434, the news headline 329, and
// the news reaches from 30 to 300. The buttons group gets x 510 and is 250 wide and 490 high.
void StartupWindowController::layoutSublayersOfLayer(Layer* layer)
{
    if (layer != m_containerLayer.get())
        return;
    const QRectF b = layer->bounds();
    const qreal x = b.x(), y = b.y(), w = b.width(), h = b.height();
    m_appInfoContainerLayer->setFrame(QRectF(x + 30, y + h - 86, w / 2 - 30, 80));
    const qreal W = m_appInfoContainerLayer->bounds().width();
    m_appNameLayer->setFrame(QRectF(0, 0 + 24, W, 50));
    m_appVersionLayer->setFrame(QRectF(4, m_appNameLayer->frame().y() - 24, W, 22));
    m_newsAndTutorialsHeadlineLayer->setFrame(QRectF(x + 34, m_appInfoContainerLayer->frame().y() - 105, w / 2 - 30, 22));
    m_newsAndTutorialsLayer->setFrame(QRectF(x + 30, y + 30, w / 2 + 40, 270));
    m_buttonsContainerLayer->setFrame(QRectF(std::round(x + w - 250 - 40), y, 250, h - 30));
    const QRectF c = m_buttonsContainerLayer->bounds();
    const qreal bx = c.x(), bw = c.width(), bh = c.height();
    const qreal X = std::round(bx);
    // Positions count down from the top of the group. With a height of 490 the headline is at 460,
    // the first three buttons at 418, 378 and 338, and the next two, set a little further apart,
    // at 288 and 238.
    m_optionsTextLayer->setFrame(QRectF(X, bh - 30, bw, 30));
    m_newDocumentButtonLayer->setFrame(QRectF(X, bh - 72, bw, 32));
    m_openDocumentButtonLayer->setFrame(QRectF(X, bh - 112, bw, 32));
    m_importGedcomButtonLayer->setFrame(QRectF(X, bh - 152, bw, 32));
    m_showSyncOrganizerButtonLayer->setFrame(QRectF(X, bh - 202, bw, 32));
    m_showManualButtonLayer->setFrame(QRectF(X, bh - 252, bw, 32));
    m_recentTreesTextLayer->setFrame(QRectF(X, bh - 302, bw, 30));
    // This layer exists only while there is nothing recent to show, hence the check.
    if (m_noRecentTreesFoundTextLayer)
        m_noRecentTreesFoundTextLayer->setFrame(QRectF(std::round(bx + 50), bh - 420, bw - 100, 100));
    const qreal Y0 = std::trunc(m_recentTreesTextLayer->frame().y());
    // Each tile is 30 high with a gap of 4. With the headline at 188 the tiles get y 158, 124, 90
    // and 56, the first of the list on top.
    for (std::size_t k = 0; k < m_recentFileLayers.size(); ++k)
        m_recentFileLayers[k]->setFrame(QRectF(bx, Y0 - 30 - 34 * qreal(k), bw, 30));
}

// Rebuilds the tiles from scratch, so it can be called at any time and as often as needed. Either
// tiles or the "nothing found" text is shown, and the text layer is created once and dropped as
// soon as there is a path.
void StartupWindowController::updateRecentFileLayers()
{
    loadNib();
    // The buttons group holds the tiles too, so clearing the vector alone would leave the old ones
    // on screen.
    for (const auto& tile : m_recentFileLayers)
        tile->removeFromSuperlayer();
    m_recentFileLayers.clear();
    QStringList paths;
    for (const QString& path : m_controller->recentDocumentPaths())
        if (!isInTrash(path))
            paths << path;
    if (!paths.isEmpty()) {
        if (m_noRecentTreesFoundTextLayer) {
            m_noRecentTreesFoundTextLayer->removeFromSuperlayer();
            m_noRecentTreesFoundTextLayer.reset();
        }
        // Trashed files were removed before this cut, so they use up no place: of six paths with
        // two in the trash, the other four are all shown. A shorter list is taken as it is.
        for (const QString& path : paths.mid(0, 4)) {
            auto tile = std::make_shared<StartupWindowRecentItemLayer>(this);
            tile->setFilePath(path);
            m_buttonsContainerLayer->addSublayer(tile);
            m_recentFileLayers.push_back(tile);
            tile->setNeedsDisplay();
        }
    } else if (!m_noRecentTreesFoundTextLayer) {
        m_noRecentTreesFoundTextLayer = AdvancedTextLayer::layer();
        m_noRecentTreesFoundTextLayer->setOpacity(0.5);
        m_noRecentTreesFoundTextLayer->setFont(systemFont(10, true));
        m_noRecentTreesFoundTextLayer->setString(text("_StartupWindow_NoRecentTreesMessage"));
        m_buttonsContainerLayer->addSublayer(m_noRecentTreesFoundTextLayer);
        m_noRecentTreesFoundTextLayer->setNeedsDisplay();
    }
    // New layers have no frame until the delegate has run, so the layout is done at once and not
    // left for later.
    m_containerLayer->setNeedsLayout();
    m_containerLayer->layoutIfNeeded();
    m_viewForLayers->update();
}

// A file that has vanished since the list was made is ignored without a message. Success hides
// this window; a failure leaves it open and is reported only if the controller filled in an error.
void StartupWindowController::openDocumentAtPath(const QString& path)
{
    if (!QFileInfo::exists(path))
        return;
    std::optional<Error> error;
    if (m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, &error)) {
        close();
        return;
    }
    if (error)
        m_controller->presentError(*error, m_window);
}

// The recent list is refreshed at each opening, as it may have changed while the window was
// hidden. A window already on screen keeps its place and is only brought to the front.
void StartupWindowController::open()
{
    QMainWindow* w = window();
    updateRecentFileLayers();
    m_newsAndTutorialsLayer->startQuery();
    if (!w->isVisible())
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // Centres the window in the area left free by panels: 800 by 560 in an area of 1920 by
            // 1040 starting at the origin gives a top left corner of 560, 240.
            QRect r(QPoint(), w->size());
            r.moveCenter(screen->availableGeometry().center());
            w->move(r.topLeft());
        }
    // Has to be worked out before show, after which the window counts as visible. The title slides
    // in only once in the life of this controller.
    const bool first = !w->isVisible() && !m_animated;
    w->show();
    w->raise();
    w->activateWindow();
    if (first) {
        m_animated = true;
        startAnimation();
    }
}

// Only hides the window; window, layers and the animation flag are kept for the next open. The
// slideshow is stopped so that it does not run on unseen.
void StartupWindowController::close()
{
    if (m_newsAndTutorialsLayer)
        m_newsAndTutorialsLayer->stopSlideshow();
    if (m_window)
        m_window->hide();
}

void StartupWindowController::newDocument()
{
    m_controller->newDocument();
    // The open documents decide, not a result of the call: if the user cancels and no document is
    // open, the start window stays. openDialog and importGedcom follow the same pattern.
    if (!m_controller->documents().empty())
        close();
}

void StartupWindowController::openDialog()
{
    m_controller->openDocument(m_window);
    if (!m_controller->documents().empty())
        close();
}

void StartupWindowController::importGedcom()
{
    m_controller->importGedcomFile(m_window);
    if (!m_controller->documents().empty())
        close();
}

void StartupWindowController::openSyncOrganizer()
{
    if (m_controller->canOpenSyncOrganizerWindow())
        m_controller->openSyncOrganizerWindow(m_window);
}

void StartupWindowController::openGuide()
{
    if (m_controller)
        m_controller->openQuickstartGuide(m_window);
}

// Reads an address from the user defaults and returns an empty QUrl unless it is a strict http or
// https address with a host, so other schemes such as file never reach the desktop. A given path
// replaces the stored one, while scheme and host stay. Callers must test isValid.
QUrl StartupWindowController::siteURL(const QString& key, const QString& path)
{
    QUrl url(UserDefaults::standardUserDefaults().stringForKey(key).trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) || url.host().isEmpty())
        return {};
    if (!path.isEmpty())
        url.setPath(path);
    return url;
}

void StartupWindowController::visitHomePage()
{
    if (const QUrl url = siteURL(HomePageURLKey, {}); url.isValid())
        QDesktopServices::openUrl(url);
}

// Takes only the site from the setting and appends a fixed page. As in visitHomePage, an unusable
// setting makes the button do nothing.
void StartupWindowController::visitSupport()
{
    if (const QUrl url = siteURL(SupportSiteURLKey, QStringLiteral("/support/contact.html")); url.isValid())
        QDesktopServices::openUrl(url);
}

void StartupWindowController::openNewsletterSubscription()
{
    auto* subscription = new VTNewsletterSubscription(m_window);
    auto delegate = std::make_shared<StartupWindowSubscriptionDelegate>(m_newsletterSubscriptionButton);
    subscription->setDelegate(delegate.get());
    // The delegate lives as long as the sheet.
    connect(subscription, &QObject::destroyed, this, [delegate] {});
    subscription->openAsSheet(m_window);
}
