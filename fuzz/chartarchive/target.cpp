// Saved charts arrive from sync peers: any input gives a chart or an error, never a crash or a hang.
#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Text measuring needs a GUI application (offscreen).
    static QGuiApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "chartarchive";
        static char* argv[] = {name, nullptr};
        return QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    }();
    (void)application;

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Error error;
    const auto container = DiagramObjectsContainer::containerFromData(bytes, &error);
    if (!container) {
        if (error.isNull())
            std::abort();
        return 0;
    }
    // A decoded chart must be usable: measured, drawn small and saved again.
    const QRectF bounds = container->boundsForAllObjects();
    (void)container->requiredPagesCount();
    const double side = std::max(bounds.width(), bounds.height());
    DiagramBitmapRenderer renderer(container);
    renderer.setScalingFactorForImage(side > 128 ? float(128 / side) : 1.0f);
    (void)renderer.generateImage();
    if (!container->data())
        std::abort();
    return 0;
}
