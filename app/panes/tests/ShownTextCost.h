#pragma once

// What record text costs where Qt shows it: a name made of nested HTML tables would take time growing
// with 2^depth if Qt laid it out as rich text, so at the depth the tests use it would never end, and
// they bound the time with the hang guard only (TestSupport::HangGuardMs).

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include "TestSupport.h"

namespace ShownTextCost {

// A name of `depth` nested tables around a surname.
inline QString nestedTablesName(int depth = 30, const QString& inner = QStringLiteral("Berger"))
{
    return QStringLiteral("<table><tr><td>").repeated(depth) + inner + QStringLiteral("</td></tr></table>").repeated(depth);
}

// Whether Qt, guessing the format as tool tips and labels at Qt::AutoText do, shows `shown` as text
// that holds `text` word for word (markup in it never laid out).
inline bool showsAsText(const QString& shown, const QString& text)
{
    if (!Qt::mightBeRichText(shown))
        return shown.contains(text);
    QTextDocument document;
    document.setHtml(shown);
    return document.toPlainText().contains(text);
}

// Milliseconds Qt takes to show `tip` as the tool tip of `over` and paint it.
inline qint64 toolTipMs(const QString& tip, QWidget* over)
{
    QElapsedTimer timer;
    timer.start();
    QToolTip::showText(over->mapToGlobal(QPoint(4, 4)), tip, over);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            (void)w->grab();
    const qint64 ms = timer.elapsed();
    QToolTip::hideText();
    return ms;
}

// Milliseconds a label takes to measure and paint what it shows.
inline qint64 labelMs(QLabel* label)
{
    QElapsedTimer timer;
    timer.start();
    (void)label->sizeHint();
    if (label->wordWrap())
        (void)label->heightForWidth(400);
    (void)label->grab();
    return timer.elapsed();
}

} // namespace ShownTextCost
