/*
 * Prints and exports small charts into temporary folders and reads the files back, checking page
 * contents, picture sizes, refusals and alerts, and also checks the thumbnails of saved charts.
 * The save panel has static hooks that supply a path in place of the dialog and record alerts in
 * place of showing them. They outlast the test that sets them, so it must clear them at its end;
 * the folder test after it needs the real dialog.
 */
#include "ChartPanesTestSupport.h"

#include "chartpanes/ChartSavePanel.h"
#include "chartpanes/DiagramBitmapRenderer_SaveAsPNG.h"
#include "chartpanes/DiagramPrinter.h"

#include "charts/SavedChart_ArchiveAndThumbnail.h"
#include "shell/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>

#include <QLineEdit>
#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryDir>

namespace {

using namespace DiagramBitmapRenderer_SaveAsPNG;

// Indexed by page number less one. The six colours differ, so pages in the wrong order or drawn
// from the wrong tile are noticed.
const QColor kTileColours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};

// Six boxes, one in the middle of each tile of a 3 × 2 page grid of 200 × 300 points.
std::shared_ptr<DiagramObjectsContainer> sixPageChart()
{
    auto container = std::make_shared<DiagramObjectsContainer>();
    // Brackets the setup, so that the print settings and the six boxes form one change.
    container->beginChanges();
    PrintSettings settings;
    // The printable area lies 20 points inside the paper on all sides: 240 - 40 = 200 and 340 - 40
    // = 300.
    settings.imageablePageBounds = QRectF(20, 20, 200, 300);
    settings.paperSize = QSizeF(240, 340);
    container->setPrintInfo(settings);
    container->setPrintToMultiplePages(true);
    for (int i = 0; i < 6; ++i) {
        // Tiles run along the top row first. Chart y grows upward, so the top row has the larger
        // y: box 0 is at (50, 400) and box 4 at (250, 100). Together the boxes span 500 × 400
        // points, which takes three tiles across and two down.
        const int column = i % 3;
        const int row = i / 3; // 0 = the top row
        ChartPanesTest::addBox(*container, QRectF(column * 200 + 50, (1 - row) * 300 + 100, 100, 100), kTileColours[i]);
    }
    container->endChanges();
    return container;
}

TEST(ChartPrinting, EveryPageShowsItsTile)
{
    auto container = sixPageChart();
    DiagramPrinter printer(container);
    ASSERT_EQ(printer.lastPage(), 6);
    EXPECT_EQ(printer.rectForPage(1), QRectF(0, 0, 200, 300));
    // Page rects count y from the top, unlike the boxes: page 6 is the third column of the second
    // row, (2 × 200, 1 × 300).
    EXPECT_EQ(printer.rectForPage(6), QRectF(400, 300, 200, 300));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.pdf"));
    {
        // The printer lives in its own block, so it is gone before the file is loaded again.
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(path);
        pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(240, 340), QPageSize::Point), QPageLayout::Portrait,
                                      QMarginsF(20, 20, 20, 20), QPageLayout::Point));
        std::optional<Error> error;
        ASSERT_TRUE(printer.printIntoPrinter(&pdf, &error));
    }
    QPdfDocument document;
    ASSERT_EQ(document.load(path), QPdfDocument::Error::None);
    ASSERT_EQ(document.pageCount(), 6);
    for (int page = 0; page < 6; ++page) {
        // One pixel for each point of the 240 × 340 paper, so positions in points serve directly
        // as pixel positions.
        const QImage image = document.render(page, QSize(240, 340));
        ChartPanesTest::saveArtifact(image, QStringLiteral("print-page-%1").arg(page + 1));
        // The tile's box sits in the middle of the printable area: (20 + 50, 20 + 100) to (170, 220).
        const QColor middle = image.pixelColor(120, 170);
        EXPECT_EQ(middle.rgb(), kTileColours[page].rgb()) << "page " << page + 1;
        // Inside the printable area, which starts at 20, but well short of the box at (70, 120).
        // An unpainted page may come back transparent or white.
        const QColor corner = image.pixelColor(30, 30);
        EXPECT_TRUE(corner.alpha() == 0 || corner == Qt::white) << "page " << page + 1;
    }
}

TEST(ChartExport, PNGResolutionFollowsTheDPIText)
{
    auto container = ChartPanesTest::rowOfBoxes(3, {100, 50});
    QTemporaryDir dir;
    // Uses EXPECT because an ASSERT cannot leave a lambda that returns a value. Hashing the text
    // gives a usable file name even for an empty or blank one.
    auto sizeAt = [&](const QString& dpi) {
        const QString path = dir.filePath(QStringLiteral("chart-%1.png").arg(QString::number(qHash(dpi))));
        EXPECT_FALSE(writePNG(container, path, dpi).has_value()) << dpi.toStdString();
        return QImage(path).size();
    };
    const QSize at72 = sizeAt(QStringLiteral("72"));
    // At 72 DPI a point is a pixel: three boxes of 100 with two gaps of 10 make 320.
    EXPECT_EQ(at72, QSize(320, 50));
    EXPECT_EQ(sizeAt(QStringLiteral("144")), at72 * 2);
    // Text that is not a positive number counts as 72 and is not an error.
    for (const char* fallback : {"0", "abc", "-5", "", " "})
        EXPECT_EQ(sizeAt(QString::fromLatin1(fallback)), at72) << fallback;
    EXPECT_FLOAT_EQ(scalingFactorForDPIText(QStringLiteral("300")), 300.0f / 72.0f);
}

TEST(ChartExport, TooHighAResolutionIsRefusedWithTheLargestThatFits)
{
    // 32,767 pixels across 1,000 points; a taller chart meets the 1 GiB limit first.
    EXPECT_EQ(maximumDPIForContainer(*ChartPanesTest::rowOfBoxes(1, {1000, 200})), 2359);
    // At four bytes a pixel, 1 GiB holds 268,435,456 pixels. Over 1,000 × 500 points that is a
    // scale of about 23.17, times 72 about 1668.3, rounded down. The case above is bound by the
    // side length: 32.767 × 72 = 2359.2.
    EXPECT_EQ(maximumDPIForContainer(*ChartPanesTest::rowOfBoxes(1, {1000, 500})), 1668);
    EXPECT_EQ(maximumDPIForContainer(DiagramObjectsContainer()), 0);
    auto container = ChartPanesTest::rowOfBoxes(1, {1000, 200});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.png"));
    const auto error = writePNG(container, path, QStringLiteral("100000"));
    ASSERT_TRUE(error.has_value());
    // The message must name the largest resolution that works, so the user can enter it. Nothing
    // may have been written by then.
    EXPECT_TRUE(error->localizedDescription().contains(QStringLiteral("2359"))) << error->localizedDescription().toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ChartExport, WriteFailuresAlertAndLeaveNothingBehind)
{
    auto container = ChartPanesTest::rowOfBoxes(2, {100, 50});
    QTemporaryDir dir;
    // The folders do not exist, so opening the file fails. The name has no suffix, so the alerts
    // below also show that the export adds one.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/chart"));
    QStringList alerts;
    // Each alert appends two strings, message and then details, so a size of 2 means exactly one
    // alert and index 1 is its details.
    ChartSavePanel::setAlertRecorderForTesting([&](const QString& message, const QString& info) { alerts << message << info; });
    QString dpiSeen;
    ChartSavePanel::setSavePanelAnswerForTesting([&](const QString&, QWidget* accessory) {
        // The resolution field is looked up in the panel's accessory view by its object name; a
        // panel without an accessory is accepted too.
        if (auto* field = accessory ? accessory->findChild<QLineEdit*>(QStringLiteral("dpiTextField")) : nullptr)
            dpiSeen = field->text();
        return missing;
    });
    saveAsPPNGWithWindowForSheets(container, nullptr);
    EXPECT_EQ(dpiSeen, QStringLiteral("72"));
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts[1].contains(QStringLiteral("chart.png"))) << alerts[1].toStdString();
    alerts.clear();
    saveAsPDFWithWindowForSheets(container, nullptr);
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts[1].contains(QStringLiteral("chart.pdf")));

    // A good target gets a whole PDF; Cancel writes nothing.
    const QString good = dir.filePath(QStringLiteral("chart"));
    ChartSavePanel::setSavePanelAnswerForTesting([&](const QString&, QWidget*) { return good; });
    alerts.clear();
    saveAsPDFWithWindowForSheets(container, nullptr);
    EXPECT_TRUE(alerts.isEmpty());
    QPdfDocument pdf;
    EXPECT_EQ(pdf.load(good + QStringLiteral(".pdf")), QPdfDocument::Error::None);
    EXPECT_EQ(pdf.pageCount(), 1);
    // An empty path stands for Cancel. The PDF written above has the same base name, so the check
    // below looks for the PNG alone.
    ChartSavePanel::setSavePanelAnswerForTesting([&](const QString&, QWidget*) { return QString(); });
    saveAsPPNGWithWindowForSheets(container, nullptr);
    EXPECT_FALSE(QFile::exists(good + QStringLiteral(".png")));
    // Both hooks refer to local variables of this test and must not be called after it ends.
    ChartSavePanel::setSavePanelAnswerForTesting({});
    ChartSavePanel::setAlertRecorderForTesting({});
}

// Each kind of picture file starts in the folder the last one of its kind went to.
TEST(ChartExport, SaveDialogsStartInTheFolderLastUsedForTheirKind)
{
    QTemporaryDir dir;
    const QString pngFolder = dir.filePath(QStringLiteral("png"));
    const QString pdfFolder = dir.filePath(QStringLiteral("pdf"));
    QDir().mkpath(pngFolder);
    QDir().mkpath(pdfFolder);
    FileDialogs::noteChosenPath(pngFolder + QStringLiteral("/tree.png"), QStringLiteral("png"));
    FileDialogs::noteChosenPath(pdfFolder + QStringLiteral("/tree.pdf"), QStringLiteral("pdf"));
    for (const auto& [suffix, folder] : {std::pair{QStringLiteral("png"), pngFolder}, std::pair{QStringLiteral("pdf"), pdfFolder}}) {
        // Returns while the dialog is still open, which is why the dialog can be searched for
        // among the top-level widgets.
        ChartSavePanel::runSavePanel(nullptr, suffix, QStringLiteral("Chart"), nullptr, {});
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                dialog = d;
        ASSERT_NE(dialog, nullptr) << suffix.toStdString();
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath()) << suffix.toStdString();
        dialog->reject();
        // Deferred deletions wait for the event loop; sending them now clears a closed dialog away
        // before the next round searches.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(SavedChartArchive, ThumbnailsTouchTheSquareAndEmptyChartsHaveNone)
{
    struct Case
    {
        QSizeF chart;
        QSize thumbnail;
    };
    // The longer side becomes 128 and the other follows: 1000 × 250 is scaled by 0.128 to 128 ×
    // 32. Small charts are enlarged, as 50 × 50 shows.
    for (const Case& c : {Case{{1000, 250}, {128, 32}}, Case{{100, 400}, {32, 128}}, Case{{50, 50}, {128, 128}}}) {
        DiagramObjectsContainer container;
        // The origin is away from zero, so a thumbnail that ignored where the chart's bounds begin
        // would miss the box.
        ChartPanesTest::addBox(container, QRectF(QPointF(-30, 12), c.chart), Qt::darkGreen);
        const QImage thumbnail = SavedChart_ArchiveAndThumbnail::thumbnailImage(container);
        EXPECT_EQ(thumbnail.size(), c.thumbnail);
        // Drawn straight at that size: the box fills it.
        EXPECT_EQ(thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 2).rgb(), QColor(Qt::darkGreen).rgb());
    }
    DiagramObjectsContainer empty;
    EXPECT_TRUE(SavedChart_ArchiveAndThumbnail::thumbnailImage(empty).isNull());
    // A size without extent has no scale to divide by; the answer is the invalid QSize, not one of
    // 0 × 0.
    EXPECT_EQ(SavedChart_ArchiveAndThumbnail::proportionallyScaledSize({0, 0}), QSize());
}

} // namespace
