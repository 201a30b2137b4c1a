#pragma once

#include "foundation/DisplayText.h"

#include <QLabel>
#include <QMessageBox>

// Messages that may hold record text (names, titles, file names): Qt would guess their format and lay
// markup in them out as rich text, at a cost that grows with how deeply it nests.
namespace PlainTextWidgets {

// The message box's text and informative text as plain text, cleaned and cut to what a message shows.
inline void setMessage(QMessageBox& box, const QString& text, const QString& informative = QString())
{
    box.setTextFormat(Qt::PlainText);
    box.setText(DisplayText::paragraph(text));
    if (informative.isEmpty())
        return;
    box.setInformativeText(DisplayText::paragraph(informative));
    // The informative text has a label of its own that the box's format does not reach.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

} // namespace PlainTextWidgets
