#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPointer>



// A borderless image button that pops up its menu, in a font of its own, just below its lower left
// corner. Without a menu a press does nothing at all. Space and Return open the menu too.
class MyImagePopUpButton : public QAbstractButton
{
    Q_OBJECT
public:
    MyImagePopUpButton(const QRect& frame, const QIcon& andImage, QWidget* parent = nullptr);
    ~MyImagePopUpButton() override;

    [[nodiscard]] QFont menuFont() const { return m_menuFont; }
    void setMenuFont(const QFont& font) { m_menuFont = font; }
    // Not owned; the caller keeps the menu alive.
    [[nodiscard]] QMenu* menu() const { return m_menu.data(); }
    void setMenu(QMenu* menu) { m_menu = menu; }

    // Where the menu opens, in the button's coordinates.
    [[nodiscard]] QPoint menuPosition() const;
    // Opens the menu and returns when it has closed; false without a menu.
    bool popUpMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QIcon m_image;
    QFont m_menuFont;
    QPointer<QMenu> m_menu;
};
