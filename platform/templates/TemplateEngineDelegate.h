#pragma once

#include "foundation/Error.h"

#include <QVariantMap>

class TemplateEngine;

// Hears what happens during processing. Errors carry "line" and "column" in their user info.
class TemplateEngineDelegate
{
public:
    virtual ~TemplateEngineDelegate() = default;

    // `isContinuing` is false for an error that ends processing; the output is then nothing.
    virtual void templateEngine(TemplateEngine* engine, const Error& encounteredError, bool isContinuing) = 0;
    // The info holds "name", "arguments", "line" and "column" of the block's opening marker.
    virtual void templateEngineBlockStarted(TemplateEngine* engine, const QVariantMap& blockInfo)
    {
        Q_UNUSED(engine);
        Q_UNUSED(blockInfo);
    }
    virtual void templateEngineBlockEnded(TemplateEngine* engine, const QVariantMap& blockInfo)
    {
        Q_UNUSED(engine);
        Q_UNUSED(blockInfo);
    }
    virtual void templateEngineFinishedProcessingTemplate(TemplateEngine* engine) { Q_UNUSED(engine); }
    // A delegate that ignores block notices answers false, and the engine spares itself the work of
    // describing every block.
    [[nodiscard]] virtual bool wantsBlockNotices() const { return true; }
};
