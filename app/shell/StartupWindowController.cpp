#include "shell/StartupWindowController.h"

#include "foundation/StringTables.h"
#include "shell/MainMenu.h"
#include "shell/MyDocumentController.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// For the start-up benchmark and the screenshot test: once the window has painted, the file named by
// GENORRA_STARTUP_MARKER is created.
class FirstPaintMarker : public QObject
{
public:
    FirstPaintMarker(QString path, QObject* parent) : QObject(parent), m_path(std::move(path)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [path = m_path] {
                QFile file(path);
                if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                    file.write("painted\n");
            });
        }
        return false;
    }

private:
    QString m_path;
    bool m_done = false;
};

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

} // namespace

StartupWindowController::StartupWindowController(MyDocumentController* controller) : m_controller(controller) {}

StartupWindowController::~StartupWindowController()
{
    delete m_window.data();
}

QMainWindow* StartupWindowController::window()
{
    if (!m_window)
        build();
    return m_window;
}

void StartupWindowController::build()
{
    m_window = new QMainWindow;
    m_window->setObjectName(QStringLiteral("startupWindow"));
    m_window->setWindowTitle(text("_StartupWindow_Title"));
    MainMenu::install(m_window, nullptr);

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(12);
    auto* headline = new QLabel(QStringLiteral("Genorra"));
    headline->setObjectName(QStringLiteral("startupHeadline"));
    QFont font = headline->font();
    font.setPointSizeF(font.pointSizeF() * 2.2);
    font.setBold(true);
    headline->setFont(font);
    column->addWidget(headline);
    auto* version = new QLabel(text("_StartupWindow_Version").arg(QApplication::applicationVersion()));
    version->setObjectName(QStringLiteral("startupVersion"));
    column->addWidget(version);

    auto* buttons = new QHBoxLayout;
    const auto addButton = [&](const char* key, const char* name, auto handler) {
        auto* button = new QPushButton(text(key));
        button->setObjectName(QString::fromLatin1(name));
        QObject::connect(button, &QPushButton::clicked, this, handler);
        buttons->addWidget(button);
        return button;
    };
    addButton("_StartupWindow_NewDatabase", "newButton", [this] { m_controller->newDocument(); });
    addButton("_StartupWindow_OpenDatabase", "openButton", [this] { m_controller->openDocument(m_window); });
    addButton("_StartupWindow_ImportGedcom", "importButton", [this] { m_controller->importGedcomFile(m_window); });
    column->addLayout(buttons);

    auto* recentLabel = new QLabel(text("_StartupWindow_RecentDatabases"));
    column->addWidget(recentLabel);
    m_recentList = new QListWidget;
    m_recentList->setObjectName(QStringLiteral("recentList"));
    recentLabel->setBuddy(m_recentList);
    column->addWidget(m_recentList, 1);
    const auto openItem = [this](QListWidgetItem* item) {
        if (!item)
            return;
        const QString path = item->data(Qt::UserRole).toString();
        if (!QFileInfo::exists(path))
            return; // a database deleted since: its entry does nothing
        m_controller->openDocumentAndReportErrors(QUrl::fromLocalFile(path));
    };
    connect(m_recentList, &QListWidget::itemActivated, this, openItem);

    m_window->setCentralWidget(central);
    m_window->resize(640, 460);
    const QString marker = qEnvironmentVariable("GENORRA_STARTUP_MARKER");
    if (!marker.isEmpty())
        central->installEventFilter(new FirstPaintMarker(marker, central));
}

void StartupWindowController::reloadRecentList()
{
    m_recentList->clear();
    for (const QString& path : m_controller->recentDocumentPaths()) {
        auto* item = new QListWidgetItem(QFileInfo(path).completeBaseName(), m_recentList);
        item->setToolTip(path);
        item->setData(Qt::UserRole, path);
        if (!QFileInfo::exists(path))
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
}

void StartupWindowController::open()
{
    QMainWindow* w = window();
    reloadRecentList();
    if (!w->isVisible())
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r(QPoint(), w->size());
            r.moveCenter(screen->availableGeometry().center());
            w->move(r.topLeft());
        }
    w->show();
    w->raise();
    w->activateWindow();
}

void StartupWindowController::close()
{
    if (m_window)
        m_window->hide();
}
