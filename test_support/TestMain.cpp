// main() of every test program: a pinned environment, then GoogleTest inside a Qt application.
#ifdef GENORRA_TEST_WIDGETS
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>
#else
#include <QGuiApplication>
#endif
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#ifdef GENORRA_TEST_WIDGETS
namespace {

// The pointer is shared by every test of a program. A test that ends with a mouse button down (QTest's
// double click on a widget never lets go, nor does a drag whose test failed halfway) would hand it to
// the pointer moves of the tests after it, and a pointer left where the next test's window opens
// hovers over it. Between tests the buttons are let go and the pointer is put outside every window.
class ResetPointer : public ::testing::EmptyTestEventListener
{
    class Sink : public QWidget
    {
    protected:
        void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    };

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const Qt::MouseButtons held = QTestPrivate::qtestMouseButtons | QGuiApplication::mouseButtons();
        if (held != Qt::NoButton) {
            Sink sink;
            for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton, Qt::ForwardButton}) {
                if (held.testFlag(button))
                    QTest::mouseRelease(&sink, button);
            }
        }
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        // Test windows open at or right of and below the desktop's origin.
        const QPoint outside = screen->virtualGeometry().topLeft() - QPoint(1000, 1000);
        if (QCursor::pos() != outside) {
            QCursor::setPos(outside);
            QCoreApplication::processEvents();
        }
    }
};

} // namespace
#endif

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
    // Tests never reach the desktop's session bus: its keyring would ask for a password on the test's
    // display, or keep secrets of tests beside the user's own. With no address set, D-Bus starts a bus
    // on demand, so an address that cannot exist is set instead. Only the throwaway bus that CI names
    // for its keyring tests is kept.
    if (!getenv("GENORRA_TEST_KEYRING"))
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 1);
    // The programs under test, and the ones tests start, keep their secrets in memory.
    setenv("GENORRA_SECRET_STORE", "memory", 1);

    ::testing::InitGoogleTest(&argc, argv);
#ifdef GENORRA_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("Genorra"));
    QCoreApplication::setApplicationName(QStringLiteral("Genorra"));
#ifdef GENORRA_TEST_WIDGETS
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetPointer);
#endif
    return RUN_ALL_TESTS();
}
