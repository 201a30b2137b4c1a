/*
 * Asks for file paths and passes the outcome to a callback, either from a real dialog or from a
 * queue of prepared answers. The queue, when set, is looked at first and no dialog is made. Both
 * ways put a saving path through the same extension rule, so tests see the paths a user would get.
 */
#include "media/MediaPanels.h"

#include "shell/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace {

// No value means real dialogs; an empty list still means test mode, where every panel is
// cancelled.
std::optional<QList<MediaPanels::Answer>>& testAnswers()
{
    static std::optional<QList<MediaPanels::Answer>> answers;
    return answers;
}

QList<MediaPanels::Request>& testRequests()
{
    static QList<MediaPanels::Request> requests;
    return requests;
}

// The types "png" and "jpg" give "*.png *.jpg", one filter matching both.
QString nameFilter(const QStringList& types)
{
    if (types.isEmpty())
        return {};
    QStringList patterns;
    for (const QString& type : types)
        patterns << QStringLiteral("*.") + type;
    return patterns.join(QLatin1Char(' '));
}

} // namespace

namespace MediaPanels {

// The extension is added, not exchanged: with "png" wanted, "a.jpeg" becomes "a.jpeg.png", while
// "a.PNG" stays. With several types there is no single one to force.
QString pathWithForcedExtension(const QString& path, const QStringList& fileTypes)
{
    if (path.isEmpty() || fileTypes.size() != 1)
        return path;
    const QString wanted = fileTypes.first();
    if (QFileInfo(path).suffix().compare(wanted, Qt::CaseInsensitive) == 0)
        return path;
    return path + QLatin1Char('.') + wanted;
}

void run(QWidget* window, const Request& request, Completion completion)
{
    // Here the completion runs before run() returns, unlike with a dialog.
    if (testAnswers()) {
        testRequests().append(request);
        Answer answer = testAnswers()->isEmpty() ? Answer{} : testAnswers()->takeFirst();
        if (request.save && !answer.paths.isEmpty())
            answer.paths = {pathWithForcedExtension(answer.paths.first(), request.fileTypes)};
        completion(answer);
        return;
    }
    auto* dialog = new QFileDialog(window, request.title);
    // Nobody keeps the pointer; the dialog deletes itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    FileDialogs::rememberFolders(dialog);
    if (request.save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (request.fileTypes.size() == 1)
            dialog->setDefaultSuffix(request.fileTypes.first());
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!request.fileTypes.isEmpty())
        dialog->setNameFilter(nameFilter(request.fileTypes));
    // The request is a reference that may be gone when the dialog ends, so the handler captures
    // copies.
    const QStringList types = request.fileTypes;
    const bool save = request.save;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion, types, save](int result) {
        Answer answer;
        answer.returnCode = result == QDialog::Accepted ? 1 : 0;
        if (answer.returnCode == 1) {
            answer.paths = dialog->selectedFiles();
            if (save && !answer.paths.isEmpty())
                answer.paths = {pathWithForcedExtension(answer.paths.first(), types)};
        }
        completion(answer);
    });
    dialog->open();
}

void setAnswersForTesting(std::optional<QList<Answer>> answers)
{
    // Clearing the requests makes requestsForTesting() report just the panels run since this call.
    testAnswers() = std::move(answers);
    testRequests().clear();
}

QList<Request> requestsForTesting()
{
    return testRequests();
}

} // namespace MediaPanels
