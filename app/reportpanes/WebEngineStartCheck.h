#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;
class ReportViewInterface;

// The web engine ends the whole process, without a word, when it starts as root with its sandbox on.
// Every web view (reports, web search, site preview, links, articles) asks here first and shows the
// reason instead, so the program keeps running and nothing unsaved is lost.
namespace WebEngineStartCheck {

// Empty when the engine can start; otherwise why not and what to do, for the user.
[[nodiscard]] QString reasonItCannotStart();
// The same for a web view that shows pages other than reports.
[[nodiscard]] QString reasonPagesCannotBeShown();

// Whether the engine refuses for this user and environment: root, and its sandbox not switched off
// (QTWEBENGINE_DISABLE_SANDBOX, or "--no-sandbox" in QTWEBENGINE_CHROMIUM_FLAGS or the arguments).
[[nodiscard]] bool refusesToStart(unsigned effectiveUserId, const QByteArray& disableSandbox,
                                  const QByteArray& chromiumFlags, const QStringList& arguments);

// The engine's switches the program starts it with, added to `chromiumFlags` (the user's own, from
// QTWEBENGINE_CHROMIUM_FLAGS, which win where they set the same switch). Pages of one profile share a
// renderer process: the shown report and its PDF need one process, not two of some 100 MB each.
// Profiles never share one, so outside web pages stay apart from report pages. No zygote is kept for
// unsandboxed helper processes (some 50 MB): the engine runs its network service and graphics in the
// program's own process, and starts any other unsandboxed helper directly. Renderers still come from
// the sandboxed zygote.
[[nodiscard]] QByteArray chromiumFlagsWithProgramSwitches(const QByteArray& chromiumFlags);
// The drawing of web views (the only views of the program drawn by Qt Quick): in software unless the
// user chose otherwise in QT_QUICK_BACKEND. Drawn through OpenGL, a web view makes its window
// compose every frame through OpenGL too, and the engine start a graphics context of its own; where
// OpenGL is itself software (no graphics card, remote and virtual screens) that costs some 120 MB and
// a second of processor time before the first report shows. Report pages are still documents: the
// engine's software compositing draws them the same.
[[nodiscard]] QByteArray quickBackendForWebViews(const QByteArray& quickBackend);
// Puts chromiumFlagsWithProgramSwitches() into the environment the engine reads; before the
// application object exists. The program asks Qt Quick for quickBackendForWebViews() in code, so that
// programs it starts (a viewer opened for a file) draw as they would on their own.
void useProgramSwitches();

// A report view that shows the reason in place of the report: it holds no page, prints nothing and
// answers every read with an empty page.
[[nodiscard]] ReportViewInterface* makeRefusedReportView(const QString& reason, QWidget* parent = nullptr);
// A plain widget that shows the reason where the web view would be.
[[nodiscard]] QWidget* makeRefusedNotice(const QString& reason, QWidget* parent = nullptr);

// Tests: a reason to answer instead of the real check (none: the real check).
void setReasonForTesting(std::optional<QString> reason);

} // namespace WebEngineStartCheck
