/*
 * Builds the content widget for a dialog type, wires its answers to accept and reject, and works
 * out where the window goes. The type has to be set before size() is used for a placement, because
 * the content decides the size. A place given through setCenter is only stored, and showEvent
 * applies it.
 */
#include "ui/dialogs/dialogwindowcontroller.h"

#include "ui_DialogWindowController.h"

#include "ui/dialogs/dialogensureviewcontroller.h"
#include "ui/dialogs/dialoginfoviewcontroller.h"
#include "ui/dialogs/dialoginputviewcontroller.h"
#include "ui/look/style.h"

#include <QShowEvent>

#include <algorithm>

DialogWindowController::DialogWindowController(QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::DialogWindowController>())
{
    m_ui->setupUi(this);
    setStyleSheet(Style::sheet());
    // A dialog is answered, not rearranged: no resizing, no help button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(false);
}

DialogWindowController::~DialogWindowController() = default;

void DialogWindowController::setViewControllerWithType(qint64 type, const QString &info, const DialogInput &input)
{
    DialogContentController *content = nullptr;
    switch (type) {
    case InputDialog: {
        auto *in = new DialogInputViewController(m_ui->contentView);
        in->setInputName(input.accessibleName);
        in->setSecret(input.secret);
        content = in;
        break;
    }
    case EnsureDialog:
        content = new DialogEnsureViewController(m_ui->contentView);
        break;
    default:
        content = new DialogInfoViewController(m_ui->contentView);
        break;
    }
    content->setInfoString(info);
    connect(content, &DialogContentController::okClicked, this, &QDialog::accept);
    connect(content, &DialogContentController::cancelClicked, this, &QDialog::reject);
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    m_ui->contentLayout->addWidget(content);
    setWindowTitle(QString());
    adjustSize();
    // The width is at least 360, which the fixed 180-point offset in placement relies on for
    // centring; content that needs 300 still gets 360.
    setFixedSize(std::max(width(), 360), sizeHint().height());
    if (QWidget *focus = content->initialFocus())
        focus->setFocus(Qt::OtherFocusReason);
}

QString DialogWindowController::getInput() const
{
    return m_content ? m_content->getInputString() : QString();
}

void DialogWindowController::setCenter(const QPoint &topLeft)
{
    m_parentCenter = topLeft;
    m_hasCenter = true;
}

// For a frame at (100, 100) of 800 by 600 and a 360 by 150 dialog, left is 100 + 400 - 180 = 320,
// the lower edge is 520 and the top is 370.
QPoint DialogWindowController::placement(const QRect *mainFrame, const QSize &dialog, const QRect &screen)
{
    QPoint p;
    if (mainFrame) {
        const int left = mainFrame->left() + mainFrame->width() / 2 - 180;
        const int bottom = mainFrame->top() + mainFrame->height() - 180; // the dialog's lower edge
        p = QPoint(left, bottom - dialog.height());
    } else {
        p = QPoint(screen.left() + (screen.width() - dialog.width()) / 2,
                   screen.top() + (screen.height() - dialog.height()) / 2);
    }
    if (!screen.isEmpty()) {
        // QRect::right() is left + width - 1, hence the + 1. The inner max keeps the upper bound
        // from falling below the lower one, which std::clamp requires; a dialog wider than the
        // screen then starts at its left edge.
        p.setX(std::clamp(p.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - dialog.width())));
        p.setY(std::clamp(p.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - dialog.height())));
    }
    return p;
}

void DialogWindowController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The move follows the base call because QDialog may position the window itself there.
    if (m_hasCenter)
        move(m_parentCenter);
}
