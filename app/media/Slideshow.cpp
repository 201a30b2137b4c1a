/*
 * Runs a full-screen slideshow and the sheet that configures it. The sheet stores its controls in
 * the user defaults, gathers the pictures and passes both to a new view, which needs its settings
 * before the objects because it sorts and shows the first slide at once. A repeating timer, the
 * controller's buttons or the sheet's start lead to the same step: move the index, swap the slide
 * layer, then refresh the controller and the information panel. One layer delegate per view
 * decides which layer changes animate.
 */
#include "media/Slideshow.h"

#include "editing/EditingSupport.h"
#include "panes/AppImages.h"
#include "panes/ButtonLayer.h"

#include "VTGeometryHelper.h"
#include "foundation/UserDefaults.h"
#include "layers/Animation.h"
#include "layers/LayerDelegate.h"
#include "layers/MediaTimingFunction.h"
#include "layers/TextLayer.h"
#include "layers/Transaction.h"
#include "model/BaseMedia.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/Person.h"
#include "reports/NarrativeReportGenerator.h"

#include <QCollator>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QTextDocument>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace SlideshowSettings {

const QString SecondsToNextObject = QStringLiteral("Slideshow_SecondsToNextObject");
const QString Animate = QStringLiteral("Slideshow_Animate");
const QString SortingOrder = QStringLiteral("Slideshow_SortingOrder");
const QString UpscaleImages = QStringLiteral("Slideshow_UpscaleImages");
const QString ShowNarrative = QStringLiteral("Slideshow_ShowNarrativeReportInDescription");

// These values fill the sheet until it has stored others; sorting order 0 is by date.
void writeDefaultsWhereAbsent()
{
    UserDefaults::standardUserDefaults().writeDefaultsWhereAbsent({{SecondsToNextObject, 4.0},
                                                                   {Animate, true},
                                                                   {SortingOrder, 0},
                                                                   {UpscaleImages, true},
                                                                   {ShowNarrative, true}});
}

} // namespace SlideshowSettings

namespace {

// An empty function here means that nextRandom() uses Qt's global generator.
std::function<int()>& randomGenerator()
{
    static std::function<int()> generator;
    return generator;
}

// Asks for 64 pixels although the button frames are 32 points wide, which leaves detail for
// high-density screens.
QImage buttonImage(const QString& name)
{
    return AppImages::iconNamed(name).pixmap(64, 64).toImage();
}

// The view answers the actions of the container and the slides: none at all with animation off, the
// fly-in for a slide entering the container.
class SlideshowLayerDelegate : public LayerDelegate
{
public:
    // The view is held as a plain pointer, so its destructor detaches this delegate from the
    // layers before dropping it.
    explicit SlideshowLayerDelegate(SlideshowView* view) : m_view(view) {}
    std::shared_ptr<LayerAction> actionForLayer(Layer* layer, const QString& key) override
    {
        // LayerAction::null() is an explicit answer of no action, whereas the nullptr at the end
        // merely means that this delegate has nothing special for the key.
        if (!m_view->animateSlideshow())
            return LayerAction::null();
        // Relies on showObject() having set the current layer before adding it to the container;
        // otherwise the new slide would not be recognised and would not fly in.
        if (layer == m_view->currentLayer() && key == QLatin1String("onOrderIn")) {
            // The remainder 0..99 becomes an angle from -0.5 to 0.49 radians; 75 gives 0.25.
            const double angle = double(SlideshowView::nextRandom() % 100) / 100.0 - 0.5;
            QTransform start;
            // QTransform applies the last call first, so a point is rotated, then doubled in size,
            // then lifted by a fifth of the view's height.
            start.translate(0, m_view->rootLayer()->bounds().height() / 5);
            start.scale(2, 2);
            start.rotateRadians(angle);
            auto fly = BasicAnimation::animationWithKeyPath(QStringLiteral("transform"));
            // With Qt's row vectors the left factor acts first, so the starting offset comes on
            // top of the slide's own resting tilt.
            fly->setFromValue(QVariant::fromValue(start * layer->transform()));
            fly->setDuration(1.5);
            fly->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeOut")));
            auto fade = BasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
            fade->setFromValue(0.0);
            fade->setToValue(1.0);
            // The fade takes the first third of the flight, so the slide is opaque while still
            // moving.
            fade->setDuration(0.5);
            fade->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeOut")));
            auto group = AnimationGroup::animation();
            group->setAnimations({fly, fade});
            group->setDuration(1.5);
            return group;
        }
        return nullptr;
    }

private:
    SlideshowView* m_view;
};

// Owns the delegates by view address, because the layers receive plain pointers. Asking for an
// unknown view creates an empty entry, which the view's constructor fills and its destructor
// resets.
std::unique_ptr<SlideshowLayerDelegate>& delegateOf(const SlideshowView* view)
{
    static std::map<const SlideshowView*, std::unique_ptr<SlideshowLayerDelegate>> delegates;
    return delegates[view];
}

} // namespace

// ---- Information ----

SlideshowInformation SlideshowInformation::forObject(BaseMedia* media, bool withNarrative)
{
    SlideshowInformation info;
    // Without an object the panel gets empty texts.
    if (!media)
        return info;
    info.title = media->title();
    info.users = media->objectDescriptionsForAllRelatedMediaContainers();
    // The narrative is generated anew for each slide, so it is skipped altogether when the setting
    // is off.
    if (!withNarrative)
        return info;
    for (MediaRelation* relation : media->mediaContainerRelations()) {
        // A picture can be related to things other than persons; those have no story and are
        // passed over.
        auto* person = dynamic_cast<Person*>(relation ? relation->mediaContainer() : nullptr);
        if (!person)
            continue;
        NarrativeReportGenerator generator(person->managedObjectContext());
        // The text goes into a document as plain characters, so both the HTML frame and the markup
        // are switched off.
        generator.setShouldIncludeHTMLHeaderAndFooter(false);
        const auto story = generator.generatePageWithDescription(
            {{QStringLiteral("dontUseHTML"), true}, {QStringLiteral("personObject"), person->variant()}});
        // A generator without a result still adds an empty string, so there is one entry for each
        // person relation.
        info.stories << story.value_or(QString());
    }
    return info;
}

// ---- Layers ----

void SlideshowBackgroundLayer::drawInContext(QPainter* painter)
{
    const QRectF b = bounds();
    const QImage pattern = AppImages::iconNamed(QStringLiteral("MediaBrowserBackground.png")).pixmap(256, 256).toImage();
    if (!pattern.isNull())
        painter->fillRect(b, QBrush(pattern));
    else
        painter->fillRect(b, QColor(20, 20, 20));
    // y grows upward: the top of the screen is at the bottom of this gradient.
    QLinearGradient gradient(b.left(), b.bottom(), b.left(), b.top());
    // Half black at the top edge, clear 100 points further down, then darkening again to three
    // quarters at the bottom.
    gradient.setColorAt(0.0, QColor(0, 0, 0, 128));
    // Gradient stops must lie within 0..1: a height of 1000 puts this one at 0.1, a height below
    // 100 is limited to 1, and a height of 0 would divide by zero.
    if (b.height() > 0)
        gradient.setColorAt(std::min(1.0, 100.0 / b.height()), QColor(0, 0, 0, 0));
    gradient.setColorAt(1.0, QColor(0, 0, 0, 191));
    painter->fillRect(b, gradient);
}

SlideshowPictureLayer::SlideshowPictureLayer(BaseMedia* object, SlideshowView* view) : m_object(object), m_view(view)
{
    // The print is fitted to the bounds, so a resize has to draw it again instead of stretching
    // the old contents.
    setNeedsDisplayOnBoundsChange(true);
}

QImage SlideshowPictureLayer::pictureFromObject() const
{
    // Media of another class give a null image, and the slide then stays blank.
    auto* picture = dynamic_cast<MediaPicture*>(m_object);
    return picture ? picture->picture() : QImage();
}

void SlideshowPictureLayer::drawInContext(QPainter* painter)
{
    const QImage picture = pictureFromObject();
    if (picture.isNull())
        return;
    // Dividing by the device pixel ratio turns pixels into points: 2000 pixels at ratio 2 count as
    // 1000.
    const QRectF frame = SlideshowView::printFrame(QSizeF(picture.size()) / picture.devicePixelRatio(), bounds(),
                                                   m_view && m_view->upscaleImages());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The print's shadow, 3 to the right and 3 down (y grows upward here).
    for (int i = 8; i > 0; i -= 2)
        painter->fillRect(frame.translated(3, -3).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), QColor(0, 0, 0, 18));
    painter->fillRect(frame, Qt::white);
    // Leaves a white paper border of 20 points; a print of 40 points or less has no room for the
    // picture and shows paper alone.
    const QRectF inner = frame.adjusted(20, 20, -20, -20);
    if (inner.width() > 0 && inner.height() > 0) {
        // drawImage expects y to grow downward. The transform is combined with the current one, so
        // the slide's position is kept and the picture is not drawn upside down.
        painter->setTransform(Layer::uprightTransform(inner), true);
        painter->drawImage(QRectF(0, 0, inner.width(), inner.height()), picture);
    }
    painter->restore();
}

SlideshowControllerLayer::SlideshowControllerLayer(SlideshowView* view) : m_view(view)
{
    // The bounds must be set before buildButtonLayers(), which derives the positions of the
    // buttons from them.
    setBounds(QRectF(0, 0, 300, 100));
    setBackgroundColor(QColor(0, 0, 0, 128));
    setShadowRadius(5);
    setShadowOffset(QSizeF(5, -5));
    setShadowColor(QColor(0, 0, 0, 255));
    setShadowOpacity(1);
    setCornerRadius(10);
    setBorderColor(QColor(255, 255, 255, 191));
    setBorderWidth(2);
}

// Called by the view once its timers exist, since the closing update() asks the view whether it is
// paused.
void SlideshowControllerLayer::buildButtonLayers()
{
    const qreal w = bounds().width();
    const qreal h = bounds().height();
    m_close = TextButtonLayer::layer();
    m_close->setFrame(QRectF(w / 2 - 100, 10, 200, 12));
    m_close->setTitle(EditingSupport::appString(QStringLiteral("_SlideshowControllerLayer_QuitFullscreen")));
    m_close->setTitleColor(Qt::white);
    m_close->setAction([this](ButtonLayer*) {
        // Closing ends the life of the view and with it this layer, so nothing may follow the call
        // here.
        if (m_view)
            m_view->closeFullscreenWindow();
    });
    addSublayer(m_close);
    m_next = ButtonLayer::layer();
    // With the layer at 300 x 100 this is x = 252, y = 42, mirroring the previous button's margin
    // of 16. The row lies between the quit title below, up to y = 22, and the count above, from y
    // = 82.
    m_next->setFrame(QRectF(w - 32 - 16, h / 2 - 8, 32, 32));
    m_next->setImage(buttonImage(QStringLiteral("SlideshowNextButton.png")));
    m_next->setAction([this](ButtonLayer*) { m_view->showNextObject(); });
    addSublayer(m_next);
    m_previous = ButtonLayer::layer();
    m_previous->setFrame(QRectF(16, h / 2 - 8, 32, 32));
    m_previous->setImage(buttonImage(QStringLiteral("SlideshowPreviousButton.png")));
    m_previous->setAction([this](ButtonLayer*) { m_view->showPreviousObject(); });
    addSublayer(m_previous);
    m_playPause = ButtonLayer::layer();
    m_playPause->setFrame(QRectF(w / 2 - 16, h / 2 - 8, 32, 32));
    // Both calls refresh the controller, so the icon changes without further work here.
    m_playPause->setAction([this](ButtonLayer*) {
        if (m_view->isPaused())
            m_view->startNextObjectTimer();
        else
            m_view->stopNextObjectTimer();
    });
    addSublayer(m_playPause);
    // Created after the buttons on purpose: update() takes a present count layer as the sign that
    // the buttons exist as well.
    m_count = std::make_shared<TextLayer>();
    m_count->setFrame(QRectF(w / 2 - 100, h - 18, 200, 12));
    m_count->setFontSize(12);
    m_count->setForegroundColor(Qt::white);
    m_count->setAlignmentMode(TextLayer::AlignmentMode::Center);
    addSublayer(m_count);
    update();
}

void SlideshowControllerLayer::update()
{
    // The view can trigger an update before the sublayers are built; that call is ignored, and
    // buildButtonLayers() ends with one of its own.
    if (!m_view || !m_count)
        return;
    // The index counts from 0 and the display from 1, so the first of twelve slides reads 1 and
    // 12.
    m_count->setString(EditingSupport::appString(QStringLiteral("_SlideshowControllerLayer_CountString"))
                           .arg(m_view->currentObjectIndex() + 1)
                           .arg(m_view->objects().size()));
    m_next->setEnabled(m_view->canShowNextObject());
    m_previous->setEnabled(m_view->canShowPreviousObject());
    // The icon shows what a click will do, not the present state.
    m_playPauseImage = m_view->isPaused() ? QStringLiteral("SlideshowPlayButton.png") : QStringLiteral("SlideshowPauseButton.png");
    m_playPause->setImage(buttonImage(m_playPauseImage));
}

SlideshowInformationLayer::SlideshowInformationLayer(SlideshowView* view) : m_view(view)
{
    setCornerRadius(12);
    setMasksToBounds(true);
    setBorderColor(QColor(0, 0, 0, 128));
    setBorderWidth(1);
    // With y growing upward this is the upper left corner, so a taller text extends downward from
    // the position set by layoutLayers().
    setAnchorPoint(QPointF(0, 1));
    setNeedsDisplayOnBoundsChange(true);
}

void SlideshowInformationLayer::setObject(BaseMedia* object)
{
    m_object = object;
    // Texts and size are computed here, once per slide, so drawing only has to lay them out.
    updateContentsAndSize();
}

namespace {

// Used both for measuring and for drawing, so that the panel's size fits the text drawn in it. A
// change of font or width here therefore needs no second place to match.
std::unique_ptr<QTextDocument> informationDocument(const SlideshowInformation& info)
{
    auto document = std::make_unique<QTextDocument>();
    document->setTextWidth(300);
    // The panel adds its own 8 points on each side, so the document's default margin would shift
    // the text and enlarge the panel.
    document->setDocumentMargin(0);
    QTextCursor cursor(document.get());
    QTextCharFormat heading;
    QFont headingFont = QGuiApplication::font();
    headingFont.setPointSizeF(16);
    headingFont.setBold(true);
    heading.setFont(headingFont);
    heading.setForeground(Qt::white);
    QTextCharFormat body;
    QFont bodyFont = QGuiApplication::font();
    bodyFont.setPointSizeF(14);
    body.setFont(bodyFont);
    body.setForeground(Qt::white);
    QTextCharFormat story;
    QFont storyFont = QGuiApplication::font();
    storyFont.setPointSizeF(10);
    story.setFont(storyFont);
    story.setForeground(Qt::white);
    // Text from the database goes in as text, never as markup.
    if (!info.title.isEmpty()) {
        cursor.insertText(info.title, heading);
        cursor.insertText(QStringLiteral("\n\n"), heading);
    }
    // The blank lines belong to the title, so an untitled picture starts directly with its people.
    cursor.insertText(info.users, body);
    for (const QString& text : info.stories) {
        cursor.insertText(QStringLiteral("\n\n"), story);
        QString plain = text;
        // Carriage returns become line feeds, which insertText() turns into new paragraphs.
        plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        cursor.insertText(plain, story);
    }
    return document;
}

} // namespace

void SlideshowInformationLayer::updateContentsAndSize()
{
    // A layer without a view counts as one with narratives off.
    m_information = SlideshowInformation::forObject(m_object, m_view && m_view->showNarrativeReportInDescription());
    const auto document = informationDocument(m_information);
    const QSizeF size = document->size();
    // The 16 are the two margins of 8: a text of 300 x 120.4 gives a panel of 316 x 136.
    setBounds(QRectF(0, 0, std::round(16 + std::min<qreal>(300, size.width())), std::round(16 + size.height())));
    // Needed besides the redraw on bounds changes, because a new text can have exactly the size of
    // the old one.
    setNeedsDisplay();
}

void SlideshowInformationLayer::drawInContext(QPainter* painter)
{
    const QRectF b = bounds();
    // The gradient stops below divide by the height.
    if (b.height() <= 0)
        return;
    QLinearGradient gradient(b.left(), b.bottom(), b.left(), b.top());
    gradient.setColorAt(0.0, QColor(255, 255, 255, 128));
    // Keeps the highlight at the top and the shade at the bottom 10 points deep: at height 100 the
    // stops are 0.1 and 0.9. The clamp holds them in range for very low panels.
    gradient.setColorAt(std::clamp(10.0 / b.height(), 0.0, 1.0), QColor(255, 255, 255, 77));
    gradient.setColorAt(std::clamp(1.0 - 10.0 / b.height(), 0.0, 1.0), QColor(255, 255, 255, 51));
    gradient.setColorAt(1.0, QColor(0, 0, 0, 128));
    painter->fillRect(b, gradient);
    const auto document = informationDocument(m_information);
    // Must match the 16 points added in updateContentsAndSize().
    const QRectF inner = b.adjusted(8, 8, -8, -8);
    painter->save();
    painter->setTransform(Layer::uprightTransform(inner), true);
    document->drawContents(painter, QRectF(0, 0, inner.width(), inner.height()));
    painter->restore();
}

// ---- View ----

SlideshowView::SlideshowView(const QRectF& frame, QWidget* parent) : BaseCALayerView(parent)
{
    setGeometry(frame.toRect());
    // Without tracking, Qt reports moves only while a button is pressed, and the hidden controller
    // would not return on a plain mouse move.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    // Created before the container, which takes the plain pointer a few lines below.
    delegateOf(this) = std::make_unique<SlideshowLayerDelegate>(this);

    // The timers come before the layers because building the controller calls isPaused(), which
    // reads this one. It repeats, while the hide timer fires once per start.
    m_nextObjectTimer = new QTimer(this);
    connect(m_nextObjectTimer, &QTimer::timeout, this, &SlideshowView::showNextObject);
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &SlideshowView::hideControllerLayer);

    rootLayer()->setBackgroundColor(Qt::black);
    m_backgroundLayer = std::make_shared<SlideshowBackgroundLayer>();
    m_controllerLayer = std::make_shared<SlideshowControllerLayer>(this);
    // Lifts the controller above the container, which is added later and would otherwise cover it.
    m_controllerLayer->setZPosition(100);
    m_container = std::make_shared<Layer>();
    m_container->setDelegate(delegateOf(this).get());
    m_informationLayer = std::make_shared<SlideshowInformationLayer>(this);
    rootLayer()->addSublayer(m_backgroundLayer);
    rootLayer()->addSublayer(m_controllerLayer);
    rootLayer()->addSublayer(m_container);
    rootLayer()->addSublayer(m_informationLayer);
    // Only now do the sublayers have both a sized controller and a view that can answer their
    // questions.
    m_controllerLayer->buildButtonLayers();
    layoutLayers();
    // The controller is visible at first and goes after five seconds without a mouse move.
    resetTimeToHideControllerLayerTimer();
}

// Stops the timers while the layers still exist, then detaches the delegate from the container,
// the current slide and the slides still fading. Shared pointers may keep layers alive longer than
// the view, and a remaining delegate pointer would then dangle.
SlideshowView::~SlideshowView()
{
    stopNextObjectTimer();
    stopTimeToHideControllerLayerTimer();
    if (m_container)
        m_container->setDelegate(nullptr);
    if (m_currentLayer)
        m_currentLayer->setDelegate(nullptr);
    for (const auto& layer : m_removing)
        layer->setDelegate(nullptr);
    delegateOf(this).reset();
}

void SlideshowView::layoutLayers()
{
    const QRectF b(0, 0, width(), height());
    m_backgroundLayer->setFrame(b);
    // Centred horizontally, 50 points above the lower edge, since y grows upward.
    m_controllerLayer->setFrame(QRectF(b.width() * 0.5 - 150, 50, 300, 100));
    m_container->setFrame(b.adjusted(50, 50, -50, -50));
    // This places the panel's upper left anchor, 16 points from the view's upper left corner.
    m_informationLayer->setPosition(QPointF(16, b.height() - 16));
    // Slides live in the container's coordinates, so only its size is taken over and the origin is
    // 0.
    const QRectF slide(QPointF(0, 0), m_container->bounds().size());
    if (m_currentLayer)
        m_currentLayer->setFrame(slide);
}

void SlideshowView::resizeEvent(QResizeEvent* event)
{
    BaseCALayerView::resizeEvent(event);
    Transaction::begin();
    // Without this the layers could trail behind the window with implicit animations while it is
    // being resized.
    Transaction::setDisableActions(true);
    layoutLayers();
    Transaction::commit();
}

// Makes tilts, fly-in angles and the random order reproducible; an empty function restores Qt's
// generator.
void SlideshowView::setRandomGenerator(std::function<int()> generator)
{
    randomGenerator() = std::move(generator);
}

// Callers take the remainder by a count and may use it as an index, so an installed generator must
// not return negative numbers. The built-in one yields 0 to 2147483646.
int SlideshowView::nextRandom()
{
    if (randomGenerator())
        return randomGenerator()();
    return int(QRandomGenerator::global()->bounded(0x7fffffff));
}

// Sorts a copy of the pointers. Ties keep their incoming order in the two sorted cases, and an
// unknown order value leaves the list as given.
QList<BaseMedia*> SlideshowView::sortedObjects(const QList<BaseMedia*>& objects, int order)
{
    QList<BaseMedia*> sorted = objects;
    if (order == 0) {
        std::stable_sort(sorted.begin(), sorted.end(), [](BaseMedia* a, BaseMedia* b) {
            const QDateTime da = a->dateForSearching();
            const QDateTime db = b->dateForSearching();
            // Undated media go last.
            if (da.isValid() != db.isValid())
                return da.isValid();
            return da < db;
        });
    } else if (order == 1) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(sorted.begin(), sorted.end(), [&collator](BaseMedia* a, BaseMedia* b) {
            return collator.compare(a->objectDescription(), b->objectDescription()) < 0;
        });
    } else if (order == 2) {
        // Shuffles from the end, swapping each place with one at or before it: for three items the
        // picks are from 0..2 and then from 0..1, which reaches every permutation.
        for (qsizetype i = sorted.size() - 1; i > 0; --i)
            sorted.swapItemsAt(i, qsizetype(nextRandom() % (i + 1)));
    }
    return sorted;
}

// The fitting helper shrinks but does not enlarge, so upscaling first multiplies the size by 100.
// In bounds of 1000 x 800 an 800 x 600 picture becomes 80000 x 60000 and is fitted into 900 x 700
// as 900 x 675; without upscaling it stays 800 x 600.
QRectF SlideshowView::printFrame(const QSizeF& size, const QRectF& bounds, bool upscale)
{
    const QSizeF wanted = upscale ? size * 100 : size;
    return VTGeometryHelper::fittedRectInBounds(bounds.adjusted(50, 50, -50, -50), wanted);
}

void SlideshowView::setObjects(const QList<BaseMedia*>& objects)
{
    m_objects = sortedObjects(objects, m_sortingOrder);
    // One before the start, so that showNextObject() arrives at index 0.
    m_currentObjectIndex = -1;
    showNextObject();
    // Started explicitly, because showNextObject() restarts a running timer but leaves a paused
    // show paused.
    startNextObjectTimer();
    m_controllerLayer->update();
}

// Also repairs the index. With five slides, index 5 returns null and goes back to 4, and -1
// returns null and goes to 0, so a step past either end leaves the current slide in place. An
// empty list leaves the index at -1.
BaseMedia* SlideshowView::objectForCurrentIndex()
{
    if (m_currentObjectIndex >= m_objects.size()) {
        m_currentObjectIndex = int(m_objects.size()) - 1;
        return nullptr;
    }
    if (m_currentObjectIndex < 0) {
        m_currentObjectIndex = 0;
        return nullptr;
    }
    return m_objects.at(m_currentObjectIndex);
}

// Serves the timer and the Next button alike. Restarting the timer after a manual step gives the
// new slide its full time.
void SlideshowView::showNextObject()
{
    ++m_currentObjectIndex;
    if (!showObject(objectForCurrentIndex()))
        stopNextObjectTimer(); // the end: paused on the last slide
    else if (!isPaused())
        startNextObjectTimer();
}

// At the first slide nothing is replaced, but a running show still begins a new interval.
void SlideshowView::showPreviousObject()
{
    --m_currentObjectIndex;
    showObject(objectForCurrentIndex());
    if (!isPaused())
        startNextObjectTimer();
}

bool SlideshowView::canShowNextObject() const
{
    return m_currentObjectIndex + 1 < m_objects.size();
}

bool SlideshowView::canShowPreviousObject() const
{
    return m_currentObjectIndex > 0;
}

bool SlideshowView::isPaused() const
{
    // The timer itself is the pause state; there is no separate flag to keep in step.
    return !m_nextObjectTimer->isActive();
}

void SlideshowView::startNextObjectTimer()
{
    m_nextObjectTimer->stop();
    // Seconds become whole milliseconds, 4.0 giving 4000. At least 1 is kept, since an interval of
    // 0 would fire on each pass of the event loop.
    m_nextObjectTimer->start(std::max(1, int(std::lround(double(m_secondsToNextObject) * 1000))));
    m_controllerLayer->update();
}

void SlideshowView::stopNextObjectTimer()
{
    m_nextObjectTimer->stop();
    if (m_controllerLayer)
        m_controllerLayer->update();
}

// Replaces the slide and returns true. For null it keeps the present slide, refreshes the
// controller and returns false, which showNextObject() takes as the end of the show.
bool SlideshowView::showObject(BaseMedia* object)
{
    if (!object) {
        m_controllerLayer->update();
        return false;
    }
    if (m_currentLayer) {
        // The move empties m_currentLayer, so the delegate no longer takes the outgoing slide for
        // the current one.
        std::shared_ptr<SlideshowPictureLayer> old = std::move(m_currentLayer);
        if (m_animateSlideshow) {
            // Holds the slide until its fade is over, and lets the destructor reach it if the view
            // goes first.
            m_removing.push_back(old);
            // Below the incoming slide's 50, so the old one fades out behind it.
            old->setZPosition(1.0);
            auto fade = BasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
            fade->setFromValue(1.0);
            fade->setToValue(0.0);
            fade->setDuration(2.0);
            fade->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeIn")));
            fade->setRemovedOnCompletion(false);
            // The completion may run after the view is gone; the guarded pointer then reads null.
            QPointer<SlideshowView> self(this);
            fade->setCompletion([self](bool) {
                // Fading slides go in the order they started fading.
                if (!self || self->m_removing.empty())
                    return;
                // Every fade lasts two seconds, so the first to start is the first to end. The
                // local copy keeps the layer alive past the erase.
                std::shared_ptr<SlideshowPictureLayer> first = self->m_removing.front();
                self->m_removing.erase(self->m_removing.begin());
                first->setDelegate(nullptr);
                first->removeFromSuperlayer();
            });
            old->addAnimation(fade, QStringLiteral("removeAnim"));
            // Sets the lasting value as well, so the slide does not show again if the animation
            // ends before the layer is removed.
            old->setOpacity(0);
        } else {
            old->setDelegate(nullptr);
            old->removeFromSuperlayer();
        }
    }
    auto layer = std::make_shared<SlideshowPictureLayer>(object, this);
    layer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
    layer->setFrame(QRectF(QPointF(0, 0), m_container->bounds().size()));
    // The remainder 0..24 becomes a tilt from -0.125 to 0.115 radians, roughly seven degrees
    // either way.
    const double tilt = double(nextRandom() % 25) / 100.0 - 0.125;
    QTransform rotation;
    rotation.rotateRadians(tilt);
    layer->setTransform(rotation);
    // Attached after frame and transform are set, so those first assignments do not consult it.
    layer->setDelegate(delegateOf(this).get());
    layer->setZPosition(50);
    layer->setNeedsDisplay();
    // Must precede addSublayer(), because the delegate compares the entering layer with this
    // member.
    m_currentLayer = layer;
    m_container->addSublayer(layer);
    m_controllerLayer->update();
    m_informationLayer->setObject(object);
    return true;
}

void SlideshowView::resetTimeToHideControllerLayerTimer()
{
    m_hideTimer->stop();
    // Each call restarts the five seconds, so the controller stays as long as the mouse keeps
    // moving.
    if (m_controllerLayer)
        m_hideTimer->start(5000);
}

void SlideshowView::stopTimeToHideControllerLayerTimer()
{
    if (m_hideTimer)
        m_hideTimer->stop();
}

void SlideshowView::hideControllerLayer()
{
    Transaction::begin();
    // Gives the hiding two seconds. Showing it again in mouseMoveEvent() sets no such duration.
    Transaction::setAnimationDuration(2.0);
    m_controllerLayer->setHidden(true);
    Transaction::commit();
}

void SlideshowView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_controllerLayer && m_controllerLayer->isHidden())
        m_controllerLayer->setHidden(false);
    resetTimeToHideControllerLayerTimer();
    BaseCALayerView::mouseMoveEvent(event);
}

void SlideshowView::keyPressEvent(QKeyEvent* event)
{
    // A window above everything needs a keyboard way out.
    if (event->key() == Qt::Key_Escape && m_window) {
        // Applies only in the full-screen window; an embedded view passes Escape on to its base
        // class.
        closeFullscreenWindow();
        return;
    }
    BaseCALayerView::keyPressEvent(event);
}

void SlideshowView::openInFullscreenWindow()
{
    // A second call while the window is open does nothing.
    if (m_window)
        return;
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    // The window owns the view after setParent() below, so closing it deletes both.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(EditingSupport::appString(QStringLiteral("_SlideshowConfigurationSheet_Title")));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    setParent(window);
    layout->addWidget(this);
    m_window = window;
    // Set before going full screen, so that the window opens on the primary screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->setGeometry(screen->geometry());
    window->showFullScreen();
    window->raise();
    window->activateWindow();
    // Needed for Escape to reach keyPressEvent().
    setFocus();
}

// The order matters: timers stop first so that no slide changes during the shutdown, and closed()
// is emitted while the view is still whole.
void SlideshowView::closeFullscreenWindow()
{
    if (!m_window)
        return;
    stopNextObjectTimer();
    stopTimeToHideControllerLayerTimer();
    QWidget* window = m_window;
    // Cleared before the signal, so a receiver that calls this method again returns at the top.
    m_window = nullptr;
    Q_EMIT closed();
    // The view goes with its window.
    window->close();
}

// ---- Configuration sheet ----

#include "editing/SharedSubView_Media.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/NibCache.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

SlideshowConfigurationSheet::SlideshowConfigurationSheet(ManagedObjectContext* context) : m_context(context)
{
    // Comes before initSheet(), so that the controls find stored values when nibDidLoad() reads
    // them.
    SlideshowSettings::writeDefaultsWhereAbsent();
    initSheet();
}

SlideshowConfigurationSheet::~SlideshowConfigurationSheet() = default;

QString SlideshowConfigurationSheet::titleForHeader() const
{
    return EditingSupport::appString(QStringLiteral("_SlideshowConfigurationSheet_Title"));
}

// Registers a builder for the sheet's widgets. The object names set here are the keys by which
// nibDidLoad() and writeSettings() find the controls, so a renamed control has to be changed in
// all three.
void SlideshowConfigurationSheet::registerNib()
{
    NibCache::registerNib(QStringLiteral("SlideshowConfigurationSheet"), [](QObject*) {
        const auto text = [](const char* key) { return EditingSupport::appString(QString::fromLatin1(key)); };
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        content->resize(420, 220);
        auto* form = new QFormLayout(content);
        auto* seconds = new QDoubleSpinBox;
        seconds->setObjectName(QStringLiteral("secondsField"));
        // A stored value outside 1..60 is limited by the spin box, and the limited value is
        // written back on start.
        seconds->setRange(1, 60);
        seconds->setDecimals(1);
        seconds->setSuffix(text("_SlideshowConfigurationSheet_SecondsSuffix"));
        form->addRow(text("_SlideshowConfigurationSheet_Seconds"), seconds);
        auto* order = new QComboBox;
        order->setObjectName(QStringLiteral("sortingPopUp"));
        // The attached numbers are the order codes of sortedObjects(). They are stored instead of
        // the row, so entries can be rearranged without changing saved settings.
        order->addItem(text("_SlideshowConfigurationSheet_SortByDate"), 0);
        order->addItem(text("_SlideshowConfigurationSheet_SortByDescription"), 1);
        order->addItem(text("_SlideshowConfigurationSheet_SortRandom"), 2);
        form->addRow(text("_SlideshowConfigurationSheet_Sorting"), order);
        auto* animate = new QCheckBox(text("_SlideshowConfigurationSheet_Animate"));
        animate->setObjectName(QStringLiteral("animateCheckBox"));
        form->addRow(QString(), animate);
        auto* upscale = new QCheckBox(text("_SlideshowConfigurationSheet_Upscale"));
        upscale->setObjectName(QStringLiteral("upscaleCheckBox"));
        form->addRow(QString(), upscale);
        auto* narrative = new QCheckBox(text("_SlideshowConfigurationSheet_Narrative"));
        narrative->setObjectName(QStringLiteral("narrativeCheckBox"));
        form->addRow(QString(), narrative);

        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("bottomBarContentView"));
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 4, 8, 4);
        row->addStretch(1);
        auto* cancel = new QPushButton(text("_SlideshowConfigurationSheet_Cancel"));
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto* start = new QPushButton(text("_SlideshowConfigurationSheet_Start"));
        start->setObjectName(QStringLiteral("startButton"));
        start->setDefault(true);
        row->addWidget(cancel);
        row->addWidget(start);
        // Handed over without a parent: first the content, then the button bar.
        return QList<QObject*>{content, bar};
    });
}

// Fills the controls from the defaults and connects the buttons. A control that is not found is
// skipped and its setting is left as stored.
void SlideshowConfigurationSheet::nibDidLoad()
{
    UserDefaults& d = UserDefaults::standardUserDefaults();
    if (auto* seconds = outlet<QDoubleSpinBox>(QStringLiteral("secondsField")))
        seconds->setValue(d.doubleForKey(SlideshowSettings::SecondsToNextObject));
    if (auto* order = outlet<QComboBox>(QStringLiteral("sortingPopUp"))) {
        // findData() returns -1 for an unknown code, which then selects the first entry, sorting
        // by date.
        const int index = order->findData(int(d.integerForKey(SlideshowSettings::SortingOrder)));
        order->setCurrentIndex(std::max(0, index));
    }
    if (auto* box = outlet<QCheckBox>(QStringLiteral("animateCheckBox")))
        box->setChecked(d.boolForKey(SlideshowSettings::Animate));
    if (auto* box = outlet<QCheckBox>(QStringLiteral("upscaleCheckBox")))
        box->setChecked(d.boolForKey(SlideshowSettings::UpscaleImages));
    if (auto* box = outlet<QCheckBox>(QStringLiteral("narrativeCheckBox")))
        box->setChecked(d.boolForKey(SlideshowSettings::ShowNarrative));
    if (auto* start = outlet<QPushButton>(QStringLiteral("startButton")))
        connect(start, &QPushButton::clicked, this, [this] { startSlideshow(); });
    if (auto* cancel = outlet<QPushButton>(QStringLiteral("cancelButton")))
        connect(cancel, &QPushButton::clicked, this, [this] { close(); });
}

// The counterpart of nibDidLoad(). It runs on start only, so cancelling discards the changes.
void SlideshowConfigurationSheet::writeSettings()
{
    UserDefaults& d = UserDefaults::standardUserDefaults();
    if (auto* seconds = outlet<QDoubleSpinBox>(QStringLiteral("secondsField")))
        d.setDouble(seconds->value(), SlideshowSettings::SecondsToNextObject);
    if (auto* order = outlet<QComboBox>(QStringLiteral("sortingPopUp")))
        d.setInteger(order->currentData().toInt(), SlideshowSettings::SortingOrder);
    if (auto* box = outlet<QCheckBox>(QStringLiteral("animateCheckBox")))
        d.setBool(box->isChecked(), SlideshowSettings::Animate);
    if (auto* box = outlet<QCheckBox>(QStringLiteral("upscaleCheckBox")))
        d.setBool(box->isChecked(), SlideshowSettings::UpscaleImages);
    if (auto* box = outlet<QCheckBox>(QStringLiteral("narrativeCheckBox")))
        d.setBool(box->isChecked(), SlideshowSettings::ShowNarrative);
}

SlideshowView* SlideshowConfigurationSheet::startSlideshow()
{
    writeSettings();
    // Fetched before close(), while the sheet is still attached; the message for an empty show
    // needs it.
    QWidget* window = windowForSheet();
    close();
    QList<BaseMedia*> objects;
    // A list that was set is used even when empty. Only without one does the sheet fetch all
    // pictures of the context.
    if (m_availableObjects) {
        objects = *m_availableObjects;
    } else if (m_context) {
        for (ManagedObject* object : m_context->executeFetchRequest(FetchRequest(QStringLiteral("MediaPicture"))))
            if (auto* media = dynamic_cast<BaseMedia*>(object))
                objects << media;
    }
    if (objects.isEmpty()) {
        EditingSupport::inform(window, EditingSupport::appString(QStringLiteral("_SlideshowConfigurationSheet_NoPicturesMessageText")),
                               EditingSupport::appString(QStringLiteral("_SlideshowConfigurationSheet_NoPicturesInformativeText")),
                               QStringLiteral("MediaBrowserListIcon.png"));
        // No view is created, so callers must expect null.
        return nullptr;
    }
    UserDefaults& d = UserDefaults::standardUserDefaults();
    // The size is provisional; the layout of the full-screen window sets the real one.
    auto* view = new SlideshowView(QRectF(0, 0, 1000, 1000));
    view->setSecondsToNextObject(d.floatForKey(SlideshowSettings::SecondsToNextObject));
    view->setAnimateSlideshow(d.boolForKey(SlideshowSettings::Animate));
    // Read by setObjects() when it sorts, so setting it afterwards would not reorder the list. The
    // other settings likewise shape the first slide.
    view->setSortingOrder(int(d.integerForKey(SlideshowSettings::SortingOrder)));
    view->setUpscaleImages(d.boolForKey(SlideshowSettings::UpscaleImages));
    view->setShowNarrativeReportInDescription(d.boolForKey(SlideshowSettings::ShowNarrative));
    view->setObjects(objects);
    // From here on the window owns the view, and the returned pointer is valid only until the
    // window closes.
    view->openInFullscreenWindow();
    return view;
}

// Has to run before a sheet is created, since it registers the widgets the sheet is built from.
// The handler limits the show to the media it is given, and deletes a sheet that could not be
// opened.
void SlideshowConfigurationSheet::install()
{
    registerNib();
    SharedSubView_Media::setSlideshowHandler([](ManagedObjectContext* context, const QList<BaseMedia*>& media, QWidget* window) {
        auto* sheet = new SlideshowConfigurationSheet(context);
        sheet->setAvailableObjects(media);
        if (!sheet->openAsSheetModalForWindow(window))
            delete sheet;
    });
}
