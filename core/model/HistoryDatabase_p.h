#pragma once

#include <QDateTime>
#include <QString>

// The shared date formatters of the history store (main thread; guarded anyway).
namespace HistoryDates {

// "dd.MM.yyyy" read strictly, as a moment at noon of that day; invalid when the text does not fit.
QDateTime dateFromFixedFormat(const QString& text);
// A "dd.MM.yyyy" text in the medium date style of the current locale with a four-digit year; a null
// string when the text does not fit.
QString displayStringFromFixedFormat(const QString& text);

} // namespace HistoryDates
