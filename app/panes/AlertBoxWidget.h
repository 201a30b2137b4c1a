#pragma once

#include "panes/BaseFloatingWidget.h"
#include "panes/OptionsTableView.h"

#include <QHash>
#include <QLabel>
#include <QList>
#include <QPushButton>

// A small alert of fixed width: a bold headline, a message, rows of tagged buttons (the first of a row
// at the right edge, each further one 5 points to its left; rows 24 points apart from the bottom up)
// and, on request, a list of options. Any button or option commits the alert; the caller reads which.
class AlertBoxWidget : public BaseFloatingWidget, public OptionsTableViewDelegate
{
    Q_OBJECT
public:
    explicit AlertBoxWidget(int width, QObject* parent = nullptr);
    ~AlertBoxWidget() override;

    void setAlertTextHeadline(const QString& text);
    void setAlertTextString(const QString& text);
    QPushButton* addButtonWithTitle(const QString& title, int andTag, int andRow = 0);
    void buttonClicked(QPushButton* sender);
    [[nodiscard]] int lastButtonClickedTag() const { return m_lastButtonClickedTag; }
    void setUserData(const QVariant& data, int forTag);
    [[nodiscard]] QVariant userDataForTag(int tag) const;
    using BaseFloatingWidget::setUserData;
    using BaseFloatingWidget::userData;

    // Fits the height to the message, the rows and the options; the top edge stays.
    void showWithRect(const QRectF& rect) override;
    [[nodiscard]] QString title() const override;

    // Options.
    void setShowsOptionsWidget(bool shows);
    [[nodiscard]] OptionsTableView* optionsTableView() const { return m_optionsTableView.data(); }
    void didSelectOptionWithTag(int tag, const QVariant& andUserInfo) override;
    [[nodiscard]] int lastClickedTagInOptionTableView() const { return m_lastClickedTagInOptionTableView; }
    [[nodiscard]] const QVariant& lastClickedUserInfoInOptionsTableView() const
    {
        return m_lastClickedUserInfoInOptionTableView;
    }

    [[nodiscard]] QLabel* headlineTextField() const { return m_headlineTextField; }
    [[nodiscard]] QLabel* textField() const { return m_textField; }
    [[nodiscard]] int numberOfButtonRows() const { return int(m_lastButtonLeftPositions.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutContent();

    struct PlacedButton
    {
        QPointer<QPushButton> button;
        int row;
        int fromRight; // distance of the button's left edge to the content's right edge
    };

    QWidget* m_content; // owned through the base
    int m_lastButtonClickedTag = -1;
    int m_lastClickedTagInOptionTableView = 0;
    QVariant m_lastClickedUserInfoInOptionTableView;
    QLabel* m_headlineTextField = nullptr;
    QLabel* m_textField = nullptr;
    int m_messageHeight = -1; // fitted on opening; -1 stretches
    QList<int> m_lastButtonLeftPositions;
    QHash<QString, QVariant> m_tagUserDatas;
    QList<PlacedButton> m_buttons;
    QPointer<OptionsTableView> m_optionsTableView;
};
