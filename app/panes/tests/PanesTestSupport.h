#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "TestSupport.h"

#include <gtest/gtest.h>

// Collects the lines logged while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] const QStringList& lines() const { return m_lines; }
    [[nodiscard]] int count(const QString& line) const { return int(m_lines.count(line)); }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QStringList m_lines;
    QtMessageHandler m_previous;
    LogCapture* m_outer;
};

// Where test windows save what they show.
QString testArtifactsFolder();
// Saves a PNG named `name` there; ".png" is added unless the name ends with it.
void saveArtifact(const QImage& image, const QString& name);
