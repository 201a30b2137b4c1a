#include "panes/FunctionPaneDescriptionsContainer.h"

#include <QDebug>

FunctionPaneDescriptionsContainer::FunctionPaneDescriptionsContainer() = default;
FunctionPaneDescriptionsContainer::~FunctionPaneDescriptionsContainer() = default;

std::shared_ptr<FunctionPaneDescriptionsContainer>
FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(const FunctionPaneDescriptionPtr& root)
{
    auto container = std::make_shared<FunctionPaneDescriptionsContainer>();
    if (root)
        container->m_functionPaneDescriptions.append(root);
    else
        qWarning() << "FunctionPaneDescriptionsContainer: no root description given";
    return container;
}

FunctionPaneDescriptionPtr FunctionPaneDescriptionsContainer::lastFunctionPaneDescription() const
{
    return m_functionPaneDescriptions.isEmpty() ? nullptr : m_functionPaneDescriptions.constLast();
}

bool FunctionPaneDescriptionsContainer::checkIndex(int index, const char* operation) const
{
    if (index >= 0 && index < m_functionPaneDescriptions.size())
        return true;
    qWarning("FunctionPaneDescriptionsContainer::%s: index %d outside the path of %d entries refused", operation,
             index, int(m_functionPaneDescriptions.size()));
    return false;
}

void FunctionPaneDescriptionsContainer::changePath(bool takeSnapshot, const std::function<void()>& change)
{
    Q_EMIT functionPaneDescriptionsWillChange();
    collapseHistoryIfNecessary();
    if (takeSnapshot)
        takeHistorySnapshot();
    change();
    Q_EMIT functionPaneDescriptionsDidChange();
}

void FunctionPaneDescriptionsContainer::addFunctionPaneDescription(const FunctionPaneDescriptionPtr& description,
                                                                   bool andTakeHistorySnapshot)
{
    if (!description) {
        qWarning() << "FunctionPaneDescriptionsContainer: adding no description refused";
        return;
    }
    changePath(andTakeHistorySnapshot, [&] { m_functionPaneDescriptions.append(description); });
}

void FunctionPaneDescriptionsContainer::removeFunctionPaneDescription(const FunctionPaneDescriptionPtr& description,
                                                                      bool andTakeHistorySnapshot)
{
    if (!description) {
        qWarning() << "FunctionPaneDescriptionsContainer: removing no description refused";
        return;
    }
    changePath(andTakeHistorySnapshot, [&] { m_functionPaneDescriptions.removeAll(description); });
}

void FunctionPaneDescriptionsContainer::removeLastFunctionPaneDescriptionAndTakeHistorySnapshot(bool takeSnapshot)
{
    if (m_functionPaneDescriptions.size() < 2)
        return;
    Q_EMIT functionPaneDescriptionsWillChange();
    collapseHistoryIfNecessary();
    m_functionPaneDescriptions.removeLast();
    // After the removal: going back never returns to the closed pane.
    if (takeSnapshot)
        takeHistorySnapshot();
    Q_EMIT functionPaneDescriptionsDidChange();
}

void FunctionPaneDescriptionsContainer::removeFunctionPaneAtIndex(int index, bool andTakeHistorySnapshot)
{
    if (!checkIndex(index, "removeFunctionPaneAtIndex"))
        return;
    changePath(andTakeHistorySnapshot, [&] {
        // A receiver of the will-change notice may have changed the path meanwhile.
        if (index < m_functionPaneDescriptions.size())
            m_functionPaneDescriptions.removeAt(index);
    });
}

void FunctionPaneDescriptionsContainer::removeFunctionPaneDescriptionsToIndex(int index, bool andTakeHistorySnapshot)
{
    if (qsizetype(index) + 1 >= m_functionPaneDescriptions.size())
        return;
    if (index < 0) {
        qWarning("FunctionPaneDescriptionsContainer::removeFunctionPaneDescriptionsToIndex: index %d refused", index);
        return;
    }
    changePath(andTakeHistorySnapshot, [&] {
        while (m_functionPaneDescriptions.size() - 1 > index)
            m_functionPaneDescriptions.removeLast();
    });
}

void FunctionPaneDescriptionsContainer::replaceFunctionPaneWithFunctionPaneDescription(
    const FunctionPaneDescriptionPtr& description, bool andTakeHistorySnapshot)
{
    if (!description) {
        qWarning() << "FunctionPaneDescriptionsContainer: replacing with no description refused";
        return;
    }
    if (m_functionPaneDescriptions.isEmpty()) {
        qWarning() << "FunctionPaneDescriptionsContainer: replacing the last pane of an empty path refused";
        return;
    }
    changePath(andTakeHistorySnapshot, [&] {
        if (!m_functionPaneDescriptions.isEmpty())
            m_functionPaneDescriptions.last() = description;
    });
}

void FunctionPaneDescriptionsContainer::replaceFunctionPaneAtIndex(
    int index, const FunctionPaneDescriptionPtr& withFunctionPaneDescription, bool andTakeHistorySnapshot)
{
    if (!withFunctionPaneDescription) {
        qWarning() << "FunctionPaneDescriptionsContainer: replacing with no description refused";
        return;
    }
    if (!checkIndex(index, "replaceFunctionPaneAtIndex"))
        return;
    changePath(andTakeHistorySnapshot,
               [&] {
                   if (index < m_functionPaneDescriptions.size())
                       m_functionPaneDescriptions[index] = withFunctionPaneDescription;
               });
}

void FunctionPaneDescriptionsContainer::takeHistorySnapshot()
{
    m_functionPaneDescriptionsHistory.append(m_functionPaneDescriptions);
}

void FunctionPaneDescriptionsContainer::collapseHistoryIfNecessary()
{
    if (m_currentIndexInHistory == -1)
        return;
    while (m_functionPaneDescriptionsHistory.size() > m_currentIndexInHistory)
        m_functionPaneDescriptionsHistory.removeLast();
    m_currentIndexInHistory = -1;
}

bool FunctionPaneDescriptionsContainer::canGoBackInHistory() const
{
    if (m_currentIndexInHistory == -1)
        return !m_functionPaneDescriptionsHistory.isEmpty();
    return m_currentIndexInHistory > 0;
}

bool FunctionPaneDescriptionsContainer::canGoForwardInHistory() const
{
    if (m_currentIndexInHistory == -1)
        return false;
    return m_currentIndexInHistory != m_functionPaneDescriptionsHistory.size() - 1;
}

void FunctionPaneDescriptionsContainer::goBackInHistory()
{
    const int n = m_currentIndexInHistory != -1 ? m_currentIndexInHistory : int(m_functionPaneDescriptionsHistory.size());
    if (n < 1)
        return;
    // Keep the live path, so that forward can return to it.
    if (m_currentIndexInHistory == -1)
        takeHistorySnapshot();
    Q_EMIT functionPaneDescriptionsWillChange();
    m_functionPaneDescriptions = m_functionPaneDescriptionsHistory.at(n - 1);
    m_currentIndexInHistory = n - 1;
    Q_EMIT functionPaneDescriptionsDidChange();
}

void FunctionPaneDescriptionsContainer::goForwardInHistory()
{
    if (m_currentIndexInHistory < 0)
        return;
    const int j = m_currentIndexInHistory + 1;
    if (j >= m_functionPaneDescriptionsHistory.size())
        return;
    Q_EMIT functionPaneDescriptionsWillChange();
    m_functionPaneDescriptions = m_functionPaneDescriptionsHistory.at(j);
    m_currentIndexInHistory = j;
    Q_EMIT functionPaneDescriptionsDidChange();
}
