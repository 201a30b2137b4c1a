#pragma once

#include "panes/PrintableView.h"

#include <QByteArray>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

class DiagramObjectsContainer;
class QPagedPaintDevice;
class QPainter;

// A chart laid out on the page tiles of its document's pagination, for printing: page n shows tile
// n − 1 at the per-page scale. The view is flipped (y grows downward).
class DiagramPrinter : public QWidget, public PrintableView
{
    Q_OBJECT
public:
    explicit DiagramPrinter(std::shared_ptr<DiagramObjectsContainer> container, QWidget* parent = nullptr);
    ~DiagramPrinter() override;

    [[nodiscard]] const std::shared_ptr<DiagramObjectsContainer>& objectsContainer() const { return m_objectsContainer; }
    [[nodiscard]] bool isFlipped() const { return true; }
    // First page 1, as many as the document needs.
    [[nodiscard]] int firstPage() const { return 1; }
    [[nodiscard]] int lastPage() const;
    // Page n (from 1) in the view's coordinates.
    [[nodiscard]] QRectF rectForPage(int page) const;
    // Draws the objects that meet `rect` (view coordinates) into a painter in view coordinates.
    void drawRect(QPainter* painter, const QRectF& rect) const;

    // Every page into a paged device (a printer or a PDF writer), each tile fitted to the device's
    // page; false when the device cannot be painted on.
    bool printIntoDevice(QPagedPaintDevice* device, std::optional<Error>* error = nullptr) const;
    bool printIntoPrinter(QPrinter* printer, std::optional<Error>* error) override;
    // A PDF of the whole chart with a margin of 10 points.
    [[nodiscard]] QByteArray pdfData() const;

private:
    std::shared_ptr<DiagramObjectsContainer> m_objectsContainer;
    bool m_isWritingPDF = false;
};
