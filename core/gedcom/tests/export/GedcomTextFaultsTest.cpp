// Text as other programs write it, one thing a file: continued values, letters cut between lines,
// character sets named loosely, stacked marks, identifiers with blanks, several passages or files in
// one record. Each value arrives, leaves in every character set that can hold it, arrives again the
// same, and a second export equals the first.
#include "ExportFixture.h"

#include "gedcom/String_AnselEncoding.h"
#include "gedcom/Data_AnselEncoding.h"
#include "objectstore/AttributeDescription.h"
#include "objectstore/EntityDescription.h"

#include <QFileInfo>

namespace {

QString outsideFile(const char* name)
{
    return QStringLiteral(GENORRA_SOURCE_DIR "/core/gedcom/tests/export/data/outside/") + QString::fromLatin1(name);
}

// Every text a record kind keeps, one line an object ("Entity: key=value|..."), sorted; a media
// object's line also names what links it.
QStringList values(ManagedObjectContext* context)
{
    static const char* const entities[] = {"Person",      "AdditionalName", "PersonEvent",  "FamilyEvent", "PersonFact",
                                           "Family",      "Source",         "SourceRelation", "Note",      "Place",
                                           "MediaPicture", "MediaURL",      "MediaPDF"};
    QStringList lines;
    for (const char* name : entities) {
        for (ManagedObject* object : context->executeFetchRequest(FetchRequest(QString::fromLatin1(name)))) {
            if (object->entity()->name() != QLatin1String(name))
                continue;
            QStringList parts;
            for (const AttributeDescription* attribute : object->entity()->attributes()) {
                if (attribute->attributeType() != AttributeDescription::Type::String || attribute->isTransient())
                    continue;
                const QString key = attribute->name();
                if (key.contains(QLatin1String("Identifier"), Qt::CaseInsensitive) || key == QLatin1String("globalID")
                    || key.startsWith(QLatin1String("soundex")))
                    continue;
                const QVariant value = object->value(key);
                if (!value.isNull())
                    parts << key + u'=' + value.toString();
            }
            QString line = QString::fromLatin1(name) + QStringLiteral(": ") + parts.join(u'|');
            if (QString(QLatin1String(name)).startsWith(QLatin1String("Media"))) {
                QStringList owners;
                for (ManagedObject* relation : object->toMany(QStringLiteral("mediaContainerRelations")))
                    if (const ManagedObject* owner = relation->toOne(QStringLiteral("mediaContainer")))
                        owners << owner->value(QStringLiteral("firstName")).toString();
                owners.sort();
                line += QStringLiteral(" <- ") + owners.join(u',');
            }
            lines << line;
        }
    }
    lines.sort();
    return lines;
}

// Whether a character set holds every letter of `lines` (the others leave as "?").
bool holds(quint64 encoding, const QStringList& lines)
{
    const QString text = lines.join(u'\n');
    switch (encoding) {
    case GedcomExporter::EncodingUTF8:
    case GedcomExporter::EncodingUTF16: return true;
    case GedcomExporter::EncodingANSEL:
        return AnselEncoding::stringFromAnselEncodedData(AnselEncoding::anselEncodedDataFromString(text)) == text;
    case GedcomExporter::EncodingLatin1:
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
    case GedcomExporter::EncodingMacRoman: {
        // The letters of the fixtures that Mac OS Roman has.
        static const QString letters = QStringLiteral("\u00c4\u00c5\u00c7\u00c9\u00d1\u00d6\u00dc\u00e1\u00e0\u00e2\u00e4"
                                                      "\u00e3\u00e5\u00e7\u00e9\u00e8\u00ea\u00eb\u00ed\u00ec\u00ee\u00ef"
                                                      "\u00f1\u00f3\u00f2\u00f4\u00f6\u00f5\u00fa\u00f9\u00fb\u00fc\u201c\u201d");
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80 || letters.contains(c); });
    }
    default: return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    }
}

struct TextCase
{
    const char* file;
    QStringList held;     // parts of lines of values() the import must give
    QStringList listed;   // the report: "TAG: reason" of each line not taken, in file order
    QStringList absent;   // parts no line of values() may hold (what the fault made)
};

class TextFaults : public ExportFixture, public ::testing::WithParamInterface<TextCase>
{
};

TEST_P(TextFaults, ArriveAndLeaveWholeInEveryCharacterSet)
{
    const TextCase& c = GetParam();
    // The fixture beside its media files, as a user keeps them.
    for (const QFileInfo& info : QDir(outsideFile("")).entryInfoList({QStringLiteral("media-*.png")}, QDir::Files))
        QFile::copy(info.absoluteFilePath(), m_dir.filePath(info.fileName()));
    const QString input = m_dir.filePath(QString::fromLatin1(c.file));
    ASSERT_TRUE(QFile::copy(outsideFile(c.file), input));
    auto package = openPackage(QStringLiteral("first.gnrpkg"));
    ASSERT_TRUE(package);
    ManagedObjectContext* first = package->managedObjectContext();
    QStringList listed;
    {
        GedcomImporter importer(first);
        importer.setMediaSearchFolders({});
        importer.setKeepLinesForAudit(true);
        ASSERT_FALSE(importer.importFileAtPath(input));
        for (const GedcomImporterLine* line : importer.droppedLines())
            listed << line->tagString() + QStringLiteral(": ") + importer.droppedLineReason(line);
        EXPECT_EQ(importer.linesNotAccountedFor(), QStringList());
    }
    EXPECT_EQ(listed, c.listed);
    const QStringList held = values(first);
    const QString all = held.join(u'\n');
    for (const QString& part : c.held)
        EXPECT_TRUE(all.contains(part)) << "missing: " << part.toStdString() << "\n" << all.toStdString();
    for (const QString& part : c.absent)
        EXPECT_FALSE(all.contains(part)) << "made: " << part.toStdString() << "\n" << all.toStdString();

    for (const quint64 encoding : kAllEncodings) {
        SCOPED_TRACE(encoding);
        // Each export in a folder of its own, beside its media files.
        ManagedObjectContext* second = roundTrip(first, encoding, QStringLiteral("round%1").arg(encoding));
        ASSERT_TRUE(second);
        // Nothing lost, nothing made, where the set holds every letter.
        if (holds(encoding, held))
            EXPECT_EQ(values(second), held);
    }
    (void)package->close();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TextFaults,
    ::testing::Values(
        // A value cut at a blank before its CONC keeps the blank.
        TextCase{"conc-blanks.ged",
                 {QStringLiteral("page=Marriage record, designated locality, p. 12"),
                  QStringLiteral("text=A note cut at a blank, and at two  blanks"), QStringLiteral("title=County records"),
                  QStringLiteral("publication=Published in Carter, Kentucky"), QStringLiteral("text=The text goes on"),
                  QStringLiteral("country=Kentucky")},
                 {},
                 {QStringLiteral("designatedlocality"), QStringLiteral("Carter,Kentucky")}},
        // A letter cut between a line and its CONC: that letter and every other one read as UTF-8.
        TextCase{"utf8-cut-letter.ged",
                 {QStringLiteral("firstName=Ren\u00e9"), QStringLiteral("text=Baptised by Father Andr\u00e9 Dupont")},
                 {},
                 {QStringLiteral("\u00c3")}},
        // "ASCII" without a version is Mac OS Roman.
        TextCase{"ascii-mac-roman.ged",
                 {QStringLiteral("firstName=Jos\u00e9"), QStringLiteral("lastName=M\u00fcller"),
                  QStringLiteral("text=\u201cBob\u201d said so")},
                 {QStringLiteral("CHAR: ")},
                 {QStringLiteral("\u00d2Bob")}},
        // Marks stacked before a letter follow it in their order.
        TextCase{"ansel-stacked.ged",
                 {QStringLiteral("firstName=Tr\u1ea7n"), QStringLiteral("lastName=Nguy\u1ec5n"),
                  QStringLiteral("text=Hu\u1ebf and \u01d8")},
                 {},
                 {}},
        // Identifiers with blanks link as any others.
        TextCase{"xref-blank.ged",
                 {QStringLiteral("Person: firstName=Ann"), QStringLiteral("Person: firstName=Bob"), QStringLiteral("Person: firstName=Cal"),
                  QStringLiteral("FamilyEvent: date=1920")},
                 {},
                 {}},
        // Text glued to the surname's slash is no given name; after a blank it is.
        TextCase{"name-after-slash.ged",
                 {QStringLiteral("lastName=No day number|nameSuffix=\u00e9"), QStringLiteral("firstName=Li|lastName=Wang")},
                 {},
                 {QStringLiteral("firstName=\u00e9")}},
        // Every passage of a source is kept.
        TextCase{"source-texts.ged",
                 {QStringLiteral("text=when there's TEXT\nbut under SOUR for a text SOUR.\nAnd a second line\nand the last one"),
                  QStringLiteral("text=First passage\nSecond passage")},
                 {},
                 {}},
        // A media record of two files: two media objects, each with its title, linked where the record is.
        TextCase{"media-two-files.ged",
                 {QStringLiteral("MediaPicture: title=The front <- Ann"), QStringLiteral("MediaPicture: title=The back <- Ann"),
                  QStringLiteral("MediaPicture: title=Inline front <- Bob"), QStringLiteral("MediaPicture: title=Inline back <- Bob"),
                  QStringLiteral("Note: text=Both sides of one card")},
                 {},
                 {}},
        // A file cut off: each missing source is named once, with what was done with its citations.
        TextCase{"truncated.ged",
                 {QStringLiteral("SourceRelation: page=1"), QStringLiteral("SourceRelation: page=2"), QStringLiteral("SourceRelation: ")},
                 {QStringLiteral("SOUR: The file has no source record @S1@: all 2 citations of it were kept, on one empty source in its place"),
                  QStringLiteral("TRLR: The file ends early, after line 17: its end record (TRLR) is missing, so the last record may "
                                 "be incomplete and the records after it are lost"),
                  QStringLiteral("SOUR: The file has no source record @S2@: the citation was kept, on an empty source in its place")},
                 {}}),
    [](const ::testing::TestParamInfo<TextCase>& info) {
        QString name = QFileInfo(QString::fromLatin1(info.param.file)).completeBaseName();
        name.remove(u'-');
        return name.toStdString();
    });

} // namespace
