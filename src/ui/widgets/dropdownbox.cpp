#include "ui/widgets/dropdownbox.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>

DropDownBox::DropDownBox(QWidget *parent) : QComboBox(parent)
{
    // The default delegate ignores the style sheet's row height; the list wants rows a finger
    // or a pointer can hit.
    setItemDelegate(new QStyledItemDelegate(this));
}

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
