#pragma once

#include "editing/FindCoordinatesWrapper.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/BaseFloatingWidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVariantList>

class ManagedObjectContext;
class QStandardItemModel;
class QTimer;

// A floating list of the places a place-name lookup finds for a place and a country name; a double
// click (or Return) commits the chosen one's coordinate. Typing searches after a short pause.
class CoordinatesSelectionWidget : public BaseFloatingWidget, public FindCoordinatesWrapperDelegate
{
    Q_OBJECT
public:
    CoordinatesSelectionWidget(const QString& placeName, const QString& countryName, ManagedObjectContext* context,
                               QObject* parent = nullptr);
    ~CoordinatesSelectionWidget() override;

    // Null texts are ignored; otherwise stored, shown and searched for.
    void setPlaceName(const QString& placeName);
    void setCountryName(const QString& countryName);
    void setPlaceNameIgnoringCommaSeperator(const QString& placeName);
    void setCountryNameIgnoringCommaSeperator(const QString& countryName);
    void searchFieldChanged();
    void showAttachedToView(QWidget* view, int andAlignment);

    // The first selected row's coordinate; 0 without a selection.
    [[nodiscard]] double selectedLatitude() const;
    [[nodiscard]] double selectedLongitude() const;

    [[nodiscard]] QString title() const override;
    void nibDidLoad() override;

    void foundCoordinates(const QVariantList& places, const QString& forPlaceName, const QString& forCountryName,
                          bool didMatchCountryName) override;

    // The one reading of coordinate texts: "," or "." as the decimal mark, the leading number of the
    // text in single precision, 0 when the text does not begin with one. Independent of the locale.
    [[nodiscard]] static double floatValueForCoordinateString(const QString& text);
    // The same reading in double precision (the missing-coordinates sheet keeps it).
    [[nodiscard]] static double leadingNumberOfCoordinateString(const QString& text);

    [[nodiscard]] const QVariantList& places() const { return m_places; }
    [[nodiscard]] QLineEdit* searchField() const { return m_searchField.data(); }
    [[nodiscard]] QLineEdit* countrySearchField() const { return m_countrySearchField.data(); }
    [[nodiscard]] AquaSelectionTableView* tableView() const { return m_tableView.data(); }
    [[nodiscard]] QLabel* messageText() const { return m_messageText.data(); }
    [[nodiscard]] QProgressBar* indicator() const { return m_indicator.data(); }
    [[nodiscard]] FindCoordinatesWrapper* findCoordinatesWrapper() const { return m_findCoordinatesWrapper; }
    // Row keys shown by the table: the candidate's and "populationNumber", "sourceIcon".
    [[nodiscard]] static QVariantMap rowForCandidate(const QVariantMap& candidate);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showRows();
    [[nodiscard]] QVariantMap selectedRow() const;

    QString m_originalPlaceName;
    QString m_originalCountryName;
    FindCoordinatesWrapper* m_findCoordinatesWrapper; // child
    QVariantList m_places;
    QPointer<ManagedObjectContext> m_context;
    QPointer<QWidget> m_content;
    QPointer<QLineEdit> m_searchField;
    QPointer<QLineEdit> m_countrySearchField;
    QPointer<AquaSelectionTableView> m_tableView;
    QPointer<QProgressBar> m_indicator;
    QPointer<QLabel> m_messageText;
    QStandardItemModel* m_model; // child
    QTimer* m_typingTimer;       // child
};
