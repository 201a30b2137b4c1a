/*
 * Builds a dialog window around a form loaded from a nib and stacks header, form and footer in it.
 * `initSheet` runs the set-up in order: `loadNib` finds the form and its bar, then `createSheet`
 * moves them into a new window and works out its size, and `layoutBands` places the bands. Opening
 * reverses the ownership: the sheet object becomes a child of its own window, which deletes itself
 * on closing. If the form fails to load there is no window, and the later steps do nothing.
 */
#include "shell/BaseSheet.h"

#include "panes/BaseFloatingWidget.h"
#include "panes/Drawing_Additions.h"
#include "panes/NibCache.h"

#include <QGuiApplication>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

// The window's content: keeps the header at the top, the footer at the bottom and the form between.
class BaseSheetContainer : public QWidget
{
public:
    // The sheet is held by a guarded pointer, since the container belongs to the window and may
    // get a resize when the sheet object has gone.
    BaseSheetContainer(BaseSheet* sheet, QWidget* parent) : QWidget(parent), m_sheet(sheet) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (m_sheet)
            m_sheet->layoutBands();
    }

private:
    QPointer<BaseSheet> m_sheet;
};

BaseSheet::BaseSheet() = default;

BaseSheet::~BaseSheet()
{
    // Before opening the window is ours; afterwards this object is the window's child and goes with it.
    if (!m_isOpen && m_sheet)
        delete m_sheet.data();
    // Parts moved into the window have a parent and went with it, or will. What is left are
    // parentless objects, such as the whole form when no window was built.
    for (const QPointer<QObject>& object : std::as_const(m_topLevelObjectsFromNib))
        if (object && !object->parent())
            delete object.data();
}

// Has to run from the subclass's constructor: called from the base constructor, the virtual hooks
// would resolve to the base versions, and `nibName` would be empty.
void BaseSheet::initSheet()
{
    m_contentView = nullptr;
    loadNib();
    createSheet();
}

// Does nothing when a content view is already set, so the form is not loaded twice.
void BaseSheet::loadNib()
{
    if (m_contentView)
        return;
    QString name = nibName();
    // Accepts the name with or without its ending: "X.nib" is looked up as "X".
    if (name.endsWith(QLatin1String(".nib")))
        name.chop(4);
    const Nib* nib = NibCache::nibNamed(name);
    // `m_contentView` stays null here, which makes `createSheet` skip the window and opening
    // return false.
    if (!nib) {
        qWarning().noquote() << QStringLiteral("Failed to load Sheet Window Nib '%1'").arg(nibName());
        return;
    }
    for (QObject* object : nib->instantiateWithOwner(this))
        m_topLevelObjectsFromNib.append(object);
    m_contentView = outlet<QWidget>(QStringLiteral("contentView"));
    m_bottomBarContentView = outlet<QWidget>(QStringLiteral("bottomBarContentView"));
    if (!m_contentView) {
        // A form without the name is its own content.
        for (const QPointer<QObject>& object : std::as_const(m_topLevelObjectsFromNib))
            if (auto* widget = qobject_cast<QWidget*>(object.data()); widget && widget != m_bottomBarContentView) {
                m_contentView = widget;
                break;
            }
    }
    // Called once the outlets are set but before the window exists. The title is read later, in
    // `createSheet`, so this hook can still prepare what the title depends on.
    nibDidLoad();
}

// Size example: a 600 x 300 form, a 640 x 40 bar and a title need 640 wide and 300 + 40 + 28 = 368
// high. A resizable sheet with the default limits is raised to 640 x 400; a fixed one stays at
// 368.
void BaseSheet::createSheet()
{
    if (m_sheet || !m_contentView)
        return;
    const QString title = titleForHeader();
    // Only a null title drops the header band; an empty but non-null one keeps it, without text.
    const int header = title.isNull() ? 0 : HeaderHeight;
    m_sheet = new QDialog(nullptr, Qt::Dialog);
    m_sheet->setObjectName(QStringLiteral("sheet"));
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->setWindowTitle(title);
    auto* container = new BaseSheetContainer(this, m_sheet);
    container->setObjectName(QStringLiteral("sheetContainer"));

    // From here on the window owns the form, so deleting the window deletes the form too.
    m_contentView->setParent(container);
    if (m_bottomBarContentView) {
        m_footerView = new BaseSheet_FooterView(container);
        m_bottomBarContentView->setParent(m_footerView);
    }
    if (header) {
        m_headerView = new BaseSheet_HeaderView(container);
        m_headerView->setHeaderStyle(headerStyle());
        m_headerView->setTitle(title);
    }

    // Measured in place (a window's layout has wider margins than a child's). A form never given a
    // size has Qt's default one (640 x 480), not what it holds: it takes its size hint, and never less
    // than its layout needs.
    const QSize form = neededSize(m_contentView);
    int w = form.width();
    int h = form.height();
    if (m_bottomBarContentView) {
        const QSize bar = neededSize(m_bottomBarContentView);
        w = std::max(w, bar.width());
        // The height set here is what `layoutBands` later reads as the footer's height.
        m_bottomBarContentView->resize(w, bar.height());
        h += bar.height();
    }
    h += header;
    if (isResizable()) {
        // `std::clamp` needs its lower limit not above the upper one. Taking the larger of both
        // limits keeps that true when a subclass returns a maximum below its minimum; the minimum
        // then wins.
        w = std::clamp(w, int(minSheetSize().width()), std::max(int(minSheetSize().width()), int(maxSheetSize().width())));
        h = std::clamp(h, int(minSheetSize().height()), std::max(int(minSheetSize().height()), int(maxSheetSize().height())));
    }
    // Within the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Applied after the sheet's own limits, and without the space taken by panels or a
        // taskbar.
        const QSize room = screen->availableGeometry().size();
        w = std::min(w, room.width());
        h = std::min(h, room.height());
    }
    if (isResizable()) {
        m_sheet->setMinimumSize(minSheetSize().toSize());
        m_sheet->setMaximumSize(maxSheetSize().toSize());
        m_sheet->resize(w, h);
    } else {
        // Qt has no separate limits for a window the user cannot resize: the content's size is fixed.
        m_sheet->setFixedSize(w, h);
    }
    container->setGeometry(0, 0, w, h);
    layoutBands();
}

// Uses the same measure as the floating widgets, so a form gets the same size in either place.
QSize BaseSheet::neededSize(const QWidget* form)
{
    return BaseFloatingWidget::neededContentSize(form);
}

// In a 640 x 400 window with a title and a 40 high bar, the header takes 0 to 28, the footer
// starts at 360 and the form gets the 332 between.
void BaseSheet::layoutBands()
{
    if (!m_sheet)
        return;
    auto* container = m_sheet->findChild<QWidget*>(QStringLiteral("sheetContainer"), Qt::FindDirectChildrenOnly);
    if (!container)
        return;
    // Can send the container a resize that leads back here. The second pass sets the same
    // geometry, which causes no further resize, so it ends there.
    container->setGeometry(m_sheet->rect());
    const int w = container->width();
    const int h = container->height();
    const int header = m_headerView ? HeaderHeight : 0;
    const int footer = m_bottomBarContentView ? m_bottomBarContentView->height() : 0;
    if (m_headerView)
        m_headerView->setGeometry(0, 0, w, header);
    if (m_footerView) {
        m_footerView->setGeometry(0, h - footer, w, footer);
        // The bar is a child of the footer view, so its position is relative to that view.
        m_bottomBarContentView->setGeometry(0, 0, w, footer);
    }
    // In a window lower than both bands together the form gets height 0, not a negative one.
    if (m_contentView)
        m_contentView->setGeometry(0, header, w, qMax(0, h - header - footer));
}

// Does not wait for the user: true means the sheet is shown, and its result must come from the
// subclass. Calling it again while open changes nothing and returns true.
bool BaseSheet::openAsSheetModalForWindow(QWidget* parentWindow)
{
    if (!m_sheet) {
        qWarning().noquote() << QStringLiteral("The sheet '%1' has no window and cannot open").arg(nibName());
        return false;
    }
    if (m_isOpen)
        return true;
    m_isOpen = true;
    // Any widget of the window will do as the argument; the sheet attaches to its top-level
    // window. With null it blocks the whole application instead.
    m_windowForSheet = parentWindow ? parentWindow->window() : nullptr;
    // Taken before the window gets its new parent and flags, and set again afterwards, so the
    // measured size survives the change.
    const QSize size = m_sheet->size();
    m_sheet->setParent(m_windowForSheet, Qt::Sheet);
    m_sheet->resize(size);
    setParent(m_sheet); // the sheet keeps this object alive while shown and takes it along
    m_sheet->setWindowModality(m_windowForSheet ? Qt::WindowModal : Qt::ApplicationModal);
    if (m_windowForSheet) {
        QRect frame(QPoint(), size);
        const QRect parentFrame = m_windowForSheet->geometry();
        // Centred across the window, with its top edge about 40 below the window's: for a top of
        // 100 and a height of 400 the centre lies at 100 + 200 + 40 = 340.
        frame.moveCenter(QPoint(parentFrame.center().x(), parentFrame.top() + size.height() / 2 + 40));
        m_sheet->move(frame.topLeft());
    }
    m_sheet->open();
    sheetDidAppear();
    return true;
}

// A sheet never opened is only hidden, because its creator still owns it; closing it would delete
// the window.
void BaseSheet::close()
{
    if (!m_sheet)
        return;
    if (!m_isOpen) {
        m_sheet->hide();
        return;
    }
    // WA_DeleteOnClose deletes the window, and this object with it, from the event loop.
    m_sheet->close();
}

BaseSheet_HeaderView::BaseSheet_HeaderView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sheetHeader"));
}

void BaseSheet_HeaderView::setTitle(const QString& title)
{
    m_title = title;
    update();
}

void BaseSheet_HeaderView::setHeaderStyle(int style)
{
    m_style = style;
    update();
}

// Style 0 turns on the gradient's last option; other styles turn it off. An empty title leaves
// just the gradient.
void BaseSheet_HeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawingAdditions::fillRectWithGradientBaseColor(&painter, QRectF(rect()), DrawingAdditions::paneTabHeaderColor(),
                                                    0.3f, true, true, m_style == 0);
    if (m_title.isEmpty())
        return;
    painter.save();
    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(14);
    painter.setFont(font);
    // Engraved: a light copy one point right of and below the dark one.
    const QRectF textRect(10, 5, width() - 20, height() - 5);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.6f));
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, m_title);
    // The dark text is drawn second so that it lies over the light copy, which shows only along
    // its lower right edges.
    painter.setPen(QColor::fromRgbF(0, 0, 0, 1));
    painter.drawText(textRect.translated(-1, -1), Qt::AlignHCenter | Qt::AlignTop, m_title);
    painter.restore();
}

BaseSheet_FooterView::BaseSheet_FooterView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sheetFooter"));
    setAttribute(Qt::WA_NoSystemBackground, false);
}

void BaseSheet_FooterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // At least 1, because the colour stop below divides by it.
    const qreal f = qMax(1, height());
    QLinearGradient down(0, 0, 0, f);
    down.setColorAt(0.0, QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.75f));
    // Puts the stop 6 pixels from the top whatever the height: 6 / 40 = 0.15 for a 40 high footer.
    // Below 6 pixels it is held at 1.0, where the next line replaces it.
    down.setColorAt(qBound(0.0, 6.0 / f, 1.0), QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.5f));
    down.setColorAt(1.0, QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.5f));
    painter.fillRect(rect(), down);
    // Laid over the first gradient: black at 15 percent at the left and right edges, fading to
    // nothing in the middle.
    QLinearGradient across(0, 0, width(), 0);
    across.setColorAt(0.0, QColor::fromRgbF(0, 0, 0, 0.15f));
    across.setColorAt(0.5, QColor::fromRgbF(0, 0, 0, 0));
    across.setColorAt(1.0, QColor::fromRgbF(0, 0, 0, 0.15f));
    painter.fillRect(rect(), across);
}
