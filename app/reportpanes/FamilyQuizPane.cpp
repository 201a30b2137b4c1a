/*
 * Runs a quiz as a chain of question cards on a layer tree. The pane owns the question generator,
 * and the view takes one question at a time from it. A clicked button makes its card report to its
 * delegate, the view, which counts the answer, refreshes the score line, puts up the next card
 * and, after a delay, sends the answered one flying out. A card in flight stays in a list until
 * its animation ends. The score line's blur follows the animation clock's frames, apart from the
 * cards. Layer coordinates have y growing upward, unlike Qt's images.
 */
#include "reportpanes/FamilyQuizPane.h"

#include "reportpanes/ReportPanesSupport.h"

#include "panes/AppImages.h"
#include "panes/BadgeLayers.h"
#include "panes/ButtonLayer.h"
#include "panes/ImageLayer.h"

#include "foundation/Format.h"
#include "layers/Animation.h"
#include "layers/AnimationClock.h"
#include "layers/LayerAction.h"
#include "layers/MediaTimingFunction.h"
#include "layers/Transaction.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>
#include <utility>

namespace {

QFont systemFont(qreal size)
{
    QFont font = QApplication::font();
    font.setPointSizeF(size);
    return font;
}

// Loads a named picture at two pixels per point: 128 x 128 points ask for 256 x 256 pixels. The
// ratio is set on the image so that it paints at its size in points. An unknown name gives a null
// image, which callers have to allow for.
QImage pictureNamed(const QString& name, const QSizeF& points)
{
    const QIcon icon = AppImages::iconNamed(name);
    if (icon.isNull())
        return {};
    QImage image = icon.pixmap(points.toSize(), 2.0).toImage();
    image.setDevicePixelRatio(2.0);
    return image;
}

// A key-frame animation of "position" through a cubic curve, sampled finely enough to look smooth.
std::shared_ptr<KeyframeAnimation> curveAnimation(const QPointF& from, const QPointF& c1, const QPointF& c2, const QPointF& to,
                                                  double duration, const QString& timing)
{
    constexpr int kSteps = 48;
    QVariantList values;
    values.reserve(kSteps + 1);
    // Both ends are included, so 48 steps give 49 values. They are evenly spaced in the curve's
    // parameter, not in distance; the timing function then shapes the speed over the whole flight.
    for (int i = 0; i <= kSteps; ++i)
        values.append(FamilyQuizPaneView::cubicPoint(from, c1, c2, to, double(i) / kSteps));
    auto animation = KeyframeAnimation::animationWithKeyPath(QStringLiteral("position"));
    animation->setValues(values);
    animation->setDuration(duration);
    animation->setTimingFunction(MediaTimingFunction::functionWithName(timing));
    return animation;
}

std::shared_ptr<BasicAnimation> rotationAnimation(double from, double to, double duration, const QString& timing)
{
    auto animation = BasicAnimation::animationWithKeyPath(QStringLiteral("transform.rotation.z"));
    animation->setFromValue(from);
    animation->setToValue(to);
    animation->setDuration(duration);
    animation->setTimingFunction(MediaTimingFunction::functionWithName(timing));
    return animation;
}

// Three box passes come close to a Gaussian of about `radius` pixels.
void boxBlur(QImage& image, int radius)
{
    // Works in place on 32-bit pixels that should be premultiplied. With plain ARGB, the colour
    // stored in transparent pixels would bleed into the edges of the text.
    if (radius <= 0 || image.isNull())
        return;
    const int w = image.width();
    const int h = image.height();
    // One buffer serves both directions, so it has the length of the longer side.
    std::vector<QRgb> line(std::max(w, h));
    // Blurs every row or every column once. A box blur splits into a horizontal and a vertical
    // pass, and a running sum keeps the cost per pixel the same for any radius.
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int n = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(o))[i] : reinterpret_cast<QRgb*>(image.scanLine(i))[o];
            };
            // The line is copied first because the results overwrite the image, while the sum
            // still has to subtract the old values of pixels already written.
            for (int i = 0; i < n; ++i)
                line[i] = at(i);
            int sum[4] = {0, 0, 0, 0};
            auto add = [&](int i, int sign) {
                // Pixels beyond the ends count as transparent black. The divisor stays the full
                // window width, so content fades out towards the border instead of being smeared
                // along it.
                if (i < 0 || i >= n)
                    return;
                const QRgb c = line[i];
                sum[0] += sign * qAlpha(c);
                sum[1] += sign * qRed(c);
                sum[2] += sign * qGreen(c);
                sum[3] += sign * qBlue(c);
            };
            // Primes the sum with the window of pixel 0 except its right end, which the loop below
            // adds. For radius 2 that is -2 to 1, and the first step adds pixel 2 to make five.
            for (int i = -radius; i < radius; ++i)
                add(i, 1);
            const int count = 2 * radius + 1;
            for (int i = 0; i < n; ++i) {
                add(i + radius, 1);
                // The order of add, write and subtract matters: the window is complete, from i -
                // radius to i + radius, just at this line. With radius 2, a lone pixel of alpha
                // 255 becomes five pixels of 51 after one pass.
                at(i) = qRgba(sum[1] / count, sum[2] / count, sum[3] / count, sum[0] / count);
                add(i - radius, -1);
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

// Seconds for the blur to grow, and again for it to shrink. The whole effect lasts twice this, the
// same as the autoreversing pulse in startUnblur().
constexpr double kBlurHalfDuration = 0.5;
// The largest radius, in points. It also fixes the padding in drawInContext(), so the padded image
// keeps its size while the radius changes.
constexpr qreal kBlurMaximum = 8.0;

} // namespace

// ---- FamilyQuizPane ----

FamilyQuizPane::FamilyQuizPane(const FunctionPaneDescriptionPtr& description)
    : BaseFunctionPaneController(description), m_quizGenerator(std::make_unique<QuizGenerator>(managedObjectContext()))
{
}

FamilyQuizPane::~FamilyQuizPane() = default;

QString FamilyQuizPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return ReportPanesSupport::appString(QStringLiteral("_FamilyQuizPaneName"));
}

QImage FamilyQuizPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("FamilyQuizListIcon.png"));
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

QString FamilyQuizPane::nibName() const
{
    return QStringLiteral("FamilyQuizPane.nib");
}

QList<QObject*> FamilyQuizPane::buildNibObjects(QObject* owner)
{
    auto* view = new FamilyQuizPaneView;
    view->setObjectName(QStringLiteral("contentView"));
    // The cast gives null for an owner of another type. The view then finds no generator and shows
    // the badge for too little data instead of a question.
    view->setFamilyQuizPane(qobject_cast<FamilyQuizPane*>(owner));
    return {view};
}

void FamilyQuizPane::nibDidLoad()
{
    // The base class goes first, since the content view is read right after it. Without a view of
    // the expected type the game simply doesn't start.
    BaseFunctionPaneController::nibDidLoad();
    m_quizView = qobject_cast<FamilyQuizPaneView*>(contentView());
    if (m_quizView)
        m_quizView->awakeFromNib();
}

// ---- FamilyQuizPaneScoreLayer ----

void FamilyQuizPaneScoreLayer::setBlurRadius(qreal radius)
{
    // Both sides are shifted by 1 because qFuzzyCompare() is of no use when one value is 0, and 0
    // is the resting radius here. An unchanged radius costs no redraw.
    if (qFuzzyCompare(radius + 1, m_blurRadius + 1))
        return;
    m_blurRadius = radius;
    setNeedsDisplay();
}

void FamilyQuizPaneScoreLayer::startUnblur()
{
    // A call during a running blur starts it over: the radius is worked out from this time alone,
    // so it begins again at 0.
    m_blurStart = AnimationClock::currentTime();
    // The blur itself is drawn here; this animation keeps the clock ticking for its length and
    // names it as the other layer animations are named.
    auto pulse = BasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
    pulse->setFromValue(opacity());
    pulse->setToValue(opacity());
    pulse->setDuration(kBlurHalfDuration);
    pulse->setAutoreverses(true);
    pulse->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeInEaseOut")));
    addAnimation(pulse, QStringLiteral("unblur"));
}

bool FamilyQuizPaneScoreLayer::updateBlur()
{
    if (m_blurStart < 0)
        return false;
    // Time in half durations: 0 to 1 grows the blur, 1 to 2 shrinks it. At 0.25 s t is 0.5, and at
    // 0.75 s it is 1.5, which folds back to phase 0.5 and gives the same radius.
    const double t = (AnimationClock::currentTime() - m_blurStart) / kBlurHalfDuration;
    // A negative t means the clock reads earlier than the start; that ends the blur as well. The
    // start goes back to -1, the mark for no blur running, and the text is left sharp.
    if (t >= 2.0 || t < 0) {
        m_blurStart = -1;
        setBlurRadius(0);
        return false;
    }
    static const auto ease = MediaTimingFunction::functionWithName(QStringLiteral("easeInEaseOut"));
    const double phase = t <= 1.0 ? t : 2.0 - t;
    setBlurRadius(kBlurMaximum * ease->valueAt(phase));
    return true;
}

void FamilyQuizPaneScoreLayer::drawInContext(QPainter* painter)
{
    // Too little blur to see, so the text is drawn straight to the painter without the detour
    // through an image.
    if (m_blurRadius < 0.05) {
        AdvancedTextLayer::drawInContext(painter);
        return;
    }
    const QRectF b = bounds();
    const qreal scale = std::max<qreal>(1.0, AppImages::devicePixelRatio(painter));
    // Room for the blur to spread beyond the bounds. At scale 2 the padding is 32 pixels; the box
    // radius reaches 8 at most, and three passes spread 24, so nothing is cut off at the image
    // border.
    const int pad = int(std::ceil(kBlurMaximum * 2 * scale));
    QImage image(QSize(int(std::ceil(b.width() * scale)) + 2 * pad, int(std::ceil(b.height() * scale)) + 2 * pad),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        // Maps layer coordinates, with y upward, onto the image, with y downward: the bottom edge
        // of the bounds lands at pad plus the scaled height, the top edge at pad.
        p.translate(pad, pad + b.height() * scale);
        p.scale(scale, -scale);
        p.translate(-b.x(), -b.y());
        AdvancedTextLayer::drawInContext(&p);
    }
    // Half the radius, in device pixels, goes to each box pass. It is at least 1, as a radius of 0
    // would leave the text sharp.
    boxBlur(image, std::max(1, int(std::lround(m_blurRadius * scale / 2))));
    const QRectF target(-pad / scale, -pad / scale, b.width() + 2 * pad / scale, b.height() + 2 * pad / scale);
    painter->save();
    // The image is stored top row first, so it has to be drawn through an upright transform; in
    // the layer's own y-up coordinates it would appear upside down. The target reaches out by the
    // padding, which puts the text back at its unblurred place.
    painter->setTransform(Layer::uprightTransform(b) * painter->transform());
    painter->drawImage(target, image);
    painter->restore();
}

// ---- FamilyQuizPaneQuestionLayer ----

FamilyQuizPaneQuestionLayer::FamilyQuizPaneQuestionLayer(std::unique_ptr<QuizQuestionObject> question,
                                                         FamilyQuizPaneQuestionLayerDelegate* delegate)
    : m_quizQuestionObject(std::move(question)), m_quizDelegate(delegate)
{
    // The background is drawn to fit the bounds, so a resized card needs a new drawing.
    setNeedsDisplayOnBoundsChange(true);

    m_questionTextLayer = AdvancedTextLayer::layer();
    m_questionTextLayer->setNeedsDisplayOnBoundsChange(true);
    m_questionTextLayer->setString(m_quizQuestionObject ? m_quizQuestionObject->localizedQuestionString() : QString());
    m_questionTextLayer->setFont(systemFont(24));
    m_questionTextLayer->setColor(Qt::black);
    m_questionTextLayer->setTextShadowOpacity(0.5f);
    m_questionTextLayer->setTextShadowBlurRadius(4);
    m_questionTextLayer->setTextShadowOffset(QSizeF(2, -2));
    m_questionTextLayer->setVerticalAlignment(2);
    m_questionTextLayer->setMaximumLineHeight(40);
    // As delegate of its sublayers the card answers their action requests through
    // actionForLayer(), which keeps their changes from animating.
    m_questionTextLayer->setDelegate(this);
    addSublayer(m_questionTextLayer);

    const QStringList answers = m_quizQuestionObject ? m_quizQuestionObject->localizedAnswers() : QStringList();
    // Without a question there are no buttons. An index that matches no answer, such as -1, gives
    // every button the wrong-answer action.
    const int correct = m_quizQuestionObject ? m_quizQuestionObject->correctAnswerIndex() : -1;
    for (int i = 0; i < answers.size(); ++i) {
        auto button = TextButtonLayer::layer();
        button->setTitle(answers.at(i));
        button->setDelegate(this);
        button->setTitleFontSize(16);
        button->setStandardDarkBorderAndBackground();
        button->setNeedsDisplayOnBoundsChange(true);
        button->setTitleColor(Qt::white);
        // The card owns its buttons, so a button never outlives the card its action reaches.
        if (i == correct)
            button->setAction([this](ButtonLayer* b) {
                if (m_acceptsClicks)
                    correctAnswerClicked(b);
            });
        else
            button->setAction([this](ButtonLayer* b) {
                if (m_acceptsClicks)
                    wrongAnswerClicked(b);
            });
        m_buttons.push_back(button);
        addSublayer(button);
    }

    m_pinRopeImageLayer = ImageLayer::layer();
    m_pinRopeImageLayer->setImage(pictureNamed(QStringLiteral("FamilyQuizPaneQuestionLayerPinRope.png"), QSizeF(325, 244)));
    m_pinRopeImageLayer->setDelegate(this);
    // Added last, so that the rope and pin lie over the card and its contents.
    addSublayer(m_pinRopeImageLayer);
}

FamilyQuizPaneQuestionLayer::~FamilyQuizPaneQuestionLayer()
{
    // The sublayers are shared and hold plain pointers to this card, as delegate and in the button
    // actions. Clearing them keeps a layer that someone still holds from calling into a destroyed
    // card.
    m_questionTextLayer->setDelegate(nullptr);
    for (const auto& button : m_buttons) {
        button->setDelegate(nullptr);
        button->setAction({});
    }
    m_pinRopeImageLayer->setDelegate(nullptr);
}

void FamilyQuizPaneQuestionLayer::correctAnswerClicked(ButtonLayer* button)
{
    // A card counts one answer.
    if (std::exchange(m_answered, true))
        return;
    // The delegate moves on to the next question inside this call and lets go of its pointer to
    // this card. Its delayed call holds the card meanwhile, so the button can still be coloured
    // below.
    if (m_quizDelegate)
        m_quizDelegate->didSelectCorrectAnswer();
    button->setBackgroundColor(correctColor());
}

void FamilyQuizPaneQuestionLayer::wrongAnswerClicked(ButtonLayer* button)
{
    if (std::exchange(m_answered, true))
        return;
    if (m_quizDelegate)
        m_quizDelegate->didSelectWrongAnswer();
    button->setBackgroundColor(wrongColor());
    // A wrong choice also reveals the right one. Button indexes equal answer indexes, and the
    // range check covers a missing question or an index without a button.
    const int correct = m_quizQuestionObject ? m_quizQuestionObject->correctAnswerIndex() : -1;
    if (correct >= 0 && correct < int(m_buttons.size()))
        m_buttons[std::size_t(correct)]->setBackgroundColor(correctColor());
}

void FamilyQuizPaneQuestionLayer::layoutSublayers()
{
    Layer::layoutSublayers();
    Transaction::begin();
    // Without this, the frame changes could animate and the contents would lag behind a card being
    // resized.
    Transaction::setDisableActions(true);
    const QRectF b = bounds();
    const QRectF c = b.adjusted(16, 16, -16, -16);
    const int n = int(m_buttons.size());
    for (int i = 0; i < n; ++i)
        m_buttons[std::size_t(i)]->setFrame(QRectF(c.x() + 20, c.y() + 20 + 60 * i, c.width() - 40, 40));
    // The question takes the space above the buttons. With four answers in that 600 x 400 card, y
    // is 276 and the height 368 - 276 = 92.
    const qreal y = std::trunc(c.y() + 20 + 60 * n);
    m_questionTextLayer->setFrame(QRectF(c.x() + 20, y, c.width() - 40, c.height() - y));
    // The picture is centred and overlaps the top 65 points of the layer; the other 179 of its 244
    // points stand out above it.
    m_pinRopeImageLayer->setFrame(QRectF(std::round(b.width() / 2 - 162), std::round(b.height() - 65), 325, 244));
    Transaction::commit();
}

void FamilyQuizPaneQuestionLayer::drawInContext(QPainter* painter)
{
    const QRectF c = bounds().adjusted(16, 16, -16, -16);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shadowShape;
    shadowShape.addRoundedRect(c.adjusted(1, 1, -1, -1), 16, 16);
    // 3 points right and 3 down, in y-up coordinates.
    drawWithShadow(painter, c.adjusted(-2, -2, 2, 2), Qt::black, 14, QSizeF(3, -3),
                   [&](QPainter* p) { p->fillPath(shadowShape, Qt::black); });

    QPainterPath card;
    card.addRoundedRect(c, 16, 16);
    painter->setClipPath(card);
    const QImage pattern = pictureNamed(QStringLiteral("FamilyQuizPaneQuestionLayerBackground.png"), QSizeF(128, 128));
    if (!pattern.isNull())
        painter->fillRect(bounds(), QBrush(pattern));
    else
        painter->fillRect(bounds(), QColor(0xF4, 0xEC, 0xD8));
    // y grows upward: the top of the card is c.bottom().
    QLinearGradient vertical(QPointF(0, c.bottom()), QPointF(0, c.top()));
    vertical.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.5));
    vertical.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.4));
    painter->fillRect(c, vertical);
    QLinearGradient horizontal(QPointF(c.left(), 0), QPointF(c.right(), 0));
    horizontal.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.4));
    horizontal.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.1));
    painter->fillRect(c, horizontal);
    painter->restore();
}

// A redraw of the card takes effect at once instead of fading. Other keys, among them the
// position, keep the base class's behaviour.
std::shared_ptr<LayerAction> FamilyQuizPaneQuestionLayer::actionForKey(const QString& key)
{
    if (key == QLatin1String("contents"))
        return LayerAction::null();
    return Layer::actionForKey(key);
}

std::shared_ptr<LayerAction> FamilyQuizPaneQuestionLayer::actionForLayer(Layer*, const QString&)
{
    return LayerAction::null();
}

// ---- FamilyQuizPaneView ----

FamilyQuizPaneView::FamilyQuizPaneView(QWidget* parent) : BaseCALayerView(parent)
{
    m_correctAnswersTextLayer = std::make_shared<FamilyQuizPaneScoreLayer>();
    m_correctAnswersTextLayer->setFrame(QRectF(0, 0, width(), 32));
    m_correctAnswersTextLayer->setAutoresizingMask(Layer::WidthSizable);
    m_correctAnswersTextLayer->setNeedsDisplayOnBoundsChange(true);
    m_correctAnswersTextLayer->setDelegate(this);
    m_correctAnswersTextLayer->setFont(systemFont(16));
    m_correctAnswersTextLayer->setVerticalAlignment(2);
    rootLayer()->addSublayer(m_correctAnswersTextLayer);
    // Each clock frame moves the score line's blur on. The call returns at once while no blur is
    // running.
    connect(AnimationClock::instance(), &AnimationClock::frame, this, &FamilyQuizPaneView::onAnimationFrame);
}

FamilyQuizPaneView::~FamilyQuizPaneView()
{
    // Pending delayed calls die with the view (they are bound to it); the cards must stop calling us.
    if (m_currentQuestionLayer)
        m_currentQuestionLayer->setDelegate(nullptr);
    for (const auto& card : m_movingOutQuestionLayers) {
        card->setDelegate(nullptr);
        // The completions guard the view with a QPointer, but that is cleared only later, in the
        // base class destructors. Dropping them here keeps an animation that stops in between from
        // reaching a half-destroyed view.
        for (const QString& key : {QStringLiteral("moveOut"), QStringLiteral("moveOutRotation")})
            if (auto animation = card->animationForKey(key))
                animation->setCompletion({});
    }
    m_correctAnswersTextLayer->setDelegate(nullptr);
}

void FamilyQuizPaneView::awakeFromNib()
{
    QTimer::singleShot(int(kStartDelay * 1000), this, [this] { showNextQuestion(); });
}

qint32 FamilyQuizPaneView::percentCorrect(qint32 correct, qint32 total)
{
    if (total == 0)
        return 0;
    // Converted before dividing, since an integer quotient would be 0 for all but a full score. 2
    // of 3 gives 66.67 and so 67; 1 of 8 gives 12.5 and so 13.
    const float percent = float(correct) / float(total) * 100.0f;
    return qint32(std::lround(percent));
}

QPointF FamilyQuizPaneView::cubicPoint(const QPointF& p0, const QPointF& c1, const QPointF& c2, const QPointF& p3, double t)
{
    // The four weights add up to 1, so t = 0 gives p0 and t = 1 gives p3. At t = 0.5 they are 1/8,
    // 3/8, 3/8 and 1/8: the move-in curve of an 800 x 600 view is then at (-350, 525).
    const double u = 1.0 - t;
    return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3;
}

void FamilyQuizPaneView::updateAnswersLabel()
{
    // Read before the text is replaced: the first score appears sharp, later ones blur in.
    const bool hadText = !m_correctAnswersTextLayer->string().isEmpty();
    // The localized format receives three integers in this order: correct answers, total answers,
    // percent. A translation has to match their number and type.
    const QString text = Format::stringWithFormat(ReportPanesSupport::appString(QStringLiteral("_FamilyQuizPane_AnswersString")),
                                          m_correctAnswers, m_totalAnswers, percentCorrect(m_correctAnswers, m_totalAnswers));
    m_correctAnswersTextLayer->setString(text);
    if (hadText)
        m_correctAnswersTextLayer->startUnblur();
}

void FamilyQuizPaneView::showNextQuestion()
{
    updateAnswersLabel();
    const bool answeredCardShown = m_currentQuestionLayer != nullptr;
    if (m_currentQuestionLayer) {
        // The delayed call holds the card by its own shared pointer, because the member is reset
        // below and soon names the new card. For 1.25 s the answered card stays in place showing
        // its colours; then it leaves and the new card starts to take clicks.
        std::shared_ptr<FamilyQuizPaneQuestionLayer> card = m_currentQuestionLayer;
        QTimer::singleShot(int(kOrderOutDelay * 1000), this, [this, card] {
            orderOutQuestionLayer(card);
            if (m_currentQuestionLayer)
                m_currentQuestionLayer->setAcceptsClicks(true);
        });
        m_currentQuestionLayer.reset();
    }
    std::unique_ptr<QuizQuestionObject> question = m_familyQuizPane && m_familyQuizPane->quizGenerator()
        ? m_familyQuizPane->quizGenerator()->nextQuestion()
        : nullptr;
    // With no question the game stops here and no card is current. A card just answered still
    // flies out, as its delayed call is already set.
    if (!question) {
        ErrorBadgeLayer::showErrorBadgeWithString(ReportPanesSupport::appString(QStringLiteral("_FamilyQuizPane_NotEnoughData")),
                                                  rootLayer(), Qt::white);
        return;
    }
    const QRectF bounds = rootLayer()->bounds();
    const qreal w = bounds.width();
    const qreal h = bounds.height();
    auto card = std::make_shared<FamilyQuizPaneQuestionLayer>(std::move(question), this);
    // Clicks go by where a card will be, and the new one lies over the answered card from the start:
    // while that card still shows its colours, a click there (the second of a double click) is no
    // answer to the new one.
    card->setAcceptsClicks(!answeredCardShown);
    Transaction::begin();
    Transaction::setDisableActions(true);
    // The model frame is set to the resting place at once and the animations only show the way
    // there. In an 800 x 600 view the frame is 600 x 460 around (400, 300), just where the move-in
    // curve ends, so the card doesn't jump when the animation is over.
    card->setFrame(bounds.adjusted(100, 70, -100, -70));
    card->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
    rootLayer()->addSublayer(card);
    Transaction::commit();
    card->addAnimation(curveAnimation(QPointF(-w, 2 * h), QPointF(-w, h), QPointF(0, h / 2), QPointF(w / 2, h / 2),
                                      kMoveInDuration, QStringLiteral("easeOut")),
                       QStringLiteral("moveIn"));
    card->addAnimation(rotationAnimation(-0.5, 0, kMoveInDuration, QStringLiteral("easeOut")), QStringLiteral("moveInRotation"));
    m_currentQuestionLayer = card;
    update();
}

void FamilyQuizPaneView::orderOutQuestionLayer(const std::shared_ptr<FamilyQuizPaneQuestionLayer>& card)
{
    if (!card)
        return;
    // Holds the card during its flight. The list is in order of departure, which
    // animationDidStop() relies on.
    m_movingOutQuestionLayers.push_back(card);
    const QRectF bounds = rootLayer()->bounds();
    const qreal w = bounds.width();
    const qreal h = bounds.height();
    auto move = curveAnimation(QPointF(w / 2, h / 2), QPointF(w, h / 2), QPointF(1.5 * w, h), QPointF(2 * w, 2 * h),
                               kMoveOutDuration, QStringLiteral("easeIn"));
    // The finished animation stays in force, so the card remains out of view until
    // animationDidStop() removes it instead of showing at rest again.
    move->setRemovedOnCompletion(false);
    move->setFillMode(Animation::FillMode::Forwards);
    QPointer<FamilyQuizPaneView> self(this);
    move->setCompletion([self](bool finished) {
        if (self)
            self->animationDidStop(finished);
    });
    card->addAnimation(move, QStringLiteral("moveOut"));
    auto turn = rotationAnimation(0, 0.5, kMoveOutDuration, QStringLiteral("easeIn"));
    turn->setRemovedOnCompletion(false);
    turn->setFillMode(Animation::FillMode::Forwards);
    card->addAnimation(turn, QStringLiteral("moveOutRotation"));
    // The card already shows its flight; its model goes to the end without an animation of its own.
    Transaction::begin();
    Transaction::setDisableActions(true);
    card->setPosition(QPointF(2 * w, 2 * h));
    Transaction::commit();
}

void FamilyQuizPaneView::animationDidStop(bool)
{
    if (m_movingOutQuestionLayers.empty())
        return;
    // All flights last equally long, so the one that ends is taken to be the oldest. Its card is
    // found by place in the list, not by identity. The local pointer keeps it alive while it is
    // detached.
    std::shared_ptr<FamilyQuizPaneQuestionLayer> oldest = m_movingOutQuestionLayers.front();
    m_movingOutQuestionLayers.pop_front();
    oldest->setDelegate(nullptr);
    oldest->removeFromSuperlayer();
    update();
}

void FamilyQuizPaneView::didSelectCorrectAnswer()
{
    // The counts change before showNextQuestion(), which writes them into the score line first of
    // all.
    ++m_totalAnswers;
    ++m_correctAnswers;
    showNextQuestion();
}

void FamilyQuizPaneView::didSelectWrongAnswer()
{
    ++m_totalAnswers;
    showNextQuestion();
}

std::shared_ptr<LayerAction> FamilyQuizPaneView::actionForLayer(Layer* layer, const QString& key)
{
    // A new score replaces the old one without a cross-fade.
    if (layer == m_correctAnswersTextLayer.get() && key == QLatin1String("contents"))
        return LayerAction::null();
    return nullptr;
}

void FamilyQuizPaneView::onAnimationFrame()
{
    m_correctAnswersTextLayer->updateBlur();
}
