#pragma once

#include <QHash>

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <unordered_map>
#include <vector>

class Family;
class QPainter;
class Person;
class WebSiteExport;
class WebSiteExportPersonChart;
struct WebSiteExportPersonChartShapedText;

// Everything needed to draw a person chart, as plain values: made on the thread that reads the
// database, drawn and encoded on any thread.
struct WebSiteExportPersonChartDrawing
{
    struct Box
    {
        QRectF rect;
        QStringList content;
        QColor color;
        QList<QLineF> lines;       // to ancestors and children
        QList<QLineF> dashedLines; // to partners
        // The content's glyphs as shaped for the box width; null: looked up by the content.
        std::shared_ptr<const WebSiteExportPersonChartShapedText> shaped;
    };
    QSize size;
    QList<Box> boxes;
    QColor lineColor;
    QColor shadowColor;
    qint32 shadowOffset = 3;
    // Box grounds written from their kept coverage rather than painted (the same pixels; false
    // paints them, to compare).
    bool composeGrounds = true;

    [[nodiscard]] QImage image() const;
    // Whether grounds are written here: only where that gives the painter's pixels.
    [[nodiscard]] static bool composesGrounds();
    [[nodiscard]] QByteArray pngData() const;

    // A box's connecting lines as drawn; their alpha is also the silhouette of their shadow.
    static void paintLines(QPainter& painter, const Box& box, const QColor& lineColor);
    // The blurred shadow of a box's connecting lines in `color`, moved by `offset`.
    static void drawLineShadows(QPainter& painter, const Box& box, const QColor& color, const QPoint& offset);
};

// What a person's box shows, the height of that text at the box width, and the person's name as
// the image map gives it. Kept over the charts of a run (one privacy setting): a person's box recurs
// in the chart of every relative.
struct WebSiteExportPersonChartBoxText
{
    QStringList content;
    qreal height = 0;
    QString mapName;
    // The content's glyphs, kept with the height measured from them: each box drawn of this text
    // would look them up by the content otherwise.
    std::shared_ptr<const WebSiteExportPersonChartShapedText> shaped;
};
// Node-based: boxes keep pointers to their entries while more are added.
using WebSiteExportPersonChartBoxTexts = std::unordered_map<const Person*, WebSiteExportPersonChartBoxText>;

// One person of the small family chart of a person page: a rounded box 136 points wide with the
// name and, unless hidden, the birth date; it knows the boxes it is joined to.
class WebSiteExportPersonChartBox
{
public:
    WebSiteExportPersonChartBox(Person* person, WebSiteExportPersonChart* hostChart);

    [[nodiscard]] Person* person() const { return m_person; }
    [[nodiscard]] QRectF rect() const { return m_rect; }
    void setRect(const QRectF& rect) { m_rect = rect; }
    void addPartnerBox(WebSiteExportPersonChartBox* box) { m_partnerBoxes.append(box); }
    void addChildBox(WebSiteExportPersonChartBox* box) { m_childBoxes.append(box); }
    [[nodiscard]] const QList<WebSiteExportPersonChartBox*>& ancestorBoxes() const { return m_ancestorBoxes; }
    [[nodiscard]] const QList<WebSiteExportPersonChartBox*>& childBoxes() const { return m_childBoxes; }
    [[nodiscard]] const QList<WebSiteExportPersonChartBox*>& partnerBoxes() const { return m_partnerBoxes; }

    void generateAncestorsToLevel(int levels);
    [[nodiscard]] qint32 requiredHeightToRight() const;
    [[nodiscard]] qint32 requiredHeightToLeft() const;
    [[nodiscard]] qint32 requiredHeightToRightAndLeft() const;
    void alignAncestorBoxes();
    void alignChildBoxes();
    void alignPartnerBoxes();

    // Drawing: the name line and the optional birth date line, centred.
    [[nodiscard]] const QStringList& contentString() const { return m_text->content; }
    [[nodiscard]] const WebSiteExportPersonChartBoxText& text() const { return *m_text; }
    [[nodiscard]] static QStringList contentOf(const Person* person, bool hideLivingPersonDetails);
    // This box's part of the drawing: body, text and the lines it starts.
    [[nodiscard]] WebSiteExportPersonChartDrawing::Box drawing() const;

    // Height of the box text laid out at `width` in the chart fonts.
    [[nodiscard]] static qreal heightOfContent(const QStringList& content, qreal width);
    static void drawContent(QPainter& painter, const QStringList& content, const QRectF& rect);

private:
    QRectF m_rect;
    Person* m_person;
    WebSiteExportPersonChart* m_hostChart; // owns this box
    const WebSiteExportPersonChartBoxText* m_text; // owned by the chart's text cache
    QList<WebSiteExportPersonChartBox*> m_ancestorBoxes;
    QList<WebSiteExportPersonChartBox*> m_childBoxes;
    QList<WebSiteExportPersonChartBox*> m_partnerBoxes;
};

// The family chart of a person page: the person, two generations of ancestors, every partner with
// the partner's two generations of ancestors and the children of that partnership. Built and laid
// out by the constructor; saved as a PNG with an image map whose areas link every box.
class WebSiteExportPersonChart
{
public:
    // `texts` (not owned, may be null) keeps the box texts over the charts of a run with the same
    // properties, as the same persons appear in many of them.
    WebSiteExportPersonChart(Person* person, const QVariantMap& properties,
                             WebSiteExportPersonChartBoxTexts* texts = nullptr);
    ~WebSiteExportPersonChart();
    WebSiteExportPersonChart(const WebSiteExportPersonChart&) = delete;
    WebSiteExportPersonChart& operator=(const WebSiteExportPersonChart&) = delete;

    // Writes "images/<fileName>" under the site and returns that relative path; a write failure is
    // the exporter's error.
    QString saveImageWithFileName(const QString& fileName, WebSiteExport* webSiteExport);
    [[nodiscard]] QString imageMapContentWithWebSiteExport(const WebSiteExport* webSiteExport) const;
    // The same areas appended to `map`.
    void appendImageMapContent(QString& map, const WebSiteExport* webSiteExport) const;
    [[nodiscard]] QImage image() const;
    [[nodiscard]] QSizeF size() const;
    [[nodiscard]] WebSiteExportPersonChartDrawing drawing() const;

    [[nodiscard]] const QVariantMap& properties() const { return m_properties; }
    [[nodiscard]] QColor lineColor() const { return m_lineColor; }
    [[nodiscard]] QColor shadowColor() const { return m_shadowColor; }
    [[nodiscard]] qint32 shadowOffset() const { return m_shadowOffset; }
    [[nodiscard]] bool hidesLivingPersonDetails() const { return m_hideLiving; }
    [[nodiscard]] static bool hidesLivingPersonDetails(const QVariantMap& properties);
    [[nodiscard]] WebSiteExportPersonChartBox* startBox() const { return m_startBox; }
    [[nodiscard]] QList<WebSiteExportPersonChartBox*> boxes() const;
    WebSiteExportPersonChartBox* addBox(Person* person);
    // What the box of `person` shows, made once per cache.
    [[nodiscard]] const WebSiteExportPersonChartBoxText& boxText(const Person* person);
    // The box text of `person`, with the text height laid out at the box width (any thread).
    [[nodiscard]] static WebSiteExportPersonChartBoxText makeBoxText(const Person* person, bool hideLivingPersonDetails,
                                                                     bool withHeight = true);
    // Sets the height of `text` at the box width, and keeps the glyphs it is measured from (any thread).
    static void measureBoxText(WebSiteExportPersonChartBoxText& text);

    void generateProperties();
    void generatePartnerBoxesForBox(WebSiteExportPersonChartBox* box);
    void generateChildBoxesForBox(WebSiteExportPersonChartBox* box, Family* fromFamily);
    void moveAllObjectsToTopLeft();

private:
    Person* m_person;
    QVariantMap m_properties;
    WebSiteExportPersonChartBox* m_startBox = nullptr;
    std::vector<std::unique_ptr<WebSiteExportPersonChartBox>> m_boxes;
    QColor m_lineColor = Qt::black;
    QColor m_shadowColor = Qt::black;
    qint32 m_shadowOffset = 3;
    bool m_hideLiving = false;
    WebSiteExportPersonChartBoxTexts m_ownTexts;
    WebSiteExportPersonChartBoxTexts* m_texts;
};
