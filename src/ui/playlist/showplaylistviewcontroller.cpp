#include "ui/playlist/showplaylistviewcontroller.h"

#include "ui_ShowPlaylistViewController.h"

#include "control/controlsocket.h"
#include "control/devicelimits.h"
#include "core/utils.h"
#include "platform/localize.h"
#include "platform/log.h"
#include "ui/playlist/tablecell.h"
#include "upload/filesocket.h"
#include "upload/filetransinfo.h"
#include "upload/playlistmodel.h"

#include <QFileDialog>
#include <QStandardPaths>

#include <utility>

ShowPlaylistViewController::ShowPlaylistViewController(QWidget *parent)
    : BaseViewController(parent), m_ui(std::make_unique<Ui::ShowPlaylistViewController>())
{
    m_ui->setupUi(this);
    contentArray = new PlaylistModel(this);
    cell = new TableCell(this);
    m_ui->playList->setPlaylist(contentArray, cell);

    m_ui->labelTitle->setText(Localize::text("txt_PlayListTitle"));
    const std::pair<QPushButton *, std::pair<const char *, const char *>> buttons[] = {
        {m_ui->btnAddFile, {"btn_AddFile", "acc_AddFiles"}},
        {m_ui->btnUpItem, {"btn_UpItem", "acc_MoveUp"}},
        {m_ui->btnDownItem, {"btn_DownItem", "acc_MoveDown"}},
        {m_ui->btnEditItem, {"btn_EditItem", "acc_SetPlayCount"}},
        {m_ui->btnClearList, {"btn_ClearList", "acc_ClearList"}},
        {m_ui->btnCancelUpload, {"btn_CancelUpload", "acc_CancelUpload"}},
    };
    for (const auto &[button, keys] : buttons) {
        button->setText(Localize::text(keys.first));
        button->setAccessibleName(Localize::text(keys.second));
    }
    m_ui->playList->setAccessibleName(Localize::text("acc_PlayList"));
    m_ui->fileProgress->setAccessibleName(Localize::text("acc_UploadProgress"));

    connect(m_ui->btnAddFile, &QPushButton::clicked, this, &ShowPlaylistViewController::clickToAddFile);
    connect(m_ui->btnUpItem, &QPushButton::clicked, this, &ShowPlaylistViewController::clickToUpItem);
    connect(m_ui->btnDownItem, &QPushButton::clicked, this, &ShowPlaylistViewController::clickToDownItem);
    connect(m_ui->btnEditItem, &QPushButton::clicked, this, &ShowPlaylistViewController::clickToEditItem);
    connect(m_ui->btnClearList, &QPushButton::clicked, this, &ShowPlaylistViewController::clickToClearList);
    connect(m_ui->btnCancelUpload, &QPushButton::clicked, this, [this] {
        // Pressed once is enough: the job ends with its own report.
        m_ui->btnCancelUpload->setEnabled(false);
        fileSocket->cancelJob();
    });
    connect(cell, &TableCell::deleteClicked, this, [this](int row) { deleteItem(row); });
    connect(m_ui->playList, &PlaylistTableView::deleteRequested, this, [this](int row) { deleteItem(row); });
    connect(m_ui->playList, &PlaylistTableView::playRequested, this,
            [this](int row) { doubleClickItem(m_ui->playList->model()->index(row, 0)); });
    connect(m_ui->playList, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.column() != PlaylistModel::ColDelete)
            doubleClickItem(index);
    });
    // Queued: the file manager that dropped waits for the drop to be handled, and the refusals
    // and vetting may open dialogs.
    connect(
        m_ui->playList, &PlaylistTableView::filesDropped, this,
        [this](const QStringList &paths) {
            if (!fileIdleOrSay() || refusedDisconnected())
                return;
            uploadFiles(paths);
        },
        Qt::QueuedConnection);
    connect(m_ui->playList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ShowPlaylistViewController::tableViewSelectionDidChange);
    setProgressShown(false);
    m_ui->btnCancelUpload->hide();
}

ShowPlaylistViewController::~ShowPlaylistViewController() = default;

// ---------------------------------------------------------------------------------------------
// Life of the screen

void ShowPlaylistViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    Log::line(QStringLiteral("ShowPlaylistViewController 初始化"));
}

void ShowPlaylistViewController::initData()
{
    BaseViewController::initData();
    m_ui->fileProgress->setRange(0, 1000);
    m_ui->fileProgress->setValue(0);
    setProgressShown(false);
    fileAllowedTypes = fileTransInfo::allowedExtensions();
}

void ShowPlaylistViewController::initUI()
{
    // The separators, the table's background and the buttons' titles come from the style sheet.
}

void ShowPlaylistViewController::initSocket()
{
    BaseViewController::initSocket();
    refreshList();
}

void ShowPlaylistViewController::refreshList(bool quiet)
{
    m_quietDownload = quiet;
    IsGetStatus = true;
    Log::line(QStringLiteral("发送指令：下载文件列表"));
    if (insSocket->isDisconnected())
        return;
    if (!insSocket->isIdle()) {
        utils->showDialogWithType(InfoDialog, Localize::text("tip_WaitForOperation"));
        return;
    }
    if (fileSocket->isUploading())
        return;
    insSocket->trySend(GetList, 0);
}

void ShowPlaylistViewController::dealWithEvents(qint64 code)
{
    switch (code) {
    case GetList:
        dealDownloadEvent();
        break;
    case ClearList:
        dealClearListEvent();
        break;
    case SendSortedList:
        dealSortListEvent();
        break;
    default:
        break;
    }
}

void ShowPlaylistViewController::dealDownloadEvent()
{
    insSocket->IsGetlist = false;
    loadTableData();
    if (IsGetStatus && insSocket->isIdle())
        insSocket->trySend(GetStatus, 0);
    IsGetStatus = false;
}

void ShowPlaylistViewController::loadTableData()
{
    const QString &text = insSocket->fileListContent;
    contentArray->analyzeListString(text.isNull() ? std::nullopt : std::optional<QString>(text));
    keepPlayingIndexInList();
}

void ShowPlaylistViewController::keepPlayingIndexInList()
{
    if (utils->playingIndex >= contentArray->count())
        utils->playingIndex = -1;
}

void ShowPlaylistViewController::dealClearListEvent()
{
    contentArray->clear();
    utils->playingIndex = -1;
}

void ShowPlaylistViewController::dealSortListEvent()
{
    updateTableView();
}

void ShowPlaylistViewController::updateTableView()
{
    selectRow(selectedRow);
}

void ShowPlaylistViewController::selectRow(qint64 row)
{
    QItemSelectionModel *selection = m_ui->playList->selectionModel();
    if (row < 0 || row >= contentArray->count()) {
        selection->clearSelection();
        m_ui->playList->viewport()->update();
        return;
    }
    const QModelIndex index = m_ui->playList->model()->index(int(row), 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_ui->playList->scrollTo(index);
    m_ui->playList->viewport()->update();
    // A selection that moved with its row reports no change: the row it stands on now counts.
    tableViewSelectionDidChange();
}

qint64 ShowPlaylistViewController::itemCount() const
{
    return contentArray->count();
}

// ---------------------------------------------------------------------------------------------
// Guards: each says why it refuses

bool ShowPlaylistViewController::fileIdleOrSay()
{
    if (fileSocket->isIdle())
        return true;
    utils->showDialogWithType(InfoDialog, Localize::text("tip_IsUploading"));
    return false;
}

bool ShowPlaylistViewController::controlIdleOrSay()
{
    if (insSocket->isIdle())
        return true;
    utils->showDialogWithType(InfoDialog, Localize::text("tip_WaitForOperation"));
    return false;
}

bool ShowPlaylistViewController::listReadOrSay()
{
    // The rows shown are not the device's list (or only part of it): a row's number may name
    // another entry on the device, and a list sent back would drop the entries never read.
    if (insSocket->listIsRead())
        return true;
    Log::line(QStringLiteral("The device's play-list has not been read in full (%1); nothing is sent")
                  .arg(insSocket->listFaultReason()));
    utils->showDialogWithType(InfoDialog, Localize::text("tip_ListNotReadRefused").arg(listNotReadText()));
    return false;
}

QString ShowPlaylistViewController::listNotReadText() const
{
    switch (insSocket->listFault) {
    case ListFault::None:
        break;
    case ListFault::NotText:
        return Localize::text("tip_ListNotRead_NotText");
    case ListFault::TooLong:
        return Localize::text("tip_ListNotRead_TooLong");
    case ListFault::NotAList:
        return Localize::text("tip_ListNotRead_NotAList");
    case ListFault::Cut:
        return Localize::text("tip_ListNotRead_Cut");
    }
    return QString();
}

bool ShowPlaylistViewController::listSendRunning() const
{
    return fileSocket->listSendKind() != -1;
}

// ---------------------------------------------------------------------------------------------
// Adding files

void ShowPlaylistViewController::clickToAddFile()
{
    if (!fileIdleOrSay() || refusedDisconnected())
        return;
    openPanelForSelectFile();
}

QStringList ShowPlaylistViewController::pickFiles()
{
    if (filePicker)
        return filePicker();
    QStringList patterns;
    for (const QString &type : std::as_const(fileAllowedTypes))
        patterns << QStringLiteral("*.") + type;
    const QString filter =
        QStringLiteral("%1 (%2)").arg(Localize::text("txt_MediaFiles"), patterns.join(QLatin1Char(' ')));
    const QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QFileDialog::getOpenFileNames(window(), Localize::text("txt_AddFilesTitle"), start, filter);
}

void ShowPlaylistViewController::openPanelForSelectFile()
{
    const QStringList paths = pickFiles();
    if (paths.isEmpty())
        return;
    // The picker may have been open for a while: look again before anything starts.
    if (!fileIdleOrSay() || refusedDisconnected())
        return;
    uploadFiles(paths);
}

void ShowPlaylistViewController::uploadFiles(const QStringList &paths)
{
    fileTransInfo job = fileTransInfo::initWithType(1, contentArray->getListString());
    job.prepareForTransform(paths); // shows a dialog for each refused file
    fileSocket->uploadFiles(job);
}

void ShowPlaylistViewController::dealSendFileEvent(const fileInfo &entry)
{
    addItem(entry);
}

void ShowPlaylistViewController::addItem(const fileInfo &entry)
{
    contentArray->append(entry);
}

// ---------------------------------------------------------------------------------------------
// Moving an entry and setting its play count

void ShowPlaylistViewController::sendList(qint64 kind)
{
    if (!fileSocket->sendPlayList(contentArray->entries(), kind))
        listSendFailed();
}

void ShowPlaylistViewController::clickToUpItem()
{
    const qint64 r = m_ui->playList->selectionModel()->hasSelection() ? m_ui->playList->currentIndex().row() : -1;
    if (!DeviceLimits::canMoveUp(r, contentArray->count()))
        return;
    // A send in the middle of an upload or of a command would take over what is under way.
    if (refusedDisconnected() || !listReadOrSay() || !fileIdleOrSay() || !controlIdleOrSay())
        return;
    upItemAtIndex(r);
    sendList(SendSortedList);
}

void ShowPlaylistViewController::clickToDownItem()
{
    const qint64 r = m_ui->playList->selectionModel()->hasSelection() ? m_ui->playList->currentIndex().row() : -1;
    if (!DeviceLimits::canMoveDown(r, contentArray->count()))
        return;
    if (refusedDisconnected() || !listReadOrSay() || !fileIdleOrSay() || !controlIdleOrSay())
        return;
    downItemAtIndex(r);
    sendList(SendSortedList);
}

void ShowPlaylistViewController::upItemAtIndex(qint64 index)
{
    if (contentArray->moveUp(index))
        selectedRow = index - 1;
}

void ShowPlaylistViewController::downItemAtIndex(qint64 index)
{
    if (contentArray->moveDown(index))
        selectedRow = index + 1;
}

void ShowPlaylistViewController::clickToEditItem()
{
    selectedRow = m_ui->playList->selectionModel()->hasSelection() ? m_ui->playList->currentIndex().row() : -1;
    if (selectedRow < 0 || selectedRow >= contentArray->count())
        return;
    if (refusedDisconnected() || !listReadOrSay() || !fileIdleOrSay())
        return;
    utils->showDialogWithType(
        InputDialog, Localize::text("tip_InputTimes"), [this](const QString &typed) { clickToSetTimes(typed); },
        [this] { utils->clickToCancel(); }, DialogInput{Localize::text("acc_PlayCount"), false});
}

void ShowPlaylistViewController::clickToSetTimes(const QString &typed)
{
    const qint64 n = PlaylistModel::playCountFromInput(typed);
    utils->dialogWC.reset();
    Log::line(QStringLiteral("设置次数:%1").arg(n));
    // The person may have typed for a while: an upload, a command or a download may have come
    // meanwhile.
    if (refusedDisconnected() || !listReadOrSay() || !fileIdleOrSay() || !controlIdleOrSay())
        return;
    if (selectedRow < 0 || selectedRow >= contentArray->count())
        return;
    setItemTimesAtIndex(selectedRow, n);
    sendList(SendTimesList);
}

void ShowPlaylistViewController::setItemTimesAtIndex(qint64 index, qint64 times)
{
    contentArray->setTimes(index, times);
}

// ---------------------------------------------------------------------------------------------
// Deleting, clearing, playing

void ShowPlaylistViewController::deleteItem(qint64 row)
{
    // A button whose row can no longer be found deletes nothing.
    if (row < 0 || row >= contentArray->count())
        return;
    deleteRow = row;
    Log::line(QStringLiteral("点击了删除:%1").arg(row));
    if (refusedDisconnected() || !listReadOrSay())
        return;
    utils->showDialogWithType(
        EnsureDialog, Localize::text("tip_EnsureDeleteItem"), [this] { clickToDeleteItem(); },
        [this] { utils->clickToCancel(); });
}

void ShowPlaylistViewController::clickToDeleteItem()
{
    utils->dialogWC.reset();
    if (deleteRow < 0 || deleteRow >= contentArray->count())
        return;
    // Sent over a command in flight it would replace that command; during a list send the device
    // would get a list that still holds the row.
    if (refusedDisconnected() || !listReadOrSay())
        return;
    if (!insSocket->isIdle() || listSendRunning()) {
        utils->showDialogWithType(InfoDialog, Localize::text("tip_WaitForOperation"));
        return;
    }
    const qint64 row = deleteRow;
    dealDeleteEvent();
    insSocket->trySend(DeleteItem, qint16(row));
}

void ShowPlaylistViewController::dealDeleteEvent()
{
    contentArray->removeAt(deleteRow);
    if (utils->playingIndex == deleteRow)
        utils->playingIndex = -1;
    else if (utils->playingIndex > deleteRow)
        utils->playingIndex -= 1;
    keepPlayingIndexInList();
}

void ShowPlaylistViewController::clickToClearList()
{
    Log::line(QStringLiteral("发送指令：清空列表"));
    if (refusedDisconnected())
        return;
    utils->showDialogWithType(
        EnsureDialog, Localize::text("tip_EnsureClearList"), [this] { confirmClearList(); },
        [this] { utils->clickToCancel(); });
}

void ShowPlaylistViewController::confirmClearList()
{
    utils->dialogWC.reset();
    if (insSocket->isIdle() && fileSocket->isIdle()) {
        insSocket->trySend(ClearList, 0);
        return;
    }
    utils->showDialogWithType(InfoDialog, Localize::text("tip_WaitForOperation"));
}

void ShowPlaylistViewController::doubleClickItem(const QModelIndex &index)
{
    // The row that was clicked (or chosen with Enter) is the one that plays.
    const qint64 row = index.isValid() ? index.row() : -1;
    Log::line(QStringLiteral("开始播放：%1").arg(row));
    utils->playingIndex = row;
    if (row < 0 || row >= contentArray->count())
        return;
    if (!listReadOrSay() || !controlIdleOrSay())
        return;
    insSocket->trySend(PlayIndex, qint16(row));
}

void ShowPlaylistViewController::tableViewSelectionDidChange()
{
    const QModelIndexList rows = m_ui->playList->selectionModel()->selectedRows();
    utils->playingIndex = rows.isEmpty() ? -1 : rows.first().row();
}

// ---------------------------------------------------------------------------------------------
// What the window tells the screen

void ShowPlaylistViewController::dealProgressEvent(double value)
{
    // A file of 0 bytes (or a report out of range) never makes the bar jump or break.
    const double v = value >= 0.0 && value <= 1.0 ? value : (value > 1.0 ? 1.0 : 0.0);
    m_ui->fileProgress->setValue(int(v * 1000.0 + 0.5));
}

bool ShowPlaylistViewController::isProgressShown() const
{
    return !m_ui->fileProgress->isHidden();
}

void ShowPlaylistViewController::setProgressShown(bool shown)
{
    m_ui->fileProgress->setVisible(shown);
    if (!shown)
        m_ui->fileProgress->setValue(0);
    m_ui->progressView->setVisible(shown || !m_ui->btnCancelUpload->isHidden());
    m_ui->speratorLine4->setVisible(m_ui->progressView->isVisibleTo(this));
    m_ui->speratorLine5->setVisible(false);
}

void ShowPlaylistViewController::jobStarted()
{
    m_ui->btnCancelUpload->show();
    m_ui->btnCancelUpload->setEnabled(true);
    setProgressShown(!m_ui->fileProgress->isHidden());
}

void ShowPlaylistViewController::jobEnded()
{
    m_ui->btnCancelUpload->hide();
    setProgressShown(false);
}

void ShowPlaylistViewController::connectionEstablished()
{
    // Shown already, so showing it again will not ask: ask now, or as soon as both are idle.
    if (insSocket->isIdle() && fileSocket->isIdle()) {
        refreshList();
        return;
    }
    m_refreshPending = true;
    m_refreshQuietly = false;
}

bool ShowPlaylistViewController::ownsCommand(qint64 type) const
{
    return type == GetList || type == DeleteItem || type == ClearList;
}

void ShowPlaylistViewController::commandConfirmed(qint64 type, qint64)
{
    // A deleted row was taken off when the delete was sent.
    if (type == GetList || type == ClearList)
        dealWithEvents(type);
}

void ShowPlaylistViewController::commandFailed(qint64 type, CommandFailure)
{
    // The row was taken off at once; the device may still hold it. Its own list is the truth; what
    // the window said about the failure stays.
    if (type == DeleteItem) {
        m_refreshPending = true;
        m_refreshQuietly = true;
    }
}

void ShowPlaylistViewController::listSendFailed()
{
    dealInfo(Localize::text("tip_ListSendFailed"));
    m_refreshPending = true;
    m_refreshQuietly = false;
}

void ShowPlaylistViewController::listMayHaveChanged()
{
    // The acknowledgement is what went missing, not necessarily the file: a table without it would
    // drop it from the device's list with the next move. The device's own list tells.
    m_refreshPending = true;
    m_refreshQuietly = true;
}

void ShowPlaylistViewController::clientsMayBeIdle()
{
    if (!m_refreshPending || insSocket->isDisconnected())
        return;
    // Between two files of a job both may look idle; the files still to come change the list.
    if (!insSocket->isIdle() || !fileSocket->isIdle() || fileSocket->isJobRunning())
        return;
    m_refreshPending = false;
    refreshList(std::exchange(m_refreshQuietly, false));
}
