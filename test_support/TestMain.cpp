// main() of every test program: a pinned environment, then GoogleTest inside a Qt application.
#ifdef GENORRA_TEST_WIDGETS
#include <QApplication>
#else
#include <QGuiApplication>
#endif
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    // Discovery runs the binary without CTest's environment, so pin it here.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LANG", "en_US.UTF-8", 0);
    setenv("TZ", "UTC", 0);
    tzset();
    // Panes may open a web view; its renderer sandbox cannot start as root, as in CI.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);

    // Keep user defaults, data and caches of tests away from the real home folder.
    QTemporaryDir home;
    if (home.isValid() && !getenv("GENORRA_TEST_KEEP_HOME")) {
        setenv("XDG_CONFIG_HOME", qPrintable(home.filePath(QStringLiteral("config"))), 1);
        setenv("XDG_DATA_HOME", qPrintable(home.filePath(QStringLiteral("data"))), 1);
        setenv("XDG_CACHE_HOME", qPrintable(home.filePath(QStringLiteral("cache"))), 1);
    }
    // Temporary folders of tests, and of the programs they start, go below this home and go with it:
    // a child that is killed, or a settings flush into a test's folder after it was removed, leaves
    // nothing in the shared temporary folder.
    if (home.isValid() && QDir().mkpath(home.filePath(QStringLiteral("tmp"))))
        setenv("TMPDIR", qPrintable(home.filePath(QStringLiteral("tmp"))), 1);
    QStandardPaths::setTestModeEnabled(false);

    ::testing::InitGoogleTest(&argc, argv);
#ifdef GENORRA_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("Genorra"));
    QCoreApplication::setApplicationName(QStringLiteral("Genorra"));
    return RUN_ALL_TESTS();
}
