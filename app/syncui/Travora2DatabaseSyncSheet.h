#pragma once

#include "shell/BaseSheet.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QTableView>
#include <QVariantMap>

#include <functional>

class QStandardItemModel;

// Lists the changes made on the companion device, each with the record it touches, and asks whether
// to bring them into the database. Reports the answer once, whichever way the sheet closes.
class Travora2DatabaseSyncSheet : public BaseSheet
{
    Q_OBJECT
public:
    using Finished = std::function<void(bool sync)>;
    Travora2DatabaseSyncSheet(const QList<QVariantMap>& changeDictionaries, Finished finished);
    ~Travora2DatabaseSyncSheet() override;

    [[nodiscard]] QString nibName() const override { return QStringLiteral("Travora2Sync"); }
    [[nodiscard]] QString titleForHeader() const override;
    [[nodiscard]] bool isResizable() const override { return true; }
    [[nodiscard]] int headerStyle() const override { return 0; }
    [[nodiscard]] QSizeF minSheetSize() const override { return {500, 400}; }
    [[nodiscard]] QSizeF maxSheetSize() const override { return {2000, 2000}; }
    void nibDidLoad() override;

    void sync();
    void close() override;
    // Forgets the receiver of the answer (it is going).
    void detach() { m_finished = nullptr; }

    [[nodiscard]] QTableView* changeDictionariesTableView() const { return m_table.data(); }
    [[nodiscard]] QLabel* emptyListLabel() const { return m_empty.data(); }

    static void registerNib();

private:
    void finish(bool sync);

    QList<QVariantMap> m_changeDictionaries;
    Finished m_finished;
    QPointer<QTableView> m_table;
    QPointer<QStandardItemModel> m_model;
    QPointer<QLabel> m_empty;
};
