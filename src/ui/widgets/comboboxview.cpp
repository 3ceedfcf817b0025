#include "ui/widgets/comboboxview.h"

#include "ui_ComboBoxView.h"

#include "platform/log.h"

#include <QAbstractItemView>

ComboBoxView::ComboBoxView(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::ComboBoxView>())
{
    m_ui->setupUi(this);
    setFocusProxy(m_ui->infoField);
    connect(m_ui->infoField, &DropDownBox::popupAboutToShow, this, &ComboBoxView::refreshContent);
    connect(m_ui->infoField, &QComboBox::activated, this, &ComboBoxView::picked);
    // Closing without a pick leaves the field as it was before the list opened.
    connect(m_ui->infoField, &DropDownBox::popupHidden, this, [this] { showFieldText(m_fieldText); });
}

ComboBoxView::~ComboBoxView() = default;

bool ComboBoxView::isDragWindowShow() const
{
    return m_ui->infoField->isPopupShown();
}

QComboBox *ComboBoxView::field() const
{
    return m_ui->infoField;
}

void ComboBoxView::refreshContent()
{
    if (m_delegate)
        contentArray = m_delegate->prepareContent();
    fillRows();
    showFieldText(m_fieldText);
}

void ComboBoxView::fillRows()
{
    QSignalBlocker block(m_ui->infoField);
    m_ui->infoField->clear();
    for (const QString &text : std::as_const(contentArray))
        m_ui->infoField->addItem(QString(text).remove(QLatin1Char('\r')));
}

void ComboBoxView::showFieldText(const QString &text)
{
    QSignalBlocker block(m_ui->infoField);
    // The field shows the matching row when the list has one; otherwise the text stands alone
    // (as the placeholder), so an outside click never changes what the field says.
    const int row = text.isEmpty() ? -1 : int(contentArray.indexOf(text));
    m_ui->infoField->setCurrentIndex(row);
    m_ui->infoField->setPlaceholderText(row < 0 ? QString(text).remove(QLatin1Char('\r')) : QString());
}

void ComboBoxView::picked(int index)
{
    if (index < 0 || index >= contentArray.size())
        return;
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
    if (index < 0 || index >= contentArray.size())
        return;
    Log::line(QStringLiteral("设置：%1").arg(index));
    fillRows();
    m_fieldText = contentArray.at(index);
    showFieldText(m_fieldText);
}

void ComboBoxView::clearSelectedValue()
{
    m_fieldText.clear();
    // A closed list still answers the arrow keys and the wheel with the rows it holds; rows of an
    // earlier search would name one device while the pick selects another.
    {
        QSignalBlocker block(m_ui->infoField);
        m_ui->infoField->clear();
    }
    showFieldText(QString());
}

void ComboBoxView::showDragWindow()
{
    m_ui->infoField->showPopup();
}

void ComboBoxView::hideDragWindow()
{
    m_ui->infoField->hidePopup();
}
