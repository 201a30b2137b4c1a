// Quitting while a print runs, with the print ending while the question is open: the program ends
// exactly when the user asked it to, and the question never speaks of a print that is over.
#include "ShellTestSupport.h"
#include "TestSupport.h"

#include "shell/BackgroundPrintJobs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

QMessageBox* openQuestion()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top);
            box && box->objectName() == QLatin1String("printsRunningQuestion") && box->isVisible())
            return box;
    return nullptr;
}

// Runs the event loop as the program does until it is told to quit, or for `limitMs`; `steps` drive
// the user. True when the program ended by itself.
bool runsUntilQuit(std::function<void()> steps, int limitMs)
{
    // A quit the last run asked for, still on its way, is not this run's.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    QTimer::singleShot(0, qApp, std::move(steps));
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, qApp, [&timedOut] {
        timedOut = true;
        // Out of a question's own loop first, then out of the program's.
        if (QMessageBox* box = openQuestion())
            box->reject();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(99); });
    });
    limit.start(limitMs);
    const int code = QApplication::exec();
    return !timedOut && code == 0;
}

enum class Answer { QuitWhenDone, DontQuit };

class QuitWhilePrinting : public DocumentControllerTest
{
protected:
    void TearDown() override
    {
        delete m_job.data();
        QCoreApplication::processEvents();
        DocumentControllerTest::TearDown();
    }

    // A print of the user's as the quit question sees it: running until the object goes.
    void startPrint(const QString& title)
    {
        m_job = new QObject;
        BackgroundPrintJobs::shared().add(m_job, title, [this] { delete m_job.data(); });
    }

    QPointer<QObject> m_job;
};

} // namespace

TEST_F(QuitWhilePrinting, ThePrintEndingUnderTheQuestionLeavesTheUserInCharge)
{
    struct Case
    {
        const char* name;
        bool printEndsFirst;   // the print ends while the question is open, before the answer
        Answer answer;
        bool programEnds;
    };
    const Case cases[] = {
        {"print ends, then Quit", true, Answer::QuitWhenDone, true},
        {"print ends, then Don't Quit", true, Answer::DontQuit, false},
        {"Quit When Done, then the print ends", false, Answer::QuitWhenDone, true},
        {"Don't Quit while printing", false, Answer::DontQuit, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
        ASSERT_NE(document, nullptr);
        startPrint(QStringLiteral("Person Report of Ada Lovell"));
        QString askedFirst;
        QString askedLast;
        bool cancelOffered = true;
        const bool ended = runsUntilQuit(
            [&] {
                QTimer::singleShot(0, qApp, [&] {
                    ASSERT_TRUE(QTest::qWaitFor([] { return openQuestion() != nullptr; }, TestSupport::HangGuardMs));
                    QMessageBox* box = openQuestion();
                    askedFirst = box->text();
                    if (c.printEndsFirst) {
                        delete m_job.data();
                        QCoreApplication::processEvents();
                        askedLast = box->text();
                        cancelOffered = box->findChild<QAbstractButton*>(QStringLiteral("cancelAndQuitButton"))->isVisible();
                    }
                    const char* button = c.answer == Answer::QuitWhenDone ? "quitWhenDoneButton" : "dontQuitButton";
                    box->findChild<QAbstractButton*>(QString::fromLatin1(button))->click();
                    if (!c.printEndsFirst)
                        QTimer::singleShot(300, qApp, [this] { delete m_job.data(); });
                });
                m_controller->terminate();
            },
            c.programEnds ? 20000 : 2000);
        EXPECT_EQ(ended, c.programEnds);
        EXPECT_TRUE(askedFirst.contains(QStringLiteral("Ada Lovell"))) << askedFirst.toStdString();
        if (c.printEndsFirst) {
            EXPECT_FALSE(askedLast.contains(QStringLiteral("Ada Lovell"))) << "the question still spoke of the print";
            EXPECT_FALSE(cancelOffered) << "nothing left to cancel";
        }
        EXPECT_EQ(m_controller->documents().empty(), c.programEnds);
        // Asked again with nothing printing, the program quits without a question.
        if (!c.programEnds) {
            EXPECT_TRUE(runsUntilQuit([&] { m_controller->terminate(); }, 20000));
            EXPECT_TRUE(m_controller->documents().empty());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
