#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class ComboBoxView;
}
class QComboBox;

// Supplies the drop-down's texts and hears the pick.
class comboboxDelegate
{
public:
    virtual ~comboboxDelegate() = default;
    // The texts to offer; asked at every opening of the list and by setStringOfIndex.
    virtual QStringList prepareContent() { return {}; }
    // The person picked row `index`, whose text is `data` (exactly as the delegate gave it).
    virtual void selectActionWithIndex(qint64 index, const QString &data)
    {
        Q_UNUSED(index);
        Q_UNUSED(data);
    }
};

// The program's drop-down: a field that shows the current choice and a list that takes fresh
// content from the delegate every time it opens. A pick is reported; closing the list any other
// way (a click outside, Escape, the window losing focus) reports nothing and leaves the field as
// it was. Carriage returns are left out of what the list shows, never out of what it reports.
class ComboBoxView : public QWidget
{
    Q_OBJECT
public:
    explicit ComboBoxView(QWidget *parent = nullptr);
    ~ComboBoxView() override;

    void setDelegate(comboboxDelegate *delegate) { m_delegate = delegate; }
    comboboxDelegate *delegate() const { return m_delegate; }

    // Takes the delegate's content and shows entry `index` in the field, without a report; an
    // index outside the list changes nothing.
    void setStringOfIndex(qint64 index);
    void clearSelectedValue();
    QString getSelectedString() const { return m_fieldText; }

    void showDragWindow();
    void hideDragWindow();
    // Takes the delegate's content again while the list is open (its answer came later).
    void reloadContent() { refreshContent(); }
    bool isDragWindowShow() const;
    // The field that shows the choice and opens the list (its accessible name, a label's buddy).
    QComboBox *field() const;

    QStringList contentArray; // the texts last offered
    QString selectString;     // the text last picked

private:
    void refreshContent();
    void fillRows();
    void showFieldText(const QString &text);
    void picked(int index);

    comboboxDelegate *m_delegate = nullptr;
    QString m_fieldText;
    std::unique_ptr<Ui::ComboBoxView> m_ui;
};
