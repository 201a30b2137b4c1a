#include "model/MediaURL.h"

#include "model/RecordSupport_p.h"

namespace {
const QString kUrl = QStringLiteral("url");
}

QSet<QString> MediaURL::syncedAttributeNames() const
{
    return BaseMedia::syncedAttributeNames() + QSet<QString>{kUrl};
}

QImage MediaURL::picture()
{
    return RecordSupport::coreImage(QStringLiteral("MediaURLLargeIcon.png"));
}

QImage MediaURL::createPictureImageRef()
{
    return picture();
}

QImage MediaURL::thumbnail()
{
    return picture();
}

QImage MediaURL::icon()
{
    return RecordSupport::coreImage(QStringLiteral("MediaAddURLIcon.png"));
}

bool MediaURL::isEmpty() const
{
    return url().isEmpty();
}

QString MediaURL::url() const
{
    return modelValue(kUrl).toString();
}

void MediaURL::setUrl(const QString& url)
{
    setValue(RecordSupport::textOrNil(url), kUrl);
}

QString MediaURL::objectDescriptionKey() const
{
    return QStringLiteral("_ObjectDescription_MediaURL");
}
