#pragma once

#include "panes/BaseFloatingWidget.h"

#include <QIcon>
#include <QPushButton>

#include <functional>

class FlippedNSView;

// A titled column of full-width buttons stacked from the top, each with its own action, with optional
// gaps. All buttons share the width of the widest title; the widget does not close by itself.
class ButtonsOptionsWidget : public BaseFloatingWidget
{
    Q_OBJECT
public:
    explicit ButtonsOptionsWidget(QObject* parent = nullptr);
    ~ButtonsOptionsWidget() override;

    void setTitle(const QString& title) { m_title = title; }
    [[nodiscard]] QString title() const override;
    QPushButton* addButtonWithTitle(const QString& title, const QIcon& andIcon, std::function<void()> andAction);
    void insertSpacing(int points);
    void removeAllButtons();
    [[nodiscard]] QWidget* buttonsView() const;

private:
    QString m_title;
    FlippedNSView* m_content; // owned through the base
};

// The buttons widget for one chart box (not owned).
class ChartBoxOptionsWidget : public ButtonsOptionsWidget
{
    Q_OBJECT
public:
    explicit ChartBoxOptionsWidget(QObject* chartBox, QObject* parent = nullptr)
        : ButtonsOptionsWidget(parent), m_chartBox(chartBox)
    {
    }
    [[nodiscard]] QObject* chartBox() const { return m_chartBox.data(); }

private:
    QPointer<QObject> m_chartBox;
};

// Shows a pane's own options view (kept by the pane) under a custom title.
class ChartOptionWidget : public BaseFloatingWidget
{
    Q_OBJECT
public:
    explicit ChartOptionWidget(QWidget* contentView, QObject* parent = nullptr);
    ~ChartOptionWidget() override;
    void setCustomTitle(const QString& title) { m_customTitle = title; }
    [[nodiscard]] QString title() const override;

private:
    QString m_customTitle;
};
