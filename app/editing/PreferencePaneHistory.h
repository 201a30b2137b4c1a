#pragma once

#include "panes/AquaSelectionTableView.h"
#include <QPushButton>
#include "VanPreferencePane.h"

#include <QPointer>
#include <QVariantList>

class QAbstractTableModel;

// The user's own history events, kept in "Custom History Events.hdbref" (five tab-separated fields a
// line: start, end, title, "_HDB_Custom", link). Leaving the pane writes the file, atomically and only
// when it was read and rows changed, then rebuilds the historical-events store.
class PreferencePaneHistory : public VanPreferencePane
{
    Q_OBJECT
public:
    PreferencePaneHistory();
    ~PreferencePaneHistory() override;

    void loadNib() override;
    void update() override;
    void paneWillBeRemoved() override;

    void add();
    void remove();
    void save();

    // Rows as maps of "startDate", "endDate", "title", "link".
    [[nodiscard]] QVariantList rows() const;
    // Edits a field of a row; tabs and line breaks become blanks.
    void setValue(int row, const QString& key, const QString& value);
    [[nodiscard]] QAbstractTableModel* model() const;
    [[nodiscard]] AquaSelectionInfoTableView* tableView() const { return m_tableView.data(); }
    // The message of the last failed write; empty after a good one.
    [[nodiscard]] const QString& lastError() const { return m_lastError; }

    [[nodiscard]] static QString filePath();
    // The file's text as rows, and rows as the file's text.
    [[nodiscard]] static QVariantList rowsFromText(const QString& text);
    [[nodiscard]] static QByteArray textFromRows(const QVariantList& rows);
    [[nodiscard]] static QString cleanedField(const QString& value);

private:
    void writeRows(bool reportFailure);
    class Model;
    friend class Model;
    Model* m_model = nullptr; // child
    QVariantList m_rows;
    QPointer<AquaSelectionInfoTableView> m_tableView;
    QPointer<QPushButton> m_removeButton;
    bool m_loaded = false;
    bool m_changed = false;
    QString m_lastError;
};
