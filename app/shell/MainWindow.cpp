/*
 * Lays out a database's main window and paints the strip and the divider that frame its content.
 * The constructor makes the header strip and its three buttons; setContent later puts the strip
 * above a row of functions list, divider and pane area. The strip keeps weak references to its
 * buttons and places them again at each resize. What a pressed button pops up comes from the
 * provider set from outside, asked at the moment of the press.
 */
#include "shell/MainWindow.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/UserDefaults.h"
#include "foundation/StringTables.h"
#include "panes/AppImages.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowTitleBarButton.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>

void MainWindowSplitView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor separator = CommonColorsHelper::separatorColor();
    QColor clear = separator;
    // The same colour with no opacity, so that the fade changes only how much shows through.
    clear.setAlphaF(0);
    const qreal h = height();
    // From the bottom (0) to the top (1).
    QLinearGradient gradient(QPointF(0, h), QPointF(0, 0));
    gradient.setColorAt(0.0, separator);
    // Holds the line opaque up to 32 points below the top. At a height of 320 the stop is 1 -
    // 32/320 = 0.9. At 32 or less it would fall to zero or below, so it is left out and the whole
    // line fades.
    if (h > 32)
        gradient.setColorAt(1.0 - 32.0 / h, separator);
    gradient.setColorAt(1.0, clear);
    painter.fillRect(rect(), gradient);
}

MainWindowHeaderStrip::MainWindowHeaderStrip(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(24);
}

// Rebuilds m_buttons from the argument, so the argument must not be m_buttons itself; resizeEvent
// passes a copy.
void MainWindowHeaderStrip::placeButtons(const QList<MainWindowTitleBarButton*>& buttons)
{
    m_buttons.clear();
    int x = 0;
    for (int i = 0; i < buttons.size(); ++i) {
        MainWindowTitleBarButton* button = buttons[i];
        const int w = button->requiredWidth();
        // In a strip 800 wide, with buttons 30 and 40 wide, the first starts at 800 - 30 - 24 =
        // 746 and the second at 746 - 40 - 6 = 700.
        x = i == 0 ? width() - w - 24 : x - w - 6;
        button->setGeometry(x, 2, w, 20);
        m_buttons.append(button);
    }
}

void MainWindowHeaderStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The buttons keep their distance from the top-right corner.
    QList<MainWindowTitleBarButton*> buttons;
    // A button destroyed in the meantime reads as null here and drops out, so the others close the
    // gap.
    for (const auto& button : std::as_const(m_buttons))
        if (button)
            buttons.append(button);
    placeButtons(buttons);
}

void MainWindowHeaderStrip::mousePressEvent(QMouseEvent* event)
{
    // windowHandle is null until the native window exists.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        // The window system takes over the drag from here, so the press isn't passed on.
        window()->windowHandle()->startSystemMove();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainWindowHeaderStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(236, 236, 236));
    fill.setColorAt(1, QColor(214, 214, 214));
    painter.fillRect(rect(), fill);
    painter.setPen(CommonColorsHelper::separatorColor());
    // Half a point up puts the line's centre inside the bottom row: 23.5 in a strip 24 high.
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

MainWindow::MainWindow(QWidget* parent)
    : PathPaneContainerWindow(parent)
{
    setObjectName(QStringLiteral("documentWindow"));
    // Made without a parent; the layout in setContent takes it in.
    m_headerStrip = new MainWindowHeaderStrip;
    // The order sets the places, the first entry being the rightmost button.
    const struct {
        MainWindowTitleBarPopupButton** field;
        const char* key;
        const char* icon;
    } buttons[] = {
        {&m_quickAccessButton, "_MainWindowTitleButton_QuickAccessButton", "TitleBarButtonBookmark.png"},
        {&m_labelsAccessButton, "_MainWindowTitleButton_LabelsQuickAccessButton", "TitleBarButtonLabel.png"},
        {&m_syncButton, "_MainWindowTitleButton_SyncButton", "TitleBarButtonSyncArrows.png"},
    };
    for (const auto& b : buttons) {
        auto* button = new MainWindowTitleBarPopupButton(m_headerStrip);
        button->setTitle(StringTables::localizedString(QString::fromLatin1(b.key), QStringLiteral("Localizable")));
        button->setButtonIcon(AppImages::iconNamed(QString::fromLatin1(b.icon)));
        // The delegate asks the window at each press, so the menu provider may be set after
        // construction.
        button->setDelegate([this](MainWindowTitleBarPopupButton* pressed) { return menuForTitleBarPopupButton(pressed); });
        *b.field = button;
        addTitleBarButton(button);
    }
    m_colorModeObserver = UserDefaults::standardUserDefaults().observeKey(
        QStringLiteral("mainWindowFunctionsListColorMode"), [this](const QVariant&) {
            // The list is missing before setContent and null again once it is destroyed, while the
            // observer can still be called.
            if (m_functionsList && m_functionsList->rootLayer())
                for (const auto& layer : m_functionsList->rootLayer()->sublayers())
                    layer->setNeedsDisplay();
            repaint();
        });
}

MainWindow::~MainWindow() = default;

MainWindowFunctionsList* MainWindow::functionsList() const
{
    return m_functionsList.data();
}

// A new button goes to the left of those already there, and all of them are placed again.
void MainWindow::addTitleBarButton(MainWindowTitleBarButton* button)
{
    button->setMainWindow(this);
    button->setParent(m_headerStrip);
    m_titleBarButtons.append(button);
    m_headerStrip->placeButtons(m_titleBarButtons);
}

QMenu* MainWindow::menuForTitleBarPopupButton(MainWindowTitleBarPopupButton* button)
{
    return m_menuProvider ? m_menuProvider(button) : nullptr;
}

void MainWindow::setContent(MainWindowFunctionsList* functionsList, QWidget* paneArea)
{
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_headerStrip);
    auto* row = new QWidget;
    column->addWidget(row, 1);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_functionsList = functionsList;
    // Room for four category buttons of 68 with a margin of 4 at each side, 280 in all. The list
    // places its buttons with the same numbers.
    functionsList->setFixedWidth(4 + 4 * 68 + 4);
    layout->addWidget(functionsList);
    m_splitView = new MainWindowSplitView;
    m_splitView->setFixedWidth(1);
    layout->addWidget(m_splitView);
    // Takes all the extra width, as the list and the divider have fixed widths.
    layout->addWidget(paneArea, 1);
    setCentralWidget(central);
}
