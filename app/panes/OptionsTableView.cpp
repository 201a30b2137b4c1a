#include "panes/OptionsTableView.h"

#include "panes/NibCache.h"

#include <QListWidget>
#include <QVBoxLayout>

OptionsTableView::OptionsTableView(QWidget* parent) : NibLoadingView(parent) {}

OptionsTableView::~OptionsTableView() = default;

QString OptionsTableView::nibName() const
{
    return QStringLiteral("OptionsTableView");
}

void OptionsTableView::registerNib()
{
    NibCache::registerNib(QStringLiteral("OptionsTableView"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* list = new QListWidget(content);
        list->setObjectName(QStringLiteral("tableView"));
        list->setIconSize(QSize(16, 16));
        layout->addWidget(list);
        return QList<QObject*>{content};
    });
}

QListWidget* OptionsTableView::tableView() const
{
    return outlet<QListWidget>(QStringLiteral("tableView"));
}

void OptionsTableView::nibDidLoad()
{
    NibLoadingView::nibDidLoad();
    if (QListWidget* list = tableView()) {
        // A click (or Return) on a row chooses it.
        connect(list, &QListWidget::itemClicked, this, [this] { optionButtonClicked(); });
        connect(list, &QListWidget::itemActivated, this, [this] { optionButtonClicked(); });
        reloadRows();
    }
}

void OptionsTableView::addOptionWithTitle(const QString& title, const QIcon& andIcon, int andTag,
                                          const QVariant& andUserInfo)
{
    m_options.append(Option{title, andIcon, andTag, andUserInfo});
    reloadRows();
}

void OptionsTableView::reloadRows()
{
    QListWidget* list = tableView();
    if (!list)
        return;
    list->clear();
    for (const Option& o : std::as_const(m_options))
        list->addItem(new QListWidgetItem(o.icon, o.title));
}

void OptionsTableView::optionButtonClicked()
{
    QListWidget* list = tableView();
    const int row = list ? list->currentRow() : -1;
    if (!m_delegate || row < 0 || row >= m_options.size())
        return;
    const Option& o = m_options.at(row);
    m_delegate->didSelectOptionWithTag(o.tag, o.userInfo);
}
