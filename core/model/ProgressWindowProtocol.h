#pragma once

#include <QImage>
#include <QString>

// The progress display that long jobs of the core library report to; the application's progress
// window implements it. Jobs run on the main thread and keep it busy, so an implementation must show
// every change at once instead of waiting for the event loop, and animate an indeterminate indicator
// on its own. Callers work without a display and skip every call then.
class ProgressWindowProtocol
{
public:
    virtual ~ProgressWindowProtocol() = default;

    virtual void setHeadlineTextString(const QString& text) = 0;
    virtual void setInformativeTextString(const QString& text) = 0;
    virtual void setIcon(const QImage& icon) = 0;
    // Percent, 0 to 100; any negative value means indeterminate.
    virtual void setProgress(float progress) = 0;
    [[nodiscard]] virtual float progress() const = 0;
    // A short detail line under the indicator; the empty string clears it.
    virtual void setProgressTextUnderIndicator(const QString& text) = 0;
    virtual void open() = 0;
    // Hides the display; it may release itself here.
    virtual void close() = 0;
};
