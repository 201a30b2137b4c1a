#pragma once

#include "model/ProgressWindowProtocol.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>

class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

// The progress display of long jobs that hold the main thread (opening, converting, importing,
// saving): a window-modal sheet on a window, or a free window centred on the screen. Every setter
// repaints at once; at most every 50 ms it also lets the event loop paint (never user input), so an
// indeterminate bar keeps moving and other windows do not look frozen.
//
// While any progress window is open, work that must not interleave with the job (autosave, files
// sent by a later launch) waits: performWhenNoProgressWindowIsOpen() runs it after the last one closes.
//
// The creator owns the object; destroying an open progress window closes it.
class ProgressWindow : public QObject, public ProgressWindowProtocol
{
    Q_OBJECT
public:
    static constexpr int PaintIntervalMs = 50;

    // Loads the form "ProgressWindow"; titled "_ProgressWindow_Title".
    explicit ProgressWindow(QWidget* windowForSheet = nullptr);
    ~ProgressWindow() override;

    void setIcon(const QImage& icon) override;
    void setProgressTextUnderIndicator(const QString& text) override;
    void setInformativeTextString(const QString& text) override;
    void setHeadlineTextString(const QString& text) override;
    [[nodiscard]] float progress() const override;
    void setProgress(float progress) override;
    void open() override;
    void close() override;

    [[nodiscard]] QDialog* progressWindow() const { return m_progressWindow.data(); }
    [[nodiscard]] QProgressBar* indicator() const { return m_indicator; }
    [[nodiscard]] QWidget* windowForSheet() const { return m_windowForSheet.data(); }
    [[nodiscard]] bool isOpen() const { return m_isOpen; }
    [[nodiscard]] bool isIndeterminate() const;

    [[nodiscard]] static bool isAnyProgressWindowOpen();
    // Runs `work` now when no progress window is open, else once the last one has closed (from the
    // event loop). Dropped when `context` is destroyed first.
    static void performWhenNoProgressWindowIsOpen(QObject* context, std::function<void()> work);

    // Holds that deferred work back, like an open progress window, while a job waits for the user in
    // the middle of a change (a merge asking questions); input is not deferred.
    class HoldPendingWork
    {
    public:
        HoldPendingWork();
        ~HoldPendingWork();
        HoldPendingWork(const HoldPendingWork&) = delete;
        HoldPendingWork& operator=(const HoldPendingWork&) = delete;
    };

private:
    void repaintNow(QWidget* widget);
    void letEventLoopPaint();

    QPointer<QWidget> m_windowForSheet;
    QPointer<QDialog> m_progressWindow; // owned
    QProgressBar* m_indicator = nullptr;
    QLabel* m_headlineText = nullptr;
    QLabel* m_informativeText = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_iconView = nullptr;
    int m_lastValue = 0;      // the indicator's value, kept while it is indeterminate
    float m_lastProgress = 0; // what was set last, a negative value included
    bool m_isOpen = false;
    QElapsedTimer m_sinceLastEventLoopPaint;
};
