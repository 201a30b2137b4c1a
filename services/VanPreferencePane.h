#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// Base class of the preference window's panes. A pane's content comes from a form registered under
// its nib name; a subclass registered under its class name adds behaviour (`update` when shown,
// `paneWillBeRemoved` when another pane is chosen or the window closes).
class VanPreferencePane : public QObject
{
    Q_OBJECT
public:
    using NibBuilder = std::function<QWidget*(VanPreferencePane* owner)>;
    using PaneFactory = std::function<VanPreferencePane*()>;

    VanPreferencePane();
    ~VanPreferencePane() override;

    [[nodiscard]] QWidget* contentView() const { return m_contentView.data(); }
    void setContentView(QWidget* view);
    [[nodiscard]] QString paneName() const { return m_paneName; }
    void setPaneName(const QString& name) { m_paneName = name; }
    [[nodiscard]] QString nibName() const { return m_nibName; }
    void setNibName(const QString& name) { m_nibName = name; }
    [[nodiscard]] QImage icon() const { return m_icon; }
    void setIcon(const QImage& icon) { m_icon = icon; }

    // Builds the content from the form registered under nibName(); nothing without a name or a form.
    virtual void loadNib();
    // The pane is shown.
    virtual void update() {}
    // Another pane is chosen, or the window closes.
    virtual void paneWillBeRemoved() {}

    // Forms by nib name (with or without ".nib") and pane classes by class name. Main thread only.
    static void registerNib(const QString& nibName, NibBuilder builder);
    [[nodiscard]] static bool hasNib(const QString& nibName);
    static void registerPaneClass(const QString& className, PaneFactory factory);
    [[nodiscard]] static bool hasPaneClass(const QString& className);
    // An instance of the named class; the base class when none is registered under that name.
    [[nodiscard]] static VanPreferencePane* createPaneOfClass(const QString& className);

private:
    QPointer<QWidget> m_contentView; // owned until the window takes it
    QString m_paneName;
    QString m_nibName;
    QImage m_icon;
};
