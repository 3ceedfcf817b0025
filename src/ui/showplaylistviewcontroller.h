#pragma once

#include "ui/baseviewcontroller.h"
#include "upload/fileinfo.h"

// The play-list screen.
class ShowPlaylistViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit ShowPlaylistViewController(QWidget *parent = nullptr);

    void dealWithEvents(qint64 code);
    void dealSendFileEvent(const fileInfo &entry);
    void dealProgressEvent(double value);
    // Selects row `row` of the table (none when it is not a row of the list).
    void selectRow(qint64 row);
    qint64 itemCount() const;
    // The control channel has just connected (or accepted the password).
    void connectionEstablished();
};
