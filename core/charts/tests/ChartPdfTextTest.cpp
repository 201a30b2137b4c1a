// The text a chart's PDF holds, as a reader finds it: every name once, at every height of a page as
// tall as PDF pages go.
#include "ChartTestSupport.h"

#include "charts/DescendantDiagramBox.h"
#include "charts/DescendantDiagramGenerator.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPDFRenderer.h"

#include <QBuffer>
#include <QFile>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Given names no reader can confuse with one another: three syllables, no digits.
QString givenName(int index)
{
    static const char* const syllables[] = {"ba", "ke", "lo", "mi", "nu", "ra", "se", "ti", "vo", "zu",
                                            "da", "fe", "go", "hi", "ju", "pa", "re", "so", "tu", "wi"};
    QString name;
    for (int part = 0, rest = index; part < 3; ++part, rest /= 20)
        name += QString::fromLatin1(syllables[rest % 20]);
    name[0] = name[0].toUpper();
    return name;
}

// A place no other box names.
QString placeOf(int index)
{
    return QStringLiteral("Ort") + givenName(index).toLower();
}

class ChartPdfText : public ChartTest::DatabaseFixture
{
protected:
    // The text pdftotext reads from `pdf`, the page cut into bands of `band` points from the top when
    // `band` is positive. Raw: in the order the file holds it, with no merging of overlapping letters.
    static QStringList pdftotext(const QByteArray& pdf, const QSizeF& page, double band, bool raw = false)
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("chart.pdf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
            return {};
        file.close();
        QStringList texts;
        const double step = band > 0 ? band : page.height();
        for (double top = 0; top < page.height(); top += step) {
            QStringList arguments{QStringLiteral("-r"), QStringLiteral("72")};
            if (raw)
                arguments << QStringLiteral("-raw");
            if (band > 0)
                arguments << QStringLiteral("-x") << QStringLiteral("0") << QStringLiteral("-y")
                          << QString::number(int(top)) << QStringLiteral("-W") << QString::number(int(page.width()) + 1)
                          << QStringLiteral("-H") << QString::number(int(step));
            arguments << path << QStringLiteral("-");
            QProcess process;
            process.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), arguments);
            if (!process.waitForFinished(60000) || process.exitCode() != 0)
                return {};
            texts << QString::fromUtf8(process.readAllStandardOutput());
        }
        return texts;
    }

    static int occurrences(const QString& text, const QString& word)
    {
        const QRegularExpression pattern(QStringLiteral("\\b%1\\b").arg(word));
        int count = 0;
        for (auto match = pattern.globalMatch(text); match.hasNext(); match.next())
            ++count;
        return count;
    }

    // The words of `words` that `text` holds other than once.
    static QStringList notOnce(const QString& text, const QStringList& words, int* missing)
    {
        QStringList wrong;
        *missing = 0;
        for (const QString& word : words)
            if (const int found = occurrences(text, word); found != 1) {
                wrong << QStringLiteral("%1 (%2)").arg(word).arg(found);
                *missing += found == 0 ? 1 : 0;
            }
        return wrong;
    }
};

} // namespace

// 500 descendants with their births, children right of their parents: a page some 500 points wide
// and as tall as PDF pages go, the chart scaled onto it.
TEST_F(ChartPdfText, EveryNameOfFiveHundredDescendantsIsInThePdfOnceAtEveryHeight)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QList<Person*> persons;
    QList<Person*> partners;
    persons.append(person(givenName(0), QStringLiteral("Stamm"), false));
    for (int parent = 0; persons.size() < 500; ++parent) {
        QList<Person*> children;
        for (int c = 0; c < 8 && persons.size() + children.size() < 500; ++c) {
            const int index = int(persons.size() + children.size());
            Person* child = person(givenName(index), QStringLiteral("Stamm"), c % 2 == 1);
            // A label of its own: the birth's place.
            event(child, "_PersonEvent_Birth", QString::number(1700 + index / 4), placeOf(index));
            children.append(child);
        }
        // Each parent with a partner, as in a real family: the chart grows taller than a PDF page.
        Person* partner = person(givenName(1000 + parent), QStringLiteral("Gast"), true);
        partners.append(partner);
        Family* f = family(persons[parent], partner);
        for (Person* child : children)
            f->addChildToFamily(child);
        persons.append(children);
    }
    auto chart = std::make_shared<DiagramObjectsContainer>();
    DescendantDiagramGenerator generator;
    generator.setShowKinships(false);
    generator.setDirection(0);
    generator.setGenerations(10);
    generator.setPerson(persons.first());
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(chart.get()));
    const QByteArray pdf = DiagramPDFRenderer(chart).generatePDFData();
    ASSERT_FALSE(pdf.isEmpty());
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    ASSERT_EQ(document.pageCount(), 1);
    const QSizeF page = document.pagePointSize(0);
    EXPECT_NEAR(page.height(), DiagramPDFRenderer::kMaximumPageSide, 1) << "a page as tall as PDF pages go";
    EXPECT_LT(page.width(), page.height() / 4);

    QStringList names, labels;
    for (Person* p : persons + partners)
        names << p->firstName();
    for (int index = 1; index < persons.size(); ++index)
        labels << placeOf(index);

    // As a reader shows and searches it, as the file holds it, and as Qt's own reader finds it.
    struct Reading
    {
        const char* reader;
        QString text;
    };
    const QStringList shown = pdftotext(pdf, page, 0);
    const QStringList raw = pdftotext(pdf, page, 0, true);
    ASSERT_EQ(shown.size(), 1);
    ASSERT_EQ(raw.size(), 1);
    int missingNames = 0, namesNotOnce = 0;
    for (const Reading& reading : {Reading{"pdftotext", shown.first()}, Reading{"pdftotext -raw", raw.first()},
                                   Reading{"QPdfDocument", document.getAllText(0).text()}}) {
        SCOPED_TRACE(reading.reader);
        int missing = 0;
        const QStringList wrongNames = notOnce(reading.text, names, &missing);
        EXPECT_TRUE(wrongNames.isEmpty()) << wrongNames.size() << " of " << names.size() << " names not found once, such as "
                                          << wrongNames.mid(0, 5).join(QLatin1Char(' ')).toStdString();
        missingNames = std::max(missingNames, missing);
        namesNotOnce = std::max(namesNotOnce, int(wrongNames.size()));
        const QStringList wrongLabels = notOnce(reading.text, labels, &missing);
        EXPECT_TRUE(wrongLabels.isEmpty()) << wrongLabels.size() << " of " << labels.size() << " labels not found once, such as "
                                           << wrongLabels.mid(0, 5).join(QLatin1Char(' ')).toStdString();
    }

    // Band by band from the top: each band finds the names drawn in it, none of them garbled.
    const double band = 1440;
    const QStringList bands = pdftotext(pdf, page, band);
    ASSERT_FALSE(bands.isEmpty());
    std::map<int, int> foundPerBand;
    int inBands = 0;
    for (const QString& name : names)
        for (qsizetype b = 0; b < bands.size(); ++b)
            if (occurrences(bands[b], name) > 0) {
                ++foundPerBand[int(b)];
                ++inBands;
                break;
            }
    for (qsizetype b = 0; b < bands.size(); ++b)
        EXPECT_GT(foundPerBand[int(b)], 0) << "no name found between " << b * band << " and " << (b + 1) * band << " points";
    // A name cut by a band's edge is in neither band: a few per edge at most.
    EXPECT_GE(inBands, int(names.size()) - 4 * int(bands.size()));
    std::printf("[ figures  ] chart PDF of %d descendants and %d partners: chart %.0f x %.0f, page %.0f x %.0f points, "
                "%d bytes; names missing (worst reader) %d, not found once %d; %d of %d found band by band\n",
                int(persons.size()), int(partners.size()), chart->boundsForAllObjects().width(),
                chart->boundsForAllObjects().height(), page.width(), page.height(), int(pdf.size()), missingNames,
                namesNotOnce, inBands, int(names.size()));
}

// Names with letters that fonts join ("fi", "ff", "ffi", "fl") are found in a chart's PDF as typed,
// in the person boxes of a descendant chart and in the fan chart's segments.
TEST_F(ChartPdfText, NamesWithLigatureLettersAreFoundAsTyped)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    Person* root = person(QStringLiteral("Zofia"), QStringLiteral("Griffin"), true);
    Person* husband = person(QStringLiteral("Raffael"), QStringLiteral("Suffolk"), false);
    Person* child = person(QStringLiteral("Effie"), QStringLiteral("Suffolk"), true);
    event(child, "_PersonEvent_Birth", QStringLiteral("1901"), QStringLiteral("Fleetfield"));
    family(husband, root)->addChildToFamily(child);
    const QStringList words{QStringLiteral("Zofia"), QStringLiteral("Griffin"), QStringLiteral("Raffael"),
                            QStringLiteral("Suffolk"), QStringLiteral("Effie"), QStringLiteral("Fleetfield")};

    auto chart = std::make_shared<DiagramObjectsContainer>();
    DescendantDiagramGenerator generator;
    generator.setPerson(root);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(chart.get()));
    const QByteArray pdf = DiagramPDFRenderer(chart).generatePDFData();
    ASSERT_FALSE(pdf.isEmpty());
    const QStringList text = pdftotext(pdf, QSizeF(1, 1), 0);
    ASSERT_EQ(text.size(), 1);
    for (const QString& word : words)
        EXPECT_GE(occurrences(text.first(), word), 1) << word.toStdString() << " in " << text.first().toStdString();
    for (const QChar ligature : {QChar(0xfb00), QChar(0xfb01), QChar(0xfb02), QChar(0xfb03), QChar(0xfb04)})
        EXPECT_FALSE(text.first().contains(ligature)) << text.first().toStdString();
}
