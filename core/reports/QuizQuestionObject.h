#pragma once

#include <QString>
#include <QStringList>

// One question of the family quiz: the text, the answers in the order shown and the position of
// the correct one.
class QuizQuestionObject
{
public:
    [[nodiscard]] const QString& localizedQuestionString() const { return m_localizedQuestionString; }
    void setLocalizedQuestionString(const QString& question) { m_localizedQuestionString = question; }
    [[nodiscard]] const QStringList& localizedAnswers() const { return m_localizedAnswers; }
    void setLocalizedAnswers(const QStringList& answers) { m_localizedAnswers = answers; }
    [[nodiscard]] qint32 correctAnswerIndex() const { return m_correctAnswerIndex; }
    void setCorrectAnswerIndex(qint32 index) { m_correctAnswerIndex = index; }

private:
    QString m_localizedQuestionString;
    QStringList m_localizedAnswers;
    qint32 m_correctAnswerIndex = 0;
};
