#pragma once

#include <QRegularExpression>

#include "gedcom/GedcomExporter.h"
#include "gedcom/GedcomImporter.h"

#include "TestSupport.h"
#include "foundation/Paths.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/DateParser.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <ctime>
#include <array>
#include <memory>
#include <span>

// The header of a small file another program wrote: GEDCOM 5.5.1 in UTF-8, six lines.
inline QString gedcomFixtureHeader()
{
    return QStringLiteral("0 HEAD\r\n1 SOUR Other\r\n1 GEDC\r\n2 VERS 5.5.1\r\n2 FORM LINEAGE-LINKED\r\n1 CHAR UTF-8\r\n");
}

// A small file of records and what its export must show.
struct GedcomFixtureCase
{
    const char* name;
    const char* gedcom;          // the records between header and trailer, "|" for line breaks
    QStringList exported;        // lines the export must hold, in this order (others may lie between)
    QStringList notExported;     // patterns (regular expressions) no exported line may match
    QStringList listed;          // "tag@line" of the lines the import must list, in file order
};

// `lines` hold every line of `exported` in that order; others may lie between.
inline void expectLinesInOrder(const QStringList& lines, const QStringList& exported)
{
    qsizetype at = 0;
    for (const QString& wanted : exported) {
        const qsizetype found = lines.indexOf(wanted, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << wanted.toStdString() << "\n" << lines.join(u'\n').toStdString();
        if (found >= 0)
            at = found + 1;
    }
}

inline void expectExportedLines(const GedcomFixtureCase& c, const QStringList& lines)
{
    expectLinesInOrder(lines, c.exported);
    for (const QString& pattern : c.notExported) {
        const QRegularExpression expression(pattern);
        for (const QString& line : lines)
            EXPECT_FALSE(expression.match(line).hasMatch()) << pattern.toStdString() << " matches " << line.toStdString();
    }
}

// A package to fill, an export of it, and a second package that the export is read back into.
class ExportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        DateParser::setStandardDateFormatsIfNecessary();
        m_controller = openPackage(QStringLiteral("source.gnrpkg"));
        ASSERT_TRUE(m_controller);
        m_context = m_controller->managedObjectContext();
    }
    void TearDown() override
    {
        for (auto& controller : m_readBack)
            (void)controller->close();
        if (m_controller)
            (void)m_controller->close();
        Paths::setTemporaryRootForTesting({});
    }

    std::unique_ptr<CoreDataPackageController> openPackage(const QString& name)
    {
        auto controller = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(name)));
        if (controller->open())
            return nullptr;
        return controller;
    }

    // Without the creation date that insertion gives, so record lines are predictable.
    ManagedObject* insert(const char* entity)
    {
        ManagedObject* object = m_context->insertNewObjectForEntityForName(QString::fromLatin1(entity));
        if (object->entity()->attributeNamed(QStringLiteral("creationDate"))) {
            object->setValue(QVariant(), QStringLiteral("creationDate"));
            object->setValue(QVariant(), QStringLiteral("changeDate"));
        }
        return object;
    }
    static void set(ManagedObject* o, const char* key, const QVariant& value) { o->setValue(value, QString::fromLatin1(key)); }
    static QString text(const ManagedObject* o, const char* key) { return o->value(QString::fromLatin1(key)).toString(); }

    ManagedObject* person(const QString& first, const QString& last, bool female = false)
    {
        ManagedObject* p = insert("Person");
        set(p, "firstName", first);
        set(p, "lastName", last);
        set(p, "isFemale", female);
        return p;
    }
    ManagedObject* event(ManagedObject* owner, const char* entity, int type, const QString& date = {})
    {
        ManagedObject* e = insert(entity);
        e->setToOne(owner, QString::fromLatin1(qstrcmp(entity, "PersonEvent") == 0 ? "person" : "family"));
        set(e, "type", type);
        if (!date.isNull())
            set(e, "date", date);
        return e;
    }
    ManagedObject* family(ManagedObject* man, ManagedObject* woman)
    {
        ManagedObject* f = insert("Family");
        f->setToOne(man, QStringLiteral("man"));
        f->setToOne(woman, QStringLiteral("woman"));
        return f;
    }
    ManagedObject* addChild(ManagedObject* f, ManagedObject* child, int type = 0)
    {
        ManagedObject* relation = insert("ChildRelation");
        relation->setToOne(f, QStringLiteral("family"));
        relation->setToOne(child, QStringLiteral("child"));
        set(relation, "type", type);
        return relation;
    }
    ManagedObject* note(ManagedObject* owner, const QString& body)
    {
        ManagedObject* n = insert("Note");
        set(n, "text", body);
        n->setToOne(owner, QStringLiteral("object"));
        return n;
    }
    ManagedObject* cite(ManagedObject* owner, ManagedObject* source, int certainty = 0, const QString& page = {})
    {
        ManagedObject* r = insert("SourceRelation");
        r->setToOne(source, QStringLiteral("source"));
        r->setToOne(owner, QStringLiteral("sourceContainer"));
        set(r, "certainty", certainty);
        if (!page.isEmpty())
            set(r, "page", page);
        return r;
    }
    ManagedObject* link(ManagedObject* owner, ManagedObject* media, float order = 0)
    {
        ManagedObject* r = insert("MediaRelation");
        r->setToOne(media, QStringLiteral("baseMedia"));
        r->setToOne(owner, QStringLiteral("mediaContainer"));
        set(r, "order", order);
        return r;
    }
    ManagedObject* place(ManagedObject* e, const QString& name, const QString& state, const QString& country)
    {
        ManagedObject* p = insert("Place");
        if (!name.isEmpty())
            set(p, "place", name);
        if (!state.isEmpty())
            set(p, "state", state);
        if (!country.isEmpty())
            set(p, "country", country);
        e->setToOne(p, QStringLiteral("assignedPlace"));
        return p;
    }

    // Exports the source package; the text is read back in its encoding.
    QByteArray exportBytes(const QString& name, const std::function<void(GedcomExporter&)>& configure = {})
    {
        m_lastPath = m_dir.filePath(name);
        GedcomExporter exporter(m_lastPath, m_context);
        if (configure)
            configure(exporter);
        const auto error = exporter.exportGedcom();
        EXPECT_FALSE(error) << (error ? error->toString().toStdString() : std::string());
        m_lastText = exporter.documentString();
        QFile file(m_lastPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList exportLines(const std::function<void(GedcomExporter&)>& configure = {})
    {
        (void)exportBytes(QStringLiteral("lines.ged"), configure);
        QStringList lines = m_lastText.split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.takeLast(), QString());
        return lines;
    }
    // The lines of one record (its first line included), found by its first line.
    struct ChangeStampRow
    {
        QDateTime utc;
        const char* local; // what the person's record holds, lines joined by "|"
    };
    // Each row's stamp on a person of its own, exported with the time zone `zone`.
    void expectChangeStamps(std::span<const ChangeStampRow> rows, const char* zone)
    {
        for (const auto& row : rows)
            set(person(QStringLiteral("A"), QStringLiteral("B")), "changeDate", row.utc);
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        const QStringList lines = exportLines();
        qputenv("TZ", saved);
        tzset();
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_TRUE(record(lines, QStringLiteral("0 @I%1@ INDI").arg(i)).join(u'|').contains(QLatin1String(rows[i].local)))
                << rows[i].local;
    }

    static QStringList record(const QStringList& lines, const QString& firstLine)
    {
        const qsizetype start = lines.indexOf(firstLine);
        if (start < 0)
            return {};
        QStringList out{lines[start]};
        for (qsizetype i = start + 1; i < lines.size() && !lines[i].startsWith(QLatin1String("0 ")); ++i)
            out << lines[i];
        return out;
    }

    // A new package holding the import of `path`.
    ManagedObjectContext* readBack(const QString& path)
    {
        auto controller = openPackage(QStringLiteral("readback%1.gnrpkg").arg(m_readBack.size()));
        EXPECT_TRUE(controller);
        if (!controller)
            return nullptr;
        ManagedObjectContext* context = controller->managedObjectContext();
        GedcomImporter importer(context);
        importer.setMediaSearchFolders({});
        const auto error = importer.importFileAtPath(path);
        EXPECT_FALSE(error) << (error ? error->toString().toStdString() : std::string());
        m_readBack.push_back(std::move(controller));
        return context;
    }
    // An export of `context` with every source, in `encoding`, as the file `name` in the test's folder.
    QByteArray exportOf(ManagedObjectContext* context, quint64 encoding, const QString& name)
    {
        const QString path = m_dir.filePath(name);
        GedcomExporter exporter(path, context);
        exporter.setEncoding(encoding);
        exporter.useAllSources();
        EXPECT_FALSE(exporter.exportGedcom());
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Every character set the exporter writes.
    static constexpr std::array<quint64, 6> kAllEncodings{GedcomExporter::EncodingUTF8,     GedcomExporter::EncodingUTF16,
                                                         GedcomExporter::EncodingLatin1,   GedcomExporter::EncodingMacRoman,
                                                         GedcomExporter::EncodingANSEL,    GedcomExporter::EncodingASCII};
    // A round trip in `encoding`: `context` exported into the folder `folder`, read back into a new
    // package and exported again, the second export's records equal to the first's. Answers the
    // context read back.
    ManagedObjectContext* roundTrip(ManagedObjectContext* context, quint64 encoding, const QString& folder)
    {
        QDir(m_dir.path()).mkpath(folder);
        const QString once = folder + QStringLiteral("/once.ged");
        const QByteArray onceBytes = exportOf(context, encoding, once);
        ManagedObjectContext* second = readBack(m_dir.filePath(once));
        // The second export under the same name in a folder of its own: its FILE lines name the
        // media folder by the file's name.
        QDir(m_dir.path()).mkpath(folder + QStringLiteral("/twice"));
        if (second)
            EXPECT_EQ(records(exportOf(second, encoding, folder + QStringLiteral("/twice/once.ged"))), records(onceBytes));
        return second;
    }
    // The records of an export, without the header (it carries the time of the export).
    static QString records(const QByteArray& bytes)
    {
        const QString text = GedcomImporter::generateDocumentString(bytes);
        const qsizetype first = text.indexOf(QLatin1String("\r0 @"));
        return first < 0 ? text : text.mid(first);
    }
    // A small file as another program writes it: the header, `records` (with "|" between lines) and
    // the trailer. Its first record line is line 7.
    QString writeRecords(const QString& name, const char* records)
    {
        const QString path = m_dir.filePath(name + QStringLiteral(".ged"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QString body = QString::fromUtf8(records);
        body.replace(u'|', QStringLiteral("\r\n"));
        file.write((gedcomFixtureHeader() + body + QStringLiteral("\r\n0 TRLR\r\n")).toUtf8());
        return path;
    }
    static QList<ManagedObject*> all(ManagedObjectContext* context, const QString& entity)
    {
        return context->executeFetchRequest(FetchRequest(entity));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_controller;
    std::vector<std::unique_ptr<CoreDataPackageController>> m_readBack;
    ManagedObjectContext* m_context = nullptr;
    QString m_lastPath;
    QString m_lastText;
};
