/*
 * The event handlers here ignore their arguments, and itemCount() answers 0, at which the window's
 * previous and next buttons return without sending a command.
 */
#include "ui/showplaylistviewcontroller.h"

ShowPlaylistViewController::ShowPlaylistViewController(QWidget *parent) : BaseViewController(parent) {}

void ShowPlaylistViewController::dealWithEvents(qint64) {}
void ShowPlaylistViewController::dealSendFileEvent(const fileInfo &) {}
void ShowPlaylistViewController::dealProgressEvent(double) {}
void ShowPlaylistViewController::selectRow(qint64) {}
qint64 ShowPlaylistViewController::itemCount() const
{
    return 0;
}
void ShowPlaylistViewController::connectionEstablished() {}
