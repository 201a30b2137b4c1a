#include "WebSiteFixture.h"

#include "charts/AncestorDiagramGenerator.h"
#include "charts/DiagramObjectsContainer.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/MediaAudio.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaVideo.h"
#include "model/MediaURL.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "model/Source.h"
#include "objectstore/ManagedObjectContext.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

namespace WebSiteTest {

void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(folder.size()));
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

QByteArray plist(const QString& body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n%1</dict>\n</plist>\n")
        .arg(body)
        .toUtf8();
}

QByteArray parameters(const QMap<QString, QString>& defaults)
{
    QString body = QStringLiteral("<key>Parameters</key><dict>");
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        body += QStringLiteral("<key>%1</key><dict><key>Type</key><string>Color</string>"
                               "<key>DefaultValue</key><string>%2</string></dict>")
                    .arg(it.key(), it.value());
    return (body + QStringLiteral("</dict>\n")).toUtf8();
}

QByteArray png(int width, int height, Qt::GlobalColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace

QString makeTemplateTree(const QString& folder, const QMap<QString, QByteArray>& files)
{
    const QString base = folder + QStringLiteral("/Templates");
    const QString layout = base + QStringLiteral("/Layouts/L");
    const QString t1 = layout + QStringLiteral("/Themes/T1");
    const QString t2 = t1 + QStringLiteral("/Themes/T2");
    const QString t3 = t2 + QStringLiteral("/Themes/T3");
    writeFile(layout + QStringLiteral("/Info.plist"),
              plist(QStringLiteral("<key>Title</key><string>Layout L</string>"
                                   "<key>PreviewImageName</key><string>L.png</string>\n")
                    + QString::fromUtf8(parameters({{QStringLiteral("A"), QStringLiteral("layout-a")},
                                                    {QStringLiteral("B"), QStringLiteral("layout-b")}}))));
    writeFile(t1 + QStringLiteral("/Info.plist"),
              plist(QStringLiteral("<key>Title</key><string>T1</string>"
                                   "<key>PreviewImageName</key><string>T1.png</string>\n")
                    + QString::fromUtf8(parameters({{QStringLiteral("B"), QStringLiteral("t1-b")}}))));
    writeFile(t2 + QStringLiteral("/Info.plist"),
              plist(QStringLiteral("<key>Title</key><string>T2</string>\n")
                    + QString::fromUtf8(parameters({{QStringLiteral("C"), QStringLiteral("t2-c")}}))));
    writeFile(t3 + QStringLiteral("/Info.plist"), plist(QStringLiteral("<key>Title</key><string>T3</string>\n")));
    writeFile(layout + QStringLiteral("/Themes/Other/Info.plist"),
              plist(QStringLiteral("<key>Title</key><string>Other</string>\n")));
    // Not offered: a layout without Info.plist and a plain file.
    writeFile(base + QStringLiteral("/Layouts/NoInfo/master.html"), "x");
    writeFile(base + QStringLiteral("/Layouts/file.txt"), "x");

    // One name at every level, and names that stop at some level.
    writeFile(base + QStringLiteral("/name.html"), "base");
    writeFile(layout + QStringLiteral("/name.html"), "layout");
    writeFile(t1 + QStringLiteral("/name.html"), "t1");
    writeFile(t3 + QStringLiteral("/name.html"), "t3");
    writeFile(t1 + QStringLiteral("/first.html"), "t1");
    writeFile(layout + QStringLiteral("/first.html"), "layout");
    writeFile(base + QStringLiteral("/only-base.html"), "base");

    // A working set of page templates in the base folder.
    writeFile(base + QStringLiteral("/master.html"), "{{ content|raw }}");
    writeFile(base + QStringLiteral("/index.html"), "home");
    writeFile(base + QStringLiteral("/searchindex.js"), "var index = [{% for d in documents %}\"{{ d.url|relativeurl }}\",{% /for %}];");
    writeFile(base + QStringLiteral("/searchresult.html"), "results");
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(base + QLatin1Char('/') + it.key(), it.value());
    return base;
}

Package::Package()
{
    if (!m_dir.isValid())
        return;
    auto controller = std::make_unique<CoreDataPackageController>(
        QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("family.gnrpkg"))));
    if (controller->open())
        return;
    controller->managedObjectContext()->setUndoManager(nullptr);
    m_controller = std::move(controller);
}

Package::~Package()
{
    if (m_controller)
        (void)m_controller->close();
}

ManagedObjectContext* Package::context() const
{
    return m_controller ? m_controller->managedObjectContext() : nullptr;
}

namespace {

Person* person(ManagedObjectContext* context, const QString& name, const QString& sortName)
{
    auto* p = dynamic_cast<Person*>(context->insertNewObjectForEntityForName(QStringLiteral("Person")));
    if (!name.isNull()) {
        p->setFirstName(name);
        p->setValue(name, QStringLiteral("cached_fullName"));
        p->setValue(sortName, QStringLiteral("cached_fullNameForSorting"));
    }
    return p;
}

ManagedObject* child(ManagedObjectContext* context, ManagedObject* family, ManagedObject* person, int type)
{
    ManagedObject* relation = context->insertNewObjectForEntityForName(QStringLiteral("ChildRelation"));
    relation->setValue(type, QStringLiteral("type"));
    relation->setToOne(family, QStringLiteral("family"));
    relation->setToOne(person, QStringLiteral("child"));
    return relation;
}

} // namespace

void fillFixtureDatabase(ManagedObjectContext* context, int savedCharts)
{
    Person* anna = person(context, QStringLiteral("Anna Andersen"), QStringLiteral("andersen anna"));
    anna->setBirthDate(QStringLiteral("3 MAR 1901"));
    anna->setBirthPlace(QStringLiteral("Oslo"));
    Person* script = person(context, QStringLiteral("<script>alert(1)</script>"), QStringLiteral("<script>"));
    script->setBirthDate(QStringLiteral("1850"));
    Person* obrien = person(context, QStringLiteral("O'Brien \"Ann\""), QStringLiteral("o'brien ann"));
    obrien->setDeathDate(QStringLiteral("12 DEC 1950"));
    obrien->setDeathPlace(QStringLiteral("Dublin"));
    Person* slash = person(context, QStringLiteral("A/B C"), QStringLiteral("a/b c"));
    slash->setBirthDate(QStringLiteral("1920"));
    Person* who = person(context, QStringLiteral("Who? #1 100%"), QStringLiteral("who"));
    Person* longName = person(context, QString(300, QLatin1Char('x')), QString(300, QLatin1Char('x')));
    Person* unnamed1 = person(context, QString(), QString());
    Person* unnamed2 = person(context, QString(), QString());
    Q_UNUSED(unnamed2);

    // A place with only a country, held by an event.
    Place* norway = Place::createPlaceForPlaceName(QString(), QString(), QStringLiteral("Norway"), context);
    PersonEvent* residence = anna->createNewPersonEvent();
    residence->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Christening")));
    residence->setToOne(norway, QStringLiteral("assignedPlace"));

    // Families: no man; an adopted child; a child relation without a child.
    ManagedObject* noMan = context->insertNewObjectForEntityForName(QStringLiteral("Family"));
    noMan->setToOne(anna, QStringLiteral("woman"));
    child(context, noMan, slash, 1);
    child(context, noMan, unnamed1, 0);
    ManagedObject* couple = context->insertNewObjectForEntityForName(QStringLiteral("Family"));
    couple->setToOne(obrien, QStringLiteral("man"));
    couple->setToOne(script, QStringLiteral("woman"));
    child(context, couple, nullptr, 0);
    ManagedObject* third = context->insertNewObjectForEntityForName(QStringLiteral("Family"));
    third->setToOne(who, QStringLiteral("man"));
    third->setToOne(longName, QStringLiteral("woman"));

    // Sources: an unreadable date; only an abbreviation and a text; one cited twice.
    ManagedObject* church = context->insertNewObjectForEntityForName(QStringLiteral("Source"));
    church->setValue(QStringLiteral("Church book"), QStringLiteral("title"));
    church->setValue(QStringLiteral("sometime in spring"), QStringLiteral("date"));
    ManagedObject* abbr = context->insertNewObjectForEntityForName(QStringLiteral("Source"));
    abbr->setValue(QStringLiteral("Abbr"), QStringLiteral("abbreviation"));
    abbr->setValue(QStringLiteral("Line"), QStringLiteral("text"));
    auto* census = dynamic_cast<Source*>(context->insertNewObjectForEntityForName(QStringLiteral("Source")));
    census->setValue(QStringLiteral("Census 1900"), QStringLiteral("title"));
    census->setValue(QStringLiteral("1900"), QStringLiteral("date"));
    census->setValue(QStringLiteral("State archive"), QStringLiteral("publication"));
    census->setValue(QStringLiteral("Statistics office"), QStringLiteral("agency"));
    census->addObjectToSource(anna);
    census->addObjectToSource(obrien);

    // Media of every kind.
    anna->createNewMediaPicture()->setPictureData(png(400, 300, Qt::red));
    MediaPicture* tall = anna->createNewMediaPicture();
    tall->setPictureData(png(300, 600, Qt::green));
    tall->setTitle(QStringLiteral("Tall"));
    MediaPicture* small = anna->createNewMediaPicture();
    small->setPictureData(png(50, 50, Qt::blue));
    small->setTitle(QStringLiteral("Small"));
    anna->createNewMediaAudio()->setTitle(QStringLiteral("Song"));
    anna->createNewMediaVideo()->setTitle(QStringLiteral("Film"));
    anna->createNewMediaPDF()->setTitle(QStringLiteral("Letter"));
    MediaURL* link = anna->createNewMediaURLWithPath(QStringLiteral("https://example.org/family"));
    if (link)
        link->setTitle(QStringLiteral("Homepage"));

    for (int i = 0; i < savedCharts; ++i) {
        ManagedObject* chart = context->insertNewObjectForEntityForName(QStringLiteral("SavedChart"));
        chart->setValue(i == 3 ? QStringLiteral("Ancestors / Anna") : QStringLiteral("Chart %1").arg(i + 1),
                        QStringLiteral("title"));
        if (i % 2 == 0)
            chart->setValue(png(60, 40, Qt::yellow), QStringLiteral("thumbnailData"));
        if (i == 0) {
            // One chart the way the chart panes keep it: Anna's ancestor chart.
            DiagramObjectsContainer container;
            AncestorDiagramGenerator generator;
            generator.setPerson(anna);
            if (!generator.buildDiagramInObjectsContainer(&container)) {
                container.centerAllObjects();
                if (const auto data = container.data())
                    chart->setValue(*data, QStringLiteral("diagramObjectsContainerData"));
            }
        } else if (i == 1) {
            chart->setValue(QByteArray("not an archive"), QStringLiteral("diagramObjectsContainerData"));
        }
    }
    context->processPendingChanges();
}

} // namespace WebSiteTest
