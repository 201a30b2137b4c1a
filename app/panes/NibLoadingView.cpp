#include "panes/NibLoadingView.h"

#include "panes/NibCache.h"

#include <QDebug>
#include <QEvent>
#include <QResizeEvent>

NibLoadingView::NibLoadingView(QWidget* parent) : QWidget(parent) {}

NibLoadingView::~NibLoadingView()
{
    if (m_followedSuperview)
        m_followedSuperview->removeEventFilter(this);
    for (const QPointer<QObject>& o : std::as_const(m_topLevelObjectsFromNib))
        delete o.data();
}

bool NibLoadingView::initWithSuperview(QWidget* superview)
{
    if (superview) {
        resize(superview->size());
        m_followedSuperview = superview;
        superview->installEventFilter(this);
    }
    if (!loadNib() || !superview)
        return false;
    setParent(superview);
    setGeometry(0, 0, superview->width(), superview->height());
    show();
    return true;
}

QString NibLoadingView::nibName() const
{
    return {};
}

bool NibLoadingView::loadNib()
{
    if (m_nibHasBeenLoaded)
        return true;
    const Nib* nib = NibCache::nibNamed(nibName());
    if (!nib) {
        qWarning().noquote() << QStringLiteral("Nib named '%1' failed loading from Class %2")
                                    .arg(nibName(), QString::fromLatin1(metaObject()->className()));
        return false;
    }
    m_nibHasBeenLoaded = true;
    const QList<QObject*> objects = nib->instantiateWithOwner(this);
    QWidget* content = nullptr;
    for (QObject* o : objects) {
        m_topLevelObjectsFromNib.append(o);
        if (auto* w = qobject_cast<QWidget*>(o))
            if (!content || o->objectName() == QLatin1String("contentView"))
                content = w;
    }
    m_contentView = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(0, 0, width(), height());
        content->show();
        contentViewDidAddToSuperView();
    }
    nibDidLoad();
    return true;
}

void NibLoadingView::awakeFromNib()
{
    if (!m_nibHasBeenLoaded)
        loadNib();
    if (!m_contentView) {
        qWarning().noquote() << QStringLiteral("No subview found for view %1").arg(objectName().isEmpty()
            ? QString::fromLatin1(metaObject()->className()) : objectName());
        return;
    }
    m_contentView->setParent(this);
    m_contentView->setGeometry(rect());
    m_contentView->show();
}

void NibLoadingView::removeFromSuperview()
{
    if (!m_contentView || !m_contentView->parentWidget())
        return;
    contentViewWillBeRemovedFromSuperView();
    m_contentView->hide();
    m_contentView->setParent(nullptr);
}

QList<QObject*> NibLoadingView::topLevelObjectsFromNib() const
{
    QList<QObject*> objects;
    for (const QPointer<QObject>& o : m_topLevelObjectsFromNib)
        if (o)
            objects.append(o);
    return objects;
}

void NibLoadingView::nibDidLoad() {}
void NibLoadingView::contentViewDidAddToSuperView() {}
void NibLoadingView::contentViewWillBeRemovedFromSuperView() {}

bool NibLoadingView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_followedSuperview && event->type() == QEvent::Resize && parentWidget() == m_followedSuperview)
        setGeometry(0, 0, m_followedSuperview->width(), m_followedSuperview->height());
    return QWidget::eventFilter(watched, event);
}

void NibLoadingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_contentView && m_contentView->parentWidget() == this)
        m_contentView->setGeometry(rect());
}
