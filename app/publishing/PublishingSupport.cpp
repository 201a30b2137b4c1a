/*
 * Gives the publishing panes their shared dialogs, text lookup, URL opening and site export. The
 * alert, confirmation, save panel, notice and URL opener each look first at a replaceable
 * std::function; a test that sets one gets the call and nothing appears on screen, while an empty
 * one lets the real Qt dialog or opener run. exportSite runs the exporter and returns its error,
 * which showExportError puts into an alert; showExportFinished counts the pages written and offers
 * buttons that go through openURL.
 */
#include "publishing/PublishingSupport.h"

#include "panes/BaseFunctionPaneController.h"
#include "shell/MyDocument.h"
#include "shell/ProgressWindow.h"

#include "website/classic/WebSiteExport.h"

#include "foundation/StringTables.h"
#include "panes/PlainTextWidgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace PublishingSupport {

namespace {

// This and the next four accessors return a reference to a function-local static, so the
// ForTesting setters can assign through it. An empty function tests false, which selects the real
// dialog; setting an empty one therefore restores it.
AlertSink& alertSink()
{
    static AlertSink sink;
    return sink;
}

SavePanel& savePanel()
{
    static SavePanel panel;
    return panel;
}

ConfirmationAnswer& confirmationAnswer()
{
    static ConfirmationAnswer answer;
    return answer;
}

URLOpener& urlOpener()
{
    static URLOpener opener;
    return opener;
}

NoticeSink& noticeSink()
{
    static NoticeSink sink;
    return sink;
}

QString maybeLocalized(const QString& text)
{
    // A text without the leading "_" passes unchanged, so forms can mix keys and literal text.
    return text.startsWith(QLatin1Char('_')) ? localized(text) : text;
}

} // namespace

QString localized(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

void localizeWidgetTree(QWidget* root)
{
    if (!root)
        return;
    // findChildren searches the whole tree below root but leaves out root itself, hence the
    // prepend.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    // One branch at most applies to a widget, while the tool tip is looked at for each. For a line
    // edit only the placeholder is looked up, so entered text that starts with "_" stays as it is.
    for (QWidget* w : widgets) {
        if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(maybeLocalized(label->text()));
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setText(maybeLocalized(button->text()));
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            box->setTitle(maybeLocalized(box->title()));
        else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemText(i, maybeLocalized(combo->itemText(i)));
        } else if (auto* line = qobject_cast<QLineEdit*>(w))
            line->setPlaceholderText(maybeLocalized(line->placeholderText()));
        if (!w->toolTip().isEmpty())
            w->setToolTip(maybeLocalized(w->toolTip()));
    }
}

QString documentFileName(const BaseFunctionPaneController* pane)
{
    PathPaneContainerController* controller = pane ? pane->pathPaneContainerController() : nullptr;
    // No pane, no controller or a document of another class ends in an empty name too, as does a
    // URL that is not a local file.
    auto* document = controller ? dynamic_cast<MyDocument*>(controller->document()) : nullptr;
    if (!document || document->fileURL().isEmpty())
        return {};
    return document->fileURL().toLocalFile();
}

QWidget* windowForPane(const BaseFunctionPaneController* pane)
{
    if (!pane)
        return nullptr;
    // A pane without a content view falls back to the window of its container controller.
    if (QWidget* view = pane->contentView())
        return view->window();
    PathPaneContainerController* controller = pane->pathPaneContainerController();
    return controller && controller->contentView() ? controller->contentView()->window() : nullptr;
}

void showAlert(QWidget* window, const QString& message, const QString& informative)
{
    if (alertSink()) {
        alertSink()(message, informative);
        return;
    }
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok, window);
    PlainTextWidgets::setMessage(box, message, informative);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

void setAlertSinkForTesting(AlertSink sink)
{
    alertSink() = std::move(sink);
}

bool askConfirmation(QWidget* window, const QString& message, const QString& informative, const QString& confirmButton,
                     const QString& cancelButton)
{
    if (confirmationAnswer())
        return confirmationAnswer()(message);
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::NoButton, window);
    PlainTextWidgets::setMessage(box, message, informative);
    box.setWindowModality(Qt::WindowModal);
    QPushButton* confirm = box.addButton(confirmButton, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(cancelButton, QMessageBox::RejectRole);
    // Cancel is the default, so pressing Enter at once does not confirm.
    box.setDefaultButton(cancel);
    box.exec();
    // Compared with the confirming button, so closing the box by Escape counts as a refusal.
    return box.clickedButton() == confirm;
}

void setConfirmationAnswerForTesting(ConfirmationAnswer answer)
{
    confirmationAnswer() = std::move(answer);
}

QString chooseSavePath(QWidget* window, const QString& current)
{
    if (savePanel())
        return savePanel()(window, current);
    QFileDialog dialog(window);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, which a new site folder needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void setSavePanelForTesting(SavePanel panel)
{
    savePanel() = std::move(panel);
}

bool hasWebBrowser()
{
    // A non-blank BROWSER is taken at its word; the program it names is not looked up.
    if (!qEnvironmentVariable("BROWSER").trimmed().isEmpty())
        return true;
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!mime.isEmpty()) {
        QProcess query;
        query.start(mime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
        // The printed default decides, not the exit code: empty output means that no default is
        // set. The wait blocks the caller for up to three seconds.
        if (query.waitForFinished(3000) && query.exitStatus() == QProcess::NormalExit
            && !query.readAllStandardOutput().trimmed().isEmpty())
            return true;
        query.kill();
    }
    // The programs the desktop's opener falls back to when no default is set.
    for (const char* name : {"x-www-browser", "www-browser", "firefox", "firefox-esr", "chromium", "google-chrome",
                             "epiphany", "epiphany-browser", "konqueror", "falkon"}) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty())
            return true;
    }
    return false;
}

bool openURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Tested before the test opener, so that a refused scheme such as "mailto" is refused in tests
    // as well.
    if (!(url.isLocalFile() || scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return false;
    if (urlOpener()) {
        urlOpener()(url);
        return true;
    }
    // A folder is no web page and skips the browser check; "index.html" and http addresses need a
    // browser.
    const bool webPage = !url.isLocalFile() || url.path().endsWith(QLatin1String(".html"), Qt::CaseInsensitive)
                         || url.path().endsWith(QLatin1String(".htm"), Qt::CaseInsensitive);
    if (webPage && !hasWebBrowser())
        return false;
    return QDesktopServices::openUrl(url);
}

void showExportFinished(QWidget* window, const QString& folder, bool opened)
{
    qsizetype pages = 0;
    // next() runs after the count: with three pages hasNext() holds three times and pages ends at
    // 3.
    for (QDirIterator it(folder, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++pages;
    const QString message = localized(QStringLiteral("_PublishingSupport_SiteReadyMessage"));
    // The folder goes in last, so a "%1" in its name is not taken for the place of the page count.
    QString informative = localized(QStringLiteral("_PublishingSupport_SiteReadyInformative")).arg(pages).arg(QDir::toNativeSeparators(folder));
    if (opened)
        informative += QLatin1Char(' ') + localized(QStringLiteral("_PublishingSupport_SiteReadyOpened"));
    if (noticeSink()) {
        noticeSink()(message, informative);
        return;
    }
    // A short title: the window manager cuts a long one, and the message says it all.
    auto* box = new QMessageBox(QMessageBox::Information, QGuiApplication::applicationDisplayName(), message,
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("siteReadyMessage"));
    // open() returns at once, so the box lives on the heap and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    PlainTextWidgets::setMessage(*box, message, informative);
    box->setWindowModality(Qt::WindowModal);
    const QString index = QDir(folder).filePath(QStringLiteral("index.html"));
    if (!opened) {
        QPushButton* show = box->addButton(localized(QStringLiteral("_PublishingSupport_OpenSiteButton")), QMessageBox::ActionRole);
        // The button is the connection's context and the path is captured by copy, as this
        // function has returned by the time of the click.
        QObject::connect(show, &QPushButton::clicked, show, [index] { openURL(QUrl::fromLocalFile(index)); });
    }
    QPushButton* folderButton = box->addButton(localized(QStringLiteral("_PublishingSupport_ShowFolderButton")), QMessageBox::ActionRole);
    QObject::connect(folderButton, &QPushButton::clicked, folderButton, [folder] { openURL(QUrl::fromLocalFile(folder)); });
    box->open();
}

void setNoticeSinkForTesting(NoticeSink sink)
{
    noticeSink() = std::move(sink);
}

void setURLOpenerForTesting(URLOpener opener)
{
    urlOpener() = std::move(opener);
}

std::optional<Error> exportSite(BaseFunctionPaneController* pane, const QString& folder, const QVariantMap& description)
{
    // The exporter holds a pointer to this window, so the window is declared first and outlives
    // it.
    ProgressWindow progress(windowForPane(pane));
    WebSiteExport exporter(folder, pane ? pane->managedObjectContext() : nullptr, description);
    exporter.setProgressWindow(&progress);
    std::optional<Error> error = exporter.startExport();
    progress.close();
    return error;
}

void showExportError(BaseFunctionPaneController* pane, const Error& error)
{
    showAlert(windowForPane(pane), localized(QStringLiteral("_WebSitePane_ExportFailedMessage")), error.localizedDescription());
}

QString expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // "~/Sites" keeps its slash through mid(1) and is added to the home path; "~other/Sites" is
    // left unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace PublishingSupport
