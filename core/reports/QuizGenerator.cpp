#include "reports/QuizGenerator.h"

#include "model/Array_NSArrayAdditions.h"
#include "model/DateParser.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"

#include <cstdlib>
#include <ctime>

QuizGenerator::QuizGenerator(ManagedObjectContext* context)
    : m_context(context)
{
}

std::unique_ptr<QuizQuestionObject> QuizGenerator::nextQuestion()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::unique_ptr<QuizQuestionObject> question;
        switch (std::rand() % 5) {
        case 0: question = generateBirthDateQuestion(); break;
        case 1: question = generateDeathDateQuestion(); break;
        case 2: question = generateAgeQuestion(); break;
        case 3: question = generateMarriageQuestion(); break;
        default: question = generateChildCountQuestion(); break;
        }
        if (question)
            return question;
    }
    return nullptr;
}

ManagedObject* QuizGenerator::drawSubject(const QString& entity, const QString& predicate, const Condition& condition)
{
    if (!m_context)
        return nullptr;
    FetchRequest request(entity);
    request.setPredicate(Predicate::predicateWithFormat(predicate));
    Error error;
    QList<ManagedObject*> candidates = m_context->executeFetchRequest(request, &error);
    if (!error.isNull())
        return nullptr;
    while (!candidates.isEmpty()) {
        ManagedObject* candidate = candidates.takeAt(std::rand() % candidates.size());
        if (m_usedObjectsForQuestions.contains(candidate) || !condition(candidate))
            continue;
        m_usedObjectsForQuestions.insert(candidate);
        return candidate;
    }
    return nullptr;
}

void QuizGenerator::collectWrongAnswers(QStringList& answers, const std::function<std::optional<QString>()>& draw) const
{
    const qsizetype wanted = qMax(qsizetype(1), qsizetype(m_answersCount));
    for (int tries = 0; answers.size() < wanted && tries < 10000; ++tries) {
        const std::optional<QString> answer = draw();
        if (answer && !answers.contains(*answer))
            answers.append(*answer);
    }
}

std::unique_ptr<QuizQuestionObject> QuizGenerator::finishedQuestion(const QString& question, const QStringList& answers) const
{
    auto result = std::make_unique<QuizQuestionObject>();
    result->setLocalizedQuestionString(question);
    const QStringList shuffled = NSArrayAdditions::randomSortedArray(answers);
    result->setLocalizedAnswers(shuffled);
    result->setCorrectAnswerIndex(qint32(shuffled.indexOf(answers.first())));
    return result;
}

std::unique_ptr<QuizQuestionObject> QuizGenerator::dateQuestion(const QString& questionKey, const QStringList& names,
                                                                const QDateTime& date) const
{
    QVariantList arguments;
    for (const QString& name : names)
        arguments.append(name);
    const QString question = Format::stringWithFormat(
        StringTables::localizedString(questionKey, QStringLiteral("Quiz"), QStringLiteral("GenorraCore")), arguments);
    QStringList answers{DateParser::stringFromDateInDefaultFormat(date)};
    // Wrong dates lie after the right one, and equal texts are allowed: the shuffle keeps one.
    for (qint32 i = 1; i < m_answersCount; ++i)
        answers.append(DateParser::stringFromDateInDefaultFormat(date.addSecs(qint64(std::rand() % 10000) * 5000)));
    return finishedQuestion(question, answers);
}
