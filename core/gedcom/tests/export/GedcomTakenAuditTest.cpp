// What the import counts as taken is kept: over every shared test file (and a large royal tree where
// the system has it), each value a line brought is found again in the export.
#include "ExportFixture.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace {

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
    // A name's type is kept as the nearest of the database's kinds of name.
    if (line.tag == QLatin1String("TYPE") && line.path.last() == QLatin1String("NAME"))
        return true;
    const QString value = line.value.trimmed();
    if (value.size() > 2 && value.front() == u'@' && value.back() == u'@' && value.indexOf(u'@', 1) == value.size() - 1)
        return true;   // links are written to the export's own identifiers
    if (line.path.front() == QLatin1String("HEAD") || line.path.front() == QLatin1String("TRLR"))
        return true;
    return line.value == QLatin1String("Y");
}

class TakenAudit : public ExportFixture
{
};

TEST_F(TakenAudit, EveryValueTakenIsWrittenBack)
{
    QStringList paths;
    if (const QString shared = TestSupport::testDataDir(); !shared.isEmpty())
        for (const QFileInfo& info : QDir(shared + QStringLiteral("/gedcom")).entryInfoList({QStringLiteral("*.ged")}, QDir::Files, QDir::Name))
            paths << info.absoluteFilePath();
    if (paths.isEmpty())
        GTEST_SKIP() << "the shared test files are not there (../shared/testdata/gedcom)";
    const QString royal = QStringLiteral("/usr/share/doc/libgedcom-perl/examples/royal.ged");
    if (QFileInfo::exists(royal))
        paths << royal;
    else
        std::printf("royal.ged of libgedcom-perl is not installed: that tree is not audited\n");

    int files = 0;
    qint64 values = 0;
    for (const QString& path : paths) {
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        auto package = openPackage(QStringLiteral("audit%1.gnrpkg").arg(files++));
        ASSERT_TRUE(package);
        GedcomImporter importer(package->managedObjectContext());
        importer.setMediaSearchFolders({});
        importer.setKeepLinesForAudit(true);
        if (auto error = importer.importFileAtPath(path); error && error->code() != GedcomImporter::NoRecords)
            ADD_FAILURE() << "import failed";
        GedcomExporter exporter(m_dir.filePath(QStringLiteral("audit.ged")), package->managedObjectContext());
        exporter.useAllSources();
        ASSERT_FALSE(exporter.exportGedcom());
        QFile written(m_dir.filePath(QStringLiteral("audit.ged")));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QString exported = exportedValues(written.readAll());
        QStringList lost;
        for (const GedcomImporter::TakenLine& line : importer.linesTaken()) {
            if (carriesNoValueOfItsOwn(line))
                continue;
            QString value = line.value;
            // A record line's value is its kind, then its text ("NOTE First line").
            if (line.path.size() == 1 && line.tag.startsWith(u'@') && value.startsWith(QLatin1String("NOTE")))
                value = value.mid(4);
            else if (line.path.size() == 1 && line.tag.startsWith(u'@'))
                continue;
            ++values;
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
        EXPECT_TRUE(lost.isEmpty()) << lost.size() << " values taken and not written back:\n"
                                    << lost.mid(0, 20).join(u'\n').toStdString();
        (void)package->close();
    }
    std::printf("%d files, %lld values taken and looked for in their export\n", files, values);
    std::fflush(stdout);
}

} // namespace
