#pragma once

#include "panes/NibLoadingView.h"

#include <QIcon>
#include <QList>
#include <QVariant>

class QListWidget;

class OptionsTableViewDelegate
{
public:
    virtual ~OptionsTableViewDelegate() = default;
    virtual void didSelectOptionWithTag(int tag, const QVariant& andUserInfo) = 0;
};

// A list of options (title, icon, tag, user info); the one the user clicks (or activates with the
// keyboard) is reported to the delegate.
class OptionsTableView : public NibLoadingView
{
    Q_OBJECT
public:
    explicit OptionsTableView(QWidget* parent = nullptr);
    ~OptionsTableView() override;

    struct Option
    {
        QString title;
        QIcon icon;
        int tag = 0;
        QVariant userInfo;
    };

    [[nodiscard]] QString nibName() const override;
    void addOptionWithTitle(const QString& title, const QIcon& andIcon, int andTag, const QVariant& andUserInfo);
    [[nodiscard]] const QList<Option>& options() const { return m_options; }
    // Reports the option of the selected row; nothing without one.
    void optionButtonClicked();
    void setDelegate(OptionsTableViewDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] OptionsTableViewDelegate* delegate() const { return m_delegate; }
    [[nodiscard]] QListWidget* tableView() const;

    // The code-built interface of "OptionsTableView".
    static void registerNib();

protected:
    void nibDidLoad() override;

private:
    void reloadRows();

    OptionsTableViewDelegate* m_delegate = nullptr; // not owned
    QList<Option> m_options;
};
