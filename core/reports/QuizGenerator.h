#pragma once

#include "reports/QuizQuestionObject.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ManagedObject;
class ManagedObjectContext;

// Multiple-choice questions about the open database: birth, death and marriage dates, ages and
// numbers of children. Subjects and wrong answers are drawn from the C library's rand(), seeded
// with the current second, so the sequence repeats within one second. A person or family is asked
// about at most once in the life of a generator, whatever the kind.
//
// Main thread only, on the database's context.
class QuizGenerator
{
public:
    explicit QuizGenerator(ManagedObjectContext* context);

    [[nodiscard]] qint32 answersCount() const { return m_answersCount; }
    void setAnswersCount(qint32 count) { m_answersCount = count; }
    [[nodiscard]] const QSet<ManagedObject*>& usedObjectsForQuestions() const { return m_usedObjectsForQuestions; }

    // A new question, or null when 20 draws of a kind found nothing to ask.
    [[nodiscard]] std::unique_ptr<QuizQuestionObject> nextQuestion();

    // Questions
    [[nodiscard]] std::unique_ptr<QuizQuestionObject> generateBirthDateQuestion();
    [[nodiscard]] std::unique_ptr<QuizQuestionObject> generateDeathDateQuestion();
    [[nodiscard]] std::unique_ptr<QuizQuestionObject> generateAgeQuestion();
    [[nodiscard]] std::unique_ptr<QuizQuestionObject> generateMarriageQuestion();
    [[nodiscard]] std::unique_ptr<QuizQuestionObject> generateChildCountQuestion();

private:
    using Condition = std::function<bool(ManagedObject*)>;
    // The first unused candidate of `entity` matching `predicate` that passes `condition`, drawn at
    // random; it is marked as used. Null when the candidates run out.
    [[nodiscard]] ManagedObject* drawSubject(const QString& entity, const QString& predicate, const Condition& condition);
    [[nodiscard]] std::unique_ptr<QuizQuestionObject> dateQuestion(const QString& questionKey, const QStringList& names,
                                                                   const QDateTime& date) const;
    // Wrong answers from `draw` until there are answersCount in all; gives up after a bounded number
    // of draws, so a count larger than the values can cover never hangs.
    void collectWrongAnswers(QStringList& answers, const std::function<std::optional<QString>()>& draw) const;
    [[nodiscard]] std::unique_ptr<QuizQuestionObject> finishedQuestion(const QString& question, const QStringList& answers) const;

    ManagedObjectContext* m_context; // not owned
    QSet<ManagedObject*> m_usedObjectsForQuestions;
    qint32 m_answersCount = 3;
};
