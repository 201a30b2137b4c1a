#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The file panels and alerts of the report panes, with seams for tests.
namespace ReportPanesSupport {

[[nodiscard]] QString appString(const QString& key);

// A save panel for one file type (suffix without the dot) as a sheet on `window`; empty when cancelled.
// It proposes `title` as the file's name, in the folder the last file of this type went to. The
// chosen name always ends with the suffix.
[[nodiscard]] QString runSavePanel(QWidget* window, const QString& suffix, const QString& title = {});
using SavePanel = std::function<QString(QWidget* window, const QString& suffix)>;
void setSavePanelForTesting(SavePanel panel);
// The file a save panel proposes for `title`: one name, no folder in it.
[[nodiscard]] QString proposedFileName(const QString& title, const QString& suffix);
// What the last save panel proposed (for tests, which answer through the seam above).
[[nodiscard]] QString lastProposedFileName();

// An alert with the message and the detail (a failed write, nothing to export).
void showError(QWidget* window, const QString& message, const QString& detail = {});
using ErrorSink = std::function<void(const QString& message, const QString& detail)>;
void setErrorSinkForTesting(ErrorSink sink);

// Writes `data` to `path` atomically; false with the reason in `error` when it failed.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error);

} // namespace ReportPanesSupport
