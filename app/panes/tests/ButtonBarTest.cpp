#include "PanesTestSupport.h"
#include "TestSupport.h"

#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/MyImagePopUpButton.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTest>

namespace {

ButtonBarButton* barButton(int width, const QString& name = {})
{
    auto* b = new ButtonBarButton(QStringLiteral("OptionsButton.png"), QStringLiteral("Options"), nullptr, width);
    b->setObjectName(name);
    return b;
}

QImage render(QWidget& w, qreal dpr = 1)
{
    QImage image((QSizeF(w.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int darkness(const QImage& image, int x, int y)
{
    return 255 - qGray(image.pixel(x, y));
}

} // namespace

// The placing arithmetic of the bar.
TEST(ButtonBar, PlacesViewsByTheBarArithmetic)
{
    ButtonBar bar;
    bar.resize(500, 24);
    bar.setSpaceBetweenViews(12);
    bar.show();

    bar.beginPopulating();
    auto* first = barButton(32);
    auto* second = barButton(32);
    bar.addView(first, true, false);
    bar.addView(second, true, false);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 44, 24));
    EXPECT_EQ(second->geometry(), QRect(44, 0, 44, 24));
    EXPECT_EQ(bar.spaceOccupiedLeft(), 88);

    auto* label = new QLabel(QStringLiteral("status"));
    label->resize(100, 16);
    bar.addView(label, false, false);
    EXPECT_EQ(label->geometry(), QRect(94, 4, 100, 16));
    EXPECT_EQ(bar.spaceOccupiedLeft(), 200);

    auto* right = barButton(32);
    bar.addView(right, true, true);
    EXPECT_EQ(right->x(), 456);
    bar.endPopulating();
    EXPECT_TRUE(bar.hasItems());

    // A right-end view keeps its distance to the right edge.
    bar.resize(600, 24);
    EXPECT_EQ(right->x(), 556);

    // Empty space moves the next view in.
    bar.beginPopulating();
    bar.setSpaceBetweenViews(0);
    bar.addEmtpySpace(20, false);
    auto* spaced = barButton(32);
    bar.addView(spaced, true, false);
    EXPECT_EQ(spaced->x(), 20);
    bar.flush();
    EXPECT_FALSE(bar.hasItems());
    EXPECT_EQ(bar.currentViewContainerView(), nullptr);

    bar.beginPopulating();
    bar.endPopulating();
    EXPECT_FALSE(bar.hasItems());
}

// A view its caller hid before adding it (a spinner until work starts) stays hidden; others show.
TEST(ButtonBar, KeepsAViewItsCallerHidHidden)
{
    ButtonBar bar;
    bar.resize(400, 24);
    bar.show();
    bar.beginPopulating();
    auto* spinner = new QLabel(QStringLiteral("*"));
    spinner->resize(16, 16);
    spinner->hide();
    auto* label = new QLabel(QStringLiteral("status"));
    label->resize(60, 16);
    bar.addView(spinner, false, false);
    bar.addView(label, false, false);
    bar.endPopulating();
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(label->isVisible());
    spinner->show();
    EXPECT_TRUE(spinner->isVisible());
    bar.flush();
}

TEST(ButtonBar, SeparatorsAt44And88AndNoneAtTheLeftEdge)
{
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        ButtonBar bar;
        bar.resize(300, 24);
        bar.setSpaceBetweenViews(12);
        bar.beginPopulating();
        bar.addView(barButton(32), true, false);
        bar.addView(barButton(32), true, false);
        bar.endPopulating();
        const QImage image = render(bar, dpr);
        saveArtifact(image, QStringLiteral("buttonbar-separators-dpr%1").arg(int(dpr)));
        const int y = int(6 * dpr); // near the top, where the separator is darkest
        const auto px = [&](double x) { return int(x * dpr); };
        // Separators: a dark column at x and a light one at x + 1, each one point wide.
        for (const int x : {44, 88}) {
            EXPECT_GT(darkness(image, px(x), y), darkness(image, px(x - 1.5), y) + 8) << x;
            EXPECT_LT(darkness(image, px(x + 1), y), darkness(image, px(x - 1.5), y)) << x;
            if (dpr == 2) {
                // Two device pixels wide.
                EXPECT_GT(darkness(image, px(x) + 1, y), darkness(image, px(x - 1.5), y) + 8) << x;
                EXPECT_LT(darkness(image, px(x + 1) + 1, y), darkness(image, px(x - 1.5), y)) << x;
            }
        }
        // None at the bar's left edge: the first columns look like the button's empty margin.
        EXPECT_LE(std::abs(darkness(image, px(0), y) - darkness(image, px(3), y)), 3);
        EXPECT_LE(std::abs(darkness(image, px(1), y) - darkness(image, px(3), y)), 3);
    }
}

TEST(ButtonBar, DisabledButtonDrawsItsImageAtHalfOpacity)
{
    QWidget host;
    host.resize(40, 40);
    auto* button = new ButtonBarButton(QStringLiteral("OptionsButton.png"), QString(), nullptr, 40, &host);
    button->setGeometry(0, 0, 40, 40);
    ASSERT_FALSE(button->image().isNull());
    const QRect imageRect = button->imageRect().toRect();
    EXPECT_EQ(imageRect.size(), QSize(18, 18)); // never enlarged
    auto alphaSum = [&] {
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qAlpha(image.pixel(x, y));
        return sum;
    };
    const qint64 enabled = alphaSum();
    button->setEnabled(false);
    const qint64 disabled = alphaSum();
    ASSERT_GT(enabled, 0);
    EXPECT_NEAR(double(disabled) / double(enabled), 0.5, 0.03);
}

TEST(ButtonBar, ImagesStaySharpAtDevicePixelRatio2)
{
    auto* button = barButton(32);
    std::unique_ptr<ButtonBarButton> owner(button);
    button->resize(32, 24);
    const QImage sharp = render(*button, 2.0);
    saveArtifact(sharp, QStringLiteral("buttonbar-button-dpr2"));
    // The same button drawn at ratio 1 and enlarged: what a blurry button would look like.
    QImage blurred = render(*button, 1.0).scaled(sharp.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto edgeEnergy = [](const QImage& image) {
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 1; x < image.width(); ++x)
            {
                const qint64 d = qAlpha(image.pixel(x, y)) - qAlpha(image.pixel(x - 1, y));
                sum += d * d;
            }
        return sum;
    };
    EXPECT_GT(double(edgeEnergy(sharp)), 1.25 * double(edgeEnergy(blurred)));
}

TEST(ButtonBar, ButtonsAreKeyboardReachableWithAToolTipName)
{
    QWidget window;
    auto* field = new QLabel(&window);
    (void)field;
    ButtonBar* bar = new ButtonBar(&window);
    bar->setGeometry(0, 0, 300, 24);
    int clicks = 0;
    bar->beginPopulating();
    auto* a = new ButtonBarButton(QStringLiteral("OptionsButton.png"), QStringLiteral("Options"),
                                  [&](ButtonBarButton* sender) {
                                      EXPECT_NE(sender, nullptr);
                                      ++clicks;
                                  },
                                  32);
    auto* b = barButton(32, QStringLiteral("second"));
    bar->addView(a, true, false);
    bar->addView(b, true, false);
    bar->endPopulating();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, TestSupport::HangGuardMs));

    EXPECT_EQ(a->accessibleName(), QStringLiteral("Options"));
    EXPECT_EQ(a->toolTip(), QStringLiteral("Options"));
    EXPECT_EQ(a->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, a), 500);

    a->setFocus();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(a->hasFocus());
    QTest::keyClick(a, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), b);
}

TEST(ButtonBar, PopUpButtonCountsAsAButtonAndIgnoresPressesWithoutMenu)
{
    ButtonBar bar;
    bar.resize(300, 24);
    bar.setSpaceBetweenViews(12);
    bar.beginPopulating();
    auto* popUp = new MyImagePopUpButton(QRect(0, 0, 30, 24), QIcon());
    bar.addView(popUp, true, false);
    EXPECT_EQ(popUp->geometry(), QRect(0, 0, 42, 24));
    bar.endPopulating();
    int clicks = 0;
    QObject::connect(popUp, &QAbstractButton::clicked, popUp, [&] { ++clicks; });
    QTest::mouseClick(popUp, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(popUp->popUpMenu());
    EXPECT_EQ(popUp->menuPosition(), QPoint(12, 27));
}
