#include "panes/BaseFunctionPaneContainerSubViewController.h"

#include "panes/BaseFunctionPaneController.h"
#include "panes/ButtonBar.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneLayoutGrid.h"
#include "panes/FunctionPaneSubViewContainerView.h"
#include "panes/GeometryText.h"
#include "panes/NibCache.h"

#include <QAbstractButton>
#include <QHash>
#include <QKeyEvent>

#include <cfloat>

namespace {

QHash<QString, SubViewClass>& subViewClasses()
{
    static QHash<QString, SubViewClass> classes;
    return classes;
}

} // namespace

BaseFunctionPaneContainerSubViewController::BaseFunctionPaneContainerSubViewController(FunctionPaneContainerView* containerView)
    : m_functionPaneContainerView(containerView)
{
}

BaseFunctionPaneContainerSubViewController::~BaseFunctionPaneContainerSubViewController()
{
    if (m_leafNode)
        m_leafNode->removeSubViewController(this);
    if (m_subView)
        m_subView->setController(nullptr);
    // The bar and the content may sit inside the frame view: take them out before it goes.
    if (m_bottomButtonBar)
        m_bottomButtonBar->setParent(nullptr);
    m_bottomButtonBar.reset();
    if (m_contentView && m_contentView->parentWidget() == m_subView.get())
        m_contentView->setParent(nullptr);
    m_subView.reset();
    for (const QPointer<QObject>& o : std::as_const(m_contentTopLevelObjects))
        delete o.data();
    disableUIBindings();
}

void BaseFunctionPaneContainerSubViewController::initWithFunctionPaneContainerView()
{
    loadContentViewNib();
    buildContainerViewsAndAddContentView();
}

QString BaseFunctionPaneContainerSubViewController::className() const
{
    return m_className.isEmpty() ? QString::fromLatin1(metaObject()->className()) : m_className;
}

void BaseFunctionPaneContainerSubViewController::loadContentViewNib()
{
    if (m_contentView)
        return;
    const QString name = nibName();
    QList<QObject*> objects;
    if (name.isEmpty()) {
        if (QWidget* content = buildContentViewInCode())
            objects.append(content);
    } else if (const Nib* nib = NibCache::nibNamed(name)) {
        objects = nib->instantiateWithOwner(this);
    } else {
        qWarning().noquote() << QStringLiteral("Nib named '%1' failed loading from Class %2").arg(name, className());
    }
    for (QObject* o : std::as_const(objects)) {
        m_contentTopLevelObjects.append(o);
        if (auto* w = qobject_cast<QWidget*>(o)) {
            if (!m_contentView || o->objectName() == QLatin1String("contentView"))
                m_contentView = w;
            if (!m_firstKeyView)
                m_firstKeyView = w->findChild<QWidget*>(QStringLiteral("firstKeyView"));
            if (!m_lastKeyView)
                m_lastKeyView = w->findChild<QWidget*>(QStringLiteral("lastKeyView"));
        }
    }
    enableUIBindings();
}

QWidget* BaseFunctionPaneContainerSubViewController::buildContentViewInCode()
{
    return nullptr;
}

void BaseFunctionPaneContainerSubViewController::buildContainerViewsAndAddContentView()
{
    m_subView = std::make_unique<FunctionPaneSubViewContainerView>(QRectF(0, 0, 1000, 500));
    m_subView->setController(this);
    m_bottomButtonBar = std::make_unique<ButtonBar>();
    m_bottomButtonBar->setGeometry(0, 0, 1000, 20);
    m_bottomButtonBar->setSpaceAtTopAndBottom(0);
    m_bottomButtonBar->beginPopulating();
    populateBottomButtonBar();
    m_bottomButtonBar->endPopulating();
    if (m_bottomButtonBar->hasItems()) {
        if (functionPaneContainerViewStyle() == 1)
            m_bottomButtonBar->setDrawBlackLineAtBottom(false);
    } else {
        m_bottomButtonBar.reset();
    }
}

void BaseFunctionPaneContainerSubViewController::hideContentView(bool hide, bool andOrderFront, bool andMakeFirstResponder)
{
    if (!m_subView)
        return;
    const QRectF c = contentRect();
    if (m_contentView) {
        if (!m_contentView->parentWidget() && !hide) {
            m_contentView->setParent(m_subView.get());
            m_contentView->setGeometry(m_subView->toWidgetRect(c).toRect());
            m_contentView->show();
        } else if (m_contentView->parentWidget() && hide) {
            m_contentView->setParent(nullptr);
        }
    }
    if (m_bottomButtonBar) {
        if (!m_bottomButtonBar->parentWidget() && !hide) {
            m_bottomButtonBar->setParent(m_subView.get());
            m_bottomButtonBar->setGeometry(m_subView->toWidgetRect(QRectF(c.x(), c.y() - 20, c.width(), 20)).toRect());
            m_bottomButtonBar->show();
        } else if (m_bottomButtonBar->parentWidget() && hide) {
            m_bottomButtonBar->setParent(nullptr);
        }
    }
    if (andOrderFront)
        m_subView->raise();
    if (andMakeFirstResponder && m_contentView && m_contentView->parentWidget() && m_firstKeyView)
        m_firstKeyView->setFocus(Qt::OtherFocusReason);
}

FunctionPaneSubViewContainerView* BaseFunctionPaneContainerSubViewController::view() const
{
    return m_subView.get();
}

BaseFunctionPaneController* BaseFunctionPaneContainerSubViewController::functionPane() const
{
    return m_functionPaneContainerView ? m_functionPaneContainerView->functionPaneController() : nullptr;
}

FunctionPaneDescriptionPtr BaseFunctionPaneContainerSubViewController::functionPaneDescription() const
{
    BaseFunctionPaneController* pane = functionPane();
    return pane ? pane->functionPaneDescription() : FunctionPaneDescriptionPtr();
}

ManagedObjectContext* BaseFunctionPaneContainerSubViewController::managedObjectContext() const
{
    const FunctionPaneDescriptionPtr d = functionPaneDescription();
    return d ? d->managedObjectContext() : nullptr;
}

PathPaneContainerController* BaseFunctionPaneContainerSubViewController::pathPaneContainerController() const
{
    BaseFunctionPaneController* pane = functionPane();
    return pane ? pane->pathPaneContainerController() : nullptr;
}

void BaseFunctionPaneContainerSubViewController::closeButton()
{
    if (m_functionPaneContainerView)
        m_functionPaneContainerView->closeFunctionPaneWithName(className());
}

void BaseFunctionPaneContainerSubViewController::setContainerFrame(const QRectF& frame)
{
    if (!m_subView)
        return;
    m_subView->setGeometry(frame.toRect());
    // Content and bar follow the frame, as they would with springs.
    const QRectF c = contentRect();
    if (m_contentView && m_contentView->parentWidget() == m_subView.get())
        m_contentView->setGeometry(m_subView->toWidgetRect(c).toRect());
    if (m_bottomButtonBar && m_bottomButtonBar->parentWidget() == m_subView.get())
        m_bottomButtonBar->setGeometry(m_subView->toWidgetRect(QRectF(c.x(), c.y() - 20, c.width(), 20)).toRect());
}

QRectF BaseFunctionPaneContainerSubViewController::containerFrame() const
{
    return m_subView ? QRectF(m_subView->geometry()) : QRectF();
}

QRectF BaseFunctionPaneContainerSubViewController::contentRect() const
{
    if (!m_subView)
        return {};
    const double m = marginsForContent();
    const double W = m_subView->width(), H = m_subView->height();
    double x = m, width = W - 2 * m, y = m + 20, height = H - 20 - 2 * m;
    if (showHeaderTab())
        height -= m_subView->rectForTopBarWithStyle(functionPaneContainerViewStyle()).height();
    if (!m_bottomButtonBar || !m_bottomButtonBar->hasItems()) {
        y -= 20;
        height += 20;
    }
    return {x, y, width, height};
}

void BaseFunctionPaneContainerSubViewController::minOrMaxFrameSizeHaveBeenChanged()
{
    clearLocalPreferencesCache();
    if (m_functionPaneContainerView)
        m_functionPaneContainerView->updateRootNodeFrame();
}

int BaseFunctionPaneContainerSubViewController::compareViewOrdering(const BaseFunctionPaneContainerSubViewController* other) const
{
    if (m_leafNode && other && m_leafNode == other->m_leafNode)
        return m_leafNode->frontmostController() == this ? -1 : 1;
    const QRectF a = containerFrame();
    const QRectF b = other ? other->containerFrame() : QRectF();
    if (b.y() > a.y())
        return -1;
    if (a.y() > b.y())
        return 1;
    if (b.x() > a.x())
        return -1;
    if (a.x() > b.x())
        return 1;
    return 0;
}

QVariant BaseFunctionPaneContainerSubViewController::defaultValueForKeyFromFunctionPane(const QString& key) const
{
    BaseFunctionPaneController* pane = functionPane();
    if (!pane)
        return {};
    const QString paneKey = QStringLiteral("%1_%2").arg(className(), key);
    QVariant value = pane->classDefaultValueForKey(paneKey);
    if (!value.isValid())
        value = pane->defaultValueForKey(paneKey);
    return value;
}

QVariant BaseFunctionPaneContainerSubViewController::valueForUndefinedKey(const QString& key) const
{
    const QVariant value = PreferenceSavingPaneController::valueForUndefinedKey(key);
    if (value.isValid())
        return value;
    return defaultValueForKeyFromFunctionPane(key);
}

void BaseFunctionPaneContainerSubViewController::setNumberOfItemsForDisplayName(int number)
{
    m_numberOfItemsForDisplayName = number;
    if (m_subView)
        m_subView->update(
            m_subView->toWidgetRect(m_subView->rectForTopBarWithStyle(functionPaneContainerViewStyle())).toAlignedRect());
}

void BaseFunctionPaneContainerSubViewController::saveLayoutGridPath()
{
    setValue(m_leafNode ? QVariant(m_leafNode->layoutGridPathForController(this)) : QVariant(),
             QStringLiteral("layoutGridPath"));
}

void BaseFunctionPaneContainerSubViewController::resetLayoutGridPath()
{
    QVariant value = classDefaultValueForKey(QStringLiteral("layoutGridPath"));
    if (!value.isValid())
        value = defaultValueForKeyFromFunctionPane(QStringLiteral("layoutGridPath"));
    setValue(value, QStringLiteral("layoutGridPath"));
}

QSizeF BaseFunctionPaneContainerSubViewController::minFrameSize() const
{
    return GeometryText::sizeFromString(valueForKey(QStringLiteral("minFrameSize")).toString());
}

QSizeF BaseFunctionPaneContainerSubViewController::maxFrameSize() const
{
    return GeometryText::sizeFromString(valueForKey(QStringLiteral("maxFrameSize")).toString());
}

int BaseFunctionPaneContainerSubViewController::functionPaneContainerViewStyle() const
{
    BaseFunctionPaneController* pane = functionPane();
    return pane ? pane->functionPaneContainerViewStyle() : 0;
}

// Hooks

QString BaseFunctionPaneContainerSubViewController::nibName() const
{
    return {};
}

QString BaseFunctionPaneContainerSubViewController::subViewDisplayName()
{
    return QStringLiteral("No Display Name set!");
}

QString BaseFunctionPaneContainerSubViewController::instanceSubViewDisplayName() const
{
    const SubViewClass* c = SubViewClass::classNamed(className());
    return c && c->subViewDisplayName ? c->subViewDisplayName() : subViewDisplayName();
}

void BaseFunctionPaneContainerSubViewController::populateBottomButtonBar() {}
void BaseFunctionPaneContainerSubViewController::subViewDidAddToContainerView() {}
void BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved() {}

QStringList BaseFunctionPaneContainerSubViewController::typesForRecievingDrop() const
{
    return {};
}

bool BaseFunctionPaneContainerSubViewController::validateDrop(const QMimeData*)
{
    return false;
}

bool BaseFunctionPaneContainerSubViewController::acceptDrop(const QMimeData*)
{
    return false;
}

QString BaseFunctionPaneContainerSubViewController::dropInformativeString() const
{
    return {};
}

void BaseFunctionPaneContainerSubViewController::dropAnimationStarted() {}
void BaseFunctionPaneContainerSubViewController::dropAnimationEnded() {}

int BaseFunctionPaneContainerSubViewController::backgroundMode() const
{
    return 10;
}

bool BaseFunctionPaneContainerSubViewController::showHeaderTab() const
{
    return true;
}

int BaseFunctionPaneContainerSubViewController::marginsForContent() const
{
    return functionPaneContainerViewStyle() == 1 ? 0 : 6;
}

void BaseFunctionPaneContainerSubViewController::customDrawingForFunctionPaneSubViewContainerViewInRect(QPainter*,
                                                                                                         const QRectF&)
{
}

bool BaseFunctionPaneContainerSubViewController::handleEvent(QEvent* event)
{
    if (!event || event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key < Qt::Key_1 || key > Qt::Key_9 || !m_bottomButtonBar)
        return false;
    int n = key - Qt::Key_0;
    QWidget* container = m_bottomButtonBar->currentViewContainerView();
    if (!container)
        return false;
    for (QObject* child : container->children()) {
        auto* button = qobject_cast<QAbstractButton*>(child);
        if (!button || !button->isEnabled())
            continue;
        if (--n == 0) {
            button->click();
            return true;
        }
    }
    return false;
}

QString BaseFunctionPaneContainerSubViewController::globalKeyForKey(const QString& key) const
{
    BaseFunctionPaneController* pane = functionPane();
    const QString paneName = pane ? pane->nameForSavingPreferences() : QString();
    return QStringLiteral("%1_%2_%3").arg(paneName, className(), key);
}

QVariant BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(100, 100));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), double(FLT_MAX)));
    return {};
}

QVariant BaseFunctionPaneContainerSubViewController::classDefaultValueForKey(const QString& key) const
{
    const SubViewClass* c = SubViewClass::classNamed(className());
    return c && c->defaultValueForKey ? c->defaultValueForKey(key) : defaultValueForKeyOfClass(key);
}

// Registry

void SubViewClass::registerClass(SubViewClass subViewClass)
{
    if (subViewClass.name.isEmpty() || !subViewClass.create) {
        qWarning() << "Sub-view class registration without a name or factory refused";
        return;
    }
    const QString name = subViewClass.name;
    subViewClasses().insert(name, std::move(subViewClass));
}

const SubViewClass* SubViewClass::classNamed(const QString& name)
{
    const auto it = subViewClasses().constFind(name);
    return it == subViewClasses().constEnd() ? nullptr : &*it;
}

void SubViewClass::unregisterClass(const QString& name)
{
    subViewClasses().remove(name);
}
