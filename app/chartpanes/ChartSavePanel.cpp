/*
 * Asks for a file path to save to and shows warnings, without blocking the caller: the dialogs are
 * opened, the functions return at once, and the result arrives through a callback. Each of the two
 * functions first checks a replaceable function kept in a static; if one is set, it answers in
 * place of the dialog, and then everything happens before the call returns.
 */
#include "chartpanes/ChartSavePanel.h"

#include "shell/FileDialogs.h"
#include "panes/PlainTextWidgets.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>

namespace ChartSavePanel {

namespace {

// An empty function, the initial state, means that the real dialog is used.
PanelAnswer& panelAnswer()
{
    static PanelAnswer answer;
    return answer;
}

AlertRecorder& alertRecorder()
{
    static AlertRecorder recorder;
    return recorder;
}

// Compares without regard to case and only the last suffix: "tree" becomes "tree.png", "tree.PNG"
// stays, "tree.v2" becomes "tree.v2.png".
QString withSuffix(QString path, const QString& suffix)
{
    if (!path.isEmpty() && QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) != 0)
        path += QLatin1Char('.') + suffix;
    return path;
}

} // namespace

void setSavePanelAnswerForTesting(PanelAnswer answer)
{
    panelAnswer() = std::move(answer);
}

void setAlertRecorderForTesting(AlertRecorder recorder)
{
    alertRecorder() = std::move(recorder);
}

void runSavePanel(QWidget* window, const QString& suffix, const QString& proposedName, QWidget* accessory, Completion done)
{
    if (panelAnswer()) {
        const QString path = panelAnswer()(suffix, accessory);
        if (!path.isEmpty() && done)
            done(withSuffix(path, suffix));
        // Deleted only after done has run, since done may still read fields inside the accessory.
        delete accessory;
        return;
    }
    auto* dialog = new QFileDialog(window ? window->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(suffix);
    dialog->setNameFilter(QStringLiteral("%1 (*.%2)").arg(suffix.toUpper(), suffix));
    // Starts where the last file of this kind went, and remembers where this one goes.
    FileDialogs::rememberFolders(dialog, suffix);
    if (!proposedName.isEmpty())
        dialog->selectFile(proposedName + QLatin1Char('.') + suffix);
    if (accessory) {
        // The accessory goes below the file list; only the non-native dialog can take it.
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
            grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
        else
            accessory->setParent(dialog);
    }
    // Runs on acceptance only, while the dialog and the accessory inside it still exist.
    QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, suffix, done] {
        const QStringList files = dialog->selectedFiles();
        if (!files.isEmpty() && done)
            done(withSuffix(files.first(), suffix));
    });
    dialog->open();
}

void runAlert(QWidget* window, const QString& message, const QString& informativeText)
{
    if (alertRecorder()) {
        alertRecorder()(message, informativeText);
        return;
    }
    // The static type of window decides nothing here: its top-level window becomes the parent, and
    // without one the box blocks the whole application.
    auto* box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::Ok, window ? window->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    PlainTextWidgets::setMessage(*box, message, informativeText);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

} // namespace ChartSavePanel
