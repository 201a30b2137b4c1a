#pragma once

#include "editing/FindCoordinatesWrapper.h"

#include "shell/BaseSheet.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QTableView>
#include <QVariantList>

#include <memory>
#include <vector>

class ManagedObjectContext;
class Place;
class QStandardItemModel;

// One place without a coordinate in the sheet: its candidates once asked, and whether the user gave
// it one of them.
class FindMissingCoordinatesForPlacesSheet_Place
{
public:
    explicit FindMissingCoordinatesForPlacesSheet_Place(Place* place) : m_place(place) {}

    [[nodiscard]] Place* place() const { return m_place; }
    [[nodiscard]] const QVariantList& proposedPlaces() const { return m_proposedPlaces; }
    void setProposedPlaces(const QVariantList& places);
    [[nodiscard]] bool proposedPlacesQueried() const { return m_proposedPlacesQueried; }
    [[nodiscard]] bool coordinateHasBeenAssigned() const { return m_coordinateHasBeenAssigned; }
    // Gives the place the candidate's coordinate and moves the check mark to it.
    void assignProposedPlaceToEvents(int candidateIndex);

    [[nodiscard]] QString locationString() const;
    // "-" before the answer, then the count, or nothing for none.
    [[nodiscard]] QString matchCount() const;
    [[nodiscard]] int matchCountNumber() const { return int(m_proposedPlaces.size()); }
    // "CheckMark.png" once assigned here, else empty.
    [[nodiscard]] QString assignedImage() const;

private:
    Place* m_place;
    QVariantList m_proposedPlaces;
    bool m_coordinateHasBeenAssigned = false;
    bool m_proposedPlacesQueried = false;
};

// Finds every place without a coordinate, asks the place-name lookup for each, one after the other,
// and lets the user give a place a candidate's coordinate with a double click. Nothing is assigned
// without the user's choice.
class FindMissingCoordinatesForPlacesSheet : public BaseSheet, public FindCoordinatesWrapperDelegate
{
    Q_OBJECT
public:
    explicit FindMissingCoordinatesForPlacesSheet(ManagedObjectContext* context);
    ~FindMissingCoordinatesForPlacesSheet() override;

    [[nodiscard]] QString nibName() const override { return QStringLiteral("FindMissingCoordinatesForPlacesSheet.nib"); }
    [[nodiscard]] QString titleForHeader() const override;
    [[nodiscard]] bool isResizable() const override { return true; }
    [[nodiscard]] QSizeF minSheetSize() const override { return {650, 500}; }
    void nibDidLoad() override;
    void close() override;

    void fillPlacesController();
    void assignPlace();
    void startPlaceEvaluation();
    void evaluateNextEvent();
    void stopPlaceEvaluation();
    void foundCoordinates(const QVariantList& places, const QString& forPlaceName, const QString& forCountryName,
                          bool didMatchCountryName) override;

    [[nodiscard]] const std::vector<std::shared_ptr<FindMissingCoordinatesForPlacesSheet_Place>>& places() const
    {
        return m_places;
    }
    [[nodiscard]] int placesToEvaluateCount() const { return int(m_placesToEvaluate.size()); }
    [[nodiscard]] bool isEvaluating() const { return m_findCoordinatesWrapper != nullptr; }
    [[nodiscard]] QTableView* placesTableView() const { return m_placesTableView.data(); }
    [[nodiscard]] QTableView* proposedPlacesTableView() const { return m_proposedPlacesTableView.data(); }
    [[nodiscard]] QProgressBar* progressIndicator() const { return m_progressIndicator.data(); }
    [[nodiscard]] QSplitter* splitView() const { return m_splitView.data(); }
    // What the bar below the lists says about the lookups: why nothing came back, or that nothing matched.
    [[nodiscard]] QString message() const;
    // The selected entry, or null.
    [[nodiscard]] FindMissingCoordinatesForPlacesSheet_Place* selectedPlace() const;
    void selectPlace(int row);
    void selectProposedPlace(int row);

    // The sheet's form, built in code.
    static void registerNib();

private:
    void showPlaceRow(int row);
    void showProposedPlaces();
    void showMessage();

    QPointer<ManagedObjectContext> m_context;
    std::vector<std::shared_ptr<FindMissingCoordinatesForPlacesSheet_Place>> m_places;
    std::vector<std::shared_ptr<FindMissingCoordinatesForPlacesSheet_Place>> m_placesToEvaluate;
    FindCoordinatesWrapper* m_findCoordinatesWrapper = nullptr;
    QStandardItemModel* m_placesModel;   // child
    QStandardItemModel* m_proposedModel; // child
    QPointer<QTableView> m_placesTableView;
    QPointer<QTableView> m_proposedPlacesTableView;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QSplitter> m_splitView;
    QPointer<QLabel> m_messageText;
    int m_failedLookups = 0;
    QString m_lastFailure;
    bool m_inEvaluation = false;
    bool m_evaluateAgain = false;
};
