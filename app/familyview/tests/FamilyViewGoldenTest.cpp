// What the family view looks like: a root with parents, a wife, children, kinships, the root mark,
// family nodes and lines, generation bands and the placeholders, at device pixel ratios 1 and 2,
// against stored pictures.
#include "FamilyViewTestSupport.h"

#include "familyview/PersonContextViewGhostPerson.h"

#include "model/Person.h"

#include "TestSupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>

namespace {

// Share of pixels whose channels differ by more than 48 of 255: antialiasing may move, shapes may not.
double differingShare(const QImage& a, const QImage& b)
{
    // Pictures of different size cannot be compared pixel by pixel, so they count as wholly
    // different and fail any limit below 1.
    if (a.size() != b.size())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Reading a line as QRgb needs 32 bits per pixel, which is why the caller converts both
        // pictures to ARGB32 first.
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // One channel over the limit is enough: red 100 against 148 still passes, against 149
            // it counts. Alpha is not compared.
            if (std::abs(qRed(pa[x]) - qRed(pb[x])) > 48 || std::abs(qGreen(pa[x]) - qGreen(pb[x])) > 48
                || std::abs(qBlue(pa[x]) - qBlue(pb[x])) > 48)
                ++differing;
        }
    }
    return double(differing) / double(a.width() * a.height());
}

} // namespace

TEST_F(FamilyViewTest, LooksAsStoredAtRatiosOneAndTwo)
{
    Person* root = person(QStringLiteral("Anton"), QStringLiteral("Berger"), false, QStringLiteral("12 MAR 1950"));
    root->setDeathDate(QStringLiteral("2010"));
    Person* father = person(QStringLiteral("Karl"), QStringLiteral("Berger"), false, QStringLiteral("1920"));
    Person* mother = woman(QStringLiteral("Maria"), QStringLiteral("Huber"), QStringLiteral("1924"));
    Person* wife = woman(QStringLiteral("Clara"), QStringLiteral("Lang"), QStringLiteral("1952"));
    Person* son = person(QStringLiteral("Felix"), QStringLiteral("Berger"), false, QStringLiteral("1975"));
    Person* daughter = woman(QStringLiteral("Greta"), QStringLiteral("Berger"), QStringLiteral("1978"));
    family(father, mother, {root});
    family(root, wife, {son, daughter}, QStringLiteral("1973"));
    // The fixed size makes the pictures 700 by 520 and 1400 by 1040 pixels; any other size would
    // no longer match the stored ones.
    m_view->resize(700, 520);
    m_view->setShowPersonKinships(true);
    m_view->setGenerationBandMode(1);
    PersonContextViewDelegate delegate;
    // The handler does nothing, but placeholders are only offered when the delegate has one.
    delegate.didClickOnGhost = [](PersonContextViewGhostPerson*) {};
    m_view->setDelegate(delegate);
    generate(root);
    // Adds the placeholders directly, without pointer or timer. It has to follow the build, since
    // a rebuild removes them.
    m_view->addGhostPersonsIfNecessary();

    const QString artifacts = TestSupport::sourceDir() + QStringLiteral("/test-artifacts");
    QDir().mkpath(artifacts);
    for (const int ratio : {1, 2}) {
        SCOPED_TRACE(ratio);
        QImage shot(m_view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set on the image, the painter works in view points, so the same drawing
        // fills the larger picture.
        shot.setDevicePixelRatio(ratio);
        // A new QImage has undefined contents, so areas the view leaves unpainted would vary from
        // run to run.
        shot.fill(Qt::black);
        QPainter painter(&shot);
        m_view->render(&painter);
        painter.end();
        shot = shot.convertToFormat(QImage::Format_ARGB32);
        const QString name = QStringLiteral("familyview-root-x%1.png").arg(ratio);
        // Saved before the comparison, so a failing run leaves its picture behind.
        shot.save(artifacts + QLatin1Char('/') + name);
        const QString goldenPath = TestSupport::sourceDir() + QStringLiteral("/app/familyview/tests/golden/") + name;
        // With the variable set, the picture replaces the stored one and is then compared with
        // itself.
        if (qEnvironmentVariableIsSet("GENORRA_UPDATE_GOLDEN"))
            shot.save(goldenPath);
        QImage golden(goldenPath);
        ASSERT_FALSE(golden.isNull()) << goldenPath.toStdString();
        golden = golden.convertToFormat(QImage::Format_ARGB32);
        // At ratio 1 there are 364000 pixels, so fewer than 3640 may differ.
        EXPECT_LT(differingShare(shot, golden), 0.01) << name.toStdString();
    }
}
