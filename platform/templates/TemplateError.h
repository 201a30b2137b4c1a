#pragma once

#include "foundation/Error.h"

// Errors of the template engine: domain "TemplateEngine", a code below, and "line", "column" and the
// template's file path (when it has one) in the user info.
namespace TemplateError {

extern const QString Domain;
extern const QString LineKey;
extern const QString ColumnKey;

enum Code : qint64 {
    UnclosedMarker = 1,      // "{%" or "{{" without its closing "%}" or "}}" on the same line
    UnclosedBlock = 2,       // a block (or literal) that never meets its end marker
    UnexpectedEndMarker = 3, // an end marker with no block of its kind open
    UnknownMarker = 4,
    UnknownFilter = 5,
    BadExpression = 6,
    BadArguments = 7,
    NestingTooDeep = 8,
    LimitExceeded = 9,       // too many loop passes in one render
    NotAList = 10,           // "for" over a value that is not a list
    FilterFailed = 11,
    EngineBusy = 12,         // processing started again from inside a marker or filter
    TemplateTooLarge = 13,
    OutputTooLarge = 14,     // a render writing more than the engine's output limit
    OutputNotWritten = 15,   // the output sink refused a piece (a full disk)
};

} // namespace TemplateError
