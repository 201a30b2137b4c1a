// Small files written by other programs, each showing one way data was lost or bent: imported,
// exported and checked line by line, and what the import could not keep listed with its line.
#include "ExportFixture.h"

#include "gedcom/GedcomImporterLine.h"

#include <QRegularExpression>

namespace {

struct FixtureCase
{
    const char* name;
    const char* gedcom;          // the records between header and trailer, "|" for line breaks
    QStringList exported;        // lines the export must hold, in this order (others may lie between)
    QStringList notExported;     // patterns (regular expressions) no exported line may match
    QStringList listed;          // "tag@line" of the lines the import must list, in file order
};

QString header()
{
    return QStringLiteral("0 HEAD\r\n1 SOUR Other\r\n1 GEDC\r\n2 VERS 5.5.1\r\n2 FORM LINEAGE-LINKED\r\n1 CHAR UTF-8\r\n");
}

class GedcomFixtureTable : public ExportFixture, public ::testing::WithParamInterface<FixtureCase>
{
protected:
    // The fixture's file; its first record line is line 7.
    QString writeFixture(const FixtureCase& c)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".ged"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QString body = QString::fromUtf8(c.gedcom);
        body.replace(u'|', QStringLiteral("\r\n"));
        file.write((header() + body + QStringLiteral("\r\n0 TRLR\r\n")).toUtf8());
        return path;
    }
};

TEST_P(GedcomFixtureTable, ImportExportKeepsOrListsEveryLine)
{
    const FixtureCase& c = GetParam();
    const QString path = writeFixture(c);
    QStringList listed;
    {
        GedcomImporter importer(m_context);
        importer.setMediaSearchFolders({});
        ASSERT_FALSE(importer.importFileAtPath(path));
        for (const GedcomImporterLine* line : importer.droppedLines())
            listed << line->tagString() + u'@' + QString::number(line->lineNumber());
    }
    EXPECT_EQ(listed, c.listed);
    const QStringList lines = exportLines();
    qsizetype at = 0;
    for (const QString& wanted : c.exported) {
        const qsizetype found = lines.indexOf(wanted, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << wanted.toStdString() << "\n" << lines.join(u'\n').toStdString();
        if (found >= 0)
            at = found + 1;
    }
    for (const QString& pattern : c.notExported) {
        const QRegularExpression expression(pattern);
        for (const QString& line : lines)
            EXPECT_FALSE(expression.match(line).hasMatch()) << line.toStdString();
    }
    for (const QString& line : lines)
        EXPECT_LE(line.toUtf8().size() + 2, 255) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GedcomFixtureTable,
    ::testing::Values(
        FixtureCase{"note_record_text",
                    "0 @I1@ INDI|1 NAME Ann /Lee/|1 NOTE @N1@|0 @N1@ NOTE Zeile eins|1 CONT zwei",
                    {QStringLiteral("0 @N0@ NOTE Zeile eins"), QStringLiteral("1 CONT zwei")},
                    {},
                    {}}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

} // namespace
