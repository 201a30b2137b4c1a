/*
 * Turns one use of a medium into a card on the wall: it picks the badge, composes the lines of
 * text, describes the thumbnail to load and paints the result. A picture card hands its work out
 * as a job from cacheJob and gets the images back through setLoadedImage; until then it draws the
 * view's placeholder. The frame feeds the size in the job and every drawing position, so it should
 * be set before either is asked for. Text and its layout are made on first use and kept, and
 * generateText discards both together.
 */
#include "media/MediaBrowserItem.h"

#include "media/MediaBrowserPane.h"
#include "media/MediaBrowserView.h"

#include "panes/FunctionPaneDescription.h"
#include "panes/PathPaneContainerController.h"

#include "VTGeometryHelper.h"
#include "model/Event.h"
#include "model/Fact.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/MediaContainer.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaVideo.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Source.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTextOption>

#include <cmath>

namespace {

std::function<int()>& randomGenerator()
{
    // One generator serves all cards. As a function-local static it is built on the first call, so
    // it does not depend on the order in which globals are initialised.
    static std::function<int()> generator;
    return generator;
}

// The card text's sizes are the points of the wall's design: one point is one logical pixel.
QFont cardFont(MediaBrowserPane* pane, bool bold, int size)
{
    // Without a pane the font comes from the base options class, which is told neither weight nor
    // size, so both are set again below for either source.
    QFont font = pane ? (bold ? pane->boldFontOfSize(size) : pane->normalFontOfSize(size))
                      : BaseOptionsAndFontsFunctionPaneController::baseFont();
    font.setBold(bold);
    font.setPixelSize(size);
    return font;
}

// Gives an empty string when the person has no event of that type, which generateText reads as "no
// date". An event without a date looks the same.
QString dateOfFirstEvent(const Person* person, const char* key)
{
    const PersonEvent* event = person->firstEventOfType(PersonEvent::eventTypeForKey(QString::fromLatin1(key)));
    return event ? event->date() : QString();
}

} // namespace

namespace {

// The picture at the top of a card: P is the image's size fitted (never enlarged) into the card
// above the text area.
QRectF pictureRect(const QRectF& frame, const QSizeF& imageSize)
{
    return VTGeometryHelper::fittedRectInBounds(
        QRectF(frame.x(), frame.y(), frame.width(), frame.height() - MediaBrowserItem::TextHeight), imageSize);
}

// Places an image so that the untilted picture inside it lands on `picture`. The size is taken in
// points: an image of 400 by 300 pixels at ratio 2 covers 200 by 150, and using its pixel size
// would draw it twice as large.
void drawComposed(QPainter* painter, const QRectF& picture, const MediaBrowserComposedImage& composed)
{
    if (composed.isNull())
        return;
    const QSizeF size = composed.image.deviceIndependentSize();
    painter->drawImage(QRectF(picture.topLeft() + composed.offset, size), composed.image);
}

} // namespace

// ---- MediaBrowserItem ----

MediaBrowserItem::MediaBrowserItem(MediaRelation* relation, MediaBrowserPane* pane)
    : m_relation(relation), m_media(relation ? relation->baseMedia() : nullptr), m_pane(pane)
{
    // The first matching cast decides. A missing relation or record fails all of them and ends
    // with the person badge, so the type always has a value to draw with.
    const MediaContainer* container = record();
    if (dynamic_cast<const Family*>(container))
        m_badgeType = FamilyBadge;
    else if (dynamic_cast<const Event*>(container) || dynamic_cast<const Fact*>(container))
        m_badgeType = EventBadge;
    else if (dynamic_cast<const Source*>(container))
        m_badgeType = SourceBadge;
    else
        m_badgeType = PersonBadge;
}

MediaBrowserItem::~MediaBrowserItem() = default;

MediaContainer* MediaBrowserItem::record() const
{
    return m_relation ? m_relation->mediaContainer() : nullptr;
}

// Passing an empty function makes nextRandom fall back to Qt's global generator. Cards that
// already exist keep their lean, because it is drawn in their constructor.
void MediaBrowserItem::setRandomGenerator(std::function<int()> generator)
{
    randomGenerator() = std::move(generator);
}

// The limit of bounded() is exclusive, so Qt's generator yields at most 2147483646, which fits an
// int. In the lean formula 0 becomes +7.5 degrees, 1073741824 becomes 0, and the largest values
// come close to -7.5.
int MediaBrowserItem::nextRandom()
{
    if (randomGenerator())
        return randomGenerator()();
    return int(QRandomGenerator::global()->bounded(0x7fffffff));
}

int MediaBrowserItem::distanceToView(const QRectF& bounds) const
{
    const int dy = int((m_frame.y() + m_frame.height() * 0.5) - (bounds.y() + bounds.height() * 0.5));
    const int dx = int((m_frame.x() + m_frame.width() * 0.5) - (bounds.x() + bounds.width() * 0.5));
    return std::abs(dx) + std::abs(dy);
}

// An invalid date means there is nothing to sort by; callers must expect it for a missing record,
// a kind not listed here, or a record without a date.
QDateTime MediaBrowserItem::dateForSorting() const
{
    MediaContainer* container = record();
    if (auto* person = dynamic_cast<Person*>(container))
        return person->birthDateAsDate();
    if (auto* family = dynamic_cast<Family*>(container)) {
        // A family falls back from the marriage to the man's birth and then to the woman's. Each
        // step runs only while the date is still invalid, so a known marriage date wins.
        QDateTime date = family->marriageDateAsDate();
        if (!date.isValid() && family->man())
            date = family->man()->birthDateAsDate();
        if (!date.isValid() && family->woman())
            date = family->woman()->birthDateAsDate();
        return date;
    }
    if (auto* event = dynamic_cast<Event*>(container))
        return event->dateAsDate();
    if (auto* source = dynamic_cast<Source*>(container))
        return source->dateAsDate();
    return {};
}

// Events sort under the name of the person or family they belong to, so the two event classes are
// told apart here, while dateForSorting can use their common base. Every missing link gives an
// empty string.
QString MediaBrowserItem::stringForSorting() const
{
    MediaContainer* container = record();
    if (auto* person = dynamic_cast<Person*>(container))
        return person->fullName();
    if (auto* family = dynamic_cast<Family*>(container))
        return family->representativePerson() ? family->representativePerson()->fullName() : QString();
    if (auto* event = dynamic_cast<PersonEvent*>(container))
        return event->person() ? event->person()->fullName() : QString();
    if (auto* event = dynamic_cast<FamilyEvent*>(container)) {
        Family* family = event->family();
        return family && family->representativePerson() ? family->representativePerson()->fullName() : QString();
    }
    if (auto* source = dynamic_cast<Source*>(container))
        return source->title();
    return {};
}

// The dots come on top of `length`: with a limit of 20, a text of 20 characters stays whole and
// one of 21 becomes 23 characters long.
QString MediaBrowserItem::cutString(const QString& text, int length)
{
    return text.size() > length ? text.left(length) + QStringLiteral("...") : text;
}

// The reference points into the card's own vector, and a later generateText call replaces the
// pieces behind it.
const std::vector<MediaBrowserItem::TextPiece>& MediaBrowserItem::text()
{
    if (!m_textGenerated)
        generateText();
    return m_text;
}

void MediaBrowserItem::generateText()
{
    m_textGenerated = true;
    m_text.clear();
    // drawBasePart compares just the number of pieces with the number of layouts, so new text with
    // the same number of lines would be painted with the old layouts if these were kept.
    m_laidOut.clear();
    MediaBrowserPane* pane = m_pane.data();
    if (m_media) {
        const QString title = m_media->title();
        if (!title.isEmpty())
            m_text.push_back({cutString(title, 20), cardFont(pane, true, 12)});
    }
    MediaContainer* container = record();
    if (auto* person = dynamic_cast<Person*>(container)) {
        m_text.push_back({cutString(person->fullName(), 22), cardFont(pane, true, 11)});
        // The line of dates hangs on the birth: without one, a known death is not shown either.
        const QString birth = dateOfFirstEvent(person, "_PersonEvent_Birth");
        if (!birth.isEmpty()) {
            const QString death = dateOfFirstEvent(person, "_PersonEvent_Death");
            // With "1900" and "1970" this gives "(1900 - 1970)"; a birth alone stands without
            // brackets. Passing both values to one arg() call fills them in together, so a percent
            // sign in the first cannot be taken for a place marker.
            const QString dates = death.isEmpty() ? birth : QStringLiteral("(%1 - %2)").arg(birth, death);
            m_text.push_back({cutString(dates, 30), cardFont(pane, false, 9)});
        }
    } else if (container) {
        m_text.push_back({cutString(container->objectDescription(), 45), cardFont(pane, true, 11)});
    }
}

// Cards without a picture have no job. Since hasImageToLoad is false for them too, cacheContent
// leaves them alone instead of marking a failure.
std::optional<MediaBrowserThumbnailJob> MediaBrowserItem::cacheJob(qreal) const
{
    return std::nullopt;
}

void MediaBrowserItem::cacheContent(qreal devicePixelRatio)
{
    // No job has two meanings: the kind has no picture, which is fine, or a picture card found no
    // thumbnail path, which counts as a failed load.
    const std::optional<MediaBrowserThumbnailJob> job = cacheJob(devicePixelRatio);
    if (!job) {
        if (hasImageToLoad()) {
            setLoadFailed();
            qWarning().noquote() << QStringLiteral("could not load picture %1").arg(m_media ? m_media->objectDescription() : QString());
        }
        return;
    }
    const MediaBrowserThumbnailResult result = MediaBrowserImageLoader::run(*job);
    // A null thumbnail is how the loader reports unreadable files. Marking the failure keeps the
    // placeholder on the card.
    if (result.thumbnail.isNull()) {
        setLoadFailed();
        qWarning().noquote() << QStringLiteral("could not load picture %1").arg(m_media ? m_media->objectDescription() : QString());
        return;
    }
    setLoadedImage(result.thumbnail, result.composed);
}

// Kinds that hold no picture ignore a result handed to them.
void MediaBrowserItem::setLoadedImage(const QImage&, const MediaBrowserComposedImage&) {}

// The frame is widened before the test because a leaning picture and its shadow can reach beyond
// it; testing the bare frame would leave cut-off edges when a neighbouring strip is repainted.
void MediaBrowserItem::drawWithClipRect(QPainter* painter, const QRectF& clip, bool hovered, MediaBrowserView* view)
{
    if (!m_frame.adjusted(-MediaBrowserView::RedisplayOutset, -MediaBrowserView::RedisplayOutset,
                          MediaBrowserView::RedisplayOutset, MediaBrowserView::RedisplayOutset)
             .intersects(clip))
        return;
    drawImagePart(painter, hovered, view);
}

void MediaBrowserItem::drawBasePart(QPainter* painter, bool hovered, MediaBrowserView* view)
{
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QRectF area(m_frame.x(), m_frame.bottom() - TextHeight, m_frame.width(), TextHeight);
    // The badges are made at the wall's card size.
    drawComposed(painter, area, view->badgeImage(m_badgeType, hovered, dpr));

    const std::vector<TextPiece>& pieces = text();
    // The inset of 15 on each side leaves 50 of the 80 points of height for text; what runs
    // further down is clipped.
    const QRectF box = area.adjusted(15, 15, -15, -15);
    if (m_laidOut.size() != pieces.size()) {
        m_laidOut.clear();
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        for (const TextPiece& piece : pieces) {
            QStaticText laid(piece.text);
            // Names and titles come from the user's data; the default format guesses, and could
            // read something like "<b>" as markup.
            laid.setTextFormat(Qt::PlainText);
            laid.setTextOption(option);
            laid.setTextWidth(box.width());
            laid.prepare(QTransform(), piece.font);
            m_laidOut.push_back(laid);
        }
    }
    painter->save();
    // Intersecting keeps the clip the caller has set, where replacing it would let text paint
    // outside the area being redrawn. The 2 extra points leave room for the light line offset by
    // one.
    painter->setClipRect(box.adjusted(-2, -2, 2, 2), Qt::IntersectClip);
    qreal y = box.y();
    for (size_t i = 0; i < pieces.size(); ++i) {
        painter->setFont(pieces[i].font);
        // A light line one point below and to the right lifts the text off the badge.
        painter->setPen(QColor(255, 255, 255, 200));
        painter->drawStaticText(QPointF(box.x() + 1, y + 1), m_laidOut[i]);
        painter->setPen(Qt::black);
        painter->drawStaticText(QPointF(box.x(), y), m_laidOut[i]);
        // The step is the height of the laid-out text, so a title wrapped onto two lines pushes
        // the following pieces down.
        y += m_laidOut[i].size().height();
    }
    painter->restore();
}

void MediaBrowserItem::drawImagePart(QPainter* painter, bool hovered, MediaBrowserView* view)
{
    drawBasePart(painter, hovered, view);
}

void MediaBrowserItem::itemClicked()
{
    MediaContainer* container = record();
    MediaBrowserPane* pane = m_pane.data();
    if (!container || !pane || !pane->pathPaneContainerController())
        return;
    if (FunctionPaneDescriptionPtr description = FunctionPaneDescription::fromVariant(container->objectEditFunctionPaneDescription()))
        pane->pathPaneContainerController()->appendFunctionPaneWithFunctionPaneDescription(description);
}

// ---- MediaBrowserItemImage ----

MediaBrowserItemImage::MediaBrowserItemImage(MediaRelation* relation, MediaBrowserPane* pane)
    : MediaBrowserItem(relation, pane)
{
    // Between -7.5 and +7.5 degrees, drawn once per card.
    m_rotation = 7.5 - 15.0 * double(nextRandom()) / 2147483648.0;
}

// Takes the key from a real job, so the two cannot drift apart. It is empty when there is no
// thumbnail path.
QString MediaBrowserItemImage::cacheKey(qreal devicePixelRatio) const
{
    const std::optional<MediaBrowserThumbnailJob> job = cacheJob(devicePixelRatio);
    return job ? job->cacheKey : QString();
}

std::optional<MediaBrowserThumbnailJob> MediaBrowserItemImage::cacheJob(qreal devicePixelRatio) const
{
    if (!m_sourceKnown) {
        // Set before the lookup and whatever it finds, so an empty path is remembered as well. The
        // lookup calls virtual methods of the derived kinds, which the base constructor could not
        // reach.
        m_sourceKnown = true;
        m_thumbnailPath = thumbnailPath();
        m_region = region();
        // The full picture is needed just for cutting out a region; without one the path stays
        // empty.
        m_picturePath = m_region ? picturePath() : QString();
    }
    if (m_thumbnailPath.isEmpty())
        return std::nullopt;
    MediaBrowserThumbnailJob job;
    job.thumbnailPath = m_thumbnailPath;
    job.picturePath = m_picturePath;
    job.region = m_region;
    job.fitSize = QSizeF(m_frame.width() - 30, m_frame.height() - TextHeight);
    // A card without a frame yet would ask for -30 by -80. The fallback of 170 by 120 is what a
    // card of 200 by 200 gets.
    if (job.fitSize.isEmpty())
        job.fitSize = QSizeF(170, 120);
    job.devicePixelRatio = devicePixelRatio;
    job.rotation = m_rotation;
    // The key holds whatever changes the thumbnail: path, size, pixel ratio and, below, the
    // region. The lean is left out on purpose of sharing, so cards of one medium can use one
    // thumbnail, but the composed look belongs to a single card.
    job.cacheKey = QStringLiteral("%1|%2x%3@%4").arg(m_thumbnailPath).arg(job.fitSize.width()).arg(job.fitSize.height()).arg(devicePixelRatio);
    if (m_region)
        job.cacheKey += QStringLiteral("|%1,%2,%3,%4").arg(m_region->x()).arg(m_region->y()).arg(m_region->width()).arg(m_region->height());
    return job;
}

void MediaBrowserItemImage::setLoadedImage(const QImage& thumbnail, const MediaBrowserComposedImage& composed)
{
    m_image = thumbnail;
    m_composed = composed;
}

// The card counts as not cached again and shows the placeholder. Paths, region and lean stay, so a
// reload brings back the same look.
void MediaBrowserItemImage::dropImage()
{
    m_image = QImage();
    m_composed = {};
}

void MediaBrowserItemImage::drawImagePart(QPainter* painter, bool hovered, MediaBrowserView* view)
{
    // The base goes first because the tilted picture and its shadow may overlap the badge.
    drawBasePart(painter, hovered, view);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (m_image.isNull()) {
        drawComposed(painter, pictureRect(m_frame, view->placeholderSize()), view->placeholderImage(hovered, dpr));
        return;
    }
    const QRectF picture = pictureRect(m_frame, m_image.deviceIndependentSize());
    // The card stores just its normal look; the hovered one is asked from the view when it is
    // needed.
    if (hovered)
        drawComposed(painter, picture, view->hoveredImage(this, dpr));
    else
        drawComposed(painter, picture, m_composed);
}

// ---- kinds ----

MediaBrowserItemPicture::MediaBrowserItemPicture(MediaRelation* relation, MediaBrowserPane* pane)
    : MediaBrowserItemImage(relation, pane)
{
    // Read once, so a changed setting takes effect on newly made cards. Without a pane it counts
    // as on.
    m_onlyShowAssignments = pane ? pane->boolSetting("onlyShowAssignments") : true;
}

// A medium of another class gives an empty path, which cacheJob turns into "no job".
QString MediaBrowserItemPicture::thumbnailPath() const
{
    auto* picture = dynamic_cast<MediaPicture*>(m_media);
    return picture ? picture->thumbnailFilePath().toLocalFile() : QString();
}

QString MediaBrowserItemPicture::picturePath() const
{
    auto* picture = dynamic_cast<MediaPicture*>(m_media);
    return picture ? picture->pictureFilePath().toLocalFile() : QString();
}

// No region means the whole picture is shown, either because the setting is off or because none is
// given for this record.
std::optional<QRectF> MediaBrowserItemPicture::region() const
{
    auto* picture = dynamic_cast<MediaPicture*>(m_media);
    if (!m_onlyShowAssignments || !picture)
        return std::nullopt;
    return picture->regionForMediaContainer(record());
}

QString MediaBrowserItemVideo::thumbnailPath() const
{
    auto* video = dynamic_cast<MediaVideo*>(m_media);
    return video ? video->thumbnailFilePath().toLocalFile() : QString();
}

QString MediaBrowserItemPDF::thumbnailPath() const
{
    auto* pdf = dynamic_cast<MediaPDF*>(m_media);
    return pdf ? pdf->thumbnailFilePath().toLocalFile() : QString();
}

// Nothing is loaded for recordings; the view supplies the icon, fitted into the same area as a
// picture.
void MediaBrowserItemAudio::drawImagePart(QPainter* painter, bool hovered, MediaBrowserView* view)
{
    drawBasePart(painter, hovered, view);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    drawComposed(painter, pictureRect(m_frame, view->audioIconSize()), view->audioImage(hovered, dpr));
}
