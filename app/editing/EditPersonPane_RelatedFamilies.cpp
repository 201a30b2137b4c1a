/*
 * Lists the families in which a person is a child and those in which the person is a parent, as
 * rows that paint themselves, with a row for adding a family at the end of each group. buildRows
 * creates the rows and notes the positions of the two add rows; shouldSelectRow compares a clicked
 * row with these, creates a family or takes the row's own, and opens it in a new pane. Changes in
 * the context reach scheduleRedraw, which hands the same rows back to the table, so rows check
 * that their family is still live whenever they use it.
 */
#include "editing/EditPersonPane_RelatedFamilies.h"

#include "editing/EditingSupport.h"

#include "panes/AppImages.h"
#include "panes/Drawing_Additions.h"
#include "panes/GeometryText.h"
#include "panes/PathPaneContainerController.h"

#include "model/ChildRelation.h"
#include "model/Event.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

QFont rowFont(double size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    return font;
}

const QColor kGrey = QColor::fromRgbF(0.5f, 0.5f, 0.5f);

// Rows hold on to records between redraws, so this is asked again at each use rather than once
// when the row is built.
bool live(const ManagedObject* o)
{
    return EditingSupport::isLiveRecord(o);
}

} // namespace

// ---- Rows ----

double EditPersonPane_RelatedFamilies_BaseRow::drawPersonWithGender(QPainter* painter, const Person* person, const QRectF& rect)
{
    // With nothing drawn, the left edge is returned, so whatever follows starts at the beginning
    // of the line.
    if (!person || !live(person))
        return rect.x();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage icon = person->genderIcon();
    double x = rect.x();
    if (!icon.isNull())
        painter->drawImage(QRectF(x, rect.y() + 1, 14, 14), icon);
    // Advances even without an icon, which keeps the names aligned from row to row.
    x += 14;
    const QFont font = rowFont(10);
    const QFontMetricsF metrics(font);
    // The name as text, elided where the row ends.
    const QString name = metrics.elidedText(QStringLiteral(" ") + person->fullName(), Qt::ElideMiddle,
                                            std::max(0.0, rect.right() - x));
    painter->setFont(font);
    painter->setPen(QColor(Qt::black));
    painter->drawText(QRectF(x, rect.y(), std::max(0.0, rect.right() - x), 16), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    // Measures the text as elided, so the result is where the visible name ends. With rect.x() at
    // 20 and a text 80 wide, the icon ends at 34 and the caller gets 114.
    x += metrics.horizontalAdvance(name);
    painter->restore();
    return x;
}

void EditPersonPane_RelatedFamilies_BaseRow::drawDate(QPainter* painter, const QString& eventKey, const QString& date,
                                                       double x, const QRectF& rect)
{
    // A long name may already fill the line; the date is then left out rather than drawn over it.
    if (date.isEmpty() || x >= rect.right())
        return;
    painter->save();
    const QFont font = rowFont(8);
    const QFontMetricsF metrics(font);
    // Leaves a gap of two spaces after the name, measured in the date's smaller font.
    x += metrics.horizontalAdvance(QStringLiteral("  "));
    const QImage icon = Event::iconForEventKey(eventKey);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!icon.isNull()) {
        painter->drawImage(QRectF(x, rect.y(), 16, 16), icon);
        // Unlike in drawPersonWithGender, a missing icon takes no room here, because dates do not
        // line up in a column.
        x += 16;
    }
    painter->setFont(font);
    painter->setPen(kGrey);
    // The gap and the icon may have pushed x past the right edge, so the width is held at zero or
    // more.
    const QString text = metrics.elidedText(date, Qt::ElideRight, std::max(0.0, rect.right() - x));
    painter->drawText(QRectF(x, rect.y() + 2, std::max(0.0, rect.right() - x), 14), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}

void EditPersonPane_RelatedFamilies_ClickableRow::drawInRect(QPainter* painter, const QRectF& rect) const
{
    AquaSelectionTopicTableView_BaseRow::drawInRect(painter, rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half units centre the one-unit outline on pixel rows at the top and bottom when the row
    // lies on whole coordinates.
    const QRectF box = rect.adjusted(30, 4.5, -30, -4.5);
    // A row narrower than the two margins has no box: at width 50, 50 - 60 gives -10 and the
    // drawing is skipped.
    if (box.width() > 0 && box.height() > 0) {
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        DrawingAdditions::fillPath(painter, path, Qt::white, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
        painter->setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.5f), 1));
        painter->drawPath(path);
    }
    const QIcon plus = AppImages::iconNamed(QStringLiteral("SmallPlusButton.png"));
    const QSizeF plusSize = AppImages::sizeOfImageNamed(QStringLiteral("SmallPlusButton.png"));
    if (!plus.isNull())
        painter->drawPixmap(QRectF(rect.x() + 32, rect.y() + 6, plusSize.width(), plusSize.height()).toRect(),
                            plus.pixmap(plusSize.toSize(), AppImages::devicePixelRatio(painter)));
    painter->setFont(rowFont(10));
    painter->setPen(QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    // Starts 50 in from the left to clear the plus image, which is drawn from 32.
    const QRectF text = rect.adjusted(50, 6, -50, -6);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetricsF(painter->font()).elidedText(m_title, Qt::ElideRight, std::max(0.0, text.width())));
    painter->restore();
}

Family* EditPersonPane_RelatedFamilies_ParentsRow::family() const
{
    // A family that is no longer live is handed out as null, so drawing and clicking need only a
    // null test.
    return live(m_family) ? m_family : nullptr;
}

void EditPersonPane_RelatedFamilies_ParentsRow::drawInRect(QPainter* painter, const QRectF& rect) const
{
    AquaSelectionTopicTableView_BaseRow::drawInRect(painter, rect);
    painter->save();
    painter->setPen(QPen(QColor::fromRgbF(0.9f, 0.9f, 0.9f), 1));
    painter->drawLine(QPointF(rect.x(), rect.y() + rect.height() - 0.5), QPointF(rect.right(), rect.y() + rect.height() - 0.5));
    Family* f = family();
    // Indented by 20 and then split in half, man on the left and woman on the right. In a row 220
    // wide the area is 200, so the halves begin at 20 and 120.
    const QRectF area(rect.x() + 20, rect.y() + 3, rect.width() - 20, rect.height() - 5);
    const QRectF left(area.x(), area.y(), area.width() / 2, area.height());
    const QRectF right(area.x() + area.width() / 2, area.y(), area.width() / 2, area.height());
    Person* man = f ? f->man() : nullptr;
    Person* woman = f ? f->woman() : nullptr;
    if (man)
        drawPersonWithGender(painter, man, left);
    if (woman)
        drawPersonWithGender(painter, woman, right);
    // A family that is gone ends here too, since both persons are then null. With just one parent
    // known, the other half stays blank.
    if (!man && !woman) {
        painter->setFont(rowFont(10));
        painter->setPen(kGrey);
        painter->drawText(left, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          EditingSupport::appString(QStringLiteral("_EditPersonPane_RelatedFamilies_NoParentsFoundInFamily")));
    }
    painter->restore();
}

Family* EditPersonPane_RelatedFamilies_PartnersRow::family() const
{
    return live(m_family) ? m_family : nullptr;
}

float EditPersonPane_RelatedFamilies_PartnersRow::height() const
{
    Family* f = family();
    // Must stay in step with the offsets in drawInRect. For three children this is 20 + 3 * 19 =
    // 77; the third name is drawn at 3 + 20 + 2 * 19 = 61 and is 16 high, so it ends exactly at
    // 77.
    return 20.0f + 19.0f * float(f ? f->childRelations().size() : 0);
}

Person* EditPersonPane_RelatedFamilies_PartnersRow::partner() const
{
    Family* f = family();
    if (!f)
        return nullptr;
    // Skips the person whose pane this is, whichever place they hold in the family. Null means
    // that nobody else is recorded as a partner.
    if (Person* man = f->man(); man && man != m_hiddenPerson)
        return man;
    if (Person* woman = f->woman(); woman && woman != m_hiddenPerson)
        return woman;
    return nullptr;
}

void EditPersonPane_RelatedFamilies_PartnersRow::drawInRect(QPainter* painter, const QRectF& rect) const
{
    painter->save();
    painter->setPen(QPen(QColor::fromRgbF(0.9f, 0.9f, 0.9f), 1));
    painter->drawLine(QPointF(rect.x(), rect.y() + rect.height() - 0.5), QPointF(rect.right(), rect.y() + rect.height() - 0.5));
    painter->restore();
    AquaSelectionTopicTableView_BaseRow::drawInRect(painter, rect);
    Family* f = family();
    // The separator and the background are already painted, so a family that is gone leaves a
    // blank row.
    if (!f)
        return;
    painter->save();
    if (Person* p = partner()) {
        const QRectF line(rect.x() + 20, rect.y() + 3, rect.width() - 20, 16);
        const double end = drawPersonWithGender(painter, p, line);
        // The marriage date continues where the partner's name ended, and is elided within the
        // same line.
        drawDate(painter, QStringLiteral("_FamilyEvent_Marriage"), f->marriageDate(), end, line);
    } else {
        painter->setFont(rowFont(10));
        painter->setPen(kGrey);
        painter->drawText(QRectF(rect.x() + 20, rect.y() + 6, rect.width() - 20, 12), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          EditingSupport::appString(QStringLiteral("_EditPersonPane_RelatedFamilies_NoPartnerFoundInFamily")));
    }
    // A local copy, so sorting it for display leaves the family's own order unchanged.
    QList<Person*> children = f->allChildsInFamily();
    std::stable_sort(children.begin(), children.end(), [](Person* a, Person* b) {
        const QDateTime da = a->birthDateAsDate();
        const QDateTime db = b->birthDateAsDate();
        // Dated children come first and undated ones last. Births of 1902, none and 1899 are drawn
        // as 1899, 1902, none.
        if (da.isValid() != db.isValid())
            return da.isValid();
        // Two undated children must compare as equal, so the result is false both ways round and
        // the stable sort keeps their given order.
        return da.isValid() && da < db;
    });
    for (int i = 0; i < children.size(); ++i) {
        // The 20 skips the partner line: the first child starts at 23, the second at 42.
        const QRectF line(rect.x() + 40, rect.y() + 3 + 20 + 19 * i, rect.width() - 40, 19);
        const double end = drawPersonWithGender(painter, children.at(i), line);
        drawDate(painter, QStringLiteral("_PersonEvent_Birth"), children.at(i)->birthDate(), end, line);
    }
    painter->restore();
}

// ---- Sub-view ----

EditPersonPane_RelatedFamilies::EditPersonPane_RelatedFamilies(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

EditPersonPane_RelatedFamilies::~EditPersonPane_RelatedFamilies() = default;

QString EditPersonPane_RelatedFamilies::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditPersonPane_RelatedFamiliesName"));
}

QVariant EditPersonPane_RelatedFamilies::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 140));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

Person* EditPersonPane_RelatedFamilies::person() const
{
    return EditingSupport::recordOfDescription<Person>(functionPaneDescription().get(), QStringLiteral("personObject"));
}

QWidget* EditPersonPane_RelatedFamilies::buildContentViewInCode()
{
    m_relatedFamiliesTableView = new AquaSelectionTopicTableView;
    m_relatedFamiliesTableView->setObjectName(QStringLiteral("relatedFamiliesTableView"));
    m_relatedFamiliesTableView->setShouldSelectRow([](const AquaSelectionTopicTableView::Row&) { return false; });
    // Rows are not selectable; a click (or Return on the current row) acts on the row.
    connect(m_relatedFamiliesTableView, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (m_relatedFamiliesTableView && index.isValid() && index.row() < m_relatedFamiliesTableView->items().size()) {
            // Copied, so the row outlives the call even though shouldSelectRow detaches the table
            // from its data.
            const AquaSelectionTopicTableView::Row row = m_relatedFamiliesTableView->items().at(index.row());
            shouldSelectRow(row);
        }
    });
    // This action gets no index, so it works on the table's current one, which is invalid when no
    // row is current.
    m_relatedFamiliesTableView->setDoubleAction([this] {
        const QModelIndex index = m_relatedFamiliesTableView->currentIndex();
        if (index.isValid() && index.row() < m_relatedFamiliesTableView->items().size()) {
            const AquaSelectionTopicTableView::Row row = m_relatedFamiliesTableView->items().at(index.row());
            shouldSelectRow(row);
        }
    });
    // Needs m_relatedFamiliesTableView to be set, because buildRows returns at once without a
    // table.
    buildRows();
    if (ManagedObjectContext* context = managedObjectContext()) {
        // Names, partners and children shown here redraw when they change.
        QPointer<EditPersonPane_RelatedFamilies> self(this);
        // The token keeps the observer registered until it is reset, and the guarded pointer makes
        // a late notification do nothing once the sub-view is destroyed.
        m_changeToken = NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContext::ObjectsDidChangeNotification, context, [self](const Notification&) {
                if (self)
                    self->scheduleRedraw();
            });
    }
    setFirstKeyView(m_relatedFamiliesTableView);
    return m_relatedFamiliesTableView;
}

void EditPersonPane_RelatedFamilies::scheduleRedraw()
{
    // One edit can send many change notifications; those that arrive before the timer fires share
    // a single redraw.
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    // A zero timer waits until control is back in the event loop. Passing this as context cancels
    // the call if the sub-view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the early return, otherwise the flag would stay set and block later
        // redraws.
        m_redrawPending = false;
        if (!m_relatedFamiliesTableView)
            return;
        // Heights follow the children counts.
        m_relatedFamiliesTableView->setItems(m_relatedFamiliesTableView->items());
        m_relatedFamiliesTableView->viewport()->update();
    });
}

void EditPersonPane_RelatedFamilies::buildRows()
{
    AquaSelectionTopicTableView* table = m_relatedFamiliesTableView;
    Person* p = person();
    if (!table)
        return;
    QList<AquaSelectionTopicTableView::Row> rows;
    rows.append(std::make_shared<AquaSelectionTopicTableView_TopicRow>(
        table, EditingSupport::appString(QStringLiteral("_EditPersonPane_RelatedFamilies_ParentsTopic"))));
    // Without a person both lists are empty, but the headings and the add rows still appear.
    const QList<Family*> parents = p ? p->familiesWithPersonAsChild() : QList<Family*>{};
    for (int i = 0; i < parents.size(); ++i) {
        auto row = std::make_shared<EditPersonPane_RelatedFamilies_ParentsRow>(table, parents.at(i));
        row->setDrawTopOverhangShadow(i == 0);
        rows.append(row);
    }
    auto addParents = std::make_shared<EditPersonPane_RelatedFamilies_ClickableRow>(
        table, EditingSupport::appString(QStringLiteral("_EditPersonPane_RelatedFamilies_AddParentsRow")));
    // The shadow belongs to the first row below the heading, which is the add row when there are
    // no parent families.
    addParents->setDrawTopOverhangShadow(parents.isEmpty());
    // Taken before the append, so it is the index the row is about to get. With two parent
    // families the heading is 0, the families are 1 and 2, and the add row is 3.
    m_addParentsRowIndex = int(rows.size());
    rows.append(addParents);

    rows.append(std::make_shared<AquaSelectionTopicTableView_TopicRow>(
        table, EditingSupport::appString(QStringLiteral("_EditPersonPane_RelatedFamilies_PartnersTopic"))));
    QList<Family*> partners = p ? p->familiesWithPersonAsParent() : QList<Family*>{};
    std::stable_sort(partners.begin(), partners.end(), [](Family* a, Family* b) {
        const QDateTime da = a->marriageDateAsDate();
        const QDateTime db = b->marriageDateAsDate();
        // Same rule as for the children: dated marriages in order, then undated ones as they came.
        if (da.isValid() != db.isValid())
            return da.isValid();
        return da.isValid() && da < db;
    });
    for (int i = 0; i < partners.size(); ++i) {
        // The pane's person is passed along as the one to hide, so the row names the other
        // partner.
        auto row = std::make_shared<EditPersonPane_RelatedFamilies_PartnersRow>(table, partners.at(i), p);
        row->setDrawTopOverhangShadow(i == 0);
        rows.append(row);
    }
    auto addPartner = std::make_shared<EditPersonPane_RelatedFamilies_ClickableRow>(
        table, EditingSupport::appString(QStringLiteral("_EditPersonPane_RelatedFamilies_AddPartnersRow")));
    addPartner->setDrawTopOverhangShadow(partners.isEmpty());
    // Positions run on through both groups: continuing with add row 3, the second heading is 4,
    // three partner families are 5 to 7, and this row is 8. Any row inserted earlier must go in
    // before the index is taken.
    m_addPartnerRowIndex = int(rows.size());
    rows.append(addPartner);
    table->setItems(rows);
    // Counts families; the headings and add rows are left out.
    setNumberOfItemsForDisplayName(int(parents.size() + partners.size()));
}

bool EditPersonPane_RelatedFamilies::shouldSelectRow(const AquaSelectionTopicTableView::Row& row)
{
    AquaSelectionTopicTableView* table = m_relatedFamiliesTableView;
    Person* p = person();
    if (!table || !row || !p)
        return false;
    // Compares pointers, so it finds this very row object; a row that is not in the table gives
    // -1.
    const auto index = table->items().indexOf(row);
    ManagedObjectContext* context = managedObjectContext();
    Family* family = nullptr;
    if (index == m_addParentsRowIndex && context) {
        // The new family has neither man nor woman yet, and the person is its only child.
        family = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context, nullptr, nullptr, {p}));
    } else if (index == m_addPartnerRowIndex && context) {
        // Decides which place the person takes in the new family; the partner's place is left
        // empty, to be filled in the family pane.
        const bool female = p->isFemale();
        family = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context, female ? nullptr : p,
                                                                                    female ? p : nullptr, {}));
    } else if (auto* base = dynamic_cast<EditPersonPane_RelatedFamilies_BaseRow*>(row.get())) {
        // Null if the family has gone since the row was built, which the test below catches.
        family = base->family();
    }
    // Headings, families that are gone and a creation that returned nothing all stop here, before
    // the table is detached.
    if (!family)
        return false;
    PathPaneContainerController* controller = pathPaneContainerController();
    table->removeDelegateAndDataSource();
    // From here on a change notification must not start another redraw, which would hand items
    // back to the table just detached.
    m_changeToken.reset();
    auto description = FunctionPaneDescription::create(QStringLiteral("EditFamilyPane"), context);
    description->localFunctionPaneAttributes().insert(QStringLiteral("familyObject"), family->variant());
    if (controller)
        controller->appendFunctionPaneWithFunctionPaneDescription(description);
    // The click has been dealt with, but rows are not selected, so the answer is the same as on
    // the early exits.
    return false;
}

void EditPersonPane_RelatedFamilies::subViewWillBeRemoved()
{
    // Needed for removals that do not come from a click, where shouldSelectRow has not dropped the
    // token.
    m_changeToken.reset();
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
}
