#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The open and save panels of the media part: window-modal file dialogs whose answer arrives later.
// Tests answer them instead through setAnswersForTesting (one answer per panel, in order).
namespace MediaPanels {

struct Request
{
    bool save = false;
    bool multiple = false;
    QStringList fileTypes; // extensions without dot; empty: any file
    QString title;
};

struct Answer
{
    int returnCode = 0; // 1 OK, anything else cancelled
    QStringList paths;
};

using Completion = std::function<void(const Answer& answer)>;

// Shows the panel on `window` (free-standing without one) and calls `completion` when it ends.
void run(QWidget* window, const Request& request, Completion completion);

// A panel for saving forces the extension of its only file type.
[[nodiscard]] QString pathWithForcedExtension(const QString& path, const QStringList& fileTypes);

// Test answers: each panel takes the next one at once; with none queued a cancel.
void setAnswersForTesting(std::optional<QList<Answer>> answers);
[[nodiscard]] QList<Request> requestsForTesting();

} // namespace MediaPanels
