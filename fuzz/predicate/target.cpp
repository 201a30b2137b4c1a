// Feeds arbitrary text to the predicate and sort-order parsers. A parsed predicate must print to a format
// that parses to the same tree, and must evaluate against a small record without failing.
#include "FuzzInput.h"
#include "objectstore/Predicate.h"
#include "objectstore/SortDescriptor.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

const QVariantList& arguments()
{
    static const QVariantList args = [] {
        const QVariant record = QVariantMap{{QStringLiteral("name"), QStringLiteral("x")}};
        QVariantList list;
        for (int i = 0; i < 4; ++i) {
            list << QStringLiteral("name") << 7 << 2.5 << QVariant() << QVariantList{1, QStringLiteral("a"), record}
                 << QDateTime(QDate(1950, 1, 1), QTime(0, 0), Qt::UTC) << record << true;
        }
        return list;
    }();
    return args;
}

const QVariant& subject()
{
    static const QVariant object = [] {
        const QVariantMap child{{QStringLiteral("name"), QStringLiteral("Ann")}, {QStringLiteral("age"), 3}};
        return QVariant(QVariantMap{
            {QStringLiteral("name"), QStringLiteral("M\u00fcller")},
            {QStringLiteral("age"), 42},
            {QStringLiteral("children"), QVariantList{child, child}},
            {QStringLiteral("spouse"), child},
            {QStringLiteral("date"), QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC)},
        });
    }();
    return object;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzzInputTooLarge(size, 4096))
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    Error error;
    const PredicatePtr p = Predicate::predicateWithFormat(text, arguments(), &error);
    if (p) {
        QVariantList printedArgs;
        const QString printed = p->predicateFormat(&printedArgs);
        const PredicatePtr again = Predicate::predicateWithFormat(printed, printedArgs);
        if (!predicatesEqual(p, again))
            std::abort();
        const VariantMapObjectAccess access;
        (void)p->evaluateWithObject(subject(), access);
    } else if (error.isNull()) {
        std::abort();
    }

    (void)SortDescriptor::listFromString(text);
    return 0;
}
