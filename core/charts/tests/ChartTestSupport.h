#pragma once

#include "charts/BaseDiagramObject.h"
#include "charts/DiagramObjectConfigurationSource.h"

#include "model/ChildRelation.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Note.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include "VTCGContextCreationHelper.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ChartTest {

// The object drawn for output (mode 3) into an image of its bounds, as printing and the renderers
// place it: chart space y-up, the object's view transform applied.
inline QImage renderForOutput(BaseDiagramObject& object, qreal scale = 1.0)
{
    const QRectF b = object.bounds();
    QImage image(QSize(int(std::ceil(b.width() * scale)), int(std::ceil(b.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setTransform(QTransform(scale, 0, 0, -scale, -b.x() * scale, (b.y() + b.height()) * scale));
    painter.setWorldTransform(object.affineTransformForViewDrawing(), true);
    VTCGContextCreationHelper::beginPlattformContextWithCGContext(&painter);
    object.drawObjectWithMode(3, 1.0f, &painter);
    VTCGContextCreationHelper::endPlattformContextWithCGContext(&painter);
    painter.end();
    return image;
}

// Compares with the golden image `name` in tests/data (every channel within `tolerance`); with
// GENORRA_UPDATE_GOLDEN=1 writes it instead. Images also go to test-artifacts/ for a look.
::testing::AssertionResult matchesGolden(const QImage& actual, const QString& name, int tolerance = 12);
// Largest channel difference between two images of one size; -1 when the sizes differ.
int worstDifference(const QImage& a, const QImage& b);
void saveArtifact(const QImage& image, const QString& name);

// A configuration source of fixed answers.
class StubConfiguration : public DiagramObjectConfigurationSource
{
public:
    QVariantMap diagramObjectConfigurationForKey(const QString& key) const override { return configurations.value(key); }
    EnabledEventIdentifiers enabledEventIdentifiers() const override { return enabled; }
    QString localizedKinshipStringForPerson(const Person* person) const override
    {
        return kinship.value(person);
    }

    QHash<QString, QVariantMap> configurations;
    EnabledEventIdentifiers enabled;
    QHash<const Person*, QString> kinship;
};

// A family database per test, with helpers that make persons, families, events and notes.
class DatabaseFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedLanguage = StringTables::currentLanguage();
        StringTables::setCurrentLanguage(QStringLiteral("en"));
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("databaseNameFormat"));
        UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("reduceLargePictureSizesForMedia"));
        m_controller = std::make_unique<CoreDataPackageController>(
            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("charts.gnrpkg"))));
        const auto error = m_controller->open();
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    }
    void TearDown() override
    {
        m_controller.reset();
        Paths::setTemporaryRootForTesting({});
        StringTables::setCurrentLanguage(m_savedLanguage);
    }

    ManagedObjectContext* context() const { return m_controller->managedObjectContext(); }

    Person* person(const QString& first, const QString& last, bool female)
    {
        auto* p = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        EXPECT_NE(p, nullptr);
        p->setNameParts(first, last, {}, {}, {});
        p->setIsFemale(QVariant(female));
        return p;
    }

    PersonEvent* event(Person* p, const char* key, const QString& date, const QString& place = {})
    {
        PersonEvent* e = p->createNewPersonEvent();
        e->setType(PersonEvent::eventTypeForKey(QString::fromUtf8(key)));
        if (!date.isNull())
            e->setDate(date);
        if (!place.isNull())
            e->setPlace(place);
        return e;
    }

    Family* family(Person* man, Person* woman, std::initializer_list<Person*> children = {})
    {
        auto* f = dynamic_cast<Family*>(context()->insertNewObjectForEntityForName(QStringLiteral("Family")));
        EXPECT_NE(f, nullptr);
        if (man)
            f->setToOne(man, QStringLiteral("man"));
        if (woman)
            f->setToOne(woman, QStringLiteral("woman"));
        for (Person* child : children)
            f->addChildToFamily(child);
        return f;
    }

    Note* note(Person* p, const QString& text)
    {
        Note* n = p->createNote();
        n->setValue(text, QStringLiteral("text"));
        return n;
    }

    // A picture of one colour as the person's media.
    bool addPicture(Person* p, const QColor& color, const QSize& size = QSize(80, 100))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, size.width(), size.height() / 3), Qt::white);
        painter.end();
        const QString path = m_dir.filePath(QStringLiteral("picture-%1.png").arg(++m_pictures));
        if (!image.save(path, "PNG"))
            return false;
        Error error;
        return p->createNewMediaWithPath(path, &error) != nullptr;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_controller;
    QString m_savedLanguage;
    int m_pictures = 0;
};

} // namespace ChartTest
