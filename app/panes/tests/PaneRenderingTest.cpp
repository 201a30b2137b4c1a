// What pane windows look like: background probes and golden pictures of a three-part pane.
#include "GridTestSupport.h"
#include "PanesTestSupport.h"

#include "panes/FunctionPaneSubViewContainerView.h"
#include "panes/PathPaneBackgroundView.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Draws the widget into an image measured in device pixels: 400 by 300 at a ratio of 2 gives 800
// by 600. DrawChildren without DrawWindowBackground leaves the fill visible wherever nothing is
// painted, which the probes below depend on.
QImage render(QWidget* widget, qreal dpr, QColor fill = Qt::transparent)
{
    QImage image((QSizeF(widget->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(fill);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Supplies the hint for background mode 10. The position is fixed, so the text alone decides
// whether a hint appears; an empty text means none.
class HintDelegate : public PathPaneBackgroundViewDelegate
{
public:
    QString text;
    int pixelPositionForStartAdvisorArrow() const override { return 45; }
    QString textForStartAdvisorArrow() const override { return text; }
};

// Gives the largest difference found in one channel of one pixel, alpha included, so a single
// stray pixel counts in full.
int maxChannelDifference(const QImage& a, const QImage& b)
{
    // Channel differences end at 255, so 256 fails whatever tolerance a caller allows.
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

// Relative luminance and contrast ratio as legibility guidelines define them.
double luminance(QRgb c)
{
    // Turns an 8-bit channel into linear light between 0 and 1. The three weights add up to 1, so
    // white gives 1 and black gives 0; alpha is left out.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The order of the colours does not matter. Black on white gives 1.05 / 0.05 = 21, and two equal
// colours give 1.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Tells the background modes apart by single pixels: the centre or the bottom for the background,
// points near the top or the corner for the shadows. The colours and the stored choice are set
// first because earlier tests may have changed them.
TEST(PathPaneBackground, ModesByPixelProbes)
{
    // The launch defaults: the standard colours and background choice 0.
    CommonColorsHelper::setStandardColorsOverwritingExistingColors(false);
    CommonColorsHelper::resetColorCache();
    UserDefaults::standardUserDefaults().setObject(0, QStringLiteral("panesBackgroundColor"));
    PathPaneBackgroundView view;
    view.resize(400, 300);

    view.setBackgroundMode(11);
    // Mode 11 paints neither background nor shadows, so the red fill must survive both at the
    // centre and close to the corner.
    const QImage untouched = render(&view, 1, Qt::red);
    EXPECT_EQ(untouched.pixel(200, 150), QColor(Qt::red).rgb());
    EXPECT_EQ(untouched.pixel(2, 2), QColor(Qt::red).rgb());

    view.setBackgroundMode(2);
    const QImage white = render(&view, 1);
    EXPECT_EQ(white.pixel(200, 150), QColor(Qt::white).rgb());
    EXPECT_EQ(white.pixel(2, 2), QColor(Qt::white).rgb()) << "no shadows in mode 2";

    // Mode 4: white at the bottom, tinted toward the header colour at the top, shadows at half strength.
    view.setBackgroundMode(4);
    const QImage chart = render(&view, 1);
    EXPECT_EQ(chart.pixel(200, 299), QColor(Qt::white).rgb());
    // Row 40 lies below the shadow along the top edge, so a red value under 255 comes from the
    // tint.
    EXPECT_LT(qRed(chart.pixel(200, 40)), 255);
    view.setBackgroundMode(0);
    // Reference for mode 10 further down. Those later pictures are drawn in shadow mode 1, which
    // is why the shadows are switched back on before them.
    const QImage plain = render(&view, 1);
    // A mode outside 0 to 11 paints no background but the shadows; mode 4 has them at half strength.
    view.setBackgroundMode(99);
    // How much the full shadow takes from white in row 1. The white fill matters, since mode 99
    // paints no background to darken.
    const int fullShadow = 255 - qGray(render(&view, 1, Qt::white).pixel(200, 1));
    view.setShadowMode(0);
    view.setBackgroundMode(4);
    // The same pixel of mode 4 with shadows off gives the tinted grey that the half shadow is
    // measured against.
    const int withoutShadow = qGray(render(&view, 1).pixel(200, 1));
    view.setShadowMode(1);
    const int halfShadow = withoutShadow - qGray(chart.pixel(200, 1));
    EXPECT_GT(fullShadow, 20);
    // Shadows darken in proportion: half the strength takes half the fraction away.
    EXPECT_NEAR(double(halfShadow) / withoutShadow, fullShadow / 255.0 / 2, 0.02);

    // Mode 10 without a hint is mode 0.
    view.setBackgroundMode(10);
    EXPECT_EQ(render(&view, 1), plain);
    HintDelegate delegate;
    view.setDelegate(&delegate);
    EXPECT_EQ(render(&view, 1), plain);
    // The text changes without another setDelegate(), so the view has to ask its delegate at paint
    // time.
    delegate.text = QStringLiteral("Start here");
    const QImage hinted = render(&view, 1);
    EXPECT_NE(hinted, plain);
    saveArtifact(hinted, QStringLiteral("pane-background-hint"));
}

// The shadow is made of a corner piece and two strips. The test compares the pixels on either side
// of each border, where a wrong size or scale would show as a line.
TEST(PathPaneBackground, ShadowCornerMeetsItsStripsWithoutASeam)
{
    PathPaneBackgroundView view;
    view.resize(120, 100);
    view.setBackgroundMode(99); // shadows only
    view.setShadowMode(1);
    for (qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QImage image = render(&view, dpr, Qt::white);
        // The corner is 32 units wide, so its first outside pixel is at 32 for a ratio of 1 and at
        // 64 for a ratio of 2.
        const int edge = int(32 * dpr);
        // Across the corner's lower and right borders the shade goes on as in the strips beside it.
        for (int along = 0; along < edge - 2; ++along) {
            // Last row of the corner against the first row of the strip below it; the next check
            // does the same for columns. Up to 3 grey levels may lie between them.
            EXPECT_LE(std::abs(qGray(image.pixel(along, edge - 1)) - qGray(image.pixel(along, edge))), 3) << along;
            EXPECT_LE(std::abs(qGray(image.pixel(edge - 1, along)) - qGray(image.pixel(edge, along))), 3) << along;
        }
        // The corner is at least as dark as either strip, darkest in its own corner.
        EXPECT_LT(qGray(image.pixel(0, 0)), qGray(image.pixel(0, edge + 4)));
        EXPECT_LT(qGray(image.pixel(0, 0)), qGray(image.pixel(edge + 4, 0)));
    }
}

// Draws the same pane in two styles at two pixel ratios and compares each picture with a stored
// one. What could vary between runs is pinned first: colours, caret, window size and backdrop.
TEST(PaneRendering, ThreePartPaneGoldens)
{
    registerGridTestParts();
    // The launch defaults: the standard colours.
    CommonColorsHelper::setStandardColorsOverwritingExistingColors(false);
    CommonColorsHelper::resetColorCache();
    const QString goldenFolder = QStringLiteral(GENORRA_SOURCE_DIR "/app/panes/tests/data/golden");
    // Only the presence of the variable counts, so setting it to 0 also turns on the update.
    const bool update = qEnvironmentVariableIsSet("GENORRA_UPDATE_GOLDENS");
    // The focused part's caret is in the goldens: it must not blink off when the run is slow.
    const int flashTime = QApplication::cursorFlashTime();
    // A flash time of 0 stops the blinking. The setting belongs to the application, so the guard
    // below puts it back even when an ASSERT leaves the test early.
    QApplication::setCursorFlashTime(0);
    const auto restoreFlashTime = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
    for (int style : {0, 1}) {
        for (qreal dpr : {1.0, 2.0}) {
            SCOPED_TRACE(QStringLiteral("style %1 at %2").arg(style).arg(dpr).toStdString());
            // Declared before host, so the pane is still alive when host deletes the view that
            // points to it.
            GridTestPane pane;
            pane.style = style;
            pane.savingName = QStringLiteral("GoldenPane%1").arg(style);
            pane.classDefaults.insert(QStringLiteral("openFunctionPaneNames"),
                                      QStringList{QStringLiteral("GridPartA"), QStringLiteral("GridPartB"), QStringLiteral("GridPartC")});
            // The paths fit together: A takes one side of the first split, B and C share the other
            // and differ in the L or R of their second step.
            pane.classDefaults.insert(QStringLiteral("GridPartA_layoutGridPath"), QStringLiteral("L;0.4;V"));
            pane.classDefaults.insert(QStringLiteral("GridPartB_layoutGridPath"), QStringLiteral("R;0.4;V/L;0.5;H"));
            pane.classDefaults.insert(QStringLiteral("GridPartC_layoutGridPath"), QStringLiteral("R;0.4;V/R;0.5;H"));
            // Shared by all the test parts and in place before the view creates them; it is
            // cleared afterwards so that later parts do not pick it up.
            GridTestPart::nextButtons() = {true, true};
            QWidget host;
            host.resize(640, 420);
            // render() leaves out the window background, so the host has to fill its own to put
            // the fixed grey behind the parts.
            host.setAutoFillBackground(true);
            QPalette palette;
            palette.setColor(QPalette::Window, QColor(89, 89, 89));
            host.setPalette(palette);
            auto* view = new FunctionPaneContainerView(QRectF(0, 0, 640, 420), &host);
            view->setFunctionPaneController(&pane);
            host.show();
            // The golden pictures include the focused part's caret, so the window has to be active
            // before it is drawn.
            host.activateWindow();
            QCoreApplication::processEvents();
            GridTestPart::nextButtons().clear();
            // The count changes after the first layout, so the events are processed once more
            // before the picture is taken.
            view->functionPaneSubViewControllerWithName(QStringLiteral("GridPartB"))->setNumberOfItemsForDisplayName(12);
            QCoreApplication::processEvents();

            const QImage shot = render(&host, dpr).convertToFormat(QImage::Format_ARGB32);
            const QString name = QStringLiteral("three-part-pane-style%1-dpr%2.png").arg(style).arg(int(dpr));
            // Saved before any comparison, so a failing run still leaves its picture to look at.
            saveArtifact(shot, name);
            EXPECT_EQ(shot.size(), QSize(640 * int(dpr), 420 * int(dpr)));
            if (update) {
                QDir().mkpath(goldenFolder);
                shot.save(goldenFolder + QLatin1Char('/') + name);
                // In update mode the new picture becomes the golden one, and nothing is compared.
                continue;
            }
            const QImage golden(goldenFolder + QLatin1Char('/') + name);
            // A missing file ends the whole test here, while a picture that differs lets the
            // remaining styles and ratios run.
            ASSERT_FALSE(golden.isNull()) << "missing golden " << name.toStdString();
            // Allows 24 of 255 levels per channel. A wrong size yields 256 and fails as well.
            EXPECT_LE(maxChannelDifference(shot, golden.convertToFormat(QImage::Format_ARGB32)), 24);
        }
    }
}

// Tries three stored header colours under two palettes. The bar has to stay light with dark text,
// and all three settings have to give the same picture within a palette.
TEST(PaneRendering, PartTitleBarIsLegibleWhateverTheStoredHeaderColour)
{
    registerGridTestParts();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("paneTabHeaderColor");
    // Read before the standard colours overwrite the store, so that the end of the test can put
    // the old state back.
    const QVariant savedColour = defaults.objectForKey(key);
    const QPalette savedPalette = QApplication::palette();
    CommonColorsHelper::setStandardColorsOverwritingExistingColors(true);
    const QVariant standard = defaults.objectForKey(key);

    QPalette dark;
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, QColor(40, 40, 40));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(230, 230, 230));
    const struct
    {
        const char* what;
        QPalette palette;
        const char* artifact;
    } palettes[] = {{"default palette", savedPalette, "part-title-bar-default"},
                    {"dark palette", dark, "part-title-bar-dark"}};
    // A settings file without the colour, or with too few bytes for one, draws as the standard colour does.
    const struct
    {
        const char* what;
        // An invalid value stands for a key that is absent; the loop then removes the key instead
        // of storing something.
        QVariant stored;
    } settings[] = {{"standard", standard}, {"absent", QVariant()}, {"cut short", QByteArray("\x01\x02\x03")}};

    for (const auto& p : palettes) {
        QApplication::setPalette(p.palette);
        // Starts empty for each palette, and the first setting fills it. "standard" therefore has
        // to stay first in the list, as the others are measured against it.
        QImage standardShot;
        for (const auto& s : settings) {
            SCOPED_TRACE(std::string(p.what) + ", " + s.what);
            if (s.stored.isValid())
                defaults.setObject(s.stored, key);
            else
                defaults.removeObjectForKey(key);
            // The colours are cached, so without this the pane would still be drawn with those of
            // the previous round.
            CommonColorsHelper::resetColorCache();

            GridTestPane pane;
            pane.style = 1;
            pane.savingName = QStringLiteral("TitleBarPane");
            pane.classDefaults.insert(QStringLiteral("openFunctionPaneNames"), QStringList{QStringLiteral("GridPartA")});
            QWidget host;
            host.resize(300, 200);
            auto* view = new FunctionPaneContainerView(QRectF(0, 0, 300, 200), &host);
            view->setFunctionPaneController(&pane);
            host.show();
            host.activateWindow();
            QCoreApplication::processEvents();
            BaseFunctionPaneContainerSubViewController* part = view->functionPaneSubViewControllerWithName(QStringLiteral("GridPartA"));
            ASSERT_TRUE(part && part->view());
            part->setNumberOfItemsForDisplayName(5);
            QCoreApplication::processEvents();

            const QImage shot = render(&host, 2).convertToFormat(QImage::Format_ARGB32);
            const QRectF barInPart = part->view()->toWidgetRect(part->view()->rectForTopBarWithStyle(1));
            // Maps the bar from the part to the host and then doubles it, because the picture is
            // rendered at a ratio of 2. A bar at (10, 5) sized 280 by 20 is found at (20, 10)
            // sized 560 by 40.
            const QRect bar(part->view()->mapTo(&host, barInPart.topLeft().toPoint()) * 2, (barInPart.size() * 2).toSize());
            ASSERT_FALSE(bar.isEmpty());
            // Background: left of the centred title. Text: the darkest pixel of the bar's middle third.
            const QRgb background = shot.pixel(bar.left() + 12, bar.center().y());
            // Starting from the background means that a bar without darker pixels ends with a
            // contrast of 1 and fails.
            QRgb text = background;
            for (int y = bar.top(); y <= bar.bottom(); ++y)
                for (int x = bar.left() + bar.width() / 3; x < bar.left() + 2 * bar.width() / 3; ++x)
                    if (luminance(shot.pixel(x, y)) < luminance(text))
                        text = shot.pixel(x, y);
            EXPECT_GT(luminance(background), 0.4) << QColor(background).name().toStdString();
            // With a background at the lower limit of 0.4, a ratio of 7 needs text no brighter
            // than 0.45 / 7 - 0.05, about 0.014.
            EXPECT_GE(contrast(background, text), 7.0) << QColor(background).name().toStdString() << " behind "
                                                      << QColor(text).name().toStdString();
            if (standardShot.isNull()) {
                standardShot = shot;
                saveArtifact(shot.copy(bar), QLatin1String(p.artifact));
            } else {
                // No tolerance here: both pictures come from the same run, so a fallback to the
                // standard colour has to match it exactly.
                EXPECT_EQ(maxChannelDifference(shot, standardShot), 0);
            }
        }
    }
    // The palette, the stored colour and the cache are shared by the whole program. The cache is
    // reset last, so that it is refilled from the restored setting.
    QApplication::setPalette(savedPalette);
    if (savedColour.isValid())
        defaults.setObject(savedColour, key);
    else
        defaults.removeObjectForKey(key);
    CommonColorsHelper::resetColorCache();
}
