#pragma once

#include "model/BaseMedia.h"

// A web link.
class MediaURL : public BaseMedia
{
public:
    using BaseMedia::BaseMedia;

    QSet<QString> syncedAttributeNames() const override;

    QImage picture() override;
    QImage createPictureImageRef() override;
    QImage thumbnail() override;
    QImage icon() override;
    bool isEmpty() const override;

    [[nodiscard]] QString url() const;
    void setUrl(const QString& url);

protected:
    QString objectDescriptionKey() const override;
};
