/*
 * Shows a drop-down whose rows are asked of a delegate whenever the list is about to open. The
 * field's text is kept apart in m_fieldText, so rebuilding the rows does not lose it:
 * showFieldText() puts it back as a row or as the placeholder. Only a pick by the person reaches
 * selectActionWithIndex(); setStringOfIndex() changes the field silently.
 */
#include "ui/comboboxview.h"

#include "platform/log.h"

#include <QAbstractItemView>

ComboBoxView::ComboBoxView(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    setFocusProxy(ui.infoField);
    connect(ui.infoField, &DropDownBox::popupAboutToShow, this, &ComboBoxView::refreshContent);
    connect(ui.infoField, &QComboBox::activated, this, &ComboBoxView::picked);
    // Closing without a pick leaves the field as it was before the list opened.
    connect(ui.infoField, &DropDownBox::popupHidden, this, [this] { showFieldText(m_fieldText); });
}

void ComboBoxView::refreshContent()
{
    if (m_delegate)
        contentArray = m_delegate->prepareContent();
    // Clearing and refilling move the box's current index, which must not go out as a change.
    QSignalBlocker block(ui.infoField);
    ui.infoField->clear();
    for (const QString &text : std::as_const(contentArray)) {
        QString shown = text;
        // Only the shown copy loses its carriage returns; contentArray keeps the full text, which
        // is what matching and the delegate use.
        shown.remove(QLatin1Char('\r'));
        ui.infoField->addItem(shown);
    }
    showFieldText(m_fieldText);
}

void ComboBoxView::showFieldText(const QString &text)
{
    QSignalBlocker block(ui.infoField);
    // The field shows the matching row when the list has one; otherwise the text stands alone
    // (as the placeholder), so an outside click never changes what the field says.
    int row = -1;
    if (!text.isEmpty()) {
        for (int i = 0; i < contentArray.size(); ++i) {
            // The first match wins: with equal texts in rows 1 and 3, row 1 is shown.
            if (contentArray.at(i) == text) {
                row = i;
                break;
            }
        }
    }
    ui.infoField->setCurrentIndex(row);
    ui.infoField->setPlaceholderText(row < 0 ? QString(text).remove(QLatin1Char('\r')) : QString());
}

void ComboBoxView::picked(int index)
{
    if (index < 0 || index >= contentArray.size())
        return;
    // Taken from contentArray by row, since the box's own text may lack carriage returns.
    const QString text = contentArray.at(index);
    m_fieldText = text;
    selectString = text;
    showFieldText(text);
    if (m_delegate)
        m_delegate->selectActionWithIndex(index, text);
}

void ComboBoxView::setStringOfIndex(qint64 index)
{
    if (m_delegate)
        contentArray = m_delegate->prepareContent();
    // An index outside the list, such as -1, leaves the field's text as it was.
    if (index < 0 || index >= contentArray.size())
        return;
    Log::line(QStringLiteral("设置：%1").arg(index));
    {
        QSignalBlocker block(ui.infoField);
        ui.infoField->clear();
        for (const QString &text : std::as_const(contentArray))
            ui.infoField->addItem(QString(text).remove(QLatin1Char('\r')));
    }
    m_fieldText = contentArray.at(index);
    showFieldText(m_fieldText);
}

void ComboBoxView::clearSelectedValue()
{
    m_fieldText.clear();
    showFieldText(QString());
}

void ComboBoxView::showDragWindow()
{
    ui.infoField->showPopup();
}

void ComboBoxView::hideDragWindow()
{
    ui.infoField->hidePopup();
}
