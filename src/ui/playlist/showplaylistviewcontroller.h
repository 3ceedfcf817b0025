#pragma once

#include "control/commandowner.h"
#include "ui/window/baseviewcontroller.h"
#include "upload/fileinfo.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace Ui {
class ShowPlaylistViewController;
}

class PlaylistModel;
class TableCell;
class QModelIndex;

// The play-list screen: the device's list as a table, and everything a person does with it (add
// files, move an entry, set its play count, delete it, clear the list, play an entry). The table
// shows the model, which holds the rows (contentArray); the window hands the outcome of each
// command and of each upload back to this screen.
class ShowPlaylistViewController : public BaseViewController, public CommandOwner
{
    Q_OBJECT
public:
    explicit ShowPlaylistViewController(QWidget *parent = nullptr);
    ~ShowPlaylistViewController() override;

    void viewDidLoad() override;
    void initData() override;
    void initUI() override;
    void initSocket() override;

    // --- the list ---
    // Asks for the list. A quiet download leaves the window's message as it is when the list comes
    // (what a failed upload said stays to be read).
    void refreshList(bool quiet = false);
    // Whether the download that has just ended was a quiet one.
    bool downloadWasQuiet() const { return m_quietDownload; }
    void dealWithEvents(qint64 code);
    void dealDownloadEvent();
    void loadTableData();
    void dealClearListEvent();
    void dealSortListEvent();
    void updateTableView();

    // --- adding files ---
    void clickToAddFile();
    void openPanelForSelectFile();
    // The files of one job (from the picker or a drop), vetted and handed to the file channel.
    void uploadFiles(const QStringList &paths);
    void dealSendFileEvent(const fileInfo &entry);
    void addItem(const fileInfo &entry);

    // --- moving, play counts, deleting, clearing, playing ---
    void clickToUpItem();
    void clickToDownItem();
    void upItemAtIndex(qint64 index);
    void downItemAtIndex(qint64 index);
    void clickToEditItem();
    // The OK of the play-count dialog, with the text typed.
    void clickToSetTimes(const QString &typed);
    void setItemTimesAtIndex(qint64 index, qint64 times);
    void deleteItem(qint64 row);
    void clickToDeleteItem();
    void dealDeleteEvent();
    void clickToClearList();
    void confirmClearList();
    void doubleClickItem(const QModelIndex &index);
    void tableViewSelectionDidChange();

    // --- what the window tells the screen ---
    void dealProgressEvent(double value);
    void setProgressShown(bool shown);
    void jobStarted();
    void jobEnded();
    void selectRow(qint64 row);
    qint64 itemCount() const;
    // The control channel has just been connected: the list is asked for, now or once idle.
    void connectionEstablished();
    // The commands of this screen: the list's download, a delete and a clear.
    bool ownsCommand(qint64 type) const override;
    void commandConfirmed(qint64 type, qint64 event) override;
    void commandFailed(qint64 type, CommandFailure why) override;
    // The play-list send failed: the table may now differ from the device.
    void listSendFailed();
    // Why the device's list could not be read, for the window's message; empty once it has been.
    QString listNotReadText() const;
    // Whether rows may be named by their number; otherwise says why not and returns false.
    bool listReadOrSay();
    // A file of a job did not end acknowledged: the device's list may hold it all the same, and is
    // read again once the job is over (quietly: what the failure said stays to be read).
    void listMayHaveChanged();
    bool isProgressShown() const;
    // Called after every report of either client: runs a download that waits for both to be idle.
    void clientsMayBeIdle();

    // Asks the person for files; tests put their own in place of the file dialog.
    std::function<QStringList()> filePicker;

    bool IsGetStatus = false;
    qint64 selectedRow = -1;
    qint64 deleteRow = -1;
    QStringList fileAllowedTypes;
    PlaylistModel *contentArray = nullptr;
    TableCell *cell = nullptr;

private:
    bool fileIdleOrSay();
    bool controlIdleOrSay();
    bool listSendRunning() const;
    void sendList(qint64 kind);
    void keepPlayingIndexInList();
    QStringList pickFiles();

    bool m_refreshPending = false;
    bool m_refreshQuietly = false; // the pending download follows a failed upload
    bool m_quietDownload = false;  // the download under way is a quiet one
    std::unique_ptr<Ui::ShowPlaylistViewController> m_ui;
};
