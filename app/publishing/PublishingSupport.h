#pragma once

#include "foundation/Error.h"

#include <QString>
#include <QVariantMap>
#include <QUrl>

#include <functional>
#include <optional>

class BaseFunctionPaneController;
class QWidget;

// What the publishing panes share: texts, alerts, the folder dialog and the opener of finished
// sites. The dialogs and the opener sit behind seams that tests answer.
namespace PublishingSupport {

[[nodiscard]] QString localized(const QString& key);
// Every text of the form that starts with "_" becomes the localized string of that key.
void localizeWidgetTree(QWidget* root);

// The file path of the pane's document; empty while the document was never saved.
[[nodiscard]] QString documentFileName(const BaseFunctionPaneController* pane);
// The window sheets open on for that pane.
[[nodiscard]] QWidget* windowForPane(const BaseFunctionPaneController* pane);

// A warning sheet with a message and an informative text.
void showAlert(QWidget* window, const QString& message, const QString& informative);
using AlertSink = std::function<void(const QString& message, const QString& informative)>;
void setAlertSinkForTesting(AlertSink sink);

// A warning with a confirming and a cancel button; true when confirmed.
[[nodiscard]] bool askConfirmation(QWidget* window, const QString& message, const QString& informative,
                                   const QString& confirmButton, const QString& cancelButton);
using ConfirmationAnswer = std::function<bool(const QString& message)>;
void setConfirmationAnswerForTesting(ConfirmationAnswer answer);

// A save panel for a folder path; empty when cancelled.
[[nodiscard]] QString chooseSavePath(QWidget* window, const QString& current);
using SavePanel = std::function<QString(QWidget* window, const QString& current)>;
void setSavePanelForTesting(SavePanel panel);

// Opens a local file or an http/https address in the user's programs; anything else is refused.
// False also when a web page or address is asked for and this desktop has no web browser.
bool openURL(const QUrl& url);
// Whether this desktop names a web browser (the BROWSER variable, a default for HTML pages or a
// browser program on the PATH): the desktop's opener starts without one and fails unseen.
[[nodiscard]] bool hasWebBrowser();
using URLOpener = std::function<void(const QUrl& url)>;
void setURLOpenerForTesting(URLOpener opener);

// Runs the classic site exporter into `folder` under a progress sheet on the pane's window; the
// run's error, or none.
[[nodiscard]] std::optional<Error> exportSite(BaseFunctionPaneController* pane, const QString& folder,
                                              const QVariantMap& description);
// Says that a site was written, how many pages and where, with buttons that open it and its
// folder; `opened` tells that it was opened in the browser already. Does not wait for the user.
void showExportFinished(QWidget* window, const QString& folder, bool opened);
using NoticeSink = std::function<void(const QString& message, const QString& informative)>;
void setNoticeSinkForTesting(NoticeSink sink);

// Shows an export error as an alert.
void showExportError(BaseFunctionPaneController* pane, const Error& error);

// "~" and "~/..." become the home folder.
[[nodiscard]] QString expandTilde(const QString& path);

} // namespace PublishingSupport
