/*
 * Shows a table of changes with a Sync and a Cancel button and reports the user's choice through
 * one callback. registerNib() supplies the widgets in code, nibDidLoad() finds them again by
 * object name, fills the table and wires the buttons. Each way out leads to finish(), which gives
 * the answer the first time and does nothing afterwards. The object names in the builder and in
 * nibDidLoad() must therefore match, and a positive answer must be given before the sheet closes.
 */
#include "syncui/Travora2DatabaseSyncSheet.h"

#include "foundation/StringTables.h"
#include "panes/NibCache.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Travora"), QStringLiteral("GenorraCore"));
}

} // namespace

void Travora2DatabaseSyncSheet::registerNib()
{
    // Registration runs at start and again from each sheet's constructor; this check makes the
    // repeats harmless.
    if (NibCache::hasRegisteredNib(QStringLiteral("Travora2Sync")))
        return;
    NibCache::registerNib(QStringLiteral("Travora2Sync"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        content->resize(600, 380);
        auto* layout = new QVBoxLayout(content);
        auto* table = new QTableView(content);
        table->setObjectName(QStringLiteral("changeDictionariesTableView"));
        layout->addWidget(table, 1);
        auto* empty = new QLabel(content);
        empty->setObjectName(QStringLiteral("emptyListLabel"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setTextFormat(Qt::PlainText);
        layout->addWidget(empty);
        // The bar has no parent here and is returned beside the content as a second top-level
        // object.
        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("bottomBarContentView"));
        bar->resize(600, 44);
        auto* buttons = new QHBoxLayout(bar);
        buttons->addStretch(1);
        auto* cancel = new QPushButton(text(QStringLiteral("_Travora2DatabaseSync_CancelButton")), bar);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto* sync = new QPushButton(text(QStringLiteral("_Travora2DatabaseSync_SyncButton")), bar);
        sync->setObjectName(QStringLiteral("syncButton"));
        sync->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(sync);
        return QList<QObject*>{content, bar};
    });
}

// The changes and the callback are stored before initSheet(), so they are in place whenever
// nibDidLoad() reads them.
Travora2DatabaseSyncSheet::Travora2DatabaseSyncSheet(const QList<QVariantMap>& changeDictionaries, Finished finished)
    : m_changeDictionaries(changeDictionaries), m_finished(std::move(finished))
{
    registerNib();
    initSheet();
    // However the sheet goes (buttons, Escape, its window closed), the answer is given once.
    if (sheet())
        connect(sheet(), &QDialog::finished, this, [this] { finish(false); });
}

Travora2DatabaseSyncSheet::~Travora2DatabaseSyncSheet()
{
    // Covers a sheet destroyed without being closed, for instance when it could not be opened.
    // After an earlier answer or detach() this does nothing.
    finish(false);
}

QString Travora2DatabaseSyncSheet::titleForHeader() const
{
    return text(QStringLiteral("_Travora2DatabaseSync_SheetTitleHeader"));
}

void Travora2DatabaseSyncSheet::nibDidLoad()
{
    // An outlet that is not found stays null, so each use below is guarded separately.
    m_table = outlet<QTableView>(QStringLiteral("changeDictionariesTableView"));
    m_empty = outlet<QLabel>(QStringLiteral("emptyListLabel"));
    if (m_table) {
        // The table owns the model, so both go together and the QPointer member turns null with
        // them.
        m_model = new QStandardItemModel(0, 3, m_table);
        m_model->setHorizontalHeaderLabels({text(QStringLiteral("_Travora2DatabaseSync_DateColumn")),
                                            text(QStringLiteral("_Travora2DatabaseSync_TypeColumn")),
                                            text(QStringLiteral("_Travora2DatabaseSync_RecordColumn"))});
        // Device texts are shown as they are: items hold plain text.
        for (const QVariantMap& entry : std::as_const(m_changeDictionaries)) {
            // The key order here must follow the header labels above: date, type, record. A
            // missing key gives an empty cell, not a shorter row.
            QList<QStandardItem*> row;
            for (const char* key : {"localizedTime", "localizedChangeTypeString", "recordDescription"}) {
                auto* item = new QStandardItem(entry.value(QString::fromLatin1(key)).toString());
                item->setEditable(false);
                row << item;
            }
            m_model->appendRow(row);
        }
        m_table->setModel(m_model);
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->horizontalHeader()->setStretchLastSection(true);
        m_table->verticalHeader()->hide();
        // Table and label are shown by opposite conditions, so exactly one of them is visible when
        // both exist.
        m_table->setVisible(!m_changeDictionaries.isEmpty());
    }
    if (m_empty) {
        m_empty->setText(text(QStringLiteral("_Travora2DatabaseSync_NoChangesOnDeviceInfo")));
        m_empty->setVisible(m_changeDictionaries.isEmpty());
    }
    if (auto* button = outlet<QPushButton>(QStringLiteral("syncButton")))
        connect(button, &QPushButton::clicked, this, &Travora2DatabaseSyncSheet::sync);
    if (auto* button = outlet<QPushButton>(QStringLiteral("cancelButton")))
        connect(button, &QPushButton::clicked, this, &Travora2DatabaseSyncSheet::close);
}

void Travora2DatabaseSyncSheet::sync()
{
    // The answer comes before closing, because closing emits finished, which calls finish(false).
    // The other order would report a refusal for a press on Sync.
    finish(true);
    BaseSheet::close();
}

void Travora2DatabaseSyncSheet::close()
{
    finish(false);
    BaseSheet::close();
}

void Travora2DatabaseSyncSheet::finish(bool sync)
{
    if (!m_finished)
        return;
    // The callback is moved out and the member cleared before the call, so a receiver that closes
    // the sheet from inside it finds nothing left to call. The explicit null is needed because a
    // moved-from std::function has an unspecified state.
    Finished finished = std::move(m_finished);
    m_finished = nullptr;
    finished(sync);
}
