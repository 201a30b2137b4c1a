// The family chart on a person's conflict page, checked against the chart it stands for: the boxes of
// the person's family with their names and kinship captions, and the picture's pixels where they are.
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPersonObject.h"
#include "charts/HourglassDiagramGenerator.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

Person* newPerson(ManagedObjectContext* c, const char* first, bool female)
{
    auto* p = static_cast<Person*>(c->insertNewObjectForEntityForName(QStringLiteral("Person")));
    p->setFirstName(QString::fromLatin1(first));
    p->setLastName(QStringLiteral("Berg"));
    p->setIsFemale(QVariant(female));
    return p;
}

// Share of the pixels of `area` that are drawn (not left transparent), and of opaque dark ones.
struct Coverage
{
    double drawn = 0;
    double dark = 0;
};

Coverage coverage(const QImage& image, const QRect& area)
{
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty())
        return {};
    int drawn = 0;
    int dark = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            drawn += c.alpha() > 40; // the light outlines are a quarter opaque
            dark += c.alpha() > 200 && c.lightness() < 110;
        }
    const double n = double(inside.width()) * inside.height();
    return {drawn / n, dark / n};
}

TEST(ConflictPageChart, ShowsTheFamilyBoxesWithTheirNamesAndCaptions)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CoreDataPackageController package(QUrl::fromLocalFile(folder.filePath(QStringLiteral("Family.gnrpkg"))));
    ASSERT_FALSE(package.open());
    ManagedObjectContext* c = package.managedObjectContext();
    Person* carl = newPerson(c, "Carl", false);
    Person* anna = newPerson(c, "Anna", true);
    Person* dora = newPerson(c, "Dora", true);
    auto* family = static_cast<Family*>(c->insertNewObjectForEntityForName(QStringLiteral("Family")));
    family->setToOne(carl, QStringLiteral("man"));
    family->setToOne(anna, QStringLiteral("woman"));
    family->addChildToFamily(dora);
    c->processPendingChanges();

    const QString page = anna->descriptionOfConflictWithObject(anna, QStringLiteral("lastName"), {}, {}, {}, 0);
    static const QRegularExpression embedded(QStringLiteral("src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\""));
    const QRegularExpressionMatch match = embedded.match(page);
    ASSERT_TRUE(match.hasMatch()) << page.toStdString();
    const QImage picture = QImage::fromData(QByteArray::fromBase64(match.captured(1).toLatin1()), "PNG")
                               .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(picture.isNull());
    QDir().mkpath(QStringLiteral("test-artifacts"));
    picture.save(QStringLiteral("test-artifacts/conflict-page-family-chart.png"));

    // The chart of the page: three generations each way around Anna, bottom to top.
    auto chart = std::make_shared<DiagramObjectsContainer>();
    HourglassDiagramGenerator generator;
    generator.setDiagramObjectConfigurationValue(QStringLiteral("diagramPersonObject"), QStringLiteral("coloringMode"), 0);
    generator.setEnabledEventIdentifiers(QSet<QString>());
    generator.setPerson(anna);
    generator.setParentGenerations(3);
    generator.setChildGenerations(3);
    generator.setDirection(3);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(chart.get()));
    QMap<QString, DiagramPersonObject*> boxes;
    for (const auto& object : chart->objects())
        if (auto* box = dynamic_cast<DiagramPersonObject*>(object.get()))
            boxes.insert(box->fullName(), box);
    EXPECT_EQ(boxes.keys(), (QStringList{QStringLiteral("Anna Berg"), QStringLiteral("Carl Berg"), QStringLiteral("Dora Berg")}));
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[QStringLiteral("Carl Berg")]->kinshipString(), QStringLiteral("Husband"));
    EXPECT_EQ(boxes[QStringLiteral("Dora Berg")]->kinshipString(), QStringLiteral("Daughter"));

    // The picture is the chart at its size, bottom to top: the daughter below her mother. Each box is
    // outlined along its top edge and holds its name in dark text; most of the picture stays empty.
    const QRectF bounds = chart->boundsForAllObjects();
    EXPECT_EQ(picture.size(), QSize(int(bounds.width()), int(bounds.height())));
    const auto inPicture = [&](const QRectF& r) {
        return QRectF(r.x() - bounds.x(), bounds.bottom() - r.bottom(), r.width(), r.height()).toAlignedRect();
    };
    QMap<QString, QRect> places;
    for (auto it = boxes.cbegin(); it != boxes.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QRect place = inPicture(it.value()->frame());
        places.insert(it.key(), place);
        double edge = 0;
        for (int y = place.top() - 1; y <= place.top() + 2; ++y)
            edge = std::max(edge, coverage(picture, QRect(place.left() + 10, y, place.width() - 20, 1)).drawn);
        EXPECT_GT(edge, 0.9);
        const Coverage name = coverage(picture, QRect(place.left() + 3, place.top() + 3, place.width() / 2, place.height() - 6));
        EXPECT_GT(name.dark, 0.03);
    }
    EXPECT_GT(places[QStringLiteral("Dora Berg")].top(), places[QStringLiteral("Anna Berg")].bottom());
    EXPECT_LT(coverage(picture, picture.rect()).drawn, 0.35);
    (void)package.close();
}

} // namespace
