/*
 * Puts one sync conflict before the user and sends the chosen answer back as a short string. The
 * constructor builds the window and its fixed children; displayConflict then stores the target,
 * fills in the texts for the conflict's type, lays everything out and shows the window. A button
 * click ends in answer(), which closes the window first and calls the target last. The window
 * deletes itself when closed, and the plain pointers to its children are valid only as long as it
 * exists.
 */
#include "syncui/SyncConflictGUIController.h"

#include "syncui/SyncConflictGUIBGView.h"
#include "syncui/SyncUIPresenter.h"
#include "syncui/SyncUIStrings.h"

#include "foundation/DisplayText.h"
#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

using SyncUIStrings::syncText;

namespace {

const QString ConflictWindowFrameKey = QStringLiteral("ConflictWindow");

// The conflict window has no close button: a waiting merge has no other answer than the buttons, so a
// close asked by the window manager is refused.
class ConflictWindow : public QWidget
{
public:
    explicit ConflictWindow(SyncConflictGUIController* controller)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
                               | Qt::WindowMaximizeButtonHint)
        , m_controller(controller)
    {
    }
    // Set by the controller just before it closes or deletes the window; until then closeEvent
    // turns each request down.
    bool closingAllowed = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (closingAllowed) {
            // Saved only when the close is accepted, under the key the controller's constructor
            // restores from.
            UserDefaults::standardUserDefaults().setObject(saveGeometry(), ConflictWindowFrameKey);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_controller->layoutViews();
    }

private:
    SyncConflictGUIController* m_controller;
};

// A y-up rectangle in a parent of height h, as a widget geometry rounded to whole points.
QRect flipped(double x, double y, double w, double hgt, double h)
{
    // Going from y-up to y-down, the new top is the parent height less the upper edge: y = 12 with
    // height 24 in a parent of 500 gives 500 - 12 - 24 = 464.
    return QRect(int(std::lround(x)), int(std::lround(h - y - hgt)), int(std::lround(w)), int(std::lround(hgt)));
}

// A button whose title, when too long, loses its middle: "Take" and the end of a long device name
// stay readable. The whole title stays the button's text, and shows as its tooltip while shortened.
class MiddleElidingButton : public QPushButton
{
public:
    MiddleElidingButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The shortened title goes only into this style option. text() keeps the whole title, so a
        // wider button shows more of it at the next paint.
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
        // The limit at 0 keeps a very narrow button from asking for text of negative width.
        const int available = std::max(0, contents.width() - margin);
        const QString shown = option.fontMetrics.elidedText(text(), Qt::ElideMiddle, available);
        option.text = shown;
        // Leaves the drawn title readable from outside, since text() gives the full one.
        setProperty("shownText", shown);
        const QString tip = shown == text() ? QString() : DisplayText::toolTip(text());
        // This runs in each paint, so the tooltip is set only when it differs; setting it sends a
        // change event every time.
        if (toolTip() != tip)
            setToolTip(tip);
        QStylePainter painter(this);
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

QPushButton* makeButton(const QString& title, QWidget* parent)
{
    auto* button = new MiddleElidingButton(title, parent);
    button->setAutoDefault(false);
    return button;
}

} // namespace

SyncConflictStateView::SyncConflictStateView(QWidget* parent) : QTextBrowser(parent)
{
    // Neither this view nor the desktop's browser opens a link from the page.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    // In a scroll area the viewport is the widget that lies under the pointer, so it has to refuse
    // drops as well.
    viewport()->setAcceptDrops(false);
    // Selecting text would let it be dragged away; the page is only to be read.
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFrameShape(QFrame::NoFrame);
    // Both the frame and the viewport stay unpainted, so the white panel of the background view
    // shows through behind the page.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
}

QVariant SyncConflictStateView::loadResource(int type, const QUrl& name)
{
    // Pages come from the other computer: only pictures embedded in the page itself are shown.
    if (type == QTextDocument::ImageResource && name.scheme() == QLatin1String("data"))
        return QTextBrowser::loadResource(type, name);
    // Style sheets, and pictures named by a file path or a web address, end here. The base class
    // is not asked, because its loader would read a named file from disk.
    ++m_refused;
    return {};
}

SyncConflictGUIController::SyncConflictGUIController()
{
    auto* window = new ConflictWindow(this);
    // Closing destroys the window with all its children. m_conflictWindow is a QPointer and turns
    // null by itself then, which is why the other methods test it before use.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(syncText("_SYNC_CONFICT_MANAGER"));
    window->setMinimumSize(400, 300);
    window->resize(500, 500);
    const QByteArray frame = UserDefaults::standardUserDefaults().objectForKey(ConflictWindowFrameKey).toByteArray();
    // Without a saved frame, or with one that cannot be restored, the window keeps the 500 by 500
    // size set above.
    if (frame.isEmpty() || !window->restoreGeometry(frame))
        window->move(200, 200);
    m_conflictWindow = window;

    m_bgViewBottom = new SyncConflictGUIBGView(window);
    m_conflictDescriptionLabel = new QLabel(window);
    m_conflictDescriptionLabel->setTextFormat(Qt::PlainText);
    m_conflictDescriptionLabel->setWordWrap(true);
    m_conflictDescriptionLabel->setAlignment(Qt::AlignCenter);
    QFont bold = m_conflictDescriptionLabel->font();
    bold.setBold(true);
    bold.setPixelSize(14);
    m_conflictDescriptionLabel->setFont(bold);
    QPalette white = m_conflictDescriptionLabel->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_conflictDescriptionLabel->setPalette(white);
    m_serverDescriptionView = new SyncConflictStateView(window);
    m_clientDescriptionView = new SyncConflictStateView(window);
    m_serverButton = makeButton(syncText("_TAKE"), window);
    m_clientButton = makeButton(syncText("_TAKE"), window);
    m_serverButton->setObjectName(QStringLiteral("serverButton"));
    m_clientButton->setObjectName(QStringLiteral("clientButton"));
    connect(m_serverButton, &QPushButton::clicked, this, &SyncConflictGUIController::chooseServerVersion);
    connect(m_clientButton, &QPushButton::clicked, this, &SyncConflictGUIController::chooseClientVersion);
    // The background covers the whole window, so it has to lie beneath its siblings.
    m_bgViewBottom->lower();
}

// The window has no parent to delete it, and it holds a plain pointer back to this object that its
// resizeEvent uses. It must therefore not outlive the controller.
SyncConflictGUIController::~SyncConflictGUIController()
{
    if (m_conflictWindow) {
        static_cast<ConflictWindow*>(m_conflictWindow.data())->closingAllowed = true;
        delete m_conflictWindow.data();
    }
}

// The target is not owned and has to live until the answer is given or the conflict is taken down.
// With a null target the buttons still close the window, and nobody is told.
void SyncConflictGUIController::displayConflict(const QVariantMap& conflict, SyncConflictSolvedProtocol* target)
{
    m_target = target;
    createConflictDescriptionView(conflict);
    if (m_conflictWindow) {
        // Every conflict opens in the middle of the screen, at the size the user left the window.
        SyncUIPresenter::centreOnScreen(m_conflictWindow);
        m_conflictWindow->show();
        m_conflictWindow->raise();
        m_conflictWindow->activateWindow();
    }
}

// Closes the window without telling the target. The deletion that follows the close waits for the
// event loop, so a button's click handler inside the window may call this, and a second call in
// the same turn still finds the pointer set.
void SyncConflictGUIController::stopDisplayingConflictWithoutSolve()
{
    if (m_conflictWindow) {
        static_cast<ConflictWindow*>(m_conflictWindow.data())->closingAllowed = true;
        m_conflictWindow->close();
    }
}

void SyncConflictGUIController::createConflictDescriptionView(const QVariantMap& conflict)
{
    m_conflictType = conflict.value(QStringLiteral("TypeConflictInfoKey")).toString();
    if (m_conflictType == QLatin1String("SelectOrBoth")) {
        if (!m_bothButton) {
            // layoutViews reserves a second button row whenever this button exists, so it is
            // created for this type alone and deleted for the other two. A child added to a window
            // already on screen stays hidden until it is shown, hence the show() below.
            m_bothButton = makeButton(syncText("_TAKE_BOTH"), m_conflictWindow);
            connect(m_bothButton, &QPushButton::clicked, this, &SyncConflictGUIController::chooseBothVersions);
            m_bothButton->show();
        }
    } else if (m_conflictType == QLatin1String("Select") || m_conflictType == QLatin1String("MergeQuestion")) {
        // Deleting through the QPointer also makes it null, which gives the row back to the
        // panels; if there is no button this does nothing.
        delete m_bothButton.data();
    } else {
        QApplication::beep();
        qWarning("unsupported conflict type: %s", qUtf8Printable(m_conflictType));
        return;
    }
    // The description is a fragment of HTML holding only text, the records' names in it escaped.
    m_conflictDescriptionLabel->setText(
        DisplayText::paragraph(DisplayText::fromEscapedHtml(conflict.value(QStringLiteral("DescriptionConflictInfoKey")).toString())));
    m_serverDescriptionView->setHtml(conflict.value(QStringLiteral("ServerStateConflictInfoKey")).toString());
    m_clientDescriptionView->setHtml(conflict.value(QStringLiteral("ClientStateConflictInfoKey")).toString());
    if (m_conflictType == QLatin1String("MergeQuestion")) {
        // The two buttons are reused for a yes or no question. The choose methods look at
        // m_conflictType again to send "Merge" or "DontMerge" instead of a side.
        m_serverButton->setText(syncText("_YES"));
        m_clientButton->setText(syncText("_NO"));
    } else {
        const QString server = conflict.value(QStringLiteral("server_device_name")).toString();
        const QString client = conflict.value(QStringLiteral("client_device_name")).toString();
        // The names are used as a pair: if either is missing, both buttons get the bare title.
        if (!server.isEmpty() && !client.isEmpty()) {
            m_serverButton->setText(syncText("_TAKE") + QStringLiteral(" \"") + server + QLatin1Char('"'));
            m_clientButton->setText(syncText("_TAKE") + QStringLiteral(" \"") + client + QLatin1Char('"'));
        } else {
            m_serverButton->setText(syncText("_TAKE"));
            m_clientButton->setText(syncText("_TAKE"));
        }
    }
    // Has to come after the texts and the third button are settled, since the header's height and
    // the number of button rows depend on them.
    layoutViews();
}

// Places all children from the window's size, in y-up numbers that flipped() converts. It runs on
// each resize and after new texts are set.
void SyncConflictGUIController::layoutViews()
{
    // Null before the constructor has stored the window and after the window is gone.
    if (!m_conflictWindow)
        return;
    const double W = m_conflictWindow->width();
    const double H = m_conflictWindow->height();
    const QRectF R(12, 12, W - 24, H - 24);
    // Each button row takes 34 points, a 24 point button and a gap of 10; the third button needs a
    // second row.
    const double b = m_bothButton ? 68 : 34;
    const QFontMetricsF metrics(m_conflictDescriptionLabel->font());
    // Measured at W - 24, the width the label gets below. The two have to agree, or the text wraps
    // into more lines than were measured. Height over 300 is cut off, and 24 is added for margins
    // of 12 above and below.
    const QRectF needed = metrics.boundingRect(QRectF(0, 0, W - 24, 300), Qt::TextWordWrap | Qt::AlignCenter,
                                               m_conflictDescriptionLabel->text());
    const double h = double(float(std::min(300.0, needed.height()) + 24.0));
    const QRectF L(0, H - h, W, h);
    // Half the inner width less 16 leaves 32 between the columns, the middleDistance handed to the
    // background.
    const double c = R.width() / 2.0 - 16.0;
    const double y0 = R.y() + b;
    // For a 500 by 500 window, 20 points of text and one button row: h = 44, y0 = 12 + 34 = 46 and
    // p = 476 - 88 = 388. The panels end at 434, which is 22 below the header's lower edge at 456.
    const double p = R.height() - (h + b + 10.0);
    m_serverDescriptionView->setGeometry(flipped(R.x(), y0, c, p, H));
    m_clientDescriptionView->setGeometry(flipped(R.x() + c + 32, y0, c, p, H));
    m_serverButton->setGeometry(flipped(R.x(), y0 - 34, c, 24, H));
    m_clientButton->setGeometry(flipped(R.x() + c + 32, y0 - 34, c, 24, H));
    if (m_bothButton)
        m_bothButton->setGeometry(flipped(R.x(), R.y(), R.width(), 24, H));
    m_bgViewBottom->setGeometry(0, 0, int(W), int(H));
    m_bgViewBottom->leftDistance = 12;
    m_bgViewBottom->rightDistance = 12;
    m_bgViewBottom->middleDistance = 32;
    // The background works out its panels from these distances, so they are derived from the same
    // values as the pages: 500 - 434 = 66 on top and 46 below leave the same 388. A change to the
    // margins above has to be made here too.
    m_bgViewBottom->topHeight = H - (y0 + p);
    m_bgViewBottom->bottomHeight = y0;
    m_bgViewBottom->setLabelRect(L);
    m_bgViewBottom->update();
    const QRectF label = L.translated(0, 2).adjusted(12, 12, -12, -12);
    m_conflictDescriptionLabel->setGeometry(flipped(label.x(), label.y(), label.width(), label.height(), H));
}

// The target is taken out and cleared first, so a second click cannot answer twice. It is called
// last because it may schedule this controller for deletion or bring up the next conflict; no
// member is used after that.
void SyncConflictGUIController::answer(const QString& result)
{
    SyncConflictSolvedProtocol* target = m_target;
    m_target = nullptr;
    stopDisplayingConflictWithoutSolve();
    if (target)
        target->conflictSolve(result);
}

// The same button stands for the server's side or for "yes", depending on the type stored when the
// conflict was displayed.
void SyncConflictGUIController::chooseServerVersion()
{
    answer(m_conflictType == QLatin1String("MergeQuestion") ? QStringLiteral("Merge") : QStringLiteral("Server"));
}

void SyncConflictGUIController::chooseClientVersion()
{
    answer(m_conflictType == QLatin1String("MergeQuestion") ? QStringLiteral("DontMerge") : QStringLiteral("Client"));
}

void SyncConflictGUIController::chooseBothVersions()
{
    answer(QStringLiteral("Both"));
}
