/*
 * Carries a report from its title to a file on disk, with alerts for what goes wrong on the way.
 * The save panel turns the title into a proposed name and returns a path, empty when cancelled;
 * the atomic write takes a path and hands back a reason that the alert can show as its detail. Two
 * replaceable functions and the last proposed name live in function-local statics, shared by all
 * callers without a lock.
 */
#include "reportpanes/ReportPanesSupport.h"

#include "foundation/AtomicFileWriter.h"

#include "foundation/StringTables.h"
#include "panes/PlainTextWidgets.h"
#include "shell/FileDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

QString& lastProposed()
{
    static QString name;
    return name;
}

ReportPanesSupport::SavePanel& savePanelSeam()
{
    static ReportPanesSupport::SavePanel panel;
    return panel;
}

ReportPanesSupport::ErrorSink& errorSinkSeam()
{
    static ReportPanesSupport::ErrorSink sink;
    return sink;
}

} // namespace

namespace ReportPanesSupport {

QString appString(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

// With suffix "pdf", "../Smith" becomes "..-Smith", loses its leading dots and ends as
// "-Smith.pdf". A title with nothing left, such as "...", gives an empty string rather than a bare
// ".pdf".
QString proposedFileName(const QString& title, const QString& suffix)
{
    QString name = title.trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.remove(QChar(0));
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.isEmpty() ? QString() : name + QLatin1Char('.') + suffix;
}

QString lastProposedFileName()
{
    return lastProposed();
}

QString runSavePanel(QWidget* window, const QString& suffix, const QString& title)
{
    QString path;
    // Recorded before either branch, so a replaced panel leaves the proposal readable too.
    lastProposed() = proposedFileName(title, suffix);
    if (savePanelSeam()) {
        path = savePanelSeam()(window, suffix);
    } else {
        QFileDialog dialog(window);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("%1 (*.%2)").arg(suffix.toUpper(), suffix));
        dialog.setDefaultSuffix(suffix);
        dialog.setWindowModality(Qt::WindowModal);
        // Where the last file of this type went, under the report's name.
        FileDialogs::rememberFolders(&dialog, suffix);
        if (!lastProposed().isEmpty())
            dialog.selectFile(lastProposed());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        path = dialog.selectedFiles().constFirst();
    }
    // Applies to a replaced panel's answer as well: "Tree.PDF" stays, "Tree.txt" becomes
    // "Tree.txt.pdf". An empty path must stay empty, since it means cancelled.
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        path += QLatin1Char('.') + suffix;
    return path;
}

void setSavePanelForTesting(SavePanel panel)
{
    savePanelSeam() = std::move(panel);
}

void showError(QWidget* window, const QString& message, const QString& detail)
{
    // An installed sink replaces the modal box, which would otherwise block until someone answers
    // it.
    if (errorSinkSeam()) {
        errorSinkSeam()(message, detail);
        return;
    }
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok, window);
    // The message names reports and files: shown as written, never laid out as markup.
    PlainTextWidgets::setMessage(box, message, detail);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

void setErrorSinkForTesting(ErrorSink sink)
{
    errorSinkSeam() = std::move(sink);
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    // Never through a link someone planted under the chosen name (AtomicFileWriter).
    if (const auto failure = AtomicFileWriter::writeFile(path, data)) {
        if (error)
            *error = failure->localizedDescription();
        return false;
    }
    return true;
}

} // namespace ReportPanesSupport
