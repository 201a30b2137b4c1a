// Saves the whole X screen as PNG (argument: the file). The display tests run it beside the program
// they photograph, since they themselves draw offscreen.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    if (argc < 2 || !QGuiApplication::primaryScreen())
        return 2;
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return !image.isNull() && image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
