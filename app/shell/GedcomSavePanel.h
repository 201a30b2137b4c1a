#pragma once

#include <QFileDialog>

#include <functional>

class QComboBox;

// The save panel of a GEDCOM export: the file's character set, whether dates are converted to the
// GEDCOM standard form, and how pictures are exported. The file always gets the extension "ged".
class GedcomSavePanel : public QFileDialog
{
    Q_OBJECT
public:
    explicit GedcomSavePanel(QWidget* parent = nullptr);
    ~GedcomSavePanel() override;

    // The chosen character set as the exporter's encoding number (4, 10, 1, 30 or 5).
    [[nodiscard]] quint64 encoding() const;
    [[nodiscard]] bool convertDatesToGEDCOMStandard() const { return m_convertDatesToGEDCOMStandard; }
    // 0 PNG, 1 JPEG, 2 none.
    [[nodiscard]] int mediaPicturesMode() const { return m_mediaPicturesMode; }

    [[nodiscard]] QComboBox* fileFormatPopUp() const { return m_fileFormatPopUp; }
    [[nodiscard]] QComboBox* dateFormatPopUp() const { return m_dateFormatPopUp; }
    [[nodiscard]] QComboBox* mediaPicturesPopUp() const { return m_mediaPicturesPopUp; }

    // Runs the panel; the chosen path ending in ".ged", or empty when cancelled.
    QString runModal();
    // Tests answer in place of the user: they may set the pop-ups and return a path (empty: cancel).
    using Answer = std::function<QString(GedcomSavePanel* panel)>;
    static void setAnswerForTesting(Answer answer);

private:
    void fileFormatChanged();
    void dateFormatChanged();
    void mediaPicturesModeChanged();

    QComboBox* m_fileFormatPopUp = nullptr;
    QComboBox* m_dateFormatPopUp = nullptr;
    QComboBox* m_mediaPicturesPopUp = nullptr;
    bool m_convertDatesToGEDCOMStandard = false;
    int m_mediaPicturesMode = 0;
};
