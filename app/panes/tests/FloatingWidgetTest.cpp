#include "PanesTestSupport.h"
#include "TestSupport.h"

#include "panes/AlertBoxWidget.h"
#include "panes/BaseFloatingWidget.h"
#include "panes/ButtonsOptionsWidget.h"
#include "panes/FloatingWidgetWindow.h"
#include "panes/FloatingWidgetWindowContentView.h"

#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A widget with a small content of its own.
class TestWidget : public BaseFloatingWidget
{
public:
    explicit TestWidget(bool closesOnFocusLoss = true) : m_closes(closesOnFocusLoss)
    {
        auto* content = new QWidget;
        content->resize(200, 100);
        setContentView(content);
    }
    bool closesWhenFocusHasBeenLost() const override { return m_closes; }

private:
    bool m_closes;
};

class MissingNibWidget : public BaseFloatingWidget
{
public:
    QString nibName() const override { return QStringLiteral("NoSuchWidgetNib"); }
};

class FloatingWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("animateFloatingWidgets"));
        BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 4000, 3000)});
    }
    void TearDown() override { BaseFloatingWidget::setScreenFramesForTesting(std::nullopt); }
};

} // namespace

TEST(FloatingWidgetPlacement, ClampsToTheScreenList)
{
    const QList<QRectF> screens{QRectF(0, 0, 1000, 800), QRectF(1000, 0, 800, 600)};
    struct Row
    {
        const char* what;
        QRectF asked;
        QRectF placed;
    };
    const std::vector<Row> rows = {
        {"inside", QRectF(100, 300, 200, 100), QRectF(100, 300, 200, 100)},
        {"right edge 10 inside", QRectF(950, 300, 40, 100), QRectF(950, 300, 40, 100)},
        {"partly off the right edge", QRectF(900, 300, 200, 100), QRectF(1000 - 10 - 200, 300, 200, 100)},
        {"bottom 74 up", QRectF(100, 20, 200, 100), QRectF(100, 74, 200, 100)},
        {"left and top edges", QRectF(-50, 760, 200, 100), QRectF(10, 790 - 100, 200, 100)},
        {"on the second screen", QRectF(1200, 300, 100, 100), QRectF(1200, 300, 100, 100)},
        {"on no screen: the first one", QRectF(5000, 5000, 100, 100), QRectF(890, 690, 100, 100)},
        {"wider than the screen: the right edge wins", QRectF(0, 300, 1200, 100), QRectF(990 - 1200, 300, 1200, 100)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(BaseFloatingWidget::clampedRect(r.asked, screens), r.placed) << r.what;
}

TEST_F(FloatingWidgetTest, AttachedToAViewByAlignmentAndOwnSize)
{
    QWidget host;
    host.setGeometry(300, 200, 100, 40);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, TestSupport::HangGuardMs));
    const QPoint origin = host.mapToGlobal(QPoint(0, 0));
    auto widget = std::make_shared<TestWidget>();
    widget->createNibAndWindow();
    const QSize size = widget->widgetWindow()->size();
    // The title strip adds 18 points to the margins of 8.
    EXPECT_EQ(size, QSize(200 + 16, 100 + 16 + 18));

    struct Row
    {
        int alignment;
        QPoint topLeft;
    };
    const std::vector<Row> rows = {
        {FloatingWidgetAlignmentBelowRight, origin + QPoint(-10, 40 + 10)},
        {FloatingWidgetAlignmentAboveLeft, origin + QPoint(25 - size.width(), 40 - 25 - size.height())},
        {FloatingWidgetAlignmentCentered, origin + QPoint(50 - size.width() / 2, 20 - size.height() / 2)},
    };
    for (const Row& r : rows) {
        widget->showAttachedToView(&host, QSizeF(-1, -1), r.alignment);
        EXPECT_EQ(widget->widgetWindow()->geometry(), QRect(r.topLeft, size)) << r.alignment;
        widget->close();
    }
    // A size of its own.
    widget->showAttachedToView(&host, QSizeF(300, 250), FloatingWidgetAlignmentBelowRight);
    EXPECT_EQ(widget->widgetWindow()->size(), QSize(300, 250));
    widget->close();
}

namespace {

// A content built with a layout and never given a size, as the options panels are.
QWidget* laidOutContent(int rows, int fixedWidth)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* wide = new QWidget;
    wide->setObjectName(QStringLiteral("wide"));
    wide->setFixedSize(fixedWidth, 100);
    layout->addWidget(wide);
    for (int i = 0; i < rows; ++i) {
        auto* box = new QCheckBox(QStringLiteral("Option %1").arg(i));
        box->setObjectName(QStringLiteral("option%1").arg(i));
        layout->addWidget(box);
    }
    return content;
}

class LaidOutWidget : public BaseFloatingWidget
{
public:
    explicit LaidOutWidget(QWidget* content) { setContentView(content); }
};

} // namespace

// A content without a size of its own opens at its size hint, not at Qt's default 640 x 480; one
// larger than the screen opens within the screen and scrolls to every control.
TEST_F(FloatingWidgetTest, ContentWithoutASizeTakesItsSizeHintAndScrollsBeyondTheScreen)
{
    {
        QWidget* content = laidOutContent(3, 860);
        LaidOutWidget widget(content);
        widget.showAtPoint(QPointF(100, 1000));
        const QSize hint = content->sizeHint();
        EXPECT_GE(hint.width(), 860);
        EXPECT_EQ(content->size(), hint);
        EXPECT_EQ(widget.widgetWindow()->size(), hint + QSize(16, 16 + 18));
        for (QCheckBox* box : content->findChildren<QCheckBox*>())
            EXPECT_EQ(box->visibleRegion(), QRegion(box->rect())) << qPrintable(box->objectName());
        EXPECT_EQ(widget.contentFrame(), content);
        widget.close();
    }
    {
        BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 800, 600)});
        QWidget* content = laidOutContent(40, 1000);
        LaidOutWidget widget(content);
        widget.showAtPoint(QPointF(100, 550));
        const QSize window = widget.widgetWindow()->size();
        EXPECT_LE(window.width(), 800 - 20);
        EXPECT_LE(window.height(), 600 - 20 - 64);
        auto* area = qobject_cast<QScrollArea*>(widget.contentFrame());
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(content->size(), content->sizeHint()) << "the content keeps what it needs inside the scroll area";
        QCheckBox* last = content->findChild<QCheckBox*>(QStringLiteral("option39"));
        ASSERT_NE(last, nullptr);
        EXPECT_TRUE(last->visibleRegion().isEmpty());
        area->ensureWidgetVisible(last);
        EXPECT_FALSE(last->visibleRegion().isEmpty());
        EXPECT_EQ(last->visibleRegion().boundingRect().height(), last->height()) << "scrolled into view, whole in height";
        widget.close();
    }
}

TEST_F(FloatingWidgetTest, CommitEscapeAndFocusLoss)
{
    int commits = 0;
    QObject target;
    auto widget = std::make_shared<TestWidget>();
    widget->setCommitTarget(&target);
    widget->setCommitAction([&](BaseFloatingWidget* w) {
        EXPECT_EQ(w, widget.get());
        ++commits;
    });
    widget->showAtPoint(QPointF(500, 2000));
    EXPECT_TRUE(widget->isOpen());
    EXPECT_EQ(widget->originalOrigin(), QPointF(500, 2000 - widget->currentSize().height()));
    widget->commit();
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(widget->isOpen());
    // Without animations the origin is cleared at once.
    EXPECT_TRUE(widget->originalOrigin().isNull());
    EXPECT_FALSE(widget->widgetWindow()->isVisible());

    widget->showAtPoint(QPointF(500, 2000));
    QApplication::setActiveWindow(widget->widgetWindow());
    QTest::keyClick(widget->widgetWindow(), Qt::Key_Escape);
    EXPECT_FALSE(widget->isOpen());
    EXPECT_EQ(commits, 1);

    // Another window taking the focus cancels the widget, unless it asks to stay.
    QWidget other;
    other.show();
    widget->showAtPoint(QPointF(500, 2000));
    QApplication::setActiveWindow(widget->widgetWindow());
    QApplication::setActiveWindow(&other);
    EXPECT_FALSE(widget->isOpen());
    auto staying = std::make_shared<TestWidget>(false);
    staying->showAtPoint(QPointF(500, 2000));
    QApplication::setActiveWindow(staying->widgetWindow());
    QApplication::setActiveWindow(&other);
    EXPECT_TRUE(staying->isOpen());
    staying->close();
    EXPECT_EQ(commits, 1);
}

TEST_F(FloatingWidgetTest, EmbeddedFrameLivesInItsHostAndOutlivesIt)
{
    auto host = std::make_unique<QWidget>();
    host->resize(600, 400);
    auto* field = new QLineEdit(host.get());
    host->show();
    QApplication::setActiveWindow(host.get());
    field->setFocus();

    // A pane's own options view: shown by the widget, kept by its owner.
    auto content = std::make_unique<QWidget>();
    content->resize(200, 100);
    auto widget = std::make_shared<ChartOptionWidget>(content.get());
    widget->embedInWidget(host.get());
    ASSERT_EQ(widget->embeddingHost(), host.get());
    const QPoint hostTopLeft = host->mapToGlobal(QPoint(0, 0));
    widget->showAtPoint(BaseFloatingWidget::fromGlobal(QPointF(hostTopLeft + QPoint(50, 40))));
    EXPECT_EQ(widget->windowGlobalGeometry().topLeft(), hostTopLeft + QPoint(50, 40));
    EXPECT_EQ(widget->widgetWindow()->pos(), QPoint(50, 40));
    // Moved where it is told (a drag may take it past the edge); opened, it is kept inside the host.
    widget->moveToPoint(BaseFloatingWidget::fromGlobal(QPointF(hostTopLeft + QPoint(-30, 10))));
    EXPECT_EQ(widget->widgetWindow()->pos(), QPoint(-30, 10));
    widget->close();
    widget->showAtPoint(BaseFloatingWidget::fromGlobal(QPointF(hostTopLeft + QPoint(550, -20))));
    EXPECT_TRUE(QRect(QPoint(0, 0), host->size()).contains(widget->widgetWindow()->geometry()));

    // The keyboard leaving the frame cancels it and goes back where it was when it opened.
    EXPECT_TRUE(widget->widgetWindow()->isAncestorOf(QApplication::focusWidget()));
    field->setFocus();
    EXPECT_FALSE(widget->isOpen());
    widget->showAtPoint(BaseFloatingWidget::fromGlobal(QPointF(hostTopLeft + QPoint(50, 40))));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(widget->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), field);

    // Without a window opacity to fade, a frame hides at once also where widgets fade.
    UserDefaults::standardUserDefaults().setInteger(1, QStringLiteral("animateFloatingWidgets"));
    widget->showAtPoint(BaseFloatingWidget::fromGlobal(QPointF(hostTopLeft + QPoint(50, 40))));
    widget->close();
    EXPECT_FALSE(widget->widgetWindow()->isVisible());
    UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("animateFloatingWidgets"));

    // The host going first takes the frame, not the content its owner keeps.
    widget->showAtPoint(BaseFloatingWidget::fromGlobal(QPointF(hostTopLeft + QPoint(50, 40))));
    host.reset();
    EXPECT_FALSE(widget->isOpen());
    EXPECT_EQ(widget->widgetWindow(), nullptr);
    EXPECT_EQ(content->parent(), nullptr);
    widget.reset();
    BaseFloatingWidget::releaseClosedWidgets();
}

TEST_F(FloatingWidgetTest, ResizingKeepsTheTopEdgeAndTheCentreAndAnimatesWhereWidgetsDo)
{
    for (const int animate : {0, 1}) {
        UserDefaults::standardUserDefaults().setInteger(animate, QStringLiteral("animateFloatingWidgets"));
        auto widget = std::make_shared<TestWidget>();
        widget->showAtPoint(QPointF(500, 2000));
        QWidget* window = widget->widgetWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(window->windowOpacity(), 1.0); }, TestSupport::HangGuardMs));
        const QRect before = window->geometry();
        const QRect after(before.x() - 50, before.y(), before.width() + 100, before.height() + 60);
        widget->resizeToSize(QSizeF(after.size()));
        if (animate) {
            // Under way, not yet there: the frame moves smoothly about the same top edge.
            EXPECT_NE(window->geometry(), after);
            QTest::qWait(100);
            const QRect midway = window->geometry();
            EXPECT_EQ(midway.top(), before.top());
            EXPECT_GT(midway.width(), before.width());
            EXPECT_LT(midway.width(), after.width());
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() == after; }, TestSupport::HangGuardMs)) << window->geometry().width();
        }
        EXPECT_EQ(window->geometry(), after) << animate;
        // The content follows the window.
        EXPECT_EQ(widget->contentView()->width(), 300) << animate;
        widget->close();
        widget.reset();
        BaseFloatingWidget::releaseClosedWidgets();
    }
    UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("animateFloatingWidgets"));
}

TEST_F(FloatingWidgetTest, FadesAndKeepsItselfAliveUntilTheFadeEnds)
{
    UserDefaults::standardUserDefaults().setInteger(1, QStringLiteral("animateFloatingWidgets"));
    auto widget = std::make_shared<TestWidget>();
    std::weak_ptr<TestWidget> weak = widget;
    widget->showAtPoint(QPointF(500, 2000));
    EXPECT_LT(widget->widgetWindow()->windowOpacity(), 0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(widget->widgetWindow()->windowOpacity(), 1.0); }, TestSupport::HangGuardMs))
        << widget->widgetWindow()->windowOpacity();
    // The caller lets go of an open widget: it lives on.
    widget.reset();
    ASSERT_FALSE(weak.expired());
    weak.lock()->close();
    EXPECT_FALSE(weak.lock()->originalOrigin().isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }, TestSupport::HangGuardMs));
}

TEST_F(FloatingWidgetTest, MissingNibLogsBothLinesAndOpensEmpty)
{
    auto widget = std::make_shared<MissingNibWidget>();
    LogCapture log;
    widget->showAtPoint(QPointF(100, 1000));
    EXPECT_EQ(log.count(QStringLiteral("Widget NIB NoSuchWidgetNib not found")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Widget Content View not found in NIB: NoSuchWidgetNib")), 1);
    EXPECT_TRUE(widget->isOpen());
    EXPECT_EQ(widget->widgetWindow()->size(), QSize(300, 200));
    widget->close();
}

TEST_F(FloatingWidgetTest, BackgroundsAndScreenshot)
{
    auto widget = std::make_shared<TestWidget>();
    widget->showAtPoint(QPointF(100, 1000));
    QImage image(widget->widgetWindow()->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    widget->widgetWindow()->render(&image);
    saveArtifact(image, QStringLiteral("floating-widget-plain-dpr2"));
    // Rounded corners are left clear; the title strip is painted.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(image.pixel(image.width() / 2, 10)), 200);
    ASSERT_NE(widget->widgetWindow()->backgroundView()->closeButton(), nullptr);
    widget->widgetWindow()->backgroundView()->closeButton()->click();
    EXPECT_FALSE(widget->isOpen());
}

TEST_F(FloatingWidgetTest, AlertButtonsRowsAndOptions)
{
    auto alert = std::make_shared<AlertBoxWidget>(300);
    alert->setAlertTextHeadline(QStringLiteral("Remove the picture?"));
    alert->setAlertTextString(QStringLiteral("The picture stays in the database."));
    QPushButton* a = alert->addButtonWithTitle(QStringLiteral("Remove"), 1);
    QPushButton* b = alert->addButtonWithTitle(QStringLiteral("Keep it"), 2);
    QPushButton* c = alert->addButtonWithTitle(QStringLiteral("X"), 3);
    const int W = alert->contentView()->width();
    EXPECT_EQ(a->x(), W - a->width());
    EXPECT_EQ(b->x(), W - a->width() - 5 - b->width());
    EXPECT_EQ(c->x(), W - a->width() - 5 - b->width() - 5 - c->width());
    QPushButton* high = alert->addButtonWithTitle(QStringLiteral("Later"), 4, 2);
    EXPECT_EQ(alert->numberOfButtonRows(), 3);
    // Row 2 stands 48 points above the content's bottom.
    EXPECT_EQ(alert->contentView()->height() - (high->y() + high->height()), 48);
    EXPECT_EQ(high->x(), W - high->width());

    alert->showWithRect(QRectF(100, 1500, 300, 200));
    const int t = alert->textField()->height();
    EXPECT_EQ(alert->widgetWindow()->height(), 24 * 3 + t + 65);
    // The top edge of the asked rectangle stays.
    EXPECT_EQ(alert->currentWindowFrame().top() + alert->currentWindowFrame().height(), 1700);
    EXPECT_EQ(alert->contentView()->height() - (high->y() + high->height()), 48);
    b->click();
    EXPECT_EQ(alert->lastButtonClickedTag(), 2);
    EXPECT_FALSE(alert->isOpen());

    auto options = std::make_shared<AlertBoxWidget>(300);
    options->setShowsOptionsWidget(true);
    OptionsTableView* list = options->optionsTableView();
    options->setShowsOptionsWidget(true);
    EXPECT_EQ(options->optionsTableView(), list);
    ASSERT_NE(list, nullptr);
    list->addOptionWithTitle(QStringLiteral("Only this person"), QIcon(), 7, QStringLiteral("one"));
    list->addOptionWithTitle(QStringLiteral("The whole family"), QIcon(), 8, QStringLiteral("all"));
    options->showWithRect(QRectF(100, 1500, 300, 200));
    EXPECT_EQ(options->widgetWindow()->height(), 0 + 65 + 150);
    list->tableView()->setCurrentRow(1);
    list->optionButtonClicked();
    EXPECT_EQ(options->lastButtonClickedTag(), -1);
    EXPECT_EQ(options->lastClickedTagInOptionTableView(), 8);
    EXPECT_EQ(options->lastClickedUserInfoInOptionsTableView(), QVariant(QStringLiteral("all")));
    EXPECT_FALSE(options->isOpen());
    options->setShowsOptionsWidget(false);
    EXPECT_EQ(options->optionsTableView(), nullptr);
}

TEST_F(FloatingWidgetTest, ButtonsWidgetTakesTheWidestTitle)
{
    ButtonsOptionsWidget widget;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(10);
    const QString longTitle = QStringLiteral("Add a picture from the Pictures folder");
    const int expectedWidth = std::max(50, int(QFontMetricsF(font).horizontalAdvance(longTitle) + 64));
    int pressed = 0;
    QPushButton* first = widget.addButtonWithTitle(QStringLiteral("File"), QIcon(), [&] { ++pressed; });
    widget.insertSpacing(8);
    QPushButton* second = widget.addButtonWithTitle(longTitle, QIcon(), nullptr);
    EXPECT_EQ(widget.buttonsView()->size(), QSize(expectedWidth, 68));
    EXPECT_EQ(first->width(), expectedWidth);
    EXPECT_EQ(second->geometry(), QRect(0, 40, expectedWidth, 28));
    first->click();
    EXPECT_EQ(pressed, 1);
}

namespace {

// A widget with a field to type in, made as a plain child object: nothing but its parent keeps it.
class FieldWidget : public BaseFloatingWidget
{
public:
    explicit FieldWidget(QObject* parent, bool closesOnFocusLoss) : BaseFloatingWidget(parent), m_closes(closesOnFocusLoss)
    {
        auto* content = new QWidget;
        content->resize(200, 100);
        field = new QLineEdit(content);
        setContentView(content);
    }
    bool closesWhenFocusHasBeenLost() const override { return m_closes; }
    QLineEdit* field;

private:
    bool m_closes;
};

} // namespace

TEST_F(FloatingWidgetTest, FrameClosedWithTheKeyboardHandsItBackWhileItLivesOn)
{
    enum Before { Field, FieldHidden, Nothing, ElsewhereAfterOpening };
    const struct
    {
        const char* what;
        Before before;
        const char* expected; // object name of the widget with the focus after closing
    } rows[] = {
        {"back to the field that had it", Field, "field"},
        {"the field gone meanwhile: to the view it was opened at", FieldHidden, "view"},
        {"nothing had it: to the view", Nothing, "view"},
        {"closed while the user types elsewhere: left there", ElsewhereAfterOpening, "search"},
    };
    const auto focusName = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QStringLiteral("(nowhere)");
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QWidget host;
        host.resize(600, 400);
        auto* field = new QLineEdit(&host);
        field->setObjectName(QStringLiteral("field"));
        auto* search = new QLineEdit(&host);
        search->setObjectName(QStringLiteral("search"));
        search->move(0, 40);
        auto* view = new QWidget(&host);
        view->setObjectName(QStringLiteral("view"));
        view->setFocusPolicy(Qt::StrongFocus);
        view->setGeometry(100, 100, 400, 250);
        // The button it opens from takes no focus: the view holding it does.
        auto* button = new QWidget(view);
        button->setGeometry(10, 10, 20, 20);
        host.show();
        QApplication::setActiveWindow(&host);
        if (row.before == Nothing) {
            if (QWidget* f = host.focusWidget())
                f->clearFocus();
        } else {
            field->setFocus();
        }

        QObject keeper;
        QPointer<FieldWidget> widget = new FieldWidget(&keeper, row.before != ElsewhereAfterOpening);
        widget->embedInWidget(&host);
        widget->showAttachedToView(button, QSizeF(-1, -1), FloatingWidgetAlignmentCentered);
        ASSERT_TRUE(widget->isOpen());
        widget->field->setFocus();
        if (row.before == FieldHidden)
            field->hide();
        if (row.before == ElsewhereAfterOpening) {
            search->setFocus();
            ASSERT_TRUE(widget->isOpen()) << "it stays open when the keyboard leaves";
            widget->close();
        } else {
            QTest::keyClick(widget->field, Qt::Key_Escape);
        }
        EXPECT_FALSE(widget->isOpen());
        EXPECT_EQ(focusName().toStdString(), row.expected);
        // Nothing hinges on the widget going: it lives on, and the keyboard stays.
        QCoreApplication::processEvents();
        BaseFloatingWidget::releaseClosedWidgets();
        EXPECT_TRUE(widget);
        EXPECT_EQ(focusName().toStdString(), row.expected);
    }
}
