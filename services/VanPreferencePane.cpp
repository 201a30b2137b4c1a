#include "VanPreferencePane.h"

#include <QHash>

namespace {

QString bareNibName(QString name)
{
    if (name.endsWith(QLatin1String(".nib")))
        name.chop(4);
    return name;
}

QHash<QString, VanPreferencePane::NibBuilder>& nibs()
{
    static QHash<QString, VanPreferencePane::NibBuilder> registry;
    return registry;
}

QHash<QString, VanPreferencePane::PaneFactory>& paneClasses()
{
    static QHash<QString, VanPreferencePane::PaneFactory> registry;
    return registry;
}

} // namespace

VanPreferencePane::VanPreferencePane() = default;

VanPreferencePane::~VanPreferencePane()
{
    // A content view that never reached a window is still ours.
    if (m_contentView && !m_contentView->parent())
        delete m_contentView.data();
}

void VanPreferencePane::setContentView(QWidget* view)
{
    if (m_contentView && m_contentView != view && !m_contentView->parent())
        delete m_contentView.data();
    m_contentView = view;
}

void VanPreferencePane::loadNib()
{
    if (m_nibName.isEmpty())
        return;
    const auto it = nibs().constFind(bareNibName(m_nibName));
    if (it == nibs().constEnd())
        return;
    setContentView((*it)(this));
}

void VanPreferencePane::registerNib(const QString& nibName, NibBuilder builder)
{
    nibs().insert(bareNibName(nibName), std::move(builder));
}

bool VanPreferencePane::hasNib(const QString& nibName)
{
    return nibs().contains(bareNibName(nibName));
}

void VanPreferencePane::registerPaneClass(const QString& className, PaneFactory factory)
{
    paneClasses().insert(className, std::move(factory));
}

bool VanPreferencePane::hasPaneClass(const QString& className)
{
    return paneClasses().contains(className);
}

VanPreferencePane* VanPreferencePane::createPaneOfClass(const QString& className)
{
    const auto it = paneClasses().constFind(className);
    if (it != paneClasses().constEnd())
        if (VanPreferencePane* pane = (*it)())
            return pane;
    return new VanPreferencePane;
}

#include "moc_VanPreferencePane.cpp"
