#include "ui/dropdownbox.h"

void DropDownBox::showPopup()
{
    emit popupAboutToShow();
    m_shown = true;
    QComboBox::showPopup();
}

void DropDownBox::hidePopup()
{
    QComboBox::hidePopup();
    if (m_shown) {
        m_shown = false;
        emit popupHidden();
    }
}
