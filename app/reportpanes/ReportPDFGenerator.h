#pragma once

#include <QByteArray>
#include <QObject>
#include <QPageLayout>
#include <QPageRanges>
#include <QPointer>
#include <QString>

#include <functional>

class QWebEnginePage;

// Turns finished report HTML (pictures inline) into PDF bytes without showing anything: the page is
// laid out in an off-screen web page and printed to PDF in memory with the page setup. Large pictures
// reach the page as JPEG first (ReportPDFPictures), off the main thread. Several conversions may run at
// once; no file is written.
//
// The generator keeps itself alive until it has delivered, then deletes itself (the caller keeps no
// reference). Delivery is on the main thread; empty data means the conversion failed. Deleting it
// before then cancels the conversion: the delegate hears nothing.
class ReportPDFGenerator : public QObject
{
    Q_OBJECT
public:
    using Delegate = std::function<void(const QByteArray& pdfData)>;

    ReportPDFGenerator(const QString& htmlString, const QPageLayout& printInfo);
    ~ReportPDFGenerator() override;

    // Starts the conversion; `delegate` may be empty (nothing is called then). Once only.
    void startGeneratingPDFWithDelegate(Delegate delegate);
    // A delegate that goes away before delivery (a closed pane) hears nothing.
    void setGuard(QObject* guard) { m_guard = guard; m_hasGuard = guard != nullptr; }

    // Only these pages (all when empty).
    void setPageRanges(const QPageRanges& ranges) { m_pageRanges = ranges; }

    // The layout printed with: the given one, or A4 portrait with margins of 20 points when it is invalid.
    [[nodiscard]] QPageLayout effectivePageLayout() const;

private:
    void load(const QString& html);
    void loadFinished(bool ok);
    void deliver(const QByteArray& data);

    QString m_htmlString;
    QPageLayout m_printInfo;
    QPageRanges m_pageRanges;
    QWebEnginePage* m_webView = nullptr;    // owned
    Delegate m_delegate;
    QPointer<QObject> m_guard;
    bool m_hasGuard = false;
    bool m_started = false;
    bool m_delivered = false;
};
