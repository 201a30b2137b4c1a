/*
 * Exports a chart as a PNG or PDF file. The save functions open a panel; once a path is chosen,
 * the chart is rendered in memory, written in one atomic step, and a failure is shown as an alert.
 * For PNG the panel also carries a resolution field, whose text becomes a scale and is checked
 * against the largest resolution the renderer's limits allow. Errors travel back as an optional,
 * where an empty one means success.
 */
#include "chartpanes/DiagramBitmapRenderer_SaveAsPNG.h"

#include "chartpanes/ChartSavePanel.h"

#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPDFRenderer.h"
#include "foundation/AtomicFileWriter.h"
#include "foundation/Format.h"
#include "foundation/StringTables.h"

#include <QBuffer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <cmath>

namespace DiagramBitmapRenderer_SaveAsPNG {

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

const char* const kDomain = "Genorra_ChartExport";

} // namespace

float scalingFactorForDPIText(const QString& text)
{
    bool ok = false;
    // A scale of 1 stands for 72 DPI: "144" gives 2, while empty text, "abc", "0" or "-5" fall
    // back to 1. The test is written as !(dpi > 0) so that NaN fails it too.
    const double dpi = text.trimmed().toDouble(&ok);
    if (!ok || !(dpi > 0) || !std::isfinite(dpi))
        return 1.0f;
    return float(dpi / 72.0);
}

int maximumDPIForContainer(const DiagramObjectsContainer& container)
{
    const QRectF b = container.boundsForAllObjects();
    // Nothing to draw gives 0, which writePNG reports as an empty chart. It also keeps the
    // divisions below away from zero.
    if (!(b.width() > 0) || !(b.height() > 0))
        return 0;
    const double side = double(DiagramBitmapRenderer::kMaximumSide);
    double scale = std::min(side / b.width(), side / b.height());
    // A pixel takes 4 bytes and the scale applies to both sides, so bytes = width * height * scale
    // * scale * 4; solved for the scale, that gives the square root.
    scale = std::min(scale, std::sqrt(double(DiagramBitmapRenderer::kMaximumBytes) / 4.0 / (b.width() * b.height())));
    int dpi = int(std::floor(scale * 72.0));
    // The renderer truncates sizes; step down until the rounding of the scale agrees with it.
    while (dpi > 0) {
        // Goes through float because scalingFactorForDPIText returns one, and the rounded value
        // can lie slightly above the exact quotient.
        const double s = float(dpi / 72.0);
        const double w = std::trunc(b.width() * s), h = std::trunc(b.height() * s);
        if (w <= side && h <= side && w * h * 4 <= double(DiagramBitmapRenderer::kMaximumBytes))
            break;
        --dpi;
    }
    return dpi;
}

std::optional<Error> writeFileAtomically(const QString& path, const QByteArray& data)
{
    if (const auto failure = AtomicFileWriter::writeFile(path, data)) {
        return Error(QString::fromLatin1(kDomain), 2,
                     Format::stringWithFormat(localized("_ChartExport_WriteFailed"), QFileInfo(path).fileName(),
                                              failure->localizedDescription()));
    }
    return std::nullopt;
}

std::optional<Error> writePNG(const std::shared_ptr<DiagramObjectsContainer>& container, const QString& path,
                              const QString& dpiText)
{
    if (!container)
        return Error(QString::fromLatin1(kDomain), 1, localized("_ChartExport_EmptyChart"));
    const float scale = scalingFactorForDPIText(dpiText);
    const int maximum = maximumDPIForContainer(*container);
    if (maximum <= 0)
        return Error(QString::fromLatin1(kDomain), 1, localized("_ChartExport_EmptyChart"));
    // Multiplying the float scale by 72 may land just above the whole number typed, so the small
    // margin lets the maximum itself through.
    if (double(scale) * 72.0 > maximum + 1e-3)
        return Error(QString::fromLatin1(kDomain), 3,
                     Format::stringWithFormat(localized("_ChartExport_DPITooLarge"), int(std::lround(double(scale) * 72.0)), maximum));
    DiagramBitmapRenderer renderer(container);
    renderer.setScalingFactorForImage(scale);
    Error renderError;
    const QImage image = renderer.generateBitmapImageRep(&renderError);
    // The renderer's own error is preferred; code 0 means that it gave none.
    if (image.isNull())
        return renderError.code() != 0 ? renderError : Error(QString::fromLatin1(kDomain), 1, localized("_ChartExport_EmptyChart"));
    // Encoded in memory first, so a failed encoding never touches an existing file at the path.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return Error(QString::fromLatin1(kDomain), 4, localized("_ChartExport_EncodingFailed"));
    return writeFileAtomically(path, png);
}

std::optional<Error> writePDF(const std::shared_ptr<DiagramObjectsContainer>& container, const QString& path)
{
    const QByteArray pdf = container ? DiagramPDFRenderer(container).generatePDFData() : QByteArray();
    // A missing container and a renderer that produces no data end in the same error.
    if (pdf.isEmpty())
        return Error(QString::fromLatin1(kDomain), 1, localized("_ChartExport_EmptyChart"));
    return writeFileAtomically(path, pdf);
}

void saveAsPPNGWithWindowForSheets(const std::shared_ptr<DiagramObjectsContainer>& container, QWidget* window,
                                   const QString& proposedName)
{
    auto* accessory = new QWidget;
    accessory->setObjectName(QStringLiteral("dpiAccessoryView"));
    accessory->resize(200, 50);
    accessory->setMinimumSize(200, 50);
    auto* label = new QLabel(localized("_DiagramBitmapRenderer_ResolutionInDPI"), accessory);
    label->setGeometry(0, 50 - 12 - 22, 130, 22);
    auto* field = new QLineEdit(QStringLiteral("72"), accessory);
    field->setObjectName(QStringLiteral("dpiTextField"));
    field->setGeometry(140, 50 - 14 - 22, 50, 22);
    label->setBuddy(field);
    // The callback can outlive the field, so it holds a guarded pointer that turns null when the
    // field is deleted. The window is held the same way, while the shared container keeps the
    // chart alive until the panel is done.
    QPointer<QLineEdit> dpiField(field);
    ChartSavePanel::runSavePanel(window, QStringLiteral("png"), proposedName, accessory,
                                 [container, window = QPointer<QWidget>(window), dpiField](const QString& path) {
                                     // Without the field the text is empty, which means 72 DPI.
                                     const QString dpi = dpiField ? dpiField->text() : QString();
                                     if (const auto error = writePNG(container, path, dpi))
                                         ChartSavePanel::runAlert(window, localized("_ChartExport_AlertMessage"),
                                                                  error->localizedDescription());
                                 });
}

void saveAsPDFWithWindowForSheets(const std::shared_ptr<DiagramObjectsContainer>& container, QWidget* window,
                                  const QString& proposedName)
{
    // A PDF has no resolution to ask for, so the panel gets no accessory.
    ChartSavePanel::runSavePanel(window, QStringLiteral("pdf"), proposedName, nullptr,
                                 [container, window = QPointer<QWidget>(window)](const QString& path) {
                                     if (const auto error = writePDF(container, path))
                                         ChartSavePanel::runAlert(window, localized("_ChartExport_AlertMessage"),
                                                                  error->localizedDescription());
                                 });
}

} // namespace DiagramBitmapRenderer_SaveAsPNG
