#include "PanesTestSupport.h"

#include "panes/AppRegistration.h"

#include <QCoreApplication>
#include <QDir>

namespace {
LogCapture* g_current = nullptr;

// The folders' registries are filled before the first test, as the program does at start-up.
class RegistrationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { AppRegistration::registerAll(); }
};
[[maybe_unused]] ::testing::Environment* const g_registration =
    ::testing::AddGlobalTestEnvironment(new RegistrationEnvironment);
} // namespace

LogCapture::LogCapture() : m_previous(nullptr), m_outer(g_current)
{
    g_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_current = m_outer;
}

void LogCapture::handler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_current)
        g_current->m_lines.append(message);
}

QString testArtifactsFolder()
{
    // The test program runs in its build folder below the build root.
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    const QString folder = dir.filePath(QStringLiteral("test-artifacts"));
    QDir().mkpath(folder);
    return folder;
}

void saveArtifact(const QImage& image, const QString& name)
{
    // Names that are also golden file names come with their suffix already.
    const QString file = name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(QDir(testArtifactsFolder()).filePath(file))) << "could not save artifact " << file.toStdString();
}
