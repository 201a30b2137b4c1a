// Dates as other programs write them: read as the day they name, kept as written, and written back
// as they came.
#include "ExportFixture.h"

#include "model/Event.h"

#include <QFile>

namespace {

// One event per row: the DATE as the file has it, the day it sorts as (null: none; in Qt's
// Gregorian count), the line each export choice writes for it, and the text kept where it is not
// the line itself.
struct DateRow
{
    const char* date;
    QDate day;
    const char* asEntered;
    const char* standard;
    const char* kept = nullptr;
};

const DateRow kRows[] = {
    {"@#DJULIAN@ 5 MAR 1749", QDate(1749, 3, 16), "@#DJULIAN@ 5 MAR 1749", "@#DJULIAN@ 5 MAR 1749"},
    {"@#DJULIAN@ 20 MAR 1677/78", QDate(1678, 3, 30), "@#DJULIAN@ 20 MAR 1677/78", "@#DJULIAN@ 20 MAR 1677/78"},
    {"ABT @#DJULIAN@ 1700", QDate(1700, 1, 11), "ABT @#DJULIAN@ 1700", "ABT @#DJULIAN@ 1700"},
    {"@#DHEBREW@ 1 TSH 5785", QDate(2024, 10, 3), "@#DHEBREW@ 1 TSH 5785", "@#DHEBREW@ 1 TSH 5785"},
    {"@#DFRENCH R@ 18 BRUM 8", QDate(1799, 11, 9), "@#DFRENCH R@ 18 BRUM 8", "@#DFRENCH R@ 18 BRUM 8"},
    {"JULIAN 5 MAR 1749", QDate(1749, 3, 16), "INT @#DJULIAN@ 5 MAR 1749 (JULIAN 5 MAR 1749)", "@#DJULIAN@ 5 MAR 1749"},
    {"FRENCH_R 9 THER 2", QDate(1794, 7, 27), "INT @#DFRENCH R@ 9 THER 2 (FRENCH_R 9 THER 2)", "@#DFRENCH R@ 9 THER 2"},
    {"1708/9", QDate(1709, 1, 1), "1708/9", "1708/09"},
    {"12 MAR 1637/1638", QDate(1638, 3, 12), "INT 12 MAR 1637/38 (12 MAR 1637/1638)", "12 MAR 1637/38"},
    {"100 BC", {}, "100 BC", "100 B.C."},
    // Before the calendar reform a date without a calendar is one of the Julian calendar.
    {"5 AUG 1100 B.C.", QDate(-1100, 7, 26), "5 AUG 1100 B.C.", "05 AUG 1100 B.C."},
    {"3.4.1890", QDate(1890, 4, 3), "INT 03 APR 1890 (3.4.1890)", "03 APR 1890"},
    {"21 Apr 1926", QDate(1926, 4, 21), "21 Apr 1926", "21 APR 1926"},
    {"@#DROMAN@ 28", {}, "@#DROMAN@ 28", "@#DROMAN@ 28"},
    // A phrase is kept as the text it holds, and written as a phrase again.
    {"(after the war)", {}, "(after the war)", "(after the war)", "after the war"},
    {"INT 1900 (as told)", QDate(1900, 1, 1), "INT 1900 (as told)", "INT 1900 (as told)"},
};

class GedcomDates : public ExportFixture
{
protected:
    // The fixture: one person whose events carry the rows' dates in order.
    QString writeFixture()
    {
        QByteArray records = "0 @I1@ INDI|1 NAME Ada /Berg/";
        for (const DateRow& row : kRows)
            records += QByteArray("|1 EVEN|2 TYPE row|2 DATE ") + row.date;
        return writeRecords(QStringLiteral("dates"), records.constData());
    }
    static QList<Event*> eventsInOrder(ManagedObjectContext* context)
    {
        QList<Event*> events;
        for (ManagedObject* object : all(context, QStringLiteral("PersonEvent")))
            events << static_cast<Event*>(object);
        return events;
    }
    static QStringList dateLines(const QByteArray& bytes)
    {
        QStringList lines;
        for (const QString& line : records(bytes).split(u'\r'))
            if (line.startsWith(QLatin1String("2 DATE ")))
                lines << line.mid(7);
        return lines;
    }
};

TEST_F(GedcomDates, ReadAsTheirDayKeptAsWrittenAndWrittenBackAsTheyCame)
{
    ManagedObjectContext* first = readBack(writeFixture());
    ASSERT_TRUE(first);
    const QList<Event*> events = eventsInOrder(first);
    ASSERT_EQ(events.size(), qsizetype(std::size(kRows)));
    for (qsizetype i = 0; i < events.size(); ++i) {
        const DateRow& row = kRows[i];
        EXPECT_EQ(events[i]->date(), QString::fromUtf8(row.kept ? row.kept : row.date));
        EXPECT_EQ(events[i]->dateAsDate().date(), row.day) << row.date;
    }

    // Both choices; as entered is the panel's first.
    QStringList asEntered, standard;
    for (const DateRow& row : kRows) {
        asEntered << QString::fromUtf8(row.asEntered);
        standard << QString::fromUtf8(row.standard);
    }
    const QByteArray once = exportOf(first, GedcomExporter::EncodingUTF8, QStringLiteral("once.ged"));
    EXPECT_EQ(dateLines(once), asEntered);
    {
        GedcomExporter exporter(m_dir.filePath(QStringLiteral("standard.ged")), first);
        exporter.setConvertDatesToGEDCOMStandard(true);
        ASSERT_FALSE(exporter.exportGedcom());
        EXPECT_EQ(dateLines(exporter.documentString().toUtf8()), standard);
    }

    // Read back, every date is in its place as the file wrote it, and a second export is the first.
    ManagedObjectContext* second = roundTrip(first, GedcomExporter::EncodingUTF8, QStringLiteral("again"));
    ASSERT_TRUE(second);
    const QList<Event*> again = eventsInOrder(second);
    ASSERT_EQ(again.size(), events.size());
    for (qsizetype i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i]->date(), events[i]->date());
}

} // namespace
