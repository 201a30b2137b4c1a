#include "GLEngineGL.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPointer>

namespace GLEngineGL {

QOpenGLFunctions_2_1* functions()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return nullptr;
    // Asked several times for every object drawn, and the factory copies the context's format
    // each time: the last answer is kept per thread while its context lives (the functions
    // belong to the context; a context made anew at the same address is not the one kept).
    thread_local QPointer<QOpenGLContext> lastContext;
    thread_local QOpenGLFunctions_2_1* lastFunctions = nullptr;
    if (lastContext.data() != context) {
        lastFunctions = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context);
        lastContext = context;
    }
    return lastFunctions;
}

} // namespace GLEngineGL
