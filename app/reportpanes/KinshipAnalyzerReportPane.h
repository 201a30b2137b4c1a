#pragma once

#include "reportpanes/BaseReportFunctionPaneController.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QAbstractButton;
class QSlider;
class KinshipAnalyzerReportPane;

// The lines of relatives the kinship report follows, as boxes around the chosen person: green when
// the settings include the relation, red when not, each with the check box or depth slider that
// edits its setting. The controls are named after their setting keys.
class KinshipAnalyzerReportPanePathOptionsView : public QWidget
{
    Q_OBJECT
public:
    explicit KinshipAnalyzerReportPanePathOptionsView(QWidget* parent = nullptr);
    ~KinshipAnalyzerReportPanePathOptionsView() override;

    // Not owned: the pane whose settings the boxes show.
    void setKinshipAnalyzerReportPane(const PreferenceSavingPaneController* pane) { m_pane = pane; }
    // The sixteen boxes and the fifteen controls, from the view's size now.
    void calculatePositionsAndGenerateControls();

    enum Box
    {
        RootPerson,
        Partner,
        Parents,
        Grandparents,
        ParentsInLaw,
        GrandparentsInLaw,
        Children,
        Grandchildren,
        ChildrenInLaw,
        GrandchildrenInLaw,
        BrothersAndSisters,
        BrothersAndSistersInLaw,
        NephewsAndNeices,
        UnclesAndAunts,
        UnclesAndAuntsInLaw,
        SiblingsOfUnclesAndAunts,
        BoxCount
    };
    [[nodiscard]] QRectF rectOfBox(Box box) const { return m_rects[box]; }
    // Whether the box is drawn green with the settings as they are now.
    [[nodiscard]] bool isBoxEnabled(Box box) const;
    [[nodiscard]] QWidget* controlOfBox(Box box) const { return m_controls[box].data(); }

    static void drawPersonBoxInRect(QPainter& painter, const QRectF& rect, const QString& identifierKey, bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] bool flag(const char* key) const;
    [[nodiscard]] int depth(const char* key) const;
    void drawLineFromRect(QPainter& painter, const QRectF& from, const QRectF& to) const;

    QPointer<const PreferenceSavingPaneController> m_pane;
    QRectF m_rects[BoxCount];
    QPointer<QWidget> m_controls[BoxCount];
};

class KinshipAnalyzerReportPane : public BasePersonSelectReportFunctionPaneController
{
    Q_OBJECT
public:
    explicit KinshipAnalyzerReportPane(const FunctionPaneDescriptionPtr& description);
    ~KinshipAnalyzerReportPane() override;

    [[nodiscard]] static const ReportPaneDefinition& paneDefinition();
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description)
    {
        return paneDefinition().displayName(description);
    }
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription*) { return paneDefinition().icon(); }
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }

    void preferenceValueForKeyHasBeenChanged(const QString& key) override;
    [[nodiscard]] KinshipAnalyzerReportPanePathOptionsView* generationsOptionsView() const { return m_generationsOptionsView.data(); }

protected:
    [[nodiscard]] QWidget* buildExtraOptionsView() override;

private:
    QPointer<KinshipAnalyzerReportPanePathOptionsView> m_generationsOptionsView;
};
