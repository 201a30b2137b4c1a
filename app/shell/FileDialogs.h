#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

// The file dialogs of the shell. Database packages ("*.gnrpkg" folders) are files here: they are
// selected and opened, never browsed, and a path inside one stands for the package. Every dialog
// starts in the folder the user chose last, also after a restart.
class PackageFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit PackageFileDialog(QWidget* parent = nullptr, const QString& caption = QString());

    // The kind of file the dialog is for ("database", "gedcom"): it starts in the folder last used
    // for that kind, and remembers the folder of what is chosen under the chosen file's kind.
    void setKind(const QString& kind);
    // What the user chose: the package, or the selected files.
    [[nodiscard]] QStringList chosenFiles() const;
    // The package that `path` is or lies in; empty when it is in none.
    [[nodiscard]] static QString enclosingPackage(const QString& path);

public Q_SLOTS:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Chooses `package` as the dialog's answer (after asking, when saving over it).
    void acceptPackage(const QString& package);
    [[nodiscard]] QString packageUnderCurrentIndex(QObject* view) const;
    void leavePackage(const QString& folder);

    QString m_chosenPackage;
    QString m_kind;
};

namespace FileDialogs {

// The folder the next dialog starts in: the last one the user chose a file in, else the home folder.
[[nodiscard]] QString startFolder();
// Remembers the folder of a chosen file (for a package, the folder it lies in).
void noteChosenPath(const QString& path, const QString& kind = QString());

// QFileDialog::getOpenFileName starting in, and remembering, the last folder.
[[nodiscard]] QString getOpenFileName(QWidget* parent, const QString& caption, const QString& filter);
// QFileDialog::getOpenFileNames starting in, and remembering, the last folder.
[[nodiscard]] QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& filter);
// Makes a dialog of its own start in the last folder and remember the folder of what is chosen.
// With a kind ("gedcom", "png", "pdf"), the dialog starts in the folder last used for that kind of
// file, else in the last folder of any file dialog.
[[nodiscard]] QString startFolder(const QString& kind);
// The kinds whose folders are kept apart: databases are opened and saved where the databases are,
// wherever the last GEDCOM file came from.
extern const QString DatabaseKind;
extern const QString GedcomKind;
// The folder of the databases: the last one a dialog chose a database in, else that of the most
// recent database; empty when neither is known.
[[nodiscard]] QString databaseFolder();
void rememberFolders(QFileDialog* dialog, const QString& kind = QString());

// The name filter of GEDCOM files.
[[nodiscard]] QString gedcomFilter();

// An Open dialog for databases and GEDCOM files; the chosen path, or empty when cancelled.
[[nodiscard]] QString runOpenPanel(QWidget* parent, const QString& caption);
// An Open dialog for GEDCOM files (with a filter that shows all files too).
[[nodiscard]] QString runGedcomOpenPanel(QWidget* parent, const QString& caption);
// A Save dialog for a package; `proposal` is a full path or a name. Adds ".gnrpkg" when missing. The
// chosen folder is not remembered: the caller notes it (noteChosenPath) once the database is there.
[[nodiscard]] QString runPackageSavePanel(QWidget* parent, const QString& caption, const QString& proposal,
                                          const QString& explanation = QString());

} // namespace FileDialogs
