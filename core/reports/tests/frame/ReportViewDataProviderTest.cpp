// Report images: names, gender icons, media types, archive and copy.
#include "reports/ReportViewDataProvider.h"

#include "plist/KeyedArchiver.h"
#include "plist/PropertyList.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// The fill is needed because a QImage created from a size starts with uninitialised pixels.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    return image;
}

} // namespace

TEST(ReportViewDataProvider, AddingGivesNewNamesEachTime)
{
    ReportViewDataProvider provider;
    const QString a = provider.addImage(picture(3, 2));
    // The picture is the same as the first one, yet it must get its own name and entry, so a name
    // cannot depend on the content alone.
    const QString b = provider.addImage(picture(3, 2));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(QStringLiteral("gnrreportview://")));
    EXPECT_TRUE(a.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(provider.dataObjects().size(), 2);
    // Decoding the stored bytes back to 3 by 2 shows that the entry holds an encoded image of the
    // right size.
    EXPECT_EQ(QImage::fromData(provider.dataForName(a)).size(), QSize(3, 2));

    const QString pdf = provider.addData(QByteArray("%PDF-1.4 chart"), QStringLiteral("pdf"));
    EXPECT_TRUE(pdf.endsWith(QStringLiteral(".pdf")));
    EXPECT_EQ(ReportViewDataProvider::mimeTypeForName(pdf, provider.dataForName(pdf)), QStringLiteral("application/pdf"));
    // An unknown name gives a null QByteArray, which is stricter than an empty one.
    EXPECT_TRUE(provider.dataForName(QStringLiteral("gnrreportview://unknown.png")).isNull());
}

TEST(ReportViewDataProvider, GenderIconsAreAnsweredByAnEmptyProviderAsPNG)
{
    // Nothing is added to this provider, so the icons cannot come from stored entries. Both
    // spellings, with and without .png, have to work.
    const ReportViewDataProvider provider;
    for (const QString& name : {QStringLiteral("gnrreportview://womanGenderIcon.png"),
                                QStringLiteral("gnrreportview://womanGenderIcon"),
                                QStringLiteral("gnrreportview://manGenderIcon.png"),
                                QStringLiteral("gnrreportview://manGenderIcon")}) {
        const QByteArray data = provider.dataForName(name);
        EXPECT_FALSE(QImage::fromData(data, "PNG").isNull()) << qPrintable(name);
        EXPECT_EQ(ReportViewDataProvider::mimeTypeForName(name, data), QStringLiteral("image/png"));
    }
    // The web engine lower-cases the host part of the address it asks for.
    EXPECT_TRUE(provider.dataForName(QStringLiteral("gnrreportview://womangendericon.png")).isNull());
    // The caller has to ask for the match that ignores case; the default lookup above misses the
    // same name.
    EXPECT_FALSE(provider.dataForName(QStringLiteral("gnrreportview://womangendericon.png"), Qt::CaseInsensitive).isNull());
    EXPECT_EQ(provider.genderIconURL(true), QStringLiteral("gnrreportview://womanGenderIcon.png"));
    EXPECT_EQ(provider.genderIconURL(false), QStringLiteral("gnrreportview://manGenderIcon.png"));
}

TEST(ReportViewDataProvider, MediaTypeFollowsTheDataBeforeTheName)
{
    struct Row { QString name; QByteArray data; QString expected; };
    // In the first three rows the leading bytes decide, so JPEG data under a .png name gives
    // image/jpeg. The rows with empty data fall back on the extension, and a name without one
    // gives image/png. Lengths are passed because the TIFF row contains a zero byte, where a
    // QByteArray made from the pointer alone would end.
    const QList<Row> rows{
        {QStringLiteral("gnrreportview://a.png"), QByteArray("\x89PNG\r\n\x1a\n...", 11), QStringLiteral("image/png")},
        {QStringLiteral("gnrreportview://a.png"), QByteArray("\xff\xd8\xff\xe0", 4), QStringLiteral("image/jpeg")},
        {QStringLiteral("gnrreportview://a.png"), QByteArray("II*\0....", 8), QStringLiteral("image/tiff")},
        {QStringLiteral("gnrreportview://a.pdf"), QByteArray(), QStringLiteral("application/pdf")},
        {QStringLiteral("gnrreportview://a.jpg"), QByteArray(), QStringLiteral("image/jpeg")},
        {QStringLiteral("gnrreportview://a"), QByteArray(), QStringLiteral("image/png")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ReportViewDataProvider::mimeTypeForName(row.name, row.data), row.expected) << qPrintable(row.name);
}

TEST(ReportViewDataProvider, SurvivesArchiveAndUnarchive)
{
    ReportViewDataProvider provider;
    const QString image = provider.addImage(picture(5, 4));
    const QString chart = provider.addData(QByteArray("%PDF-1.4"), QStringLiteral("pdf"));

    const QByteArray archive = provider.providerAsData();
    ASSERT_FALSE(archive.isEmpty());
    // The stored format: root class and key as saved reports carry them.
    const auto plist = PropertyList::propertyListFromData(archive);
    ASSERT_TRUE(plist.has_value());
    // A keyed archive keeps its objects in one flat array, with class descriptions among them. The
    // loop searches all entries, so the test does not depend on their positions.
    const QVariantList objects = plist->toMap().value(QStringLiteral("$objects")).toList();
    bool hasClassName = false, hasKey = false;
    for (const QVariant& object : objects) {
        const QVariantMap map = object.toMap();
        hasClassName |= map.value(QStringLiteral("$classname")).toString() == QStringLiteral("ReportViewDataProvider");
        hasKey |= map.contains(QStringLiteral("dataObjects"));
    }
    EXPECT_TRUE(hasClassName);
    EXPECT_TRUE(hasKey);

    const auto restored = ReportViewDataProvider::providerFromData(archive);
    ASSERT_TRUE(restored);
    // Equal dictionaries mean that names and bytes both survive. Names matter because report pages
    // refer to their pictures by them.
    EXPECT_EQ(restored->dataObjects(), provider.dataObjects());
    EXPECT_EQ(restored->dataForName(image), provider.dataForName(image));
    EXPECT_EQ(restored->dataForName(chart), QByteArray("%PDF-1.4"));
}

TEST(ReportViewDataProvider, ArchivesThatAreNotProvidersAreRejected)
{
    // This call passes no error object and the later ones do, so rejection is checked with and
    // without one.
    EXPECT_EQ(ReportViewDataProvider::providerFromData(QByteArray()), nullptr);
    Error error;
    EXPECT_EQ(ReportViewDataProvider::providerFromData(QByteArray("not an archive"), &error), nullptr);
    EXPECT_FALSE(error.isNull());

    // A dictionary entry that is not data.
    QVariantMap wrong{{QStringLiteral("gnrreportview://x.png"), QStringLiteral("text")}};
    // Writes an archive with the real class name and the real key, but with text where bytes
    // belong. The type of the entry is then the one thing wrong with it.
    struct Fake : Archivable
    {
        QVariantMap objects;
        QString archiveClassName() const override { return QStringLiteral("ReportViewDataProvider"); }
        void encodeWithCoder(KeyedArchiver& coder) const override
        {
            coder.encodeObject(QVariant(objects), QStringLiteral("dataObjects"));
        }
    };
    auto fake = std::make_shared<Fake>();
    fake->objects = wrong;
    const auto archive = KeyedArchiver::archivedDataWithRootObject(ArchivablePtr(fake));
    ASSERT_TRUE(archive.has_value());
    // The error set by the rejection above would otherwise satisfy the last check without a new
    // one being reported.
    error = Error();
    EXPECT_EQ(ReportViewDataProvider::providerFromData(*archive, &error), nullptr);
    EXPECT_FALSE(error.isNull());
}

TEST(ReportViewDataProvider, CopiesKeepTheirOwnEntries)
{
    ReportViewDataProvider provider;
    const QString first = provider.addImage(picture(1, 1));
    // The copy is taken between the two additions: both sides know the first picture, and the
    // second goes into the copy alone.
    const auto copy = provider.copy();
    EXPECT_EQ(copy->dataObjects(), provider.dataObjects());
    const QString second = copy->addImage(picture(2, 2));
    EXPECT_FALSE(copy->dataForName(second).isNull());
    EXPECT_TRUE(provider.dataForName(second).isNull());
    EXPECT_FALSE(copy->dataForName(first).isNull());
}

TEST(ReportViewDataProvider, ScreensOfOnePixelPerPointShowTheScreenCopiesAndNothingElseDoes)
{
    auto provider = std::make_shared<ReportViewDataProvider>();
    // The stored bytes are plain words, so a failure shows at once whether the full or the screen
    // version was served.
    const QString chart = provider->addData(QByteArray("full"), QStringLiteral("png"));
    const QString photo = provider->addData(QByteArray("photo"), QStringLiteral("png"));
    provider->setScreenCopy(chart, QByteArray("half"));
    // Only a stored entry gets a copy, and an empty copy is none.
    provider->setScreenCopy(QStringLiteral("gnrreportview://UNKNOWN.png"), QByteArray("x"));
    provider->setScreenCopy(photo, QByteArray());
    // Of the three calls one leaves a copy; the unknown name and the empty data leave no key
    // behind.
    EXPECT_EQ(provider->screenCopies().keys(), QStringList{chart});

    // At one pixel per point or less, chart is answered with its copy, while photo has none and
    // falls back on its stored entry.
    for (const double ratio : {0.5, 1.0}) {
        const auto screen = ReportViewDataProvider::providerForScreen(provider, ratio);
        EXPECT_EQ(screen->dataForName(chart), QByteArray("half")) << ratio;
        EXPECT_EQ(screen->dataForName(photo), QByteArray("photo")) << ratio;
    }
    // Above 1.0 the same shared pointer comes back. EXPECT_EQ compares the pointers here, so an
    // equal but separate provider would fail.
    for (const double ratio : {1.25, 2.0})
        EXPECT_EQ(ReportViewDataProvider::providerForScreen(provider, ratio), provider) << ratio;
    // The provider itself, its copies' entries and its archive keep the full picture.
    EXPECT_EQ(provider->dataForName(chart), QByteArray("full"));
    // copy() takes the screen copies along but the archive does not, so a restored provider
    // answers with full pictures until screen copies are set again.
    EXPECT_EQ(provider->copy()->screenCopies(), provider->screenCopies());
    const auto restored = ReportViewDataProvider::providerFromData(provider->providerAsData());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->dataObjects(), provider->dataObjects());
    EXPECT_TRUE(restored->screenCopies().isEmpty());
    // Without copies a screen shows the provider as it is.
    ReportViewDataProviderPtr plain = std::make_shared<ReportViewDataProvider>();
    // Pointers are compared again: without screen copies even a ratio of 1.0 creates no second
    // provider.
    EXPECT_EQ(ReportViewDataProvider::providerForScreen(plain, 1.0), plain);
}
