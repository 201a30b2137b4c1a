/*
 * Opens the family quiz pane in a window and checks its score, its cards and their animations. The
 * fixture puts the animation clock under manual control, so positions, angles and blur can be
 * compared at exact moments, while waits on the event loop cover what the pane does in real time.
 * Tests that need questions call fillDatabase() before openQuiz(); the empty database is a case of
 * its own.
 */
#include "ReportPanesTestSupport.h"

#include "reportpanes/FamilyQuizPane.h"

#include "panes/BadgeLayers.h"
#include "panes/ButtonLayer.h"
#include "panes/ImageLayer.h"

#include "foundation/UserDefaults.h"
#include "layers/AnimationClock.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "TestSupport.h"

#include <QTest>

#include <cmath>

namespace {

// Looks at direct sublayers only and gives null while no badge is shown, which lets a test poll
// it.
ErrorBadgeLayer* badgeIn(Layer* root)
{
    for (const auto& layer : root->sublayers())
        if (auto* badge = dynamic_cast<ErrorBadgeLayer*>(layer.get()))
            return badge;
    return nullptr;
}

// Reads the presentation, the state in mid-animation, and gives the angle in radians.
qreal rotationOf(const Layer* layer)
{
    return LayerValues::decompose(layer->presentation().transform).angle;
}

} // namespace

class FamilyQuizPaneTest : public ReportPanesTest
{
protected:
    void SetUp() override
    {
        ReportPanesTest::SetUp();
        // The events below are written as day.month.year, so the format is fixed here instead of
        // depending on the machine's settings.
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("dd.MM.yyyy"), QStringLiteral("dateFormatForDatePicker"));
        // From here animations stand still until a test calls advanceTime().
        AnimationClock::setUsesManualTime(true);
        AnimationClock::setManualTime(0);
    }
    void TearDown() override
    {
        // The clock is shared by the whole process, so it goes back to real time before the next
        // test.
        AnimationClock::setUsesManualTime(false);
        ReportPanesTest::TearDown();
    }

    void addEvent(Person* p, const char* key, const QString& date)
    {
        PersonEvent* e = p->createNewPersonEvent();
        e->setType(PersonEvent::eventTypeForKey(QString::fromLatin1(key)));
        e->setDate(date);
    }
    // Enough lived lives for many questions of every kind.
    void fillDatabase()
    {
        // Birth and death years differ from person to person: the first lives from 01.03.1850 to
        // 05.06.1910, the last from 24.03.1873 to 05.06.1956.
        for (int i = 0; i < 24; ++i) {
            Person* p = person(QStringLiteral("Anna%1").arg(i), QStringLiteral("Quiz"), i % 2);
            addEvent(p, "_PersonEvent_Birth", QStringLiteral("%1.03.%2").arg(1 + i % 27, 2, 10, QLatin1Char('0')).arg(1850 + i));
            addEvent(p, "_PersonEvent_Death", QStringLiteral("05.06.%1").arg(1910 + 2 * i));
        }
    }
    FamilyQuizPaneView* openQuiz()
    {
        auto* quiz = dynamic_cast<FamilyQuizPane*>(open(QStringLiteral("FamilyQuizPane")));
        // A fatal ASSERT cannot be used in a function that returns a value, so the failure is
        // recorded here and the null result stops the caller.
        EXPECT_NE(quiz, nullptr);
        if (!quiz)
            return nullptr;
        EXPECT_EQ(quiz->pathPaneBackgroundMode(), 3);
        EXPECT_NE(quiz->quizGenerator(), nullptr);
        return quiz->quizView();
    }
    void click(FamilyQuizPaneView* view, Layer* layer)
    {
        const QRectF r = layer->convertRectToLayer(layer->bounds(), nullptr);
        // Layer coordinates grow upwards and widget coordinates downwards, so y is flipped: in a
        // view 600 high, a layer centre at 100 is clicked at 500. The click goes to the window and
        // finds its way to the view like a user's.
        const QPoint point(int(r.center().x()), int(view->height() - r.center().y()));
        QTest::mouseClick(view->window()->windowHandle(), Qt::LeftButton, {}, view->mapTo(view->window(), point));
    }
};

TEST_F(FamilyQuizPaneTest, PercentIsRoundedHalfAwayFromZero)
{
    const struct {
        int correct, total, percent;
    } cases[] = {{0, 0, 0}, {2, 3, 67}, {1, 3, 33}, {1, 8, 13}, {1, 2, 50}, {0, 4, 0}, {5, 5, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(FamilyQuizPaneView::percentCorrect(c.correct, c.total), c.percent) << c.correct << "/" << c.total;
}

TEST_F(FamilyQuizPaneTest, EmptyDatabaseShowsTheBadgeAndAZeroScore)
{
    FamilyQuizPaneView* view = openQuiz();
    ASSERT_NE(view, nullptr);
    // The badge is not expected at once; the guard time only bounds a hang.
    ASSERT_TRUE(QTest::qWaitFor([&] { return badgeIn(view->rootLayer()) != nullptr; }, TestSupport::HangGuardMs));
    EXPECT_EQ(badgeIn(view->rootLayer())->textLayer()->string(), QStringLiteral("There is not enough data in this database for a quiz."));
    EXPECT_EQ(view->currentQuestionLayer(), nullptr);
    EXPECT_EQ(view->correctAnswersTextLayer()->string(), QStringLiteral("Correct answers: 0 of 0, 0 %"));
    // The first score does not blur.
    EXPECT_EQ(view->correctAnswersTextLayer()->animationForKey(QStringLiteral("unblur")), nullptr);
    AnimationClock::advanceTime(1.0);
    shoot(&m_window, QStringLiteral("family-quiz-empty"));
}

TEST_F(FamilyQuizPaneTest, CardsFlyInAnswersColourAndCardsLeave)
{
    fillDatabase();
    FamilyQuizPaneView* view = openQuiz();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentQuestionLayer() != nullptr; }, TestSupport::HangGuardMs));
    const qreal w = view->rootLayer()->bounds().width();
    const qreal h = view->rootLayer()->bounds().height();

    // The card comes from beyond the upper left corner, turned back by half a radian.
    auto first = view->currentQuestionLayer()->shared_from_this();
    auto* card = view->currentQuestionLayer();
    // The frame is already the final one, 100 in from the sides and 70 from top and bottom, while
    // the presentation still starts outside.
    EXPECT_EQ(card->frame(), view->rootLayer()->bounds().adjusted(100, 70, -100, -70));
    EXPECT_NEAR(card->presentation().position.x(), -w, 0.5);
    // With y growing upwards, twice the height lies above the top edge.
    EXPECT_NEAR(card->presentation().position.y(), 2 * h, 0.5);
    EXPECT_NEAR(rotationOf(card), -0.5, 1e-3);
    AnimationClock::advanceTime(3.0);
    EXPECT_NEAR(card->presentation().position.x(), w / 2, 0.5);
    EXPECT_NEAR(card->presentation().position.y(), h / 2, 0.5);
    EXPECT_NEAR(rotationOf(card), 0, 1e-3);
    // The wrong answer chosen below is button 0 or 1, so two buttons must exist.
    ASSERT_GE(card->buttons().size(), 2u);
    const QuizQuestionObject* question = card->quizQuestionObject();
    EXPECT_EQ(card->questionTextLayer()->string(), question->localizedQuestionString());
    for (std::size_t i = 0; i < card->buttons().size(); ++i)
        EXPECT_EQ(card->buttons()[i]->title(), question->localizedAnswers().at(int(i)));
    shoot(&m_window, QStringLiteral("family-quiz-card"));

    // A wrong answer by a real click: red on the clicked button, green on the right one.
    const int correct = question->correctAnswerIndex();
    const int wrong = correct == 0 ? 1 : 0;
    click(view, card->buttons()[std::size_t(wrong)].get());
    EXPECT_EQ(card->buttons()[std::size_t(wrong)]->backgroundColor(), FamilyQuizPaneQuestionLayer::wrongColor());
    EXPECT_EQ(card->buttons()[std::size_t(correct)]->backgroundColor(), FamilyQuizPaneQuestionLayer::correctColor());
    EXPECT_EQ(view->totalAnswers(), 1);
    EXPECT_EQ(view->correctAnswers(), 0);
    EXPECT_EQ(view->correctAnswersTextLayer()->string(), QStringLiteral("Correct answers: 0 of 1, 0 %"));
    ASSERT_NE(view->currentQuestionLayer(), nullptr);
    // The next card becomes current with the click itself, while the answered one still stands in
    // front of the user.
    EXPECT_NE(view->currentQuestionLayer(), card);
    shoot(view, QStringLiteral("family-quiz-answered"));

    // The second click of a double click, at the same spot while the answered card still shows its
    // colours there, answers neither that card nor the next one (whose place it already is).
    FamilyQuizPaneQuestionLayer* next = view->currentQuestionLayer();
    // Tries the place of every answer, then calls the answered card's handler directly with the
    // right button; neither may change the count.
    for (int button = 0; button < int(card->buttons().size()); ++button)
        click(view, card->buttons()[std::size_t(button)].get());
    card->correctAnswerClicked(card->buttons()[std::size_t(correct)].get());
    EXPECT_EQ(view->totalAnswers(), 1);
    EXPECT_EQ(view->correctAnswers(), 0);
    EXPECT_EQ(view->currentQuestionLayer(), next) << "the next card was answered by the second click";

    // The changed score blurs to 8 and sharpens again within a second.
    auto* score = view->correctAnswersTextLayer();
    EXPECT_NE(score->animationForKey(QStringLiteral("unblur")), nullptr);
    // Half a second is the peak of the blur, and the next half brings it back to 0.
    AnimationClock::advanceTime(0.5);
    EXPECT_NEAR(score->blurRadius(), 8.0, 0.01);
    AnimationClock::advanceTime(0.5);
    EXPECT_NEAR(score->blurRadius(), 0.0, 0.01);

    // The answered card stays in place 1.25 s, then leaves turning by half a radian in 2.5 s.
    EXPECT_TRUE(view->movingOutQuestionLayers().empty());
    // The test does not advance the manual clock here, so the stay of the card has to end through
    // the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->movingOutQuestionLayers().size() == 1; }, TestSupport::HangGuardMs));
    EXPECT_EQ(view->movingOutQuestionLayers().front().get(), card);
    // Half of the 2.5 s flight: the card is turned but still in the layer tree.
    AnimationClock::advanceTime(1.25);
    EXPECT_GT(rotationOf(card), 0.0);
    EXPECT_EQ(card->superlayer(), view->rootLayer());
    EXPECT_TRUE(next->acceptsClicks()) << "once the answered card leaves, the next one takes clicks";
    AnimationClock::advanceTime(1.25);
    // Lets the end of the animation be handled, after which the card is out of the list and the
    // tree.
    settle();
    EXPECT_TRUE(view->movingOutQuestionLayers().empty());
    EXPECT_EQ(card->superlayer(), nullptr);
    // It ends beyond the upper right corner, the side opposite to where it came in.
    EXPECT_NEAR(card->position().x(), 2 * w, 0.5);
    EXPECT_NEAR(card->position().y(), 2 * h, 0.5);
    // Gives up the test's hold on the card; `card` is not used after this.
    first.reset();

    // Two right answers after the wrong one: 2 of 3, 67 percent.
    for (int i = 0; i < 2; ++i) {
        FamilyQuizPaneQuestionLayer* next = view->currentQuestionLayer();
        ASSERT_NE(next, nullptr);
        // A copy of the shared pointer, so the button can still be read after its card has been
        // answered.
        auto button = next->buttons()[std::size_t(next->quizQuestionObject()->correctAnswerIndex())];
        // Calling the handler skips the mouse, so the second card can be answered while the first
        // is still in place.
        next->correctAnswerClicked(button.get());
        EXPECT_EQ(button->backgroundColor(), FamilyQuizPaneQuestionLayer::correctColor());
    }
    EXPECT_EQ(view->correctAnswersTextLayer()->string(), QStringLiteral("Correct answers: 2 of 3, 67 %"));
}

TEST_F(FamilyQuizPaneTest, ResizingKeepsTheCardsMarginsAndLaysOutItsButtons)
{
    fillDatabase();
    FamilyQuizPaneView* view = openQuiz();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentQuestionLayer() != nullptr; }, TestSupport::HangGuardMs));
    // Ends the flight in, so that the resize meets a card at rest.
    AnimationClock::advanceTime(3.0);
    m_window.resize(1300, 900);
    settle();
    FamilyQuizPaneQuestionLayer* card = view->currentQuestionLayer();
    const QRectF bounds = view->rootLayer()->bounds();
    EXPECT_EQ(card->frame(), bounds.adjusted(100, 70, -100, -70));
    // Brings the frames of buttons and text up to date before they are read.
    card->layoutIfNeeded();
    const QRectF c = card->bounds().adjusted(16, 16, -16, -16);
    const std::size_t n = card->buttons().size();
    // With card bounds starting at 0 the inner area starts at 16, so the buttons, each 40 high,
    // sit at y 36, 96, 156 and so on.
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(card->buttons()[i]->frame(), QRectF(c.x() + 20, c.y() + 20 + 60 * qreal(i), c.width() - 40, 40)) << i;
    // The question takes the space above the last button: with four buttons it starts at 16 + 20 +
    // 240 = 276.
    const qreal y = std::trunc(c.y() + 20 + 60 * qreal(n));
    EXPECT_EQ(card->questionTextLayer()->frame(), QRectF(c.x() + 20, y, c.width() - 40, c.height() - y));
    // The picture is centred (162 is half of 325, cut to a whole number). Its lower 65 points
    // overlap the card and the other 179 rise above the top edge.
    EXPECT_EQ(card->pinRopeImageLayer()->frame(),
              QRectF(std::round(card->bounds().width() / 2 - 162), std::round(card->bounds().height() - 65), 325, 244));
}
