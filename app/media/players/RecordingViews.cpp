/*
 * Draws the moving parts of the recording sheets: a countdown that turns into a blinking light, a
 * white flash and a segmented level meter. Each widget has its own timer, whose tick() changes the
 * state that paintEvent() then draws. The status view keeps one signed time: positive values count
 * down, negative ones are the recording time, and reaching zero calls the delegate. The flash
 * calls back at full white and deletes itself after fading, while the meter polls a function it is
 * given.
 */
#include "media/players/RecordingViews.h"

#include "panes/AppImages.h"

#include "VTGeometryHelper.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

#include <algorithm>
#include <utility>
#include <cmath>

// ---- Status view ----

RecordStatusView::RecordStatusView(QWidget* parent) : QWidget(parent)
{
    m_monotonic.start();
    m_timer.setInterval(30);
    connect(&m_timer, &QTimer::timeout, this, &RecordStatusView::tick);
}

RecordStatusView::~RecordStatusView() = default;

void RecordStatusView::startTimerAndCallDelegateWhenReady()
{
    hideIntermediateProgressIndicator();
    m_timer.stop();
    m_timer.start();
    // Just under three seconds, which countdownNumber() rounds up, so the digits run 3, 2, 1. The
    // -1 below marks that no tick has happened yet, so the first one subtracts nothing.
    m_timeLeft = 2.99f;
    m_lastFireDate = -1;
    if (m_textFieldToShowRecordingTime)
        m_textFieldToShowRecordingTime->clear();
}

// Expects the negative time after the countdown: -75.4 becomes 75 whole seconds and reads 01:15.
// Minutes run on past 59, as there is no hours part.
QString RecordStatusView::elapsedText(float timeLeft)
{
    const int seconds = int(-timeLeft);
    return QString::asprintf("%02d:%02d", seconds / 60, seconds % 60);
}

void RecordStatusView::tick()
{
    if (m_textFieldToShowRecordingTime)
        m_textFieldToShowRecordingTime->setText(m_timeLeft > 0 ? QString() : elapsedText(m_timeLeft));
    const qint64 now = m_clock ? m_clock() : m_monotonic.elapsed();
    const float before = m_timeLeft;
    // Subtracts the measured time instead of a fixed 30 ms, so late ticks do not slow the clock.
    if (m_lastFireDate >= 0)
        m_timeLeft -= float(now - m_lastFireDate) / 1000.0f;
    m_lastFireDate = now;
    update();
    // Detects the step across zero: from 0.02 a 30 ms tick gives -0.01 and calls the delegate, and
    // the next tick starts below zero and does not. The call comes last because the delegate may
    // stop this timer.
    if (before >= 0 && m_timeLeft <= 0 && m_timeElapsed)
        m_timeElapsed();
}

void RecordStatusView::stopTimer()
{
    m_timer.stop();
    // With the timer inactive paintEvent() draws nothing, so this repaint wipes the last digit or
    // light.
    update();
    if (m_textFieldToShowRecordingTime)
        m_textFieldToShowRecordingTime->clear();
}

void RecordStatusView::stopAndDisplayIntermediateProgressIndicator()
{
    hideIntermediateProgressIndicator();
    stopTimer();
    auto* spinner = new QProgressBar(this);
    // An equal minimum and maximum make the progress bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setGeometry(QRect((width() - 32) / 2, (height() - 32) / 2, 32, 32));
    spinner->show();
    m_spinner = spinner;
}

void RecordStatusView::hideIntermediateProgressIndicator()
{
    delete m_spinner;
    m_spinner = nullptr;
    if (m_textFieldToShowRecordingTime)
        m_textFieldToShowRecordingTime->clear();
}

int RecordStatusView::countdownNumber() const
{
    return m_timeLeft > 0 ? int(std::ceil(m_timeLeft)) : 0;
}

bool RecordStatusView::recordingLightOn() const
{
    // The parity changes about every 0.32 seconds. At -0.1 the product is -0.31, rounded up to 0,
    // so the light is on; at -0.5 it is -1.55, rounded up to -1, so it is off. Comparing with 0
    // also works for negative odd numbers, whose remainder is -1.
    const long k = long(std::ceil(double(m_timeLeft) * 3.1));
    return k % 2 == 0;
}

void RecordStatusView::paintEvent(QPaintEvent*)
{
    if (!m_timer.isActive())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (m_timeLeft > 0) {
        const int n = countdownNumber();
        // The part of the current second that is left, used for both opacity and position. At 2.25
        // the digit is 3 and a is 0.25, so it is drawn a quarter opaque and 5 points left of
        // centre.
        const double a = 1.0 - (n - double(m_timeLeft));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(std::max(8, height() - 10));
        QPainterPath path;
        path.addText(0, 0, font, QString::number(n));
        const QRectF box = path.boundingRect();
        // Text is laid out from its baseline, so the box does not begin at 0, 0; its own offset is
        // subtracted to centre the visible shape.
        const QPointF centred((width() - box.width()) / 2 - box.x(), (height() - box.height()) / 2 - box.y());
        // Each digit slides 20 points to the left during its second and fades out.
        path.translate(centred.x() - 10 + 20 * a, centred.y());
        QLinearGradient fill(0, height(), 0, 0);
        fill.setColorAt(0, QColor::fromRgbF(0.6, 0, 0, a));
        fill.setColorAt(1, QColor::fromRgbF(1.0, 0.5, 0.5, a));
        painter.fillPath(path, fill);
        return;
    }
    const QString name = recordingLightOn() ? QStringLiteral("RecordingLightOn.png") : QStringLiteral("RecordingLightOff.png");
    const QRectF target = VTGeometryHelper::fittedRectInBounds(QRectF(rect()), AppImages::sizeOfImageNamed(name));
    // The light fades in over the first second of recording: at -0.4 it is 40 percent opaque.
    painter.setOpacity(std::min(1.0, -double(m_timeLeft)));
    painter.drawPixmap(target.toRect(), AppImages::iconNamed(name).pixmap(target.size().toSize(),
                                                                          AppImages::devicePixelRatio(&painter)));
}

// ---- Flash ----

int ScreenFlash::s_fadeMilliseconds = 300;

ScreenFlash::ScreenFlash(QWidget* window, std::function<void()> atWhite)
    : QWidget(window), m_atWhite(std::move(atWhite))
{
    setObjectName(QStringLiteral("screenFlash"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window->rect());
    m_timer.setInterval(15);
    connect(&m_timer, &QTimer::timeout, this, &ScreenFlash::tick);
    m_clock.start();
    // A child added to a window that is already visible stays hidden until shown; raise() puts it
    // above its siblings.
    show();
    raise();
    m_timer.start();
}

void ScreenFlash::flash(QWidget* window, std::function<void()> atWhite)
{
    // Without a window or fade time the callback still runs, at once. This also keeps a zero fade
    // time out of the division in tick().
    if (!window || s_fadeMilliseconds <= 0) {
        if (atWhite)
            atWhite();
        return;
    }
    // The window owns the flash as its child, until the flash deletes itself at the end of tick().
    new ScreenFlash(window->window(), std::move(atWhite));
}

void ScreenFlash::tick()
{
    const double t = double(m_clock.elapsed()) / s_fadeMilliseconds;
    if (!m_passedWhite && t >= 1.0) {
        m_passedWhite = true;
        m_opacity = 1.0;
        // Paints immediately instead of queueing an update, so the window is white before the
        // callback starts its work.
        repaint();
        // The callback is moved out before it is called, so it cannot run a second time. The clock
        // restarts only afterwards, so time spent in the callback does not shorten the fade out.
        if (auto atWhite = std::exchange(m_atWhite, nullptr))
            atWhite();
        m_clock.restart();
        return;
    }
    if (m_passedWhite && t >= 1.0) {
        m_timer.stop();
        hide();
        // Deletion is deferred because this code runs from a signal of the object's own timer.
        deleteLater();
        return;
    }
    m_opacity = m_passedWhite ? 1.0 - t : t;
    update();
}

void ScreenFlash::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, float(std::clamp(m_opacity, 0.0, 1.0))));
}

// ---- Level meter ----

RecordLevelMeter::RecordLevelMeter(QWidget* parent) : QWidget(parent)
{
    m_timer.setInterval(30);
    connect(&m_timer, &QTimer::timeout, this, &RecordLevelMeter::tick);
}

// An empty function stops the polling; the meter then keeps showing its last level.
void RecordLevelMeter::setConnectionToMonitor(std::function<QList<float>()> levels)
{
    m_connection = std::move(levels);
    if (m_connection && !m_timer.isActive())
        m_timer.start();
    else if (!m_connection && m_timer.isActive())
        m_timer.stop();
}

void RecordLevelMeter::setCurrentLevel(float level)
{
    m_currentLevel = level;
    update();
}

void RecordLevelMeter::setMaxLevel(int level)
{
    m_maxLevel = level;
    update();
}

// Shifts decibels, which are 0 at full scale and negative below, to a scale that ends at maxLevel,
// and averages the channels. With maxLevel 60, levels of -20 and -30 give (40 + 30) / 2 = 35. An
// empty list keeps the previous level, so the meter does not drop between samples.
float RecordLevelMeter::levelForChannels(const QList<float>& decibels, int maxLevel, float previous)
{
    if (decibels.isEmpty())
        return previous;
    float sum = 0;
    for (float level : decibels)
        sum += level + float(maxLevel);
    return sum / float(decibels.size());
}

void RecordLevelMeter::tick()
{
    if (m_connection)
        setCurrentLevel(levelForChannels(m_connection(), m_maxLevel, m_currentLevel));
}

float RecordLevelMeter::litAmount(int segment) const
{
    if (m_maxLevel <= 0)
        return 0;
    // With level 35 of 60 and 10 segments the lit length is 5.83: segment 4 is full, segment 5 is
    // lit to 0.83 and segment 6 is dark. The clamp also takes care of levels below zero.
    const float h = (m_currentLevel / float(m_maxLevel)) * float(m_segments) - float(segment);
    return std::clamp(h, 0.0f, 1.0f);
}

void RecordLevelMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width() / std::max(1, m_segments);
    for (int i = 0; i < m_segments; ++i) {
        const QRectF r(i * w + 5, 0, w - 10, height());
        // Five pixels are left free on either side, so in a narrow meter a segment may have no
        // width worth drawing.
        if (r.width() <= 2)
            continue;
        const double position = double(i) / m_segments;
        const QColor colour = position < 0.33 ? QColor(Qt::red) : position < 0.66 ? QColor(Qt::yellow) : QColor(Qt::green);
        // An unlit segment keeps 15 percent of its colour, so the whole scale stays visible.
        const double dark = (1.0 - litAmount(i)) * 0.85;
        const QColor base = QColor::fromRgbF(colour.redF() * (1 - dark), colour.greenF() * (1 - dark), colour.blueF() * (1 - dark));
        auto rounded = [](const QRectF& rect) {
            QPainterPath p;
            p.addRoundedRect(rect, 8, 8);
            return p;
        };
        const QPainterPath body = rounded(QRectF(r.x() + 1, r.y() + 1, r.width() - 2, r.height() - 2));
        // A light and a dark copy, slightly offset, lie under the body and show as its edges.
        painter.fillPath(rounded(QRectF(r.x() + 1.5, r.y(), r.width() - 2, r.height() - 2)), QColor(255, 255, 255, 230));
        painter.fillPath(rounded(QRectF(r.x(), r.y() + 2, r.width() - 2, r.height() - 2)), QColor(0, 0, 0, 102));
        QLinearGradient fill(0, r.top(), 0, r.bottom());
        fill.setColorAt(0, QColor::fromRgbF(base.redF() * 0.4 + 0.6, base.greenF() * 0.4 + 0.6, base.blueF() * 0.4 + 0.6));
        fill.setColorAt(1, QColor::fromRgbF(base.redF() * 0.7, base.greenF() * 0.7, base.blueF() * 0.7));
        painter.fillPath(body, fill);
        painter.save();
        // The gloss ellipse is three times as wide as the segment, so it is clipped to the body;
        // restore() lifts the clip before the next segment.
        painter.setClipPath(body);
        QLinearGradient shade(r.left(), 0, r.right(), 0);
        shade.setColorAt(0, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(0, 0, 0, 38));
        painter.fillPath(body, shade);
        painter.setBrush(QColor(255, 255, 255, 51));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(r.x() - r.width(), r.y() + r.height() * 0.5, 3 * r.width(), 1.5 * r.height()));
        painter.restore();
    }
}

#include "moc_RecordingViews.cpp"
