#pragma once

#include <QComboBox>

// A combo box that says when its list is about to open and when it has closed, so that its owner
// can fill the list afresh at every opening.
class DropDownBox : public QComboBox
{
    Q_OBJECT
public:
    explicit DropDownBox(QWidget *parent = nullptr);

    void showPopup() override;
    void hidePopup() override;
    bool isPopupShown() const { return m_shown; }

signals:
    void popupAboutToShow();
    void popupHidden();

private:
    bool m_shown = false;
};
