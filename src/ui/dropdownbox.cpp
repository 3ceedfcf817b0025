#include "ui/dropdownbox.h"

#include <QAbstractItemView>

void DropDownBox::showPopup()
{
    emit popupAboutToShow();
    QComboBox::showPopup();
    // An empty list opens nothing, and nothing will close.
    m_shown = view() && view()->window()->isVisible();
}

void DropDownBox::hidePopup()
{
    QComboBox::hidePopup();
    if (m_shown) {
        m_shown = false;
        emit popupHidden();
    }
}
