#pragma once

#include "objectstore/ManagedObject.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

class HistoryCategory;

// One historical event. Its dates are kept both as written in the reference file and parsed.
class HistoryEvent : public ManagedObject
{
public:
    using ManagedObject::ManagedObject;

    // Where "wiki/<Article>" links point.
    static const QString WikipediaArticleFolder;

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString startDateString() const;
    [[nodiscard]] QString endDateString() const;
    [[nodiscard]] QDateTime startDate() const;
    [[nodiscard]] QDateTime endDate() const;
    [[nodiscard]] HistoryCategory* historyCategory() const;

    [[nodiscard]] QString localizedTitle() const;
    [[nodiscard]] QString dateString() const;
    // "dd.MM.yyyy" texts in the user's medium date style, "NOW" localized, anything else unchanged.
    [[nodiscard]] static QString reformattedDateStringFromString(const QString& text);

    // Years (of 365 days) from `date` to the start or end; 0 for an invalid date and, for the end,
    // for an event that lasts until now.
    [[nodiscard]] double ageAtStartSinceDate(const QDateTime& date) const;
    [[nodiscard]] double ageAtEndSinceDate(const QDateTime& date) const;
    // "(-10.5)" for a negative age, "3.0" for a positive one, null for 0.
    [[nodiscard]] static QString formatAgeDouble(double age);
    // The ages at start and end as one text: one figure when they agree, "0 – end" without a start.
    [[nodiscard]] static QString joinAgeTexts(const QString& start, const QString& end);
    [[nodiscard]] QString ageSinceDateAsString(const QDateTime& date) const;

    [[nodiscard]] bool hasLink() const;
    [[nodiscard]] QString wikiLink() const;
    [[nodiscard]] QString completeLink() const;
    // The address openInBrowser() opens; empty unless it is a valid http or https address.
    [[nodiscard]] QUrl browserURL() const;
    // False when the link was refused or the browser could not be started.
    bool openInBrowser() const;
};
