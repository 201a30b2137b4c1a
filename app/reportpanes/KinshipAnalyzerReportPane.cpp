/*
 * Shows the relations a kinship report follows as a diagram of boxes joined by lines, and sets up
 * the pane whose settings decide them. Two tables hold the picture: kBoxes gives position, setting
 * key and kind of control, and kLines gives the connections, both addressed by the Box enum. The
 * view stores no settings of its own; it asks the pane for the value under a key each time it
 * paints. A change therefore only has to reach preferenceValueForKeyHasBeenChanged, which
 * schedules a repaint, and isBoxEnabled then works out the colours anew. The pane must be given to
 * the view before the colours mean anything.
 */
#include "reportpanes/KinshipAnalyzerReportPane.h"

#include "reportpanes/ReportPanesSupport.h"

#include "VTCGContextCreationHelper.h"
#include "VTCGContextDrawingHelper.h"
#include "VTCGContextPathHelper.h"
#include "VTStringDrawingHelper.h"

#include "reports/KinshipAnalyzerReportGenerator.h"

#include "layers/ShadowBlur.h"

#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>

#include <cmath>
#include <functional>

namespace {

// The diagram's shadows: what `shape` paints inside `area`, blurred by 3 points, moved 2 points down and
// right, in black at a third, as drawn shadows fall on the desktop.
void drawShadowOf(QPainter& painter, const QRectF& area, const std::function<void(QPainter&)>& shape)
{
    constexpr qreal blur = 3;
    // The silhouette is made in device pixels so that it stays sharp on high-density screens; a
    // painter without a device counts as 1.
    const qreal scale = painter.device() ? std::max<qreal>(1.0, painter.device()->devicePixelRatioF()) : 1.0;
    // Room for the blur to fade out before the image ends: ceil(3 * 2 + 1) = 7 points on each
    // side.
    const qreal pad = std::ceil(blur * 2 + 1);
    const QRectF padded = area.adjusted(-pad, -pad, pad, pad);
    // A 140 × 40 box gives 154 × 54 pixels at scale 1 and 308 × 108 at scale 2. At least one pixel
    // is kept, because a painter cannot begin on an empty image.
    QImage silhouette((padded.size() * scale).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    silhouette.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the finished silhouette is read below.
        QPainter sp(&silhouette);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.scale(scale, scale);
        // Scale first, then translate: `shape` goes on using the caller's coordinates, and the
        // padded area's top-left corner lands on the image's origin.
        sp.translate(-padded.topLeft());
        shape(sp);
    }
    // The target rectangle is in points, so the larger image shrinks back to its proper size. The
    // blur is multiplied by the scale because it works on the image's pixels.
    painter.drawImage(padded.translated(2, 2), ShadowBlur::shadowImage(silhouette, blur * scale, QColor(0, 0, 0, 85)));
}

// One row of kBoxes. The rows must stand in the order of the Box enum, since the same index picks
// the row, the rectangle and the control. A null key means a box without a control, and titleKey
// is read only when `slider` is false.
struct BoxLayout
{
    double dx;
    double dy;
    const char* key;        // setting edited by the box's control; none for the root
    bool slider;
    const char* titleKey;   // check box title
    const char* identifier; // box title
};

// Positions relative to the view's centre (top-left corners of 140 × 40 boxes), in computing order.
const BoxLayout kBoxes[KinshipAnalyzerReportPanePathOptionsView::BoxCount] = {
    {-110, -20, nullptr, false, nullptr, "_KinshipAnalyzerReportPanePathOptionsView_RootPersonIdentifier"},
    {-262, -20, "showPartners", false, "_KinshipAnalyzerReportPanePathOptionsView_PartnerEnabledCheckBoxTitle",
     "_KinshipAnalyzerReportPanePathOptionsView_PartnerIdentifier"},
    {-110, -72, "showParents", false, "_KinshipAnalyzerReportPanePathOptionsView_ParentsEnabledCheckBoxTitle",
     "_KinshipAnalyzerReportPanePathOptionsView_ParentsIdentifier"},
    {-110, -124, "grandparentsDepth", true, nullptr, "_KinshipAnalyzerReportPanePathOptionsView_GrandparentsDepthIdentifier"},
    {-262, -72, "showParentsInLaw", false, "_KinshipAnalyzerReportPanePathOptionsView_ParentsInLawEnabledCheckBoxTitle",
     "_KinshipAnalyzerReportPanePathOptionsView_ParentsInLawIdentifier"},
    {-262, -124, "grandparentsInLawDepth", true, nullptr,
     "_KinshipAnalyzerReportPanePathOptionsView_GrandparentsInLawDepthIdentifier"},
    {-110, 32, "showChildren", false, "_KinshipAnalyzerReportPanePathOptionsView_ChildrenEnabledCheckBoxTitle",
     "_KinshipAnalyzerReportPanePathOptionsView_ChildrenIdentifier"},
    {-110, 84, "grandchildrenDepth", true, nullptr, "_KinshipAnalyzerReportPanePathOptionsView_GrandchildrenDepthIdentifier"},
    {-262, 32, "showChildrenInLaw", false, "_KinshipAnalyzerReportPanePathOptionsView_ChildrenInLawEnabledCheckBoxTitle",
     "_KinshipAnalyzerReportPanePathOptionsView_ChildrenInlawIdentifier"},
    {-262, 84, "grandchildrenInLawDepth", true, nullptr,
     "_KinshipAnalyzerReportPanePathOptionsView_GrandchildrenInLawDepthIdentifier"},
    {42, -20, "showBrothersAndSisters", false, "_KinshipAnalyzerReportPanePathOptionsView_BrothersAndSistersEnabledCheckBoxTitle",
     "_KinshipAnalyzerReportPanePathOptionsView_BrothersAndSistersIdentifier"},
    {-414, -20, "showBrothersAndSistersInLaw", false,
     "_KinshipAnalyzerReportPanePathOptionsView_BrothersAndSistersInLawEnabledCheckBoxTitle",
     "_KinshipAnalyzerReportPanePathOptionsView_BrothersAndSistersInLawIdentifier"},
    {42, 32, "nephewsAndNeicesDepth", true, nullptr, "_KinshipAnalyzerReportPanePathOptionsView_NephewsAndNeicesDepthIdentifier"},
    {112, -72, "unclesAndAuntsDepth", true, nullptr, "_KinshipAnalyzerReportPanePathOptionsView_UnclesAndAuntsDepthIdentifier"},
    {264, -72, "showUnclesAndAuntsInLaw", false,
     "_KinshipAnalyzerReportPanePathOptionsView_UnclesAndAuntsInLawEnabledCheckBoxTitle",
     "_KinshipAnalyzerReportPanePathOptionsView_UnclesAndAuntsInLawIdentifier"},
    {194, -20, "siblingsOfUnclesAndAuntsDepth", true, nullptr,
     "_KinshipAnalyzerReportPanePathOptionsView_SiblingsOfUnclesAndAuntsDepthIdentifier"},
};

using V = KinshipAnalyzerReportPanePathOptionsView;
// Pairs of boxes joined by a line. Each box except the root stands exactly once on the right, so
// the lines form a tree. They are drawn whatever the settings are, and isBoxEnabled has its own
// conditions, so a new box needs an entry in both places.
const std::pair<V::Box, V::Box> kLines[] = {
    {V::RootPerson, V::Partner},          {V::RootPerson, V::Parents},
    {V::Parents, V::Grandparents},        {V::Partner, V::ParentsInLaw},
    {V::ParentsInLaw, V::GrandparentsInLaw}, {V::RootPerson, V::Children},
    {V::Children, V::Grandchildren},      {V::Children, V::ChildrenInLaw},
    {V::Grandchildren, V::GrandchildrenInLaw}, {V::RootPerson, V::BrothersAndSisters},
    {V::BrothersAndSisters, V::NephewsAndNeices}, {V::Partner, V::BrothersAndSistersInLaw},
    {V::Parents, V::UnclesAndAunts},      {V::UnclesAndAunts, V::UnclesAndAuntsInLaw},
    {V::UnclesAndAunts, V::SiblingsOfUnclesAndAunts},
};

} // namespace

// ---- KinshipAnalyzerReportPanePathOptionsView ----

KinshipAnalyzerReportPanePathOptionsView::KinshipAnalyzerReportPanePathOptionsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("generationsOptionsView"));
    // Holds the outermost boxes with a margin. From the centre at 430, 150 they reach from x = 430
    // - 414 = 16 to 430 + 264 + 140 = 834, and from y = 26 to 274.
    setFixedSize(860, 300);
    // Has to come after the size is set, because the positions are counted from the view's centre.
    calculatePositionsAndGenerateControls();
}

KinshipAnalyzerReportPanePathOptionsView::~KinshipAnalyzerReportPanePathOptionsView() = default;

// Can be called again: the rectangles are computed afresh, while a control that already exists is
// only moved. The view is the parent of the controls and so deletes them.
void KinshipAnalyzerReportPanePathOptionsView::calculatePositionsAndGenerateControls()
{
    const double cx = width() / 2.0;
    const double cy = height() / 2.0;
    for (int i = 0; i < BoxCount; ++i) {
        const BoxLayout& box = kBoxes[i];
        // For Parents this gives x = 430 - 110 = 320 and y = 150 - 72 = 78.
        m_rects[i] = QRectF(cx + box.dx, cy + box.dy, 140, 40);
        if (!box.key)
            continue;
        // The control fills the lower part of the box, under the title, which ends 20 points down.
        // For Parents it lies at 324, 98 and is 132 × 14.
        const QRect controlRect = QRectF(m_rects[i].x() + 4, m_rects[i].y() + 20, 132, 14).toRect();
        if (!m_controls[i]) {
            QWidget* control = nullptr;
            if (box.slider) {
                auto* slider = new QSlider(Qt::Horizontal, this);
                // The same limits as the depth options in paneDefinition. At 0 the relation counts
                // as switched off.
                slider->setRange(0, 32);
                // The report is made again when the user lets go, not at every step.
                slider->setTracking(false);
                control = slider;
            } else {
                auto* check = new QCheckBox(ReportPanesSupport::appString(QString::fromLatin1(box.titleKey)), this);
                QFont font = check->font();
                font.setPointSizeF(10);
                check->setFont(font);
                control = check;
            }
            control->setObjectName(QString::fromLatin1(box.key));
            m_controls[i] = control;
        }
        m_controls[i]->setGeometry(controlRect);
    }
}

// False when no pane is set or the pane has been destroyed, as m_pane then reads as null. An
// invalid value also converts to false.
bool KinshipAnalyzerReportPanePathOptionsView::flag(const char* key) const
{
    return m_pane && m_pane->valueForKey(QString::fromLatin1(key)).toBool();
}

// The counterpart of flag for the sliders, with 0 as the answer when there is no pane.
int KinshipAnalyzerReportPanePathOptionsView::depth(const char* key) const
{
    return m_pane ? m_pane->valueForKey(QString::fromLatin1(key)).toInt() : 0;
}

// A box's own setting is not enough: the relations it is reached through must be on as well. With
// showParents off and grandparentsDepth at 32, Grandparents is still false. The stored depth is
// left alone, so the box turns green again as soon as parents are switched back on.
bool KinshipAnalyzerReportPanePathOptionsView::isBoxEnabled(Box box) const
{
    const bool partners = flag("showPartners");
    const bool parents = flag("showParents");
    const bool children = flag("showChildren");
    const bool siblings = flag("showBrothersAndSisters");
    const int uncles = depth("unclesAndAuntsDepth");
    switch (box) {
    case RootPerson:
        return true;
    case Partner:
        return partners;
    case Parents:
        return parents;
    case Grandparents:
        return parents && depth("grandparentsDepth") > 0;
    case ParentsInLaw:
        return flag("showParentsInLaw") && partners;
    case GrandparentsInLaw:
        return partners && flag("showParentsInLaw") && depth("grandparentsInLawDepth") > 0;
    case Children:
        return children;
    case Grandchildren:
        return children && depth("grandchildrenDepth") > 0;
    case ChildrenInLaw:
        return children && flag("showChildrenInLaw");
    case GrandchildrenInLaw:
        // Depends on the grandchildren, to which kLines also joins it; showChildrenInLaw plays no
        // part here.
        return children && depth("grandchildrenDepth") > 0 && depth("grandchildrenInLawDepth") > 0;
    case BrothersAndSisters:
        return siblings;
    case BrothersAndSistersInLaw:
        // Siblings or partners alone will do, although the diagram draws the line from Partner
        // only.
        return flag("showBrothersAndSistersInLaw") && (siblings || partners);
    case NephewsAndNeices:
        return siblings && depth("nephewsAndNeicesDepth") > 0;
    case UnclesAndAunts:
        return parents && uncles > 0;
    case UnclesAndAuntsInLaw:
        return parents && flag("showUnclesAndAuntsInLaw") && uncles > 0;
    case SiblingsOfUnclesAndAunts:
        // Needs parents and a depth of uncles and aunts above 0, besides its own depth.
        return depth("siblingsOfUnclesAndAuntsDepth") > 0 && parents && uncles > 0;
    // Only the number of boxes, not a box. Naming it instead of writing a default lets the
    // compiler warn when a new enum value has no case.
    case BoxCount:
        break;
    }
    return false;
}

// Runs from centre to centre, so its ends lie underneath the boxes, which are painted later.
void KinshipAnalyzerReportPanePathOptionsView::drawLineFromRect(QPainter& painter, const QRectF& from, const QRectF& to) const
{
    const QPen pen(QColor(0, 0, 0, int(0.75 * 255)), 3, Qt::SolidLine, Qt::RoundCap);
    const auto line = [&](QPainter& p) {
        p.setPen(pen);
        p.drawLine(from.center(), to.center());
    };
    painter.save();
    // The second centre may lie above or left of the first, which gives a negative size, hence
    // normalized. The 2 points make room for the pen, 1.5 to each side. From RootPerson at 390,
    // 150 to Parents at 390, 98 the area becomes 4 wide and 56 high instead of having no width.
    drawShadowOf(painter, QRectF(from.center(), to.center()).normalized().adjusted(-2, -2, 2, 2), line);
    line(painter);
    painter.restore();
}

// Builds the box in layers: shadow, black base, glossy colour, border and title. It uses nothing
// of the view, and the lower part stays free for the control, which is a child widget of its own.
void KinshipAnalyzerReportPanePathOptionsView::drawPersonBoxInRect(QPainter& painter, const QRectF& rect,
                                                                   const QString& identifierKey, bool enabled)
{
    const QColor color = enabled ? QColor::fromRgbF(0.75f, 1.0f, 0.75f) : QColor::fromRgbF(1.0f, 0.5f, 0.5f);
    QPainterPath path;
    VTCGContextPathHelper::appendRoundRectPathInCGContext(path, rect, 10);
    const auto fill = [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(path);
    };
    painter.save();
    drawShadowOf(painter, rect, fill);
    fill(painter);
    painter.restore();

    painter.save();
    // Keeps the gradient inside the rounded corners.
    painter.setClipPath(path);
    VTCGContextDrawingHelper::drawGlossyGradientFromPoint(rect.topLeft(), rect.bottomLeft(), color, 0.75f, &painter);
    painter.restore();

    // The clip was dropped by the restore above. The border is centred on the path, so with the
    // clip still set its outer half would be cut away.
    painter.save();
    painter.setPen(QPen(QColor(0, 0, 0, 128), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();

    QFont font = painter.font();
    font.setBold(true);
    font.setPointSizeF(10);
    // The string drawing takes no painter argument, so the painter is made current for it here.
    // The matching end call must follow.
    VTCGContextCreationHelper::beginPlattformContextWithCGContext(&painter);
    VTStringDrawingHelper::drawBlackEmbossedString(ReportPanesSupport::appString(identifierKey),
                                                   QRectF(rect.x() + 4, rect.y() + 4, rect.width() - 8, 16), font, 1, 5);
    VTCGContextCreationHelper::endPlattformContextWithCGContext(&painter);
}

// The lines go first so that the boxes cover their ends. Nothing is cached: each paint reads the
// current settings through isBoxEnabled.
void KinshipAnalyzerReportPanePathOptionsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& [from, to] : kLines)
        drawLineFromRect(painter, m_rects[from], m_rects[to]);
    for (int i = 0; i < BoxCount; ++i)
        drawPersonBoxInRect(painter, m_rects[i], QString::fromLatin1(kBoxes[i].identifier), isBoxEnabled(Box(i)));
}

// ---- KinshipAnalyzerReportPane ----

const ReportPaneDefinition& KinshipAnalyzerReportPane::paneDefinition()
{
    // Built on the first call and shared from then on; the constructor, the display name and the
    // icon all use this one object.
    static const ReportPaneDefinition definition = [] {
        ReportPaneDefinition s;
        s.nibName = QStringLiteral("KinshipAnalyzerReportPane.nib");
        s.makeGenerator = [](ManagedObjectContext* context) {
            return std::make_unique<KinshipAnalyzerReportGenerator>(context);
        };
        s.nameForm = ReportPaneDefinition::NameForm::PaneNameWithSubject;
        s.nameKey = QStringLiteral("_KinshipAnalyzerReportPaneName");
        s.iconName = QStringLiteral("KinshipReportListIcon.png");
        // Adds a yes/no option with its default. The two zeros stand where the integer options
        // give their limits.
        auto flag = [&s](const char* key, bool value) {
            s.options.push_back({QString::fromLatin1(key), ReportPaneOption::Kind::Bool, value, 0, 0, {}});
        };
        flag("showBirthDate", true);
        for (const char* key : {"showBirthPlace", "showDeathDate", "showDeathPlace"})
            flag(key, false);
        for (const char* key : {"showAdoptedLine", "showStepLine", "showInLawLine", "showExInLawLine", "showPartners",
                                "showParents", "showParentsInLaw", "showChildren", "showChildrenInLaw",
                                "showBrothersAndSisters", "showBrothersAndSistersInLaw", "showUnclesAndAuntsInLaw"})
            flag(key, true);
        // These depths start at their upper limit of 32, so the relations are followed as far as
        // the sliders allow until the user lowers them.
        for (const char* key : {"grandparentsDepth", "grandparentsInLawDepth", "grandchildrenDepth",
                                "grandchildrenInLawDepth", "nephewsAndNeicesDepth", "unclesAndAuntsDepth"})
            s.options.push_back({QString::fromLatin1(key), ReportPaneOption::Kind::Integer, 32, 0, 32, {}});
        // Set apart because its default is an invalid QVariant, which toInt turns into 0, and not
        // 32 as for the other depths.
        s.options.push_back({QStringLiteral("siblingsOfUnclesAndAuntsDepth"), ReportPaneOption::Kind::Integer, QVariant(), 0, 32, {}});
        // The settings that go into the description. showExInLawLine is absent because
        // adjustDescription adds it below, and personObject is listed although it is not among the
        // options above.
        for (const char* key : {"showBirthDate", "showBirthPlace", "showDeathDate", "showDeathPlace", "showAdoptedLine",
                                "showStepLine", "showInLawLine", "showPartners", "showParents", "grandparentsDepth",
                                "showParentsInLaw", "grandparentsInLawDepth", "showChildren", "grandchildrenDepth",
                                "showChildrenInLaw", "grandchildrenInLawDepth", "showBrothersAndSisters",
                                "nephewsAndNeicesDepth", "unclesAndAuntsDepth", "showUnclesAndAuntsInLaw",
                                "showBrothersAndSistersInLaw", "siblingsOfUnclesAndAuntsDepth", "personObject"})
            s.descriptionKeys.append(QString::fromLatin1(key));
        // Former in-laws are followed only while in-laws are.
        s.adjustDescription = [](const BaseReportFunctionPaneController* pane, QVariantMap& description) {
            // With showExInLawLine on and showInLawLine off, the description gets false. The pane
            // is const here, so the user's own setting stays on and counts again once in-laws are
            // followed.
            description.insert(QStringLiteral("showExInLawLine"),
                               pane->valueForKey(QStringLiteral("showExInLawLine")).toBool()
                                   && pane->valueForKey(QStringLiteral("showInLawLine")).toBool());
        };
        return s;
    }();
    return definition;
}

KinshipAnalyzerReportPane::KinshipAnalyzerReportPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonSelectReportFunctionPaneController(description, paneDefinition())
{
}

KinshipAnalyzerReportPane::~KinshipAnalyzerReportPane() = default;

// The view is made without a parent and the pane keeps only a QPointer to it, so the caller has to
// take it over.
QWidget* KinshipAnalyzerReportPane::buildExtraOptionsView()
{
    auto* view = new KinshipAnalyzerReportPanePathOptionsView;
    // Until this is set, each flag reads as false and each depth as 0, and only the root box would
    // be green.
    view->setKinshipAnalyzerReportPane(this);
    m_generationsOptionsView = view;
    return view;
}

// The base class handles the change first. Any key triggers the repaint, since one setting can
// alter several boxes: showParents alone affects six of them. The pointer is null before the view
// is built and after it is destroyed.
void KinshipAnalyzerReportPane::preferenceValueForKeyHasBeenChanged(const QString& key)
{
    BasePersonSelectReportFunctionPaneController::preferenceValueForKeyHasBeenChanged(key);
    if (m_generationsOptionsView)
        m_generationsOptionsView->update();
}
