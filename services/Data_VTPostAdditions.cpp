#include "Data_VTPostAdditions.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace Data_VTPostAdditions {

QByteArray escapedPartName(const QString& name)
{
    QByteArray out;
    for (char c : name.toUtf8()) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

QByteArray dataForPOSTWithDictionary(const FormFields& dictionary, const QString& boundary)
{
    const QByteArray opening = "--" + boundary.toUtf8() + "\r\n";
    QByteArray body;
    for (const auto& [key, value] : dictionary) {
        const QByteArray name = escapedPartName(key);
        if (value.typeId() == QMetaType::QString) {
            body += opening;
            body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
            body += value.toString().toUtf8();
        } else if (value.typeId() == QMetaType::QUrl && value.toUrl().isLocalFile()) {
            const QString path = value.toUrl().toLocalFile();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            body += opening;
            body += "Content-Disposition: form-data; name=\"" + name + "\"; filename=\""
                    + escapedPartName(QFileInfo(path).fileName()) + "\"\r\n";
            body += "Content-Type: application/octet-stream\r\n\r\n";
            body += file.readAll();
        } else if (value.typeId() == QMetaType::QByteArray) {
            body += opening;
            body += "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + name + "\"\r\n";
            body += "Content-Type: application/octet-stream\r\n\r\n";
            body += value.toByteArray();
        } else {
            continue;
        }
        body += "\r\n";
    }
    body += "--" + boundary.toUtf8() + "--\r\n";
    return body;
}

} // namespace Data_VTPostAdditions
