/*
 * Gives the screens their first-showing and every-showing steps and one way to tell the person
 * that a command was refused. appear runs viewDidLoad once and then viewWillAppear, which fetches
 * the shared clients again. The refusal checks end in refused(SendResult), which picks the dialog
 * or the operation line.
 */
#include "ui/window/baseviewcontroller.h"

#include "control/controlsocket.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "upload/filesocket.h"

BaseViewController::BaseViewController(QWidget *parent)
    : QWidget(parent), utils(Utils::shareInstance()), insSocket(controlSocket::shareInstance()),
      fileSocket(FileSocket::shareInstance())
{
    // Set before the first showing too: a reaction of the window may reach a screen earlier.
}

void BaseViewController::appear()
{
    m_showing = true;
    if (!m_loaded) {
        // Set before the call, so an appear made from within viewDidLoad would not load the screen
        // twice.
        m_loaded = true;
        viewDidLoad();
    }
    viewWillAppear();
}

void BaseViewController::viewDidLoad()
{
    initData();
    initUI();
}

void BaseViewController::viewWillAppear()
{
    initSocket();
}

void BaseViewController::initData()
{
    utils = Utils::shareInstance();
    utils->isDebug = false;
}

void BaseViewController::initSocket()
{
    insSocket = controlSocket::shareInstance();
    fileSocket = FileSocket::shareInstance();
}

bool BaseViewController::refusedDisconnected()
{
    // The right side runs only when disconnected; it shows the dialog and returns true.
    return insSocket->isDisconnected() && refused(SendResult::Disconnected);
}

bool BaseViewController::refused(SendResult result)
{
    switch (result) {
    case SendResult::Sent:
        return false;
    case SendResult::Busy:
        dealInfo(Localize::text("tip_WaitForOperation"));
        return true;
    case SendResult::Disconnected:
        // Leaves the switch for the dialog below, the one path that gets there by name.
        break;
    }
    utils->showDialogWithType(InfoDialog, Localize::text("tip_NetworkDisconnect"));
    return true;
}

bool BaseViewController::refused(DeviceSettings::Answer answer)
{
    switch (answer) {
    case DeviceSettings::Answer::Busy:
        return refused(SendResult::Busy);
    case DeviceSettings::Answer::Disconnected:
        return refused(SendResult::Disconnected);
    // Other answers are no refusal to send, so nothing is said and the caller goes on.
    default:
        return false;
    }
}

void BaseViewController::dealInfo(const QString &info)
{
    // Without a delegate the message is dropped.
    if (delegate)
        delegate->delegateOfInfo(info);
}
