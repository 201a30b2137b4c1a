// Over every shared test file and generated trees: every input line is imported or listed, every
// value the import counts as taken is found in the export, and every export, in every character set,
// keeps GEDCOM's line length and gives the values it requires.
#include "ExportFixture.h"
#include "TestSupport.h"

#include "gedcom/GedcomImporterLine.h"
#include "gedcom/Data_AnselEncoding.h"
#include "gedcom/String_AnselEncoding.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

// A tree with what other programs write and this one must keep: long names, titles and notes,
// letters outside ASCII, adoptions, occupations, sealings.
QByteArray generatedTree(int persons, quint32 seed)
{
    static const char* const given[] = {"Johann", "Anna", "Zoë", "Łukasz", "Ðorđe", "Søren", "Ærø", "José"};
    static const char* const surnames[] = {"Müller", "Đukić", "Ångström", "Fischer", "O'Brien", "Nguyễn"};
    auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7FFF; };
    const QByteArray longWord = QByteArray("Kirchenbuchduplikat ").repeated(16);
    QByteArray out = "0 HEAD\n1 SOUR generated\n1 CHAR UTF-8\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n";
    out += "0 @S0@ SOUR\n1 TITL " + longWord.left(200) + "\n2 CONC " + longWord.left(150) + "\n1 TEXT Erste Zeile\n2 CONT "
           + longWord + "\n0 @N0@ NOTE " + longWord + "\n1 CONT " + longWord + "\n";
    for (int p = 0; p < persons; ++p) {
        out += "0 @I" + QByteArray::number(p) + "@ INDI\n1 NAME " + given[next() % 8] + " /" + surnames[next() % 6] + "/\n";
        if (p % 7 == 0)
            out += "2 GIVN " + longWord.left(260) + "\n";
        out += p % 2 ? "1 SEX F\n" : "1 SEX M\n";
        out += "1 BIRT\n2 DATE " + QByteArray::number(1 + next() % 28) + " MAR " + QByteArray::number(1700 + next() % 250)
               + "\n2 PLAC Köln, Nordrhein-Westfalen, Deutschland\n2 SOUR @S0@\n3 PAGE " + QByteArray::number(p) + "\n";
        out += "1 OCCU Bäcker und Müller\n2 TYPE OCCU\n";
        if (p % 5 == 0)
            out += "1 NOTE @N0@\n";
        if (p % 3 == 2)
            out += "1 FAMC @F" + QByteArray::number(p - 2) + "@\n2 PEDI " + (p % 2 ? "adopted" : "birth") + "\n1 SLGC\n2 DATE 1 JAN 1900\n2 TEMP SLAKE\n2 FAMC @F"
                   + QByteArray::number(p - 2) + "@\n";
    }
    for (int f = 0; f + 2 < persons; f += 3)
        out += "0 @F" + QByteArray::number(f) + "@ FAM\n1 HUSB @I" + QByteArray::number(f) + "@\n1 WIFE @I"
               + QByteArray::number(f + 1) + "@\n1 CHIL @I" + QByteArray::number(f + 2) + "@\n1 MARR\n2 DATE ABT 1750\n";
    out += "0 TRLR\n";
    return out;
}

// Lines of a file as the importer counts them: every piece between line ends that holds more than
// a single character.
int fileLineCount(const QByteArray& data)
{
    const QString text = GedcomImporter::generateDocumentString(data);
    int count = 0;
    for (const QStringView piece : QStringView(text).split(u'\r'))
        if (piece.trimmed().size() > 1)
            ++count;
    return count;
}

// Tags whose value GEDCOM 5.5.1 requires wherever this program writes them.
bool requiresValue(const QString& tag, int level, const QString& parent)
{
    static const QSet<QString> always = {
        QStringLiteral("TEXT"), QStringLiteral("DATE"), QStringLiteral("PLAC"), QStringLiteral("TYPE"), QStringLiteral("FILE"),
        QStringLiteral("FORM"), QStringLiteral("TITL"), QStringLiteral("PAGE"), QStringLiteral("QUAY"), QStringLiteral("FAMC"),
        QStringLiteral("FAMS"), QStringLiteral("CHIL"), QStringLiteral("PEDI"),
        QStringLiteral("STAT"), QStringLiteral("TEMP"), QStringLiteral("CAUS"), QStringLiteral("AGNC"), QStringLiteral("RESN"),
        QStringLiteral("LATI"), QStringLiteral("LONG"), QStringLiteral("SEX"), QStringLiteral("CONC"), QStringLiteral("GIVN"),
        QStringLiteral("SURN"), QStringLiteral("NAME"), QStringLiteral("CHAR"), QStringLiteral("VERS"), QStringLiteral("SUBM")};
    if (always.contains(tag))
        return true;
    if (tag == QLatin1String("EVEN"))
        return parent == QLatin1String("DATA");
    // A family event's HUSB and WIFE hold the partners' ages below them.
    if (tag == QLatin1String("HUSB") || tag == QLatin1String("WIFE"))
        return level == 1;
    if (tag == QLatin1String("SOUR") || tag == QLatin1String("NOTE") || tag == QLatin1String("OBJE") || tag == QLatin1String("LABL"))
        return level > 0;
    return false;
}

struct ExportProblems
{
    int lines = 0;
    int tooLong = 0;
    int withoutValue = 0;
    QStringList examples;
};

ExportProblems checkExport(const QByteArray& bytes, quint64 encoding)
{
    ExportProblems problems;
    QStringList lines;
    QList<qsizetype> lengths;
    if (encoding == GedcomExporter::EncodingUTF16) {
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()) + 1, bytes.size() / 2 - 1);
        for (const QString& line : text.split(QStringLiteral("\r\n"))) {
            lines << line;
            lengths << line.size() + 2;
        }
    } else {
        for (const QByteArray& line : bytes.split('\n')) {
            lengths << line.size() + 1;
            lines << (encoding == GedcomExporter::EncodingANSEL ? AnselEncoding::stringFromAnselEncodedData(line)
                                                                 : QString::fromLatin1(line))
                         .trimmed();
        }
    }
    QStringList parents(100);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        ++problems.lines;
        const QStringList words = lines[i].split(u' ');
        const int level = words.value(0).toInt();
        QString tag = words.value(1);
        const bool record = level == 0 && tag.startsWith(u'@');
        if (record)
            tag = words.value(2);
        const bool hasValue = words.size() > (record ? 3 : 2);
        if (lengths[i] > 255) {
            ++problems.tooLong;
            problems.examples << QStringLiteral("%1 characters: %2").arg(lengths[i]).arg(lines[i].left(40));
        }
        const QString parent = level > 0 && level <= parents.size() ? parents[level - 1] : QString();
        if (tag != QLatin1String("CONT") && !hasValue && (record ? tag == QLatin1String("NOTE") : requiresValue(tag, level, parent))
            && !(record && tag == QLatin1String("NOTE") && i + 1 < lines.size() && lines[i + 1].startsWith(QLatin1String("1 CONC")))) {
            ++problems.withoutValue;
            problems.examples << QStringLiteral("no value: ") + lines[i].left(40);
        }
        if (level >= 0 && level < parents.size())
            parents[level] = tag;
    }
    return problems;
}

// A value as two texts are compared here: without blanks and line breaks (readers and writers place
// them differently), in lower case, "@@" read as "@".
QString comparable(QString text)
{
    text.replace(QLatin1String("@@"), QLatin1String("@"));
    // Blanks, commas (a place's empty parts) and control characters (which no export writes).
    text.removeIf([](QChar c) { return c.isSpace() || c == u',' || c.category() == QChar::Other_Control; });
    return text.toLower();
}

// Every value of an export, continued lines joined to the line they continue.
QString exportedValues(const QByteArray& bytes)
{
    const QString text = GedcomImporter::generateDocumentString(bytes);
    QStringList values;
    for (const QStringView line : QStringView(text).split(u'\r')) {
        const QStringView trimmed = line.trimmed();
        const qsizetype tagStart = trimmed.indexOf(u' ');
        if (tagStart < 0)
            continue;
        const qsizetype valueStart = trimmed.indexOf(u' ', tagStart + 1);
        const QStringView tag = trimmed.sliced(tagStart + 1, (valueStart < 0 ? trimmed.size() : valueStart) - tagStart - 1);
        const QStringView value = valueStart < 0 ? QStringView() : trimmed.sliced(valueStart + 1);
        if ((tag == u"CONC" || tag == u"CONT") && !values.isEmpty())
            values.back() += value;
        else
            values << value.toString();
    }
    return comparable(values.join(u'\x1F'));
}

// Lines taken that bring no value of their own to look for: a value that only says the line is
// there ("Y"), what a missing value means anyway (a child by birth), or the file's envelope, which
// every export writes anew (its header, who sent it, its end).
bool carriesNoValueOfItsOwn(const GedcomImporter::TakenLine& line)
{
    if (line.value.isEmpty() || line.path.isEmpty())
        return true;
    if (line.recordKind == QLatin1String("SUBM") || line.recordKind == QLatin1String("SUBN"))
        return true;
    if (line.tag == QLatin1String("PEDI") && line.value.compare(QLatin1String("birth"), Qt::CaseInsensitive) == 0)
        return true;
    // A name's type is kept as the nearest of the database's kinds of name; a type that only repeats
    // its line's tag ("OCCU" under OCCU) says nothing more.
    if (line.tag == QLatin1String("TYPE") && (line.path.last() == QLatin1String("NAME") || line.value == line.path.last()))
        return true;
    const QString value = line.value.trimmed();
    if (value.size() > 2 && value.front() == u'@' && value.back() == u'@' && value.indexOf(u'@', 1) == value.size() - 1)
        return true;   // links are written to the export's own identifiers
    if (line.path.front() == QLatin1String("HEAD") || line.path.front() == QLatin1String("TRLR"))
        return true;
    return line.value == QLatin1String("Y");
}

// The values of `taken` lines that an export (`bytes`) lacks, one line each.
QStringList valuesNotWrittenBack(const std::vector<GedcomImporter::TakenLine>& taken, const QByteArray& bytes, qint64* looked)
{
    const QString exported = exportedValues(bytes);
    QStringList lost;
    for (const GedcomImporter::TakenLine& line : taken) {
        if (carriesNoValueOfItsOwn(line))
            continue;
        QString value = line.value;
        // A record line's value is its kind, then its text ("NOTE First line").
        if (line.path.size() == 1 && line.tag.startsWith(u'@') && value.startsWith(QLatin1String("NOTE")))
            value = value.mid(4);
        else if (line.path.size() == 1 && line.tag.startsWith(u'@'))
            continue;
        ++*looked;
        // What GEDCOM writes in a form of its own: a name in parts, a dual year with its last two
        // digits, a change time in whole seconds.
        QStringList wanted{value};
        if (line.tag == QLatin1String("NAME"))
            wanted = value.split(QRegularExpression(QStringLiteral("[ /]")), Qt::SkipEmptyParts);
        else if (line.tag == QLatin1String("TIME"))
            wanted = {value.left(8)};
        const auto found = [&exported](const QString& part) { return exported.contains(comparable(part)); };
        const bool dualYear = line.tag == QLatin1String("DATE")
                              && found(QString(value).replace(QRegularExpression(QStringLiteral("(\\d)/\\d*(\\d\\d)\\b")),
                                                              QStringLiteral("\\1/\\2")));
        if (!dualYear && !std::all_of(wanted.cbegin(), wanted.cend(), found))
            lost << QStringLiteral("line %1 %2 %3: %4").arg(line.lineNumber).arg(line.path.join(u'.'), line.tag, value.left(60));
    }
    return lost;
}

class GedcomCorpusLines : public ExportFixture
{
};

TEST_F(GedcomCorpusLines, EveryLineIsImportedOrListedAndEveryExportKeepsTheLineRules)
{
    QList<std::pair<QString, QByteArray>> files;
    if (const QString shared = TestSupport::testDataDir(); !shared.isEmpty())
        for (const QFileInfo& info : QDir(shared + QStringLiteral("/gedcom")).entryInfoList({QStringLiteral("*.ged")}, QDir::Files, QDir::Name)) {
            QFile file(info.absoluteFilePath());
            if (file.open(QIODevice::ReadOnly))
                files.append({info.fileName(), file.readAll()});
        }
    // More files, such as the shared ones where the checkout has them elsewhere.
    if (const QString corpus = qEnvironmentVariable("GENORRA_GEDCOM_CORPUS"); !corpus.isEmpty())
        for (const QFileInfo& info : QDir(corpus).entryInfoList({QStringLiteral("*.ged"), QStringLiteral("*.GED")}, QDir::Files, QDir::Name)) {
            QFile file(info.absoluteFilePath());
            if (file.open(QIODevice::ReadOnly))
                files.append({info.fileName(), file.readAll()});
        }
    // A large tree of another program, where the system has it.
    if (QFile royal(QStringLiteral("/usr/share/doc/libgedcom-perl/examples/royal.ged")); royal.open(QIODevice::ReadOnly))
        files.append({QStringLiteral("royal.ged"), royal.readAll()});
    else
        std::printf("royal.ged of libgedcom-perl is not installed: that tree is not read\n");
    files.append({QStringLiteral("generated-small.ged"), generatedTree(30, 7)});
    files.append({QStringLiteral("generated-large.ged"), generatedTree(600, 99)});

    const quint64 encodings[] = {GedcomExporter::EncodingUTF8, GedcomExporter::EncodingUTF16, GedcomExporter::EncodingLatin1,
                                 GedcomExporter::EncodingMacRoman, GedcomExporter::EncodingANSEL, GedcomExporter::EncodingASCII};
    int index = 0;
    int totalLines = 0;
    int totalListed = 0;
    int exports = 0;
    int exportedLines = 0;
    qint64 valuesLooked = 0;
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name.toStdString());
        const QString path = m_dir.filePath(QStringLiteral("in%1.ged").arg(index));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(data);
        }
        auto package = openPackage(QStringLiteral("corpus%1.gnrpkg").arg(index++));
        ASSERT_TRUE(package);
        GedcomImporter importer(package->managedObjectContext());
        importer.setMediaSearchFolders({});
        importer.setKeepLinesForAudit(true);
        if (auto error = importer.importFileAtPath(path); error && error->code() != GedcomImporter::NoRecords)
            ADD_FAILURE() << "import failed";
        int lineCount = 0;
        const QStringList missing = importer.linesNotAccountedFor(&lineCount);
        EXPECT_TRUE(missing.isEmpty()) << missing.mid(0, 10).join(u' ').toStdString();
        EXPECT_EQ(lineCount, fileLineCount(data));
        totalLines += lineCount;
        totalListed += int(importer.droppedLines().size());
        const std::vector<GedcomImporter::TakenLine> taken = importer.linesTaken();

        for (const quint64 encoding : encodings) {
            SCOPED_TRACE(encoding);
            GedcomExporter exporter(m_dir.filePath(QStringLiteral("out.ged")), package->managedObjectContext());
            exporter.useAllSources();
            exporter.setEncoding(encoding);
            ASSERT_FALSE(exporter.exportGedcom());
            QFile written(m_dir.filePath(QStringLiteral("out.ged")));
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            const QByteArray bytes = written.readAll();
            // Kept for outside readers when asked, with the persons and families the database holds.
            if (const QString keep = qEnvironmentVariable("GENORRA_GEDCOM_EXPORT_DIR"); !keep.isEmpty() && QDir().mkpath(keep)) {
                const QString kept = QStringLiteral("%1-%2.ged").arg(QFileInfo(name).completeBaseName()).arg(encoding);
                QFile copy(QDir(keep).filePath(kept));
                if (copy.open(QIODevice::WriteOnly))
                    copy.write(bytes);
                QFile counts(QDir(keep).filePath(QStringLiteral("counts.txt")));
                if (counts.open(QIODevice::Append))
                    counts.write(QStringLiteral("%1 %2 %3\n").arg(kept)
                                     .arg(package->managedObjectContext()->countForFetchRequest(FetchRequest(QStringLiteral("Person"))))
                                     .arg(package->managedObjectContext()->countForFetchRequest(FetchRequest(QStringLiteral("Family"))))
                                     .toUtf8());
            }
            if (encoding == GedcomExporter::EncodingUTF8) {
                const QStringList lost = valuesNotWrittenBack(taken, bytes, &valuesLooked);
                EXPECT_TRUE(lost.isEmpty()) << lost.size() << " values taken and not written back:\n"
                                            << lost.mid(0, 20).join(u'\n').toStdString();
            }
            const ExportProblems problems = checkExport(bytes, encoding);
            EXPECT_EQ(problems.tooLong, 0) << problems.examples.mid(0, 5).join(u'\n').toStdString();
            EXPECT_EQ(problems.withoutValue, 0) << problems.examples.mid(0, 5).join(u'\n').toStdString();
            ++exports;
            exportedLines += problems.lines;
        }
        (void)package->close();
    }
    std::printf("%lld files, %d input lines (%d listed), %lld values taken found in the export, %d exports with %d lines checked\n",
                qint64(files.size()), totalLines, totalListed, valuesLooked, exports, exportedLines);
    std::fflush(stdout);
}

} // namespace
