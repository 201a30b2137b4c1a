#pragma once

#include "templates/TemplateRange.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class TemplateEngine;

// A source of markers beyond the engine's own. The engine asks for the names once, when the provider is
// loaded, and calls the provider for every one of its markers met, also where output is suppressed.
class TemplateMarkerProvider
{
public:
    virtual ~TemplateMarkerProvider() = default;

    // Called when the provider is loaded into `engine`.
    virtual void initWithTemplateEngine(TemplateEngine* engine) { Q_UNUSED(engine); }

    [[nodiscard]] virtual QStringList markers() const = 0;
    // The markers that close (or divide) the block `marker` opens; empty for a marker without a block.
    // An end marker that is itself one of the provider's block markers opens the next section.
    [[nodiscard]] virtual QStringList endMarkersForMarker(const QString& marker) const = 0;

    // Handles one marker. `blockStarted` is true at a block's opening marker (and at a dividing one),
    // `blockEnded` at its closing (or dividing) marker. `currentBlockInfo` is kept for the whole block
    // and is the enclosing block's for a single marker (null outside any block). Setting `nextRange`
    // at the closing marker to the opening marker's range renders the block again. Variables put in
    // `newVariables` apply from this point on. The returned text is inserted as it is when output is
    // enabled.
    virtual QString markerEncountered(const QString& marker, const QStringList& withArguments, TemplateRange inRange,
                                      bool blockStarted, bool blockEnded, bool outputEnabled, TemplateRange* nextRange,
                                      QVariantMap* currentBlockInfo, QVariantMap* newVariables) = 0;

    virtual void engineFinishedProcessingTemplate() {}
};
