#pragma once

#include <QtGlobal>

// A stretch of template text: where a marker starts and how long it is, in UTF-16 units.
struct TemplateRange
{
    qsizetype location = 0;
    qsizetype length = 0;

    [[nodiscard]] qsizetype end() const { return location + length; }
    friend bool operator==(const TemplateRange& a, const TemplateRange& b)
    {
        return a.location == b.location && a.length == b.length;
    }
};
