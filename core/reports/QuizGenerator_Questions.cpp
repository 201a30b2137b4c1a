/*
 * Builds the five kinds of quiz question from persons and families. Each generator asks
 * drawSubject for an unused record, giving it a predicate on stored fields and a condition that
 * examines the record in C++, and returns null when no subject is found. The date questions hand
 * the names and the parsed date to dateQuestion. The two number questions put the correct answer
 * first in a list, let collectWrongAnswers extend it from a lambda and close with
 * finishedQuestion. The conditions parse the same date texts that later supply the answer, so a
 * cached date alone does not qualify a subject.
 */
#include "reports/QuizGenerator.h"

#include "model/DateParser.h"
#include "model/Date_Additions.h"
#include "model/Family.h"
#include "model/Person.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"

#include <cstdlib>

namespace {

// Empty text becomes an invalid QDateTime without reaching the parser, so callers only have to
// test isValid().
QDateTime fullDate(const QString& text)
{
    return text.isEmpty() ? QDateTime() : DateParser::dateFromString(text, true);
}

QString quizString(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Quiz"), QStringLiteral("GenorraCore"));
}

// Whole years from birth to death in single precision, as the age question asks them.
float ageOf(const Person* person)
{
    return float(DateAdditions::yearsAfterDate(fullDate(person->birthDate()), fullDate(person->deathDate())));
}

} // namespace

std::unique_ptr<QuizQuestionObject> QuizGenerator::generateBirthDateQuestion()
{
    auto* person = dynamic_cast<Person*>(
        drawSubject(QStringLiteral("Person"), QStringLiteral("cached_birthDateAsDate != NULL AND cached_fullName != NULL"),
                    [](ManagedObject* o) {
                        const auto* p = dynamic_cast<const Person*>(o);
                        return p && fullDate(p->birthDate()).isValid();
                    }));
    // The condition has already accepted the record as a Person, so null here means that
    // drawSubject found no subject.
    if (!person)
        return nullptr;
    return dateQuestion(QStringLiteral("_BirthDateQuestion"), {person->fullName()}, fullDate(person->birthDate()));
}

std::unique_ptr<QuizQuestionObject> QuizGenerator::generateDeathDateQuestion()
{
    auto* person = dynamic_cast<Person*>(
        drawSubject(QStringLiteral("Person"), QStringLiteral("cached_deathDateAsDate != NULL AND cached_fullName != NULL"),
                    [](ManagedObject* o) {
                        const auto* p = dynamic_cast<const Person*>(o);
                        return p && fullDate(p->deathDate()).isValid();
                    }));
    if (!person)
        return nullptr;
    return dateQuestion(QStringLiteral("_DeathDateQuestion"), {person->fullName()}, fullDate(person->deathDate()));
}

std::unique_ptr<QuizQuestionObject> QuizGenerator::generateAgeQuestion()
{
    auto* person = dynamic_cast<Person*>(drawSubject(
        QStringLiteral("Person"),
        QStringLiteral("cached_birthDateAsDate != NULL AND cached_deathDateAsDate != NULL AND cached_fullName != NULL"),
        [](ManagedObject* o) {
            const auto* p = dynamic_cast<const Person*>(o);
            // The order matters: ageOf() runs only once both dates are known to be valid. The
            // limit of 10 also keeps wrong answers positive, since just above it the lowest one is
            // int(7.5 - 4) = 3.
            return p && fullDate(p->birthDate()).isValid() && fullDate(p->deathDate()).isValid() && ageOf(p) > 10.0f;
        }));
    if (!person)
        return nullptr;
    const float age = ageOf(person);
    // Everyone for whom isFemale() is false gets the male wording.
    const QString question = Format::stringWithFormat(
        quizString(person->isFemale() ? QStringLiteral("_AgeQuestion_Female") : QStringLiteral("_AgeQuestion_Male")),
        person->fullName());
    QStringList answers{Format::stringWithFormat(QStringLiteral("%d"), int(age))};
    collectWrongAnswers(answers, [age]() -> std::optional<QString> {
        // Two statements fix which draw is which. Within one expression the compiler could make
        // the two calls in either order, and the same seed could give other answers.
        const int r1 = std::rand();
        const int r2 = std::rand();
        // The factor runs from 0.75 to just under 1.25 and the offset from -4 to 5. For age 80,
        // remainders of 100 and 7 give 80 * 0.8 - 2 = 62.
        const float wrong = age * (0.75f + float(r1 % 1000) / 2000.0f) + float(5 - (r2 % 10));
        return Format::stringWithFormat(QStringLiteral("%d"), int(wrong));
    });
    return finishedQuestion(question, answers);
}

std::unique_ptr<QuizQuestionObject> QuizGenerator::generateMarriageQuestion()
{
    auto* family = dynamic_cast<Family*>(
        drawSubject(QStringLiteral("Family"), QStringLiteral("man != NULL AND woman != NULL AND cached_marriageDateAsDate != NULL"),
                    [](ManagedObject* o) {
                        const auto* f = dynamic_cast<const Family*>(o);
                        return f && fullDate(f->marriageDate()).isValid();
                    }));
    if (!family)
        return nullptr;
    // Both partners can be dereferenced because the predicate demands a man and a woman.
    return dateQuestion(QStringLiteral("_MarriageDateQuestion"), {family->man()->fullName(), family->woman()->fullName()},
                        fullDate(family->marriageDate()));
}

std::unique_ptr<QuizQuestionObject> QuizGenerator::generateChildCountQuestion()
{
    auto* family = dynamic_cast<Family*>(drawSubject(QStringLiteral("Family"), QStringLiteral("man != NULL AND woman != NULL"),
                                                     [](ManagedObject* o) {
                                                         const auto* f = dynamic_cast<const Family*>(o);
                                                         // Families without child relations are passed over,
                                                         // so the correct answer is at least 1.
                                                         return f && !f->childRelations().isEmpty();
                                                     }));
    if (!family)
        return nullptr;
    const int count = int(family->childRelations().size());
    const QString question = Format::stringWithFormat(quizString(QStringLiteral("_ChildsCountQuestion")),
                                                      family->man()->fullName(), family->woman()->fullName());
    QStringList answers{Format::stringWithFormat(QStringLiteral("%d"), count)};
    collectWrongAnswers(answers, [count]() -> std::optional<QString> {
        // Ranges from count - 4 to count + 5. With 2 children a remainder of 4 gives 3, while 9
        // gives -2, which is dropped as no answer.
        const int wrong = count + 5 - (std::rand() % 10);
        if (wrong < 0)
            return std::nullopt;
        return Format::stringWithFormat(QStringLiteral("%d"), wrong);
    });
    return finishedQuestion(question, answers);
}
