/*
 * Shows the progress of a long job on the main thread and keeps other actions from running in its
 * middle. open() and close() share one count over all instances: the first open starts holding
 * back clicks and keys, and the last close hands them on and then queues the deferred work.
 * Setters write into labels and a bar looked up by name in a loaded form, repaint, and now and
 * then let the event loop run without user input. Deferred work waits in one static list until the
 * open count and the hold count are both zero.
 */
#include "shell/ProgressWindow.h"

#include "foundation/StringTables.h"
#include "panes/NibCache.h"
#include "foundation/DisplayText.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

int g_openCount = 0;
int g_holdCount = 0;

// The guarded pointer turns null when its object dies, which is how runPendingWork() knows to drop
// an entry; a context that was null from the start is dropped in the same way.
struct PendingWork
{
    QPointer<QObject> context;
    std::function<void()> work;
};

std::vector<PendingWork>& pendingWork()
{
    static std::vector<PendingWork> list;
    return list;
}

void runPendingWork()
{
    // Taking the list over first keeps the loop valid: work deferred by a running job goes into
    // the shared list, not into the one being walked.
    std::vector<PendingWork> list;
    list.swap(pendingWork());
    for (const PendingWork& item : list) {
        // Checked again before each item. If A, B and C wait and A leaves a window open, B and C
        // go back to the shared list, and closing that window queues another run.
        if (ProgressWindow::isAnyProgressWindowOpen()) {
            pendingWork().push_back(item); // a job before it opened another window
            continue;
        }
        if (item.context)
            item.work();
    }
}

// While a job holds a progress window, the user's clicks and keys wait: the job's own event-loop
// passes must not run other actions in its middle. They are handed on, in order, when it ends.
class InputDeferral : public QObject
{
public:
    struct Deferred
    {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
    };

    static InputDeferral& shared()
    {
        static InputDeferral* instance = new InputDeferral(qApp);
        return *instance;
    }
    void start()
    {
        if (!m_active)
            qApp->installEventFilter(this);
        m_active = true;
    }
    void stop()
    {
        if (!m_active)
            return;
        m_active = false;
        qApp->removeEventFilter(this);
        std::vector<Deferred> events;
        events.swap(m_events);
        // Posted, not sent: the events arrive when the event loop next runs, with the filter
        // already removed. postEvent() takes ownership, hence release(); an event whose target has
        // died is freed with the list.
        for (Deferred& item : events)
            if (item.target)
                QCoreApplication::postEvent(item.target, item.event.release());
    }

protected:
    // Returning true swallows the event. Clicks and keys are cloned first, because the original
    // does not outlive its delivery; mouse moves and wheel turns are swallowed for good.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            if (!watched->isWidgetType())
                return false; // the widget gets it next
            // Qt sends a shortcut override ahead of a key press as a question, so there is nothing
            // to replay later.
            if (event->type() != QEvent::ShortcutOverride)
                m_events.push_back(Deferred{watched, std::unique_ptr<QEvent>(event->clone())});
            return true;
        case QEvent::Wheel:
        case QEvent::MouseMove:
            return watched->isWidgetType();
        default:
            return false;
        }
    }

private:
    using QObject::QObject;
    std::vector<Deferred> m_events;
    bool m_active = false;
};

// The name may belong to a root of the form or to something below one, so both are tried for each
// root in turn. The first match of the right type wins; null means there is none.
template <class T>
T* outlet(const QList<QObject*>& objects, const char* name)
{
    for (QObject* object : objects) {
        if (object->objectName() == QLatin1String(name))
            if (auto* found = qobject_cast<T*>(object))
                return found;
        if (auto* found = object->findChild<T*>(QLatin1String(name)))
            return found;
    }
    return nullptr;
}

} // namespace

ProgressWindow::ProgressWindow(QWidget* windowForSheet) : m_windowForSheet(windowForSheet)
{
    m_progressWindow = new QDialog(windowForSheet, windowForSheet ? Qt::Sheet : Qt::Dialog);
    m_progressWindow->setObjectName(QStringLiteral("progressWindow"));
    m_progressWindow->setWindowTitle(
        StringTables::localizedString(QStringLiteral("_ProgressWindow_Title"), QStringLiteral("Localizable")));
    auto* layout = new QVBoxLayout(m_progressWindow);
    layout->setContentsMargins(0, 0, 0, 0);

    QList<QObject*> objects;
    if (const Nib* nib = NibCache::nibNamed(QStringLiteral("ProgressWindow")))
        objects = nib->instantiateWithOwner(this);
    // The layout reparents root widgets to the dialog, and other roots are parented to it by hand,
    // so all that the form created is deleted with the dialog.
    for (QObject* object : objects) {
        if (auto* widget = qobject_cast<QWidget*>(object))
            layout->addWidget(widget);
        else
            object->setParent(m_progressWindow);
    }
    m_indicator = outlet<QProgressBar>(objects, "indicator");
    m_headlineText = outlet<QLabel>(objects, "headlineText");
    m_informativeText = outlet<QLabel>(objects, "informativeText");
    m_progressText = outlet<QLabel>(objects, "progressText");
    // What a long job reports names files and records.
    for (QLabel* label : {m_headlineText, m_informativeText, m_progressText})
        if (label)
            label->setTextFormat(Qt::PlainText);
    m_iconView = outlet<QLabel>(objects, "iconView");
    if (!m_indicator) {
        // Without its form the window still shows progress.
        qWarning("ProgressWindow: the form \"ProgressWindow\" is missing");
        m_indicator = new QProgressBar(m_progressWindow);
        layout->addWidget(m_indicator);
    }
    m_indicator->setRange(0, 100);
    m_progressWindow->adjustSize();
}

ProgressWindow::~ProgressWindow()
{
    if (m_isOpen)
        close();
    delete m_progressWindow.data();
}

void ProgressWindow::repaintNow(QWidget* widget)
{
    if (!widget || !m_isOpen)
        return;
    widget->repaint();
    letEventLoopPaint();
}

void ProgressWindow::letEventLoopPaint()
{
    // An invalid timer lets the pass through at once. After that, a job reporting every 10 ms gets
    // a pass at about every fifth report.
    if (m_sinceLastEventLoopPaint.isValid() && m_sinceLastEventLoopPaint.elapsed() < PaintIntervalMs)
        return;
    // Restarted before the pass, so a setter called from inside it does not begin a nested one
    // within the interval.
    m_sinceLastEventLoopPaint.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressWindow::setIcon(const QImage& icon)
{
    if (!m_iconView)
        return;
    m_iconView->setPixmap(QPixmap::fromImage(icon));
    repaintNow(m_iconView);
}

void ProgressWindow::setProgressTextUnderIndicator(const QString& text)
{
    if (!m_progressText)
        return;
    m_progressText->setText(DisplayText::paragraph(text));
    repaintNow(m_progressText);
}

void ProgressWindow::setInformativeTextString(const QString& text)
{
    if (!m_informativeText)
        return;
    m_informativeText->setText(DisplayText::paragraph(text));
    repaintNow(m_informativeText);
}

void ProgressWindow::setHeadlineTextString(const QString& text)
{
    if (!m_headlineText)
        return;
    m_headlineText->setText(DisplayText::paragraph(text));
    repaintNow(m_headlineText);
}

float ProgressWindow::progress() const
{
    return m_lastProgress;
}

bool ProgressWindow::isIndeterminate() const
{
    return m_indicator->maximum() == 0;
}

void ProgressWindow::setProgress(float progress)
{
    m_lastProgress = progress;
    if (progress >= 0.0f) {
        // Rounds to whole percent and clamps: 42.5 becomes 43, 99.4 becomes 99 and 130 becomes
        // 100. progress() still returns the value as given.
        m_lastValue = qBound(0, int(progress + 0.5f), 100);
        if (m_indicator->maximum() == 0)
            m_indicator->setRange(0, 100);
        m_indicator->setValue(m_lastValue);
    } else {
        // A range of 0..0 is Qt's moving bar; the value stays for a later determinate state.
        m_indicator->setRange(0, 0);
    }
    repaintNow(m_progressWindow);
}

void ProgressWindow::open()
{
    if (m_isOpen)
        return;
    m_isOpen = true;
    if (++g_openCount == 1)
        InputDeferral::shared().start();
    if (m_windowForSheet) {
        m_progressWindow->setWindowModality(Qt::WindowModal);
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame(QPoint(), m_progressWindow->sizeHint());
            frame.moveCenter(screen->availableGeometry().center());
            m_progressWindow->move(frame.topLeft());
        }
    }
    m_progressWindow->show();
    m_progressWindow->raise();
    m_progressWindow->activateWindow();
    // Forces an event-loop pass now, even if an earlier showing had its last one less than 50 ms
    // ago.
    m_sinceLastEventLoopPaint.invalidate();
    repaintNow(m_progressWindow);
}

void ProgressWindow::close()
{
    if (!m_isOpen)
        return;
    m_isOpen = false;
    // Hidden, not closed: a window the shell closes itself must not count as the user's last one.
    m_progressWindow->hide();
    if (--g_openCount == 0) {
        // Input goes first: the held events are posted ahead of the queued run, so they are
        // delivered before deferred work starts. If a hold is still in force, that run puts every
        // item back, and the end of the hold queues the next run.
        InputDeferral::shared().stop();
        if (!pendingWork().empty())
            QMetaObject::invokeMethod(qApp, &runPendingWork, Qt::QueuedConnection);
    }
}

bool ProgressWindow::isAnyProgressWindowOpen()
{
    return g_openCount > 0 || g_holdCount > 0;
}

ProgressWindow::HoldPendingWork::HoldPendingWork()
{
    ++g_holdCount;
}

ProgressWindow::HoldPendingWork::~HoldPendingWork()
{
    // Holds may nest or overlap a window; whichever ends last queues the run.
    if (--g_holdCount == 0 && g_openCount == 0 && !pendingWork().empty())
        QMetaObject::invokeMethod(qApp, &runPendingWork, Qt::QueuedConnection);
}

void ProgressWindow::performWhenNoProgressWindowIsOpen(QObject* context, std::function<void()> work)
{
    // Here the work runs before this function returns, so callers must cope with both immediate
    // and later execution.
    if (!isAnyProgressWindowOpen()) {
        work();
        return;
    }
    pendingWork().push_back(PendingWork{context, std::move(work)});
}
