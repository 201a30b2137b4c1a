// Files as other programs write them, one thing each: what they hold reaches the database (or the
// import's report) and leaves again in every character set, and a second round gives the same file.
#include "ExportFixture.h"

#include "model/FamilyEvent.h"
#include "model/PersonEvent.h"

#include <QFileInfo>

namespace {

QString outsideFile(const char* name)
{
    return QStringLiteral(GENORRA_SOURCE_DIR "/core/gedcom/tests/export/data/outside/") + QString::fromLatin1(name);
}

QString fullName(const ManagedObject* person)
{
    if (!person)
        return QStringLiteral("-");
    return (person->value(QStringLiteral("firstName")).toString() + u' ' + person->value(QStringLiteral("lastName")).toString())
        .simplified();
}

QString partners(const ManagedObject* family)
{
    return fullName(family->toOne(QStringLiteral("man"))) + QStringLiteral(" & ") + fullName(family->toOne(QStringLiteral("woman")));
}

// How a user would name the record that holds a note or a citation.
QString ownerOf(const ManagedObject* owner)
{
    if (!owner)
        return QStringLiteral("nobody");
    const QString entity = owner->entity()->name();
    if (entity == QLatin1String("Person"))
        return fullName(owner);
    if (entity == QLatin1String("Family"))
        return partners(owner);
    if (entity == QLatin1String("Source"))
        return owner->value(QStringLiteral("title")).toString();
    if (entity == QLatin1String("PersonEvent"))
        return PersonEvent::eventKeyForType(owner->value(QStringLiteral("type")).toInt()) + QStringLiteral(" of ")
               + fullName(owner->toOne(QStringLiteral("person")));
    if (entity == QLatin1String("FamilyEvent"))
        return FamilyEvent::eventKeyForType(owner->value(QStringLiteral("type")).toInt()) + QStringLiteral(" of ")
               + partners(owner->toOne(QStringLiteral("family")));
    return entity;
}

// Every value the fixtures carry, one sorted line each; two databases compare line by line.
QStringList contents(ManagedObjectContext* context)
{
    QStringList lines;
    const auto all = [context](const char* entity) { return context->executeFetchRequest(FetchRequest(QString::fromLatin1(entity))); };
    const auto value = [](const ManagedObject* o, const char* key) {
        const QVariant v = o->value(QString::fromLatin1(key));
        return v.isNull() ? QStringLiteral("nil") : v.toString();
    };
    for (ManagedObject* p : all("Person"))
        lines << QStringLiteral("person ") + fullName(p) + u'|' + value(p, "namePrefix") + u'|' + value(p, "nameMiddle") + u'|'
                     + value(p, "nameSuffix");
    for (ManagedObject* e : all("PersonEvent"))
        lines << QStringLiteral("event ") + ownerOf(e) + u'|' + value(e, "userDescription") + u'|' + value(e, "date") + u'|'
                     + value(e, "ldsTempleCode");
    for (ManagedObject* e : all("FamilyEvent"))
        lines << QStringLiteral("event ") + ownerOf(e) + u'|' + value(e, "userDescription") + u'|' + value(e, "date");
    for (ManagedObject* f : all("Family"))
        lines << QStringLiteral("family ") + partners(f);
    for (ManagedObject* r : all("ChildRelation"))
        lines << QStringLiteral("child ") + fullName(r->toOne(QStringLiteral("child"))) + QStringLiteral(" of ")
                     + partners(r->toOne(QStringLiteral("family"))) + u'|' + value(r, "type");
    for (ManagedObject* s : all("Source"))
        lines << QStringLiteral("source ") + value(s, "title") + u'|' + value(s, "agency") + u'|' + value(s, "referenceNumber") + u'|'
                     + value(s, "referenceType");
    for (ManagedObject* r : all("SourceRelation"))
        lines << QStringLiteral("cite ") + ownerOf(r->toOne(QStringLiteral("sourceContainer"))) + QStringLiteral(" <- ")
                     + ownerOf(r->toOne(QStringLiteral("source"))) + u'|' + value(r, "page") + u'|' + value(r, "certainty");
    for (ManagedObject* n : all("Note"))
        lines << QStringLiteral("note ") + ownerOf(n->toOne(QStringLiteral("object"))) + QStringLiteral(": ")
                     + n->value(QStringLiteral("text")).toString();
    // Marriages, parent families and children in the order the database keeps them.
    for (ManagedObject* p : all("Person")) {
        QStringList asPartner, asChild;
        for (const char* key : {"familiesAsMan", "familiesAsWoman"})
            for (ManagedObject* f : p->toMany(QString::fromLatin1(key)))
                asPartner << partners(f);
        for (ManagedObject* r : p->toMany(QStringLiteral("childRelations")))
            asChild << partners(r->toOne(QStringLiteral("family")));
        if (asPartner.size() > 1 || asChild.size() > 1)
            lines << QStringLiteral("order ") + fullName(p) + QStringLiteral(": partner in ") + asPartner.join(QStringLiteral(", "))
                         + QStringLiteral("; child of ") + asChild.join(QStringLiteral(", "));
    }
    for (ManagedObject* f : all("Family")) {
        QStringList children;
        for (ManagedObject* r : f->toMany(QStringLiteral("childRelations")))
            children << fullName(r->toOne(QStringLiteral("child")));
        lines << QStringLiteral("children of ") + partners(f) + QStringLiteral(": ") + children.join(QStringLiteral(", "));
    }
    lines.sort();
    return lines;
}

struct OutsideCase
{
    const char* file;
    QStringList held;       // lines of contents() the import must give
    QStringList exported;   // lines the UTF-8 export must hold, in this order
    QStringList notExported;
    QStringList listed;     // the report: "TAG" of each line not taken, in file order
    QStringList rewritten;  // "as read=>as written again": spellings the export puts in GEDCOM's form
};

class OutsideFiles : public ExportFixture, public ::testing::WithParamInterface<OutsideCase>
{
};

TEST_P(OutsideFiles, ComeBackWholeInEveryCharacterSet)
{
    const OutsideCase& c = GetParam();
    auto package = openPackage(QStringLiteral("first.gnrpkg"));
    ASSERT_TRUE(package);
    ManagedObjectContext* first = package->managedObjectContext();
    QStringList listed;
    {
        GedcomImporter importer(first);
        importer.setMediaSearchFolders({});
        importer.setKeepLinesForAudit(true);
        ASSERT_FALSE(importer.importFileAtPath(outsideFile(c.file)));
        for (const GedcomImporterLine* line : importer.droppedLines())
            listed << line->tagString();
        EXPECT_EQ(importer.linesNotAccountedFor(), QStringList());
    }
    EXPECT_EQ(listed, c.listed);
    const QStringList held = contents(first);
    QStringList heldAgain = held;
    for (const QString& rewrite : c.rewritten) {
        const QStringList parts = rewrite.split(QStringLiteral("=>"));
        for (QString& line : heldAgain)
            line.replace(parts.value(0), parts.value(1));
    }
    heldAgain.sort();
    for (const QString& line : c.held)
        EXPECT_TRUE(held.contains(line)) << "missing: " << line.toStdString() << "\n" << held.join(u'\n').toStdString();

    const QStringList lines = records(exportOf(first, GedcomExporter::EncodingUTF8, QStringLiteral("lines.ged"))).split(u'\r');
    expectLinesInOrder(lines, c.exported);
    for (const QString& unwanted : c.notExported)
        EXPECT_FALSE(lines.contains(unwanted)) << unwanted.toStdString();

    for (const quint64 encoding : kAllEncodings) {
        SCOPED_TRACE(encoding);
        ManagedObjectContext* second = roundTrip(first, encoding, QStringLiteral("round%1").arg(encoding));
        ASSERT_TRUE(second);
        EXPECT_EQ(contents(second), heldAgain);
    }
    (void)package->close();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OutsideFiles,
    ::testing::Values(
        // Two pages of one source on one record stay two, on the person, its name and its event.
        OutsideCase{"two-citations.ged",
                    {QStringLiteral("cite Ann Lee <- Parish register|p. 7|nil"), QStringLiteral("cite Ann Lee <- Parish register|p. 8|nil"),
                     QStringLiteral("cite Ann Lee <- Parish register|p. 9|nil"),
                     QStringLiteral("cite _PersonEvent_Birth of Ann Lee <- Parish register|p. 7|nil"),
                     QStringLiteral("cite _PersonEvent_Birth of Ann Lee <- Parish register|p. 8|nil")},
                    {QStringLiteral("3 PAGE p. 7"), QStringLiteral("3 PAGE p. 8"), QStringLiteral("2 PAGE p. 9"),
                     QStringLiteral("2 PAGE p. 7"), QStringLiteral("2 PAGE p. 8")},
                    {},
                    {}},
        // The repository's name and call number stay beside the source's own agency and number.
        OutsideCase{"repository.ged",
                    {QStringLiteral("source Parish register|Parish office, State Archive|R-2|nil"),
                     QStringLiteral("note Parish register: Call number: State Archive: C-17"),
                     QStringLiteral("note Parish register: Repository: State Archive\nMain Street 1\nSpringfield\n555-0100\n"
                                    "archive@example.org\nhttps://archive.example.org")},
                    {QStringLiteral("2 AGNC Parish office, State Archive"), QStringLiteral("1 REFN R-2")},
                    {},
                    {QStringLiteral("MEDI")}},
        // The child was sealed to its adoptive parents, not to the family it is listed in first.
        OutsideCase{"child-sealing.ged",
                    {QStringLiteral("event _PersonEvent_LDSChildSealing of Carl Born|nil|1 JAN 1950|SLAKE"),
                     QStringLiteral("note _PersonEvent_LDSChildSealing of Carl Born: Child sealed to parents: Adam Keep"),
                     QStringLiteral("child Carl Born of Adam Keep & -|1"), QStringLiteral("child Carl Born of Frank Born & -|0")},
                    {QStringLiteral("1 SLGC"), QStringLiteral("2 FAMC @F1@")},
                    {QStringLiteral("2 FAMC @F0@")},
                    {}},
        // A title, a prefix and every given name, each in its place.
        OutsideCase{"title-and-name.ged",
                    {QStringLiteral("person John Smith|Prof.|nil|nil"), QStringLiteral("event _PersonEvent_NobilityTypeTitle of John Smith|Baronet|1920|nil"),
                     QStringLiteral("event _PersonEvent_NickName of John Smith|Jack|nil|nil"),
                     QStringLiteral("note John Smith: Name as written: John Tag /Smith/")},
                    {QStringLiteral("1 NAME John Tag /Smith/"), QStringLiteral("2 GIVN John"), QStringLiteral("2 NPFX Prof."),
                     QStringLiteral("2 NICK Jack"), QStringLiteral("1 TITL Baronet"), QStringLiteral("2 DATE 1920")},
                    {QStringLiteral("2 NPFX Baronet")},
                    {}},
        // Notes of no record are notes all the same.
        OutsideCase{"unlinked-notes.ged",
                    {QStringLiteral("note Ann Lee: A note of Ann"), QStringLiteral("note nobody: A note of nobody\nwith a second line"),
                     QStringLiteral("note nobody: mail to ann@example.org")},
                    {QStringLiteral("0 @N1@ NOTE A note of nobody"), QStringLiteral("1 CONT with a second line"),
                     QStringLiteral("0 @N2@ NOTE mail to ann@@example.org")},
                    {},
                    {}},
        // A citation nobody assessed is not called unreliable.
        OutsideCase{"no-assessment.ged",
                    {QStringLiteral("cite Ann Lee <- Census|unassessed|nil"), QStringLiteral("cite Ann Lee <- Census|assessed|2")},
                    {QStringLiteral("1 SOUR @S0@"), QStringLiteral("2 PAGE unassessed"), QStringLiteral("1 SOUR @S0@"),
                     QStringLiteral("2 QUAY 2"), QStringLiteral("2 PAGE assessed")},
                    {QStringLiteral("2 QUAY 0")},
                    {}},
        // Standard data without a field of its own: an associate, a citation's note and text, a
        // child the family does not list.
        OutsideCase{"data-without-field.ged",
                    {QStringLiteral("note Ann Lee: Associated person: Eva Berg (Godmother)"),
                     QStringLiteral("note Ann Lee: Citation note: Baptisms, 12: Entry hard to read"),
                     QStringLiteral("note Ann Lee: Citation text: Baptisms, 12: Ann, daughter of Paul"),
                     QStringLiteral("note Ann Lee: Citation date: Baptisms, 12: 5 MAY 1901"),
                     QStringLiteral("child Ann Lee of Paul Lee & -|0")},
                    {QStringLiteral("1 CHIL @I0@")},
                    {},
                    {}},
        // A second marriage listed first stays first; children keep the file's order; where a
        // child's parent families ask for another order than the marriages, the marriages win.
        OutsideCase{"marriage-order.ged",
                    {QStringLiteral("order John Smith: partner in John Smith & Mary Jones, John Smith & Lucy Kent; child of "),
                     QStringLiteral("children of John Smith & Mary Jones: Zed Smith, Ann Smith, Abe Smith"),
                     QStringLiteral("children of John Smith & Lucy Kent: Ann Smith")},
                    {QStringLiteral("1 FAMS @F0@"), QStringLiteral("1 FAMS @F1@"), QStringLiteral("0 @F0@ FAM"),
                     QStringLiteral("1 WIFE @I2@"), QStringLiteral("1 CHIL @I4@"), QStringLiteral("1 CHIL @I3@"),
                     QStringLiteral("1 CHIL @I5@")},
                    {},
                    {}},
        // A specific event's TYPE stays its TYPE (with its Y); dates with periods, in lower case or
        // with BC, which readers take, leave and come back as written.
        OutsideCase{"event-types-and-dates.ged",
                    {QStringLiteral("event _PersonEvent_Birth of Ann Lee|Normal|ABT. 1920|nil"),
                     QStringLiteral("event _PersonEvent_Baptism of Ann Lee|Adult|nil|nil")},
                    {QStringLiteral("1 BIRT"), QStringLiteral("2 TYPE Normal"), QStringLiteral("2 DATE ABT. 1920"),
                     QStringLiteral("1 BAPM Y"), QStringLiteral("2 TYPE Adult"), QStringLiteral("2 DATE ABT 970 BC"),
                     QStringLiteral("2 DATE bef. 1900"), QStringLiteral("2 DATE 5 MAY 100 BCE"), QStringLiteral("2 DATE est. 1901")},
                    {QStringLiteral("1 BIRT Normal"), QStringLiteral("1 BAPM Adult")},
                    {},
                    {}},
        // No tab or other control character leaves in a value; a source's reference type is taken.
        OutsideCase{"control-characters.ged",
                    {QStringLiteral("note Ann Lee: tab\there and\vthere"), QStringLiteral("source Book|nil|42|Shelf")},
                    {QStringLiteral("1 REFN 42"), QStringLiteral("2 TYPE Shelf"), QStringLiteral("0 @N0@ NOTE tab here andthere")},
                    {},
                    {},
                    {QStringLiteral("tab\there and\vthere=>tab here andthere")}},
        // Citations of a source the file lacks share one stand-in; the report names each missing source once.
        OutsideCase{"missing-sources.ged",
                    {QStringLiteral("cite Ann Lee <- |1|nil"), QStringLiteral("cite _PersonEvent_Birth of Ann Lee <- |2|nil"),
                     QStringLiteral("cite Bob Lee <- |3|nil"), QStringLiteral("cite Bob Lee <- |nil|nil")},
                    {},
                    {},
                    {QStringLiteral("SOUR"), QStringLiteral("SOUR")}}),
    [](const ::testing::TestParamInfo<OutsideCase>& info) {
        QString name = QFileInfo(QString::fromLatin1(info.param.file)).completeBaseName();
        name.remove(u'-');
        return name.toStdString();
    });

class MissingSources : public ExportFixture
{
};

// One stand-in per missing record, not one per citation.
TEST_F(MissingSources, GetOneStandInEach)
{
    ManagedObjectContext* context = readBack(outsideFile("missing-sources.ged"));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(QStringLiteral("Source"))), 2);
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(QStringLiteral("SourceRelation"))), 4);
}

} // namespace
