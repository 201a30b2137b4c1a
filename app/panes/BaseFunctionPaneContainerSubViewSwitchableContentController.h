#pragma once

#include "panes/BaseFunctionPaneContainerSubViewController.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

class BaseFunctionPaneContainerSubViewSwitchableContentController;
class PaneSpinnerView;

// One of the replaceable content views of a switchable sub-view: it fills the sub-view's content
// area and follows its size, and keeps the data it shows and the sub-view that shows it. Content
// views are made by class name; a class joins with registerClass<T>().
class BaseSwitchableContentView : public QWidget
{
    Q_OBJECT
public:
    using Factory = std::function<BaseSwitchableContentView*(QWidget* superview, const QVariant& userInfo,
                                                             BaseFunctionPaneContainerSubViewSwitchableContentController* host)>;

    BaseSwitchableContentView(QWidget* superview, QVariant userInfo,
                              BaseFunctionPaneContainerSubViewSwitchableContentController* andDetailsSubView);

    void updateUserInfo(const QVariant& userInfo) { m_userInfo = userInfo; }
    [[nodiscard]] const QVariant& userInfo() const { return m_userInfo; }
    [[nodiscard]] BaseFunctionPaneContainerSubViewSwitchableContentController* hostSubViewController() const { return m_host.data(); }

    static void registerClass(const QString& className, Factory factory);
    template <class T>
    static void registerClass()
    {
        registerClass(QString::fromLatin1(T::staticMetaObject.className()),
                      [](QWidget* superview, const QVariant& userInfo, BaseFunctionPaneContainerSubViewSwitchableContentController* host) {
                          return new T(superview, userInfo, host);
                      });
    }
    // Null when no class of that name is registered.
    [[nodiscard]] static BaseSwitchableContentView* create(const QString& className, QWidget* superview, const QVariant& userInfo,
                                                           BaseFunctionPaneContainerSubViewSwitchableContentController* host);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVariant m_userInfo;
    QPointer<BaseFunctionPaneContainerSubViewSwitchableContentController> m_host;
};

// A sub-view whose content area shows one content view chosen by class name, or a loading spinner.
class BaseFunctionPaneContainerSubViewSwitchableContentController : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    using BaseFunctionPaneContainerSubViewController::BaseFunctionPaneContainerSubViewController;
    ~BaseFunctionPaneContainerSubViewSwitchableContentController() override;

    // Replaces the current view; a name no class has leaves none.
    void instantiateContentViewWithClassName(const QString& className, const QVariant& withUserInfo);
    void removeCurrentView();
    [[nodiscard]] BaseSwitchableContentView* currentContentView() const { return m_currentView.data(); }
    [[nodiscard]] bool isCurrentContentViewKindOfClassString(const QString& className) const;
    // A 32-point spinner centred in the content area, kept centred.
    void displayLoadingIndicator();
    void removeLoadingIndicator();
    [[nodiscard]] QWidget* loadingIndicator() const;

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void centreLoadingIndicator();

    QPointer<BaseSwitchableContentView> m_currentView;
    QPointer<QWidget> m_loadingIndicator;
};
