#include "familyview/PersonContextViewDuplicatePlaceholderPerson.h"

#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewLine.h"

#include "panes/ImageLayer.h"

PersonContextViewDuplicatePlaceholderPerson::PersonContextViewDuplicatePlaceholderPerson(PersonContextView* view,
                                                                                         PersonContextViewBasePerson* placeholderForPerson)
    : PersonContextViewBasePerson(view), m_placeholderForPerson(placeholderForPerson)
{
}

std::shared_ptr<PersonContextViewDuplicatePlaceholderPerson>
PersonContextViewDuplicatePlaceholderPerson::create(PersonContextView* view, PersonContextViewBasePerson* placeholderForPerson)
{
    auto card = std::make_shared<PersonContextViewDuplicatePlaceholderPerson>(view, placeholderForPerson);
    card->initialize();
    if (view && placeholderForPerson) {
        // A faint line to the card it stands for.
        auto line = std::make_shared<PersonContextViewConnectionLine>(view);
        line->setOpacity(0.25);
        view->addConnectionLine(line);
        line->setLayer1(card);
        line->setLayer2(std::static_pointer_cast<PersonContextViewBaseElement>(placeholderForPerson->shared_from_this()));
    }
    return card;
}

void PersonContextViewDuplicatePlaceholderPerson::updateLayerContents()
{
    // The grey figure is set before the base update runs, and the base update runs even when there
    // is no view or image layer.
    if (PersonContextView* view = personContextView(); view && personImageLayer()) {
        setPersonImage(view->personImageWithName(QStringLiteral("PersonContextViewGrayFigure.png"), QColor(Qt::gray)));
        personImageLayer()->setOpacity(0.5);
    }
    PersonContextViewBasePerson::updateLayerContents();
}

QPointF PersonContextViewDuplicatePlaceholderPerson::connectionPointFromPoint(const QPointF&) const
{
    // Lines end at the card's position from whatever direction they come.
    return position();
}

bool PersonContextViewDuplicatePlaceholderPerson::mouseDown(const QPointF&)
{
    return true;
}

bool PersonContextViewDuplicatePlaceholderPerson::mouseUp(const QPointF&, bool, bool)
{
    return true;
}

bool PersonContextViewDuplicatePlaceholderPerson::mouseDoubleClick(const QPointF&, bool, bool)
{
    return true;
}

bool PersonContextViewDuplicatePlaceholderPerson::mouseEntered()
{
    return true;
}

bool PersonContextViewDuplicatePlaceholderPerson::mouseExited()
{
    return true;
}
