#include "model/BaseObject.h"

#include "model/DateParser.h"
#include "model/Label.h"
#include "model/RecordSupport_p.h"

#include "VTCGContextCreationHelper.h"
#include "VTImagesHelper.h"

#include <QLocale>
#include <QMutex>

namespace {

const QString kCreationDate = QStringLiteral("creationDate");
const QString kChangeDate = QStringLiteral("changeDate");

QMutex s_providerLock;
BaseObject::FunctionPaneDescriptionProvider& provider()
{
    static BaseObject::FunctionPaneDescriptionProvider p;
    return p;
}

// The short date and time pattern of the locale current when first used.
QString* s_changeDateFormat = nullptr;

QString formatChangeDate(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    BaseObject::createDateFormatterForChangeDates();
    return QLocale().toString(date.toLocalTime(), *s_changeDateFormat);
}

QString relativeToNow(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    const QString span = DateParser::localizedStringForDateSpanBetweenEarlierDate(date, RecordSupport::now());
    return span.isEmpty() ? QString() : span;
}

QString includingRelative(const QString& absolute, const QString& relative)
{
    if (absolute.isNull())
        return {};
    if (relative.isNull())
        return absolute;
    return absolute + QStringLiteral(" (%1)").arg(relative);
}

} // namespace

QSet<QString> BaseObject::syncedAttributeNames() const
{
    return SyncedObject::syncedAttributeNames() + QSet<QString>{QStringLiteral("isPrivate"), kChangeDate, kCreationDate};
}

namespace {
thread_local bool t_withoutCreationDates = false;
} // namespace

BaseObject::WithoutCreationDates::WithoutCreationDates() : m_previous(t_withoutCreationDates)
{
    t_withoutCreationDates = true;
}

BaseObject::WithoutCreationDates::~WithoutCreationDates()
{
    t_withoutCreationDates = m_previous;
}

void BaseObject::awakeFromInsert()
{
    SyncedObject::awakeFromInsert();
    if (t_withoutCreationDates)
        return;
    setPrimitiveValue(RecordSupport::now(), kCreationDate);
    logChangeOfSyncedAttribute(kCreationDate);
}

QStringList BaseObject::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == QLatin1String("labelImage"))
        return {QStringLiteral("labels"), QStringLiteral("isBookmarked"), QStringLiteral("isStartPerson")};
    if (key == QLatin1String("changeDateString") || key == QLatin1String("relativeChangeDateString")
        || key == QLatin1String("changeDateStringIncludingRelative"))
        return {kChangeDate};
    if (key == QLatin1String("creationDateString") || key == QLatin1String("relativeCreationDateString")
        || key == QLatin1String("creationDateStringIncludingRelative"))
        return {kCreationDate};
    return SyncedObject::keyPathsForValuesAffectingValueForKey(key);
}

QString BaseObject::objectDescription() const
{
    return QStringLiteral("No Object Description!");
}

QString BaseObject::objectIconFileName() const
{
    return {};
}

QString BaseObject::stringForSearching() const
{
    return objectDescription();
}

QString BaseObject::dateStringForSearching() const
{
    return {};
}

bool BaseObject::isEmpty() const
{
    return toManyCount(QStringLiteral("labels")) == 0;
}

bool BaseObject::isBookmarked() const
{
    return false;
}

bool BaseObject::isStartObject() const
{
    return false;
}

QString BaseObject::objectIDString() const
{
    return objectID().URIRepresentation();
}

QImage BaseObject::objectIcon() const
{
    const QString name = objectIconFileName();
    return name.isEmpty() ? QImage() : RecordSupport::coreImage(name);
}

QDateTime BaseObject::dateForSearching() const
{
    return DateParser::dateFromString(dateStringForSearching());
}

QString BaseObject::className() const
{
    return entity()->managedObjectClassName();
}

QVariant BaseObject::objectEditFunctionPaneDescription() const
{
    FunctionPaneDescriptionProvider p;
    {
        QMutexLocker lock(&s_providerLock);
        p = provider();
    }
    return p ? p(this) : QVariant();
}

void BaseObject::setFunctionPaneDescriptionProvider(FunctionPaneDescriptionProvider p)
{
    QMutexLocker lock(&s_providerLock);
    provider() = std::move(p);
}

// ---- Labels ----

void BaseObject::addLabel(Label* label)
{
    if (label)
        addObject(label, QStringLiteral("labels"));
}

void BaseObject::removeLabel(Label* label)
{
    if (label)
        removeObject(label, QStringLiteral("labels"));
}

qint64 BaseObject::labelsSorting() const
{
    // Unsigned arithmetic wraps; the sum does not depend on the set's order.
    quint64 sum = 0;
    for (ManagedObject* label : toMany(QStringLiteral("labels")))
        sum += quint64(qHash(label->objectID().URIRepresentation(), 0));
    return qint64(sum);
}

QList<Label*> BaseObject::labels() const
{
    return RecordSupport::toManyOf<Label>(this, QStringLiteral("labels"));
}

// ---- LabelImagesAndColors ----

QColor BaseObject::labelColor() const
{
    const QList<Label*> all = labels();
    return all.isEmpty() ? QColor() : all.last()->labelColor();
}

QImage BaseObject::labelImage() const
{
    QImage base;
    if (isEmpty()) {
        base = RecordSupport::coreImage(QStringLiteral("WarningMark.png"));
    } else {
        const QList<Label*> all = labels();
        const int n = int(all.size());
        if (n == 1) {
            base = all.first()->iconCGImageRef();
        } else if (n > 1) {
            const int side = 8 * n + 8;
            auto context = VTCGContextCreationHelper::beginCGContextWithSize(QSizeF(side, side));
            QPainter* painter = context->painter();
            for (int i = 0; i < n; ++i) {
                // Drawing coordinates have their origin at the lower left; the painter's at the upper left.
                const int x = 8 * i;
                const int y = side - 16 - 8 * i;
                painter->drawImage(QRectF(x, side - y - 16, 16, 16), all.at(i)->iconCGImageRef());
            }
            base = VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
        }
    }

    const bool start = isStartObject();
    if (start || isBookmarked()) {
        const int w = base.isNull() || base.width() <= 0 ? 16 : base.width();
        const int h = base.isNull() || base.height() <= 0 ? 16 : base.height();
        auto context = VTCGContextCreationHelper::beginCGContextWithSize(QSizeF(w, h));
        QPainter* painter = context->painter();
        QSizeF overlay(w, h);
        if (!base.isNull()) {
            painter->drawImage(QRectF(0, 0, w, h), base);
            overlay = QSizeF(0.6f * float(w), 0.6f * float(h));
        }
        const QImage icon = RecordSupport::coreImage(start ? QStringLiteral("StartPersonIcon.png")
                                                           : QStringLiteral("BookmarkedIcon.png"));
        // The lower-left corner.
        painter->drawImage(QRectF(QPointF(0, h - overlay.height()), overlay), icon);
        base = VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
    }
    return base.isNull() ? QImage() : VTImagesHelper::platformImageFromCGImage(base);
}

// ---- ChangeDates ----

void BaseObject::createDateFormatterForChangeDates()
{
    if (s_changeDateFormat)
        return;
    const QLocale locale;
    s_changeDateFormat = new QString(locale.dateTimeFormat(QLocale::ShortFormat)); // process-wide
}

QDateTime BaseObject::changeDate() const
{
    return modelValue(kChangeDate).toDateTime();
}

QDateTime BaseObject::creationDate() const
{
    return modelValue(kCreationDate).toDateTime();
}

QString BaseObject::changeDateString() const
{
    return formatChangeDate(changeDate());
}

QString BaseObject::creationDateString() const
{
    return formatChangeDate(creationDate());
}

QString BaseObject::relativeChangeDateString() const
{
    return relativeToNow(changeDate());
}

QString BaseObject::relativeCreationDateString() const
{
    return relativeToNow(creationDate());
}

QString BaseObject::changeDateStringIncludingRelative() const
{
    return includingRelative(changeDateString(), relativeChangeDateString());
}

QString BaseObject::creationDateStringIncludingRelative() const
{
    return includingRelative(creationDateString(), relativeCreationDateString());
}

bool BaseObject::setChangeDateToNow()
{
    setPrimitiveValue(RecordSupport::now(), kChangeDate);
    logChangeOfSyncedAttribute(kChangeDate);
    return true;
}

void BaseObject::setChangeAndCreationDateToNull()
{
    setPrimitiveValue(QVariant(), kChangeDate);
    setPrimitiveValue(QVariant(), kCreationDate);
    logChangeOfSyncedAttribute(kChangeDate);
    logChangeOfSyncedAttribute(kCreationDate);
}

bool BaseObject::isPrivate() const
{
    return flag(QStringLiteral("isPrivate"));
}

bool BaseObject::flag(const QString& key) const
{
    return modelValue(key).toBool();
}

void BaseObject::registerAccessors(const QString& c)
{
    using namespace RecordAccessors;
    getter(c, QStringLiteral("objectDescription"), &BaseObject::objectDescription);
    getter(c, QStringLiteral("objectIconFileName"), &BaseObject::objectIconFileName);
    getter(c, QStringLiteral("objectIcon"), &BaseObject::objectIcon);
    getter(c, QStringLiteral("stringForSearching"), &BaseObject::stringForSearching);
    getter(c, QStringLiteral("dateStringForSearching"), &BaseObject::dateStringForSearching);
    getter(c, QStringLiteral("dateForSearching"), &BaseObject::dateForSearching);
    getter(c, QStringLiteral("isEmpty"), &BaseObject::isEmpty);
    getter(c, QStringLiteral("isStartObject"), &BaseObject::isStartObject);
    getter(c, QStringLiteral("labelImage"), &BaseObject::labelImage);
    getter(c, QStringLiteral("labelColor"), &BaseObject::labelColor);
    getter(c, QStringLiteral("labelsSorting"), &BaseObject::labelsSorting);
    getter(c, QStringLiteral("objectIDString"), &BaseObject::objectIDString);
    getter(c, QStringLiteral("className"), &BaseObject::className);
    getter(c, QStringLiteral("changeDateString"), &BaseObject::changeDateString);
    getter(c, QStringLiteral("creationDateString"), &BaseObject::creationDateString);
    getter(c, QStringLiteral("relativeChangeDateString"), &BaseObject::relativeChangeDateString);
    getter(c, QStringLiteral("relativeCreationDateString"), &BaseObject::relativeCreationDateString);
    getter(c, QStringLiteral("changeDateStringIncludingRelative"), &BaseObject::changeDateStringIncludingRelative);
    getter(c, QStringLiteral("creationDateStringIncludingRelative"), &BaseObject::creationDateStringIncludingRelative);
}
