#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// The countdown of three seconds before a capture starts, then a blinking recording light, and a
// spinner while a recording is being finished. The clock can be replaced for tests.
class RecordStatusView : public QWidget
{
    Q_OBJECT
public:
    explicit RecordStatusView(QWidget* parent = nullptr);
    ~RecordStatusView() override;

    void setDelegate(std::function<void()> timeElapsed) { m_timeElapsed = std::move(timeElapsed); }
    void setTextFieldToShowRecordingTime(QLabel* field) { m_textFieldToShowRecordingTime = field; }
    // Milliseconds of a monotonic clock.
    void setClockForTesting(std::function<qint64()> clock) { m_clock = std::move(clock); }

    void startTimerAndCallDelegateWhenReady();
    void stopTimer();
    void stopAndDisplayIntermediateProgressIndicator();
    void hideIntermediateProgressIndicator();

    // One step of the 0.03 second timer (the timer calls it).
    void tick();
    [[nodiscard]] float timeLeft() const { return m_timeLeft; }
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }
    [[nodiscard]] bool showsSpinner() const { return m_spinner != nullptr; }
    // The digit shown during the countdown: timeLeft rounded up; 0 while recording.
    [[nodiscard]] int countdownNumber() const;
    // The recording light: on for even steps of 1/3.1 second.
    [[nodiscard]] bool recordingLightOn() const;
    [[nodiscard]] static QString elapsedText(float timeLeft);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_timeElapsed;
    std::function<qint64()> m_clock;
    QPointer<QLabel> m_textFieldToShowRecordingTime;
    QTimer m_timer;
    float m_timeLeft = 0;
    qint64 m_lastFireDate = -1;
    QWidget* m_spinner = nullptr; // child while shown
    QElapsedTimer m_monotonic;
};

// The sound input level as a row of lit segments: red, yellow, green.
class RecordLevelMeter : public QWidget
{
    Q_OBJECT
public:
    explicit RecordLevelMeter(QWidget* parent = nullptr);

    // The connection's average levels in decibels, per channel; polled every 0.03 seconds while set.
    void setConnectionToMonitor(std::function<QList<float>()> levels);
    void setCurrentLevel(float level);
    void setMaxLevel(int level);
    [[nodiscard]] float currentLevel() const { return m_currentLevel; }
    [[nodiscard]] int maxLevel() const { return m_maxLevel; }
    [[nodiscard]] int segments() const { return m_segments; }
    [[nodiscard]] bool isMonitoring() const { return m_timer.isActive(); }

    // Mean over the channels of (level + maxLevel); no channel leaves the level as it is.
    [[nodiscard]] static float levelForChannels(const QList<float>& decibels, int maxLevel, float previous);
    // How far segment i is lit, 0..1.
    [[nodiscard]] float litAmount(int segment) const;
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_currentLevel = 0;
    int m_maxLevel = 50;
    int m_segments = 12;
    std::function<QList<float>()> m_connection;
    QTimer m_timer;
};

// The camera's flash: the window fades to white and back, 0.3 seconds each way; `atWhite` runs at the
// peak, so that the picture changes while nothing of it shows. With a fade time of 0 (tests) it runs at
// once.
class ScreenFlash : public QWidget
{
    Q_OBJECT
public:
    static void flash(QWidget* window, std::function<void()> atWhite);
    static void setFadeMillisecondsForTesting(int milliseconds) { s_fadeMilliseconds = milliseconds; }
    [[nodiscard]] double whiteness() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScreenFlash(QWidget* window, std::function<void()> atWhite);
    void tick();

    static int s_fadeMilliseconds;
    std::function<void()> m_atWhite;
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_opacity = 0;
    bool m_passedWhite = false;
};
