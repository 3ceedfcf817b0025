#pragma once

#include "platform/dialogpresenter.h"

#include <QDialog>
#include <QPoint>
#include <QRect>

#include <memory>

namespace Ui {
class DialogWindowController;
}

class DialogContentController;

// One modal dialog window: it holds the content for its type (a message, a text prompt or a
// confirmation) and opens at the place the main window gives it.
class DialogWindowController : public QDialog
{
    Q_OBJECT
public:
    explicit DialogWindowController(QWidget *parent = nullptr);
    ~DialogWindowController() override;

    // Makes the content for the dialog type; an input dialog's field follows `input`.
    void setViewControllerWithType(qint64 type, const QString &info, const DialogInput &input = {});
    // The text the input dialog's field holds now; empty for the other kinds.
    QString getInput() const;
    // Where the window's top-left corner goes when it is shown.
    void setCenter(const QPoint &topLeft);
    QPoint parentCenter() const { return m_parentCenter; }
    DialogContentController *content() const { return m_content; }

    // The dialog's place, in screen coordinates (y growing downwards): its lower-left corner
    // 180 points above the bottom of the main window's frame and 180 points left of its vertical
    // centre line, so a 360-point-wide dialog sits centred over the lower part of the window.
    // Without a main window the dialog is centred on `screen` (the available area of the screen
    // that holds the main window, or the primary screen). The result is kept inside `screen`.
    static QPoint placement(const QRect *mainFrame, const QSize &dialog, const QRect &screen);

protected:
    void showEvent(QShowEvent *event) override;

private:
    DialogContentController *m_content = nullptr;
    QPoint m_parentCenter;
    bool m_hasCenter = false;
    std::unique_ptr<Ui::DialogWindowController> m_ui;
};
