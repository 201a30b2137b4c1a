/*
 * Checks the sheets that open over a window: how the frame is laid out around a form, when a sheet
 * opens and is deleted, how the save-name sheet reports to its delegate, and how the progress
 * window behaves during a blocking job. The forms are built in code and registered by name, and
 * TestSheet loads them by that name. Opened sheets delete themselves through a deferred delete
 * after closing, so those tests send that event by hand and watch the sheet through a QPointer.
 */
#include "ShellTestSupport.h"

#include "panes/NibCache.h"
#include "shell/BaseSheet.h"
#include "shell/CustomSaveSheetController.h"
#include "shell/MyDocumentController.h"
#include "shell/ProgressWindow.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

// A form of 400 x 300 content and, optionally, a 40-high bottom bar.
void registerTestForms()
{
    // The function makes new widgets on each call, so two sheets never share a form. The layout
    // test calculates with the sizes set here.
    NibCache::registerNib(QStringLiteral("TestSheetWithBar"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        content->resize(400, 300);
        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("bottomBarContentView"));
        bar->resize(400, 40);
        return QList<QObject*>{content, bar};
    });
    NibCache::registerNib(QStringLiteral("TestSheetPlain"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        content->resize(400, 300);
        return QList<QObject*>{content};
    });
}

// A sheet whose form, title and note come from the test, and which records what the base class
// calls on it.
class TestSheet : public BaseSheet
{
public:
    TestSheet(QString nib, QString title, QString note = {})
        : m_nib(std::move(nib)), m_title(std::move(title)), m_note(std::move(note))
    {
        // Has to come after the fields are set, since the set-up uses nibName, titleForHeader and
        // nibDidLoad, which read them. Run from the base constructor, it would not reach these
        // overrides at all.
        initSheet();
    }
    QString nibName() const override { return m_nib; }
    QString titleForHeader() const override { return m_title; }
    // Keeps a copy of the note, which tells a test both that the form was loaded and that the
    // field was already set by then.
    void nibDidLoad() override { noteSeenInNibDidLoad = m_note; }
    void sheetDidAppear() override { ++appeared; }

    QString noteSeenInNibDidLoad;
    int appeared = 0;

private:
    QString m_nib;
    QString m_title;
    QString m_note;
};

class SheetsTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        registerTestForms();
    }
};

TEST_F(SheetsTest, FrameAddsHeaderAndFooterAroundTheContent)
{
    TestSheet titled(QStringLiteral("TestSheetWithBar"), QStringLiteral("Labels"));
    ASSERT_NE(titled.sheet(), nullptr);
    // Header 28, form 300 and footer 40 add up to 368; the width is the form's.
    EXPECT_EQ(titled.sheet()->size(), QSize(400, 368));
    // y grows downwards here: header on top, the form, the footer at the bottom.
    EXPECT_EQ(titled.headerView()->geometry(), QRect(0, 0, 400, 28));
    EXPECT_EQ(titled.contentView()->geometry(), QRect(0, 28, 400, 300));
    EXPECT_EQ(titled.footerView()->geometry(), QRect(0, 328, 400, 40));
    // Relative to the footer that holds the bar, not to the sheet, hence 0, 0.
    EXPECT_EQ(titled.bottomBarContentView()->geometry(), QRect(0, 0, 400, 40));
    EXPECT_EQ(titled.headerView()->title(), QStringLiteral("Labels"));

    TestSheet plain(QStringLiteral("TestSheetPlain"), QString());
    ASSERT_NE(plain.sheet(), nullptr);
    // Without a title there is no header and without a bar no footer, so the sheet is as large as
    // its form.
    EXPECT_EQ(plain.sheet()->size(), QSize(400, 300));
    EXPECT_EQ(plain.contentView()->geometry(), QRect(0, 0, 400, 300));
    EXPECT_EQ(plain.headerView(), nullptr);
    EXPECT_EQ(plain.footerView(), nullptr);
    // TestSheet does not override the limits, so these are the base class's own. The 400 x 300
    // sheet above is smaller than this minimum: building the frame does not enlarge it.
    EXPECT_EQ(plain.minSheetSize(), QSizeF(500, 400));
    EXPECT_EQ(plain.maxSheetSize(), QSizeF(2000, 2000));
}

TEST_F(SheetsTest, SubclassFieldsAreSetBeforeTheBaseSetUp)
{
    TestSheet sheet(QStringLiteral("TestSheetPlain"), QString(), QStringLiteral("context"));
    EXPECT_EQ(sheet.noteSeenInNibDidLoad, QStringLiteral("context"));
}

TEST_F(SheetsTest, MissingFormIsLoggedAndNeverOpens)
{
    QMainWindow parent;
    parent.show();
    // The message is written during construction, so the capture spans just that.
    testing::internal::CaptureStderr();
    auto* sheet = new TestSheet(QStringLiteral("NoSuchSheet"), QStringLiteral("x"), QStringLiteral("note"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Failed to load Sheet Window Nib 'NoSuchSheet'"), std::string::npos) << log;
    EXPECT_TRUE(sheet->noteSeenInNibDidLoad.isEmpty()); // nibDidLoad not called
    EXPECT_EQ(sheet->sheet(), nullptr);
    EXPECT_FALSE(sheet->openAsSheetModalForWindow(&parent));
    // A sheet that never opened does not delete itself, so the test has to.
    delete sheet;
}

TEST_F(SheetsTest, OpenSheetKeepsItselfAndGoesAfterClose)
{
    QMainWindow parent;
    parent.resize(800, 600);
    parent.show();
    // On the heap, because the sheet deletes itself once it has been opened and closed; the
    // QPointer turns null when that happens.
    QPointer<TestSheet> sheet = new TestSheet(QStringLiteral("TestSheetWithBar"), QStringLiteral("Title"));
    ASSERT_TRUE(sheet->openAsSheetModalForWindow(&parent));
    EXPECT_EQ(sheet->appeared, 1);
    EXPECT_TRUE(sheet->sheet()->isVisible());
    EXPECT_EQ(sheet->sheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->windowForSheet(), &parent);
    sheet->close();
    ASSERT_FALSE(sheet.isNull()); // still answers until the event is handled
    EXPECT_EQ(sheet->appeared, 1);
    // No event loop runs in the test, so the deferred delete is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
}

// Records which answer reached it. With onlySave set, discard and cancel return false and leave no
// record, like a delegate that does not handle them.
class RecordingSaveDelegate : public CustomSaveSheetDelegate
{
public:
    bool onlySave = false;
    QStringList calls;
    QString nameSeen;
    // Has to be set before a button is clicked, as saveChanges reads the name through it.
    CustomSaveSheetController* controller = nullptr;
    bool saveChanges() override
    {
        calls << QStringLiteral("save");
        // Read during the call, which shows that the name is still available to a delegate at that
        // moment.
        nameSeen = controller->saveName();
        return true;
    }
    bool discardChanges() override
    {
        if (onlySave)
            return false;
        calls << QStringLiteral("discard");
        return true;
    }
    bool cancelChanges() override
    {
        if (onlySave)
            return false;
        calls << QStringLiteral("cancel");
        return true;
    }
};

TEST_F(SheetsTest, SaveNameSheetEnablesSaveOnlyWithAName)
{
    for (const QString& proposal : {QString(), QString(QLatin1String(""))}) {
        // Safe on the stack only because it is never opened: an opened one deletes itself after
        // closing, as the next test shows.
        CustomSaveSheetController controller(proposal);
        EXPECT_TRUE(controller.saveNameField()->text().isEmpty());
        EXPECT_FALSE(controller.saveButton()->isEnabled());
        // A real key press, so the button has to follow typing and not just the proposal passed
        // in.
        QTest::keyClick(controller.saveNameField(), Qt::Key_Space);
        EXPECT_TRUE(controller.saveButton()->isEnabled()); // white space counts
        QTest::keyClick(controller.saveNameField(), Qt::Key_Backspace);
        EXPECT_FALSE(controller.saveButton()->isEnabled());
    }
    CustomSaveSheetController named(QStringLiteral("Ancestors of Anna"));
    EXPECT_EQ(named.saveName(), QStringLiteral("Ancestors of Anna"));
    EXPECT_TRUE(named.saveButton()->isEnabled());
}

TEST_F(SheetsTest, SaveNameSheetTellsItsDelegate)
{
    QMainWindow parent;
    parent.show();
    struct Case
    {
        const char* button;
        bool onlySave;
        QStringList expected;
    };
    // In the last two cases the delegate declines, so nothing is recorded, yet the sheet has to
    // close all the same.
    const QList<Case> cases{
        {"saveButton", false, {QStringLiteral("save")}},
        {"discardButton", false, {QStringLiteral("discard")}},
        {"cancelButton", false, {QStringLiteral("cancel")}},
        {"discardButton", true, {}},
        {"cancelButton", true, {}},
    };
    for (const Case& c : cases) {
        // Declared before the controller is made and alive until the end of the round. The
        // deferred delete is sent within the round, so the controller is gone before its delegate.
        RecordingSaveDelegate delegate;
        delegate.onlySave = c.onlySave;
        QPointer<CustomSaveSheetController> controller = new CustomSaveSheetController(QStringLiteral("Chart"));
        delegate.controller = controller;
        controller->setDelegate(&delegate);
        controller->openSheetForWindow(&parent);
        QPointer<QDialog> sheet = controller->saveSheet();
        ASSERT_TRUE(sheet->isVisible());
        QTest::mouseClick(sheet->findChild<QPushButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
        // The click has closed the sheet, but its deletion is still pending, so the dialog can be
        // asked about its visibility until the events are sent below.
        EXPECT_EQ(delegate.calls, c.expected) << c.button;
        EXPECT_FALSE(sheet->isVisible()) << c.button; // closes in every case
        if (c.expected == QStringList{QStringLiteral("save")}) {
            EXPECT_EQ(delegate.nameSeen, QStringLiteral("Chart"));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(controller.isNull());
    }
}

// Progress

TEST_F(SheetsTest, ProgressTurnsFromMovingToHalfFilled)
{
    ProgressWindow progress;
    progress.open();
    // A value of -1 means that the length of the job is unknown.
    progress.setProgress(-1);
    EXPECT_TRUE(progress.isIndeterminate());
    progress.setProgress(50);
    EXPECT_FALSE(progress.isIndeterminate());
    EXPECT_EQ(progress.indicator()->value(), 50);
    EXPECT_FLOAT_EQ(progress.progress(), 50.0f);
    // The progress last set is told back, the indeterminate one included.
    progress.setProgress(-1);
    EXPECT_FLOAT_EQ(progress.progress(), -1.0f);
    EXPECT_TRUE(progress.isIndeterminate());
    // Zero is the edge between the two states: an ordinary progress with an empty bar, not an
    // unknown one.
    progress.setProgress(0);
    EXPECT_FLOAT_EQ(progress.progress(), 0.0f);
    EXPECT_FALSE(progress.isIndeterminate());
    progress.close();
    EXPECT_FALSE(progress.progressWindow()->isVisible());
}

// Counts paints of a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget, so counting does not keep it from painting.
        return false;
    }
};

// The job blocks the main thread, and the progress window has to paint in between without letting
// other work in. A click and an autosave handled halfway would run in the middle of the job, so
// both have to wait until it is over.
TEST_F(SheetsTest, ALongJobRepaintsWhileClicksAndAutosaveWait)
{
    QMainWindow parent;
    parent.resize(600, 400);
    auto* button = new QPushButton(QStringLiteral("Click"), &parent);
    parent.show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

    MyDocumentController controller;
    controller.awakeFromNib();
    int autosaves = 0;
    QObject::connect(&controller, &MyDocumentController::didAutosave, [&] { ++autosaves; });
    // Autosave is switched on before its timer is used. The job lasts at least 400 * 5 = 2000 ms,
    // long enough for many intervals of 100 ms.
    defaults().setBool(true, MyDocumentController::AutoSaveActiveKey);
    ASSERT_NE(controller.autoSaveTimer(), nullptr);
    controller.autoSaveTimer()->start(100); // a tick while the job runs

    ProgressWindow progress(&parent);
    PaintCounter counter;
    // Watches the bar itself, so paints of the rest of the window do not count.
    progress.indicator()->installEventFilter(&counter);
    progress.open();
    progress.setProgress(-1);
    // A click waiting in the queue.
    const int clicksBefore = clicks;
    // Posted and not sent, so that press and release stay in the queue until something handles
    // events. The queue takes ownership of both, which is why they are made with new.
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    // Two seconds of work at least (a busy machine only makes each step longer).
    for (int step = 1; step <= 400; ++step) {
        QThread::msleep(5); // the job
        // Every fourth step gives 100 updates. The sleep handles no events, so within this loop
        // these calls are the only chance to paint.
        if (step % 4 == 0)
            progress.setProgressTextUnderIndicator(QString::number(step));
    }
    // Far below the 100 updates, which leaves room for paints that are merged.
    EXPECT_GT(counter.paints, 10);
    EXPECT_EQ(clicks, clicksBefore);
    EXPECT_EQ(autosaves, 0);
    progress.close();
    // Now events are handled freely again, in up to 20 rounds.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The waiting click arrives exactly once, neither lost nor doubled. The timer may fire more
    // than once in these rounds, so autosaves have only a lower bound.
    EXPECT_EQ(clicks, clicksBefore + 1);
    EXPECT_GE(autosaves, 1);
}

} // namespace
