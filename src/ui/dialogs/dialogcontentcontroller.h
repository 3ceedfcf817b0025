#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// What the three kinds of dialog content have in common: the message, an OK button and, for input
// and confirmation, a Cancel button. The buttons report through the signals; the dialog window
// decides what they close it with.
class DialogContentController : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Stored, and shown as plain text (a message may carry a file or device name).
    void setInfoString(const QString &info);
    QString infoStr;

    virtual QString getInputString() const { return QString(); }
    // The widget that takes the keyboard focus when the dialog opens.
    virtual QWidget *initialFocus() const;

signals:
    void okClicked();
    void cancelClicked();

protected:
    // Called by each kind once its layout is built.
    void initWidget(QLabel *info, QPushButton *ok, QPushButton *cancel);

private:
    QLabel *m_info = nullptr;
    QPushButton *m_ok = nullptr;
};
