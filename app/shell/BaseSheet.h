#pragma once

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

class BaseSheet_HeaderView;
class BaseSheet_FooterView;

// The frame of the application's small window-modal dialogs: an optional header band with a title,
// the subclass's form (the widget named "contentView"), and an optional footer band holding the form's
// "bottomBarContentView". Header 28 high at the top, footer as high as the bar at the bottom.
//
// Two-step set-up: a subclass stores what its hooks need in its own fields, then calls initSheet()
// (at the end of its constructor), which loads the form, calls nibDidLoad() and builds the window.
//
// Once opened, the sheet belongs to its window and is deleted (from the event loop) after it closes;
// a sheet that was never opened belongs to its creator.
class BaseSheet : public QObject
{
    Q_OBJECT
public:
    static constexpr int HeaderHeight = 28;

    BaseSheet();
    ~BaseSheet() override;

    // Hooks.
    [[nodiscard]] virtual QString titleForHeader() const { return {}; }
    virtual void nibDidLoad() {}
    virtual void sheetDidAppear() {}
    [[nodiscard]] virtual QString nibName() const { return {}; }
    [[nodiscard]] virtual bool isResizable() const { return false; }
    [[nodiscard]] virtual int headerStyle() const { return 0; }
    [[nodiscard]] virtual QSizeF maxSheetSize() const { return {2000, 2000}; }
    [[nodiscard]] virtual QSizeF minSheetSize() const { return {500, 400}; }

    // Shows the sheet window-modally on `parentWindow`. False (and nothing shown) when the form did not
    // load.
    virtual bool openAsSheetModalForWindow(QWidget* parentWindow);
    // Ends the sheet; the object goes away once the current event has been handled.
    virtual void close();

    // The size a form takes in the sheet: its own when it was given one, else its size hint; never
    // less than its layout needs.
    [[nodiscard]] static QSize neededSize(const QWidget* form);

    [[nodiscard]] QDialog* sheet() const { return m_sheet.data(); }
    [[nodiscard]] QWidget* contentView() const { return m_contentView.data(); }
    [[nodiscard]] QWidget* bottomBarContentView() const { return m_bottomBarContentView.data(); }
    [[nodiscard]] QWidget* windowForSheet() const { return m_windowForSheet.data(); }
    [[nodiscard]] BaseSheet_HeaderView* headerView() const { return m_headerView; }
    [[nodiscard]] BaseSheet_FooterView* footerView() const { return m_footerView; }
    // An outlet of the form by objectName.
    template <class T>
    [[nodiscard]] T* outlet(const QString& name) const
    {
        for (const QPointer<QObject>& object : m_topLevelObjectsFromNib) {
            if (!object)
                continue;
            if (object->objectName() == name)
                if (auto* found = qobject_cast<T*>(object.data()))
                    return found;
            if (auto* found = object->findChild<T*>(name))
                return found;
        }
        return nullptr;
    }

protected:
    void initSheet();
    void loadNib();
    void createSheet();

private:
    void layoutBands();
    friend class BaseSheetContainer;

    QPointer<QDialog> m_sheet; // owned until opened, then the parent window's
    QList<QPointer<QObject>> m_topLevelObjectsFromNib; // parentless ones are ours
    QPointer<QWidget> m_windowForSheet;
    QPointer<QWidget> m_contentView;
    QPointer<QWidget> m_bottomBarContentView;
    BaseSheet_HeaderView* m_headerView = nullptr;
    BaseSheet_FooterView* m_footerView = nullptr;
    bool m_isOpen = false;
};

// The header band: the pane-header gradient and an engraved bold title.
class BaseSheet_HeaderView : public QWidget
{
    Q_OBJECT
public:
    explicit BaseSheet_HeaderView(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    [[nodiscard]] QString title() const { return m_title; }
    void setHeaderStyle(int style);
    [[nodiscard]] int headerStyle() const { return m_style; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    int m_style = 0;
};

// The footer band: a grey gradient darkened at both ends.
class BaseSheet_FooterView : public QWidget
{
    Q_OBJECT
public:
    explicit BaseSheet_FooterView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
