#include "reports/FamilyGroupReportGenerator.h"
#include "reports/PersonReportGenerator.h"
#include "reports/ReportViewDataProvider.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/MediaPicture.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Pictures need a database package to keep their files, so these reports run on one.
class ReportPicturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedLanguage = StringTables::currentLanguage();
        StringTables::setCurrentLanguage(QStringLiteral("en"));
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("reduceLargePictureSizesForMedia"));
        m_controller = std::make_unique<CoreDataPackageController>(
            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("test.gnrpkg"))));
        const auto error = m_controller->open();
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    }
    void TearDown() override
    {
        m_controller.reset();
        Paths::setTemporaryRootForTesting({});
        StringTables::setCurrentLanguage(m_savedLanguage);
    }

    CoreDataSyncedManagedObjectContext* context() const { return m_controller->managedObjectContext(); }

    template <class T>
    T* insert(const char* entity)
    {
        auto* object = dynamic_cast<T*>(context()->insertNewObjectForEntityForName(QString::fromUtf8(entity)));
        EXPECT_NE(object, nullptr) << entity;
        return object;
    }
    Person* person(const QString& first, bool female = false)
    {
        auto* p = insert<Person>("Person");
        p->setFirstName(first);
        p->setIsFemale(female);
        return p;
    }
    MediaPicture* picture(MediaContainer* owner, const char* name, const QColor& color, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        const QString path = m_dir.filePath(QLatin1String(name));
        EXPECT_TRUE(image.save(path, "PNG"));
        Error error;
        MediaPicture* media = owner->createNewMediaPictureWithPath(path, &error);
        EXPECT_NE(media, nullptr) << error.localizedDescription().toStdString();
        return media;
    }

    // The pictures of a page (not its icons), in the page's order, as the data provider serves them.
    static QList<QImage> servedImages(const QString& html, const ReportViewDataProvider& provider)
    {
        QList<QImage> images;
        static const QRegularExpression source(QStringLiteral("style=\"margin:5px;\"src=\"([^\"]+)\""));
        for (auto it = source.globalMatch(html); it.hasNext();) {
            const QString name = it.next().captured(1);
            const QByteArray data = provider.dataForName(name);
            EXPECT_TRUE(data.startsWith("\x89PNG")) << name.toStdString();
            images.append(QImage::fromData(data, "PNG"));
        }
        return images;
    }
    static QColor centre(const QImage& image) { return QColor(image.pixel(image.width() / 2, image.height() / 2)); }

    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_controller;
    QString m_savedLanguage;
};

TEST_F(ReportPicturesTest, PersonReportShowsPicturesOfThePersonItsEventsAndFamilies)
{
    Person* john = person(QStringLiteral("John"));
    Person* jane = person(QStringLiteral("Jane"), true);
    auto* family = insert<Family>("Family");
    family->setToOne(john, QStringLiteral("man"));
    family->setToOne(jane, QStringLiteral("woman"));
    PersonEvent* birth = john->createNewPersonEvent();
    FamilyEvent* marriage = family->createNewFamilyEvent();

    MediaPicture* portrait = picture(john, "portrait.png", Qt::red, 300, 150);
    john->createNewMediaURLWithPath(QStringLiteral("https://example.org/")); // not a picture: skipped
    picture(birth, "birth.png", Qt::green, 100, 200);
    picture(marriage, "marriage.png", Qt::blue, 64, 64);
    family->addMedia(portrait); // reached twice, shown twice
    picture(jane, "jane.png", Qt::yellow, 50, 50); // the partner's own media are not John's

    PersonReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    QVariantMap description{{QStringLiteral("personObject"), john->variant()}, {QStringLiteral("showPictures"), true}};
    const QString html = generator.generatePageWithDescription(description).value_or(QString());
    ASSERT_FALSE(html.isEmpty());

    const qsizetype mediaStart = html.indexOf(QLatin1String("<h2 contentEditable>Media</h2><div contentEditable>"));
    ASSERT_GE(mediaStart, 0) << html.toStdString();
    const QString section = html.mid(mediaStart, html.indexOf(QLatin1String("</div>"), mediaStart) - mediaStart);
    EXPECT_EQ(section.count(QLatin1String("<img align=\"TOP\" style=\"margin:5px;\"src=\"gnrreportview://")), 4)
        << section.toStdString();

    const QList<QImage> images = servedImages(section, *generator.dataProvider());
    ASSERT_EQ(images.size(), 4);
    const struct
    {
        QColor colour;
        QSize size;
    } expected[] = {
        {Qt::red, {128, 64}}, {Qt::green, {64, 128}}, {Qt::blue, {128, 128}}, {Qt::red, {128, 64}}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(centre(images[i]), expected[i].colour) << i;
        EXPECT_EQ(images[i].size(), expected[i].size) << i;
    }
}

TEST_F(ReportPicturesTest, FamilyGroupShowsEachPersonsPictureOrTheNoPictureIcon)
{
    Person* man = person(QStringLiteral("Carl"));
    Person* woman = person(QStringLiteral("Mary"), true);
    auto* family = insert<Family>("Family");
    family->setToOne(man, QStringLiteral("man"));
    family->setToOne(woman, QStringLiteral("woman"));
    picture(man, "carl.png", Qt::red, 200, 100);

    FamilyGroupReportGenerator generator(context());
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    QVariantMap description{{QStringLiteral("familyObject"), family->variant()}, {QStringLiteral("showPictures"), true}};
    const QString html = generator.generatePageWithDescription(description).value_or(QString());

    const QList<QImage> images = servedImages(html, *generator.dataProvider());
    ASSERT_EQ(images.size(), 2) << html.toStdString();
    EXPECT_EQ(images[0].size(), QSize(90, 45));
    EXPECT_EQ(centre(images[0]), QColor(Qt::red));
    const QImage icon = Person::noPicturePresentPicture().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(images[1].convertToFormat(QImage::Format_ARGB32), icon);
}

} // namespace
