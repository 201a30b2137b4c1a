#include "TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonValue>

void PrintTo(const QVariant& v, std::ostream* os)
{
    *os << "QVariant<" << v.typeName() << ">(";
    const QJsonValue json = QJsonValue::fromVariant(v);
    if (json.isObject() || json.isArray())
        *os << QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact).toStdString();
    else
        *os << v.toString().toStdString();
    *os << ')';
}

namespace TestSupport {

QString sourceDir()
{
#ifdef GENORRA_SOURCE_DIR
    return QStringLiteral(GENORRA_SOURCE_DIR);
#else
    return QDir::currentPath();
#endif
}

QString testDataDir()
{
    return QDir::cleanPath(sourceDir() + QStringLiteral("/../shared/testdata"));
}

} // namespace TestSupport
