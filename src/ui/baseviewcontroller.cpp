/*
 * Runs a screen's setup in order: appear() loads data and interface once, then at every showing
 * calls initSocket(), through viewWillAppear(), to fetch the shared clients.
 */
#include "ui/baseviewcontroller.h"

#include "control/controlsocket.h"
#include "core/utils.h"
#include "upload/filesocket.h"

BaseViewController::BaseViewController(QWidget *parent) : QWidget(parent) {}

void BaseViewController::appear()
{
    m_showing = true;
    if (!m_loaded) {
        // Set before the call, so that an appear() from within viewDidLoad() does not load again.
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

void BaseViewController::dealInfo(const QString &info)
{
    if (delegate)
        delegate->delegateOfInfo(info);
}
