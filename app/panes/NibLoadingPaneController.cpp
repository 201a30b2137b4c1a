#include "panes/NibLoadingPaneController.h"

#include "panes/ContentViewHooks.h"
#include "panes/NibCache.h"

#include <QDebug>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

NibLoadingPaneController::NibLoadingPaneController(QObject* parent) : PreferenceSavingPaneController(parent) {}

NibLoadingPaneController::~NibLoadingPaneController()
{
    if (m_contentView && m_contentView->parentWidget()) {
        if (m_scrollContainerView && m_scrollContainerView->widget() == m_contentView)
            m_scrollContainerView->takeWidget();
        m_contentView->setParent(nullptr);
    }
    for (const QPointer<QObject>& o : std::as_const(m_topLevelObjectsFromNib))
        delete o.data();
    delete m_topBar.data();
}

QString NibLoadingPaneController::nibName() const
{
    return {};
}

QWidget* NibLoadingPaneController::buildContentViewInCode()
{
    return nullptr;
}

bool NibLoadingPaneController::loadNib()
{
    if (m_nibHasBeenLoaded)
        return true;
    const QString name = nibName();
    QList<QObject*> objects;
    if (name.isEmpty()) {
        QWidget* content = buildContentViewInCode();
        if (!content)
            return false;
        objects.append(content);
    } else {
        const Nib* nib = NibCache::nibNamed(name);
        if (!nib) {
            qWarning().noquote() << QStringLiteral("Nib named '%1' failed loading from Class %2")
                                        .arg(name, QString::fromLatin1(metaObject()->className()));
            return false;
        }
        objects = nib->instantiateWithOwner(this);
    }
    m_nibHasBeenLoaded = true;
    QWidget* content = nullptr;
    for (QObject* o : std::as_const(objects)) {
        m_topLevelObjectsFromNib.append(o);
        if (auto* w = qobject_cast<QWidget*>(o))
            if (!content || o->objectName() == QLatin1String("contentView"))
                content = w;
    }
    m_contentView = content;
    nibDidLoad();
    return true;
}

void NibLoadingPaneController::nibDidLoad() {}

void NibLoadingPaneController::addAsSubViewToContainerView(QWidget* view)
{
    m_awakeFromNibCalled = true;
    m_containerView = view;
    loadNib();
    addAsSubViewToContainerView();
    enableUIBindings();
}

void NibLoadingPaneController::addAsSubViewToScrollView(QScrollArea* scrollView)
{
    m_awakeFromNibCalled = true;
    m_scrollContainerView = scrollView;
    loadNib();
    addAsSubViewToScrollContainerView();
    enableUIBindings();
}

bool NibLoadingPaneController::addAsSubViewToContainerView()
{
    if (!m_contentView || !m_containerView || m_contentView->parentWidget())
        return false;
    // The content fills the container and follows its size.
    QLayout* layout = m_containerView->layout();
    if (!layout) {
        layout = new QVBoxLayout(m_containerView);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    m_contentView->setGeometry(0, 0, m_containerView->width(), m_containerView->height());
    layout->addWidget(m_contentView);
    m_contentView->show();
    contentViewDidAddToSuperView();
    return true;
}

bool NibLoadingPaneController::addAsSubViewToScrollContainerView()
{
    if (!m_contentView || !m_scrollContainerView || m_contentView->parentWidget())
        return false;
    m_scrollContainerView->setWidget(m_contentView);
    m_contentView->show();
    contentViewDidAddToSuperView();
    return true;
}

void NibLoadingPaneController::awakeFromNib()
{
    if (!m_awakeFromNibCalled) {
        m_awakeFromNibCalled = true;
        loadNib();
        if (!addAsSubViewToContainerView())
            addAsSubViewToScrollContainerView();
    }
    PreferenceSavingPaneController::awakeFromNib();
}

void NibLoadingPaneController::removeFromSuperView()
{
    if (!m_contentView || !m_contentView->parentWidget())
        return;
    contentViewWillBeRemovedFromSuperView();
    if (m_scrollContainerView && m_scrollContainerView->widget() == m_contentView) {
        m_scrollContainerView->takeWidget();
    } else if (QWidget* parent = m_contentView->parentWidget(); parent && parent->layout()) {
        parent->layout()->removeWidget(m_contentView);
    }
    m_contentView->hide();
    m_contentView->setParent(nullptr);
    delete m_topBar.data();
    m_topBar = nullptr;
    disableUIBindings();
}

void NibLoadingPaneController::contentViewDidAddToSuperView() {}

void NibLoadingPaneController::contentViewWillBeRemovedFromSuperView()
{
    if (auto* hooks = dynamic_cast<ContentViewHooks*>(m_contentView.data()))
        hooks->contentViewWillBeRemovedFromSuperView();
}

QList<QObject*> NibLoadingPaneController::topLevelObjectsFromNib() const
{
    QList<QObject*> objects;
    for (const QPointer<QObject>& o : m_topLevelObjectsFromNib)
        if (o)
            objects.append(o);
    return objects;
}
