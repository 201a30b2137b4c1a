#pragma once

#include "panes/FunctionPaneDescription.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

// The path of panes one window shows (root first, the pane on screen last) with a history of
// earlier paths for back and forward. Every change of the path is announced by
// functionPaneDescriptionsWillChange() before and functionPaneDescriptionsDidChange() after it
// (direct signals; the container's state is complete before each, so a receiver may change the path
// again from inside a notice). Containers are shared by the functions-list item, the window's
// container controller and the path bar: hold them in std::shared_ptr.
//
// Arguments are checked: a null description, or an index outside the path, is refused with a
// warning and changes nothing.
class FunctionPaneDescriptionsContainer : public QObject
{
    Q_OBJECT
public:
    using Path = QList<FunctionPaneDescriptionPtr>;

    FunctionPaneDescriptionsContainer();
    ~FunctionPaneDescriptionsContainer() override;

    // A container whose path is exactly the root; no notice.
    [[nodiscard]] static std::shared_ptr<FunctionPaneDescriptionsContainer>
    containerWithRootFunctionPaneDescription(const FunctionPaneDescriptionPtr& root);

    [[nodiscard]] const Path& functionPaneDescriptions() const { return m_functionPaneDescriptions; }
    [[nodiscard]] const QList<Path>& functionPaneDescriptionsHistory() const { return m_functionPaneDescriptionsHistory; }
    // -1 while the path is live; otherwise the index of the snapshot being browsed.
    [[nodiscard]] int currentIndexInHistory() const { return m_currentIndexInHistory; }
    [[nodiscard]] FunctionPaneDescriptionPtr lastFunctionPaneDescription() const;

    void addFunctionPaneDescription(const FunctionPaneDescriptionPtr& description, bool andTakeHistorySnapshot);
    // Removes every occurrence of that very description (by identity).
    void removeFunctionPaneDescription(const FunctionPaneDescriptionPtr& description, bool andTakeHistorySnapshot);
    // Only when the path holds at least two entries; the snapshot is taken after the removal.
    void removeLastFunctionPaneDescriptionAndTakeHistorySnapshot(bool takeSnapshot);
    void removeFunctionPaneAtIndex(int index, bool andTakeHistorySnapshot);
    // Keeps entries 0 to index; nothing (and no notice) when nothing would be removed.
    void removeFunctionPaneDescriptionsToIndex(int index, bool andTakeHistorySnapshot);
    void replaceFunctionPaneWithFunctionPaneDescription(const FunctionPaneDescriptionPtr& description,
                                                        bool andTakeHistorySnapshot);
    void replaceFunctionPaneAtIndex(int index, const FunctionPaneDescriptionPtr& withFunctionPaneDescription,
                                    bool andTakeHistorySnapshot);

    void takeHistorySnapshot();
    void collapseHistoryIfNecessary();

    [[nodiscard]] bool canGoBackInHistory() const;
    [[nodiscard]] bool canGoForwardInHistory() const;
    void goBackInHistory();
    void goForwardInHistory();

Q_SIGNALS:
    void functionPaneDescriptionsWillChange();
    void functionPaneDescriptionsDidChange();

private:
    void changePath(bool takeSnapshot, const std::function<void()>& change);
    bool checkIndex(int index, const char* operation) const;

    Path m_functionPaneDescriptions;
    QList<Path> m_functionPaneDescriptionsHistory;
    int m_currentIndexInHistory = -1;
};
