#include "reports/QuizGenerator.h"

#include "PersonReportsFixture.h"

#include "model/DateParser.h"

#include "foundation/UserDefaults.h"

#include <cstdlib>

class QuizGeneratorTest : public PersonReportsFixture
{
protected:
    void SetUp() override
    {
        PersonReportsFixture::SetUp();
        // The date picker's format, which the application registers at start-up.
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("dd.MM.yyyy"), QStringLiteral("dateFormatForDatePicker"));
    }
    Person* lived(const QString& first, bool female, const QString& birth, const QString& death)
    {
        Person* p = born(first, "Quiz", female, birth);
        event(p, "_PersonEvent_Death", death);
        return p;
    }
    static void expectWellFormed(const QuizQuestionObject& q, const QString& correct)
    {
        ASSERT_GE(q.correctAnswerIndex(), 0);
        ASSERT_LT(q.correctAnswerIndex(), q.localizedAnswers().size());
        EXPECT_EQ(q.localizedAnswers().at(q.correctAnswerIndex()), correct);
        EXPECT_EQ(q.localizedAnswers().count(correct), 1);
    }
};

TEST_F(QuizGeneratorTest, DateQuestionsNeverOfferAnEarlierDate)
{
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::srand(seed);
        Person* p = lived(QStringLiteral("P%1").arg(seed), false, "12.03.1900", "05.06.1970");
        QuizGenerator quiz(context());
        for (int kind = 0; kind < 2; ++kind) {
            const auto q = kind == 0 ? quiz.generateBirthDateQuestion() : quiz.generateDeathDateQuestion();
            if (kind == 1) {
                // The person was used for the birth question.
                EXPECT_EQ(q, nullptr);
                continue;
            }
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(q->localizedQuestionString(), QStringLiteral("When was %1 born?").arg(p->fullName()));
            const QDateTime correct = DateParser::dateFromString("12.03.1900", true);
            expectWellFormed(*q, DateParser::stringFromDateInDefaultFormat(correct));
            EXPECT_LE(q->localizedAnswers().size(), 3);
            for (const QString& answer : q->localizedAnswers()) {
                const QDateTime date = DateParser::dateFromString(answer, true);
                ASSERT_TRUE(date.isValid()) << answer.toStdString();
                EXPECT_GE(date, correct) << answer.toStdString();
                EXPECT_LE(date, correct.addDays(579)) << answer.toStdString();
            }
        }
        p->managedObjectContext()->deleteObject(p);
    }
}

TEST_F(QuizGeneratorTest, AgeMarriageAndChildCountQuestions)
{
    Person* man = lived("Carl", false, "01.01.1900", "15.06.1960");   // 60 years
    Person* woman = lived("Mary", true, "01.01.1905", "01.01.1980"); // 75 years
    Family* f = family(man, woman);
    familyEvent(f, "_FamilyEvent_Marriage", "10.10.1925");
    child(f, person("Only", "Child"));

    QuizGenerator quiz(context());
    std::srand(7);
    const auto age = quiz.generateAgeQuestion();
    ASSERT_NE(age, nullptr);
    const bool aboutCarl = age->localizedQuestionString() == "How old was Carl Quiz when he died?";
    EXPECT_TRUE(aboutCarl || age->localizedQuestionString() == "How old was Mary Quiz when she died?")
        << age->localizedQuestionString().toStdString();
    const int years = aboutCarl ? 60 : 75;
    expectWellFormed(*age, QString::number(years));
    EXPECT_EQ(age->localizedAnswers().size(), 3) << "wrong ages are distinct";
    for (const QString& answer : age->localizedAnswers()) {
        EXPECT_GE(answer.toInt(), int(years * 0.75) - 4);
        EXPECT_LE(answer.toInt(), int(years * 1.25) + 5);
    }
    // The other partner is still free for a second age question, then none is left.
    EXPECT_NE(quiz.generateAgeQuestion(), nullptr);
    EXPECT_EQ(quiz.generateAgeQuestion(), nullptr);

    const auto marriage = quiz.generateMarriageQuestion();
    ASSERT_NE(marriage, nullptr);
    EXPECT_EQ(marriage->localizedQuestionString(), "When did Carl Quiz and Mary Quiz marry?");
    expectWellFormed(*marriage, DateParser::stringFromDateInDefaultFormat(DateParser::dateFromString("10.10.1925", true)));
    // The family was used by the marriage question.
    EXPECT_EQ(quiz.generateChildCountQuestion(), nullptr);

    // A family with one child: wrong counts from 0 and 2 to 6, never 1 and never negative.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::srand(seed);
        QuizGenerator fresh(context());
        const auto count = fresh.generateChildCountQuestion();
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->localizedQuestionString(), "How many children did Carl Quiz and Mary Quiz have?");
        expectWellFormed(*count, "1");
        EXPECT_EQ(count->localizedAnswers().size(), 3);
        for (const QString& answer : count->localizedAnswers())
            EXPECT_TRUE(QStringList({"0", "1", "2", "3", "4", "5", "6"}).contains(answer)) << answer.toStdString();
    }
}

TEST_F(QuizGeneratorTest, ImpossibleKindsAreSkippedWithoutAHang)
{
    QuizGenerator empty(context());
    EXPECT_EQ(empty.nextQuestion(), nullptr);

    // Died at ten, partial dates, a family without children or without a woman: nothing to ask.
    lived("Young", false, "01.01.1900", "01.01.1910");
    born("Partial", "Quiz", false, "1900");
    Family* childless = family(person("A", "B"), person("C", "D", true));
    familyEvent(childless, "_FamilyEvent_Marriage", "1930");
    child(family(person("E", "F"), nullptr), person("G", "H"));
    QuizGenerator quiz(context());
    EXPECT_EQ(quiz.generateAgeQuestion(), nullptr);
    EXPECT_EQ(quiz.generateChildCountQuestion(), nullptr);
    EXPECT_EQ(quiz.generateMarriageQuestion(), nullptr);
    // Only the young person's birth and death dates can be asked, once.
    const auto first = quiz.nextQuestion();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->localizedQuestionString().contains("Young Quiz"));
    EXPECT_EQ(quiz.nextQuestion(), nullptr);

    // More answers than the values can cover: fewer answers, no endless loop.
    Family* one = family(person("I", "J"), person("K", "L", true));
    child(one, person("M", "N"));
    QuizGenerator greedy(context());
    greedy.setAnswersCount(20);
    const auto count = greedy.generateChildCountQuestion();
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->localizedAnswers().size(), 7);
}

TEST_F(QuizGeneratorTest, QuestionsInGerman)
{
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    lived("Anna", true, "01.01.1900", "01.01.1980");
    QuizGenerator quiz(context());
    const auto q = quiz.generateAgeQuestion();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->localizedQuestionString(), "Wie alt wurde Anna Quiz?");
}
