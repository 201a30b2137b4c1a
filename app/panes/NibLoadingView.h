#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// A view whose content comes from its own interface file (NibCache). Make it, then either
// initWithSuperview (it fills the superview and follows its size) or awakeFromNib when it already
// sits in another interface. It owns the file's top-level objects.
class NibLoadingView : public QWidget
{
    Q_OBJECT
public:
    explicit NibLoadingView(QWidget* parent = nullptr);
    ~NibLoadingView() override;

    // Takes the superview's size, follows it, loads the interface file and, when that worked, adds
    // itself to the superview (true). Otherwise the view stays outside it (false) and the caller
    // keeps it.
    bool initWithSuperview(QWidget* superview);
    [[nodiscard]] virtual QString nibName() const;
    // Once; false when the interface file is missing (logged, retried next time).
    bool loadNib();
    virtual void awakeFromNib();
    // Takes the content out; the (now empty) view stays where it is.
    void removeFromSuperview();

    [[nodiscard]] QWidget* contentView() const { return m_contentView.data(); }
    [[nodiscard]] bool nibHasBeenLoaded() const { return m_nibHasBeenLoaded; }
    [[nodiscard]] QList<QObject*> topLevelObjectsFromNib() const;
    // An object of the interface file by objectName.
    template <class T>
    [[nodiscard]] T* outlet(const QString& name) const
    {
        for (const QPointer<QObject>& o : m_topLevelObjectsFromNib) {
            if (!o)
                continue;
            if (o->objectName() == name)
                if (T* t = qobject_cast<T*>(o.data()))
                    return t;
            if (T* t = o->findChild<T*>(name))
                return t;
        }
        return nullptr;
    }

protected:
    virtual void nibDidLoad();
    virtual void contentViewDidAddToSuperView();
    virtual void contentViewWillBeRemovedFromSuperView();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_contentView;
    QList<QPointer<QObject>> m_topLevelObjectsFromNib;
    QPointer<QWidget> m_followedSuperview;
    bool m_nibHasBeenLoaded = false;
};
