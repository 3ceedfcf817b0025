<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>txt_PlayListTitle</source>
        <translation>Play-list</translation>
    </message>
    <message>
        <source>txt_ColumnName</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>txt_ColumnSize</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>txt_ColumnTimes</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>txt_MediaFiles</source>
        <translation>Pictures and videos</translation>
    </message>
    <message>
        <source>txt_AddFilesTitle</source>
        <translation>Add pictures and videos to the play-list</translation>
    </message>
    <message>
        <source>txt_MessageWithReason</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>txt_TranscodingFile</source>
        <translation>Converting %1: %2%</translation>
    </message>
    <message>
        <source>txt_TranscodingFileOfJob</source>
        <translation>Converting %1 (%3 of %4): %2%</translation>
    </message>
    <message>
        <source>txt_UploadingFileOfJob</source>
        <translation>Uploading %1 (%2 of %3)…</translation>
    </message>
    <message>
        <source>txt_JobDone</source>
        <translation>%1 of %2 files added to the play-list.</translation>
    </message>
    <message>
        <source>txt_JobDoneWithFailures</source>
        <translation>%1 of %2 files added; %3 could not be uploaded.</translation>
    </message>
    <message>
        <source>txt_JobCancelled</source>
        <translation>Upload cancelled: %1 of %2 files were added before.</translation>
    </message>
    <message>
        <source>btn_AddFile</source>
        <translation>Add files…</translation>
    </message>
    <message>
        <source>btn_UpItem</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>btn_DownItem</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>btn_EditItem</source>
        <translation>Play count…</translation>
    </message>
    <message>
        <source>btn_ClearList</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>btn_CancelUpload</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>acc_PlayList</source>
        <translation>Play-list</translation>
    </message>
    <message>
        <source>acc_AddFiles</source>
        <translation>Add files</translation>
    </message>
    <message>
        <source>acc_MoveUp</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>acc_MoveDown</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>acc_SetPlayCount</source>
        <translation>Set play count</translation>
    </message>
    <message>
        <source>acc_ClearList</source>
        <translation>Clear list</translation>
    </message>
    <message>
        <source>acc_Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>acc_UploadProgress</source>
        <translation>Upload progress</translation>
    </message>
    <message>
        <source>acc_CancelUpload</source>
        <translation>Cancel upload</translation>
    </message>
    <message>
        <source>acc_PlayCount</source>
        <translation>Play count</translation>
    </message>
    <message>
        <source>tip_InputTimes</source>
        <translation>Play count for this entry (-1 to 100):</translation>
    </message>
    <message>
        <source>tip_EnsureDeleteItem</source>
        <translation>Delete this entry from the display?</translation>
    </message>
    <message>
        <source>tip_EnsureClearList</source>
        <translation>Delete every entry of the play-list from the display?</translation>
    </message>
    <message>
        <source>tip_UploadSuccess</source>
        <translation>The file is on the display.</translation>
    </message>
    <message>
        <source>tip_UploadFailed</source>
        <translation>The file could not be uploaded.</translation>
    </message>
    <message>
        <source>tip_SortList</source>
        <translation>The new order is saved on the display.</translation>
    </message>
    <message>
        <source>tip_SetTimes</source>
        <translation>The play count is saved on the display.</translation>
    </message>
    <message>
        <source>tip_ListSendFailed</source>
        <translation>The change could not be saved on the display; its own list is read again.</translation>
    </message>
    <message>
        <source>tip_FileSocketDiconnect</source>
        <translation>The connection for files was lost.</translation>
    </message>
    <message>
        <source>tip_TranslatingFile</source>
        <translation>Converting the file for the display…</translation>
    </message>
    <message>
        <source>tip_UploadingFile</source>
        <translation>Uploading the file…</translation>
    </message>
    <message>
        <source>tip_ListNotRead_NotText</source>
        <translation>The display's play-list could not be read: its text is damaged or in an encoding this program does not know.</translation>
    </message>
    <message>
        <source>tip_ListNotRead_TooLong</source>
        <translation>The display's play-list could not be read: the display says it is longer than 1 MiB, more than any play-list holds.</translation>
    </message>
    <message>
        <source>tip_ListNotRead_NotAList</source>
        <translation>The display's play-list could not be read: the display answered with something that is not a play-list.</translation>
    </message>
    <message>
        <source>tip_ListNotRead_Cut</source>
        <translation>The display's play-list could not be read: the connection ended before the whole list had come.</translation>
    </message>
    <message>
        <source>tip_ListNotReadRefused</source>
        <translation>%1 Nothing was changed: entries are moved, counted, deleted or played only once the whole list has been read. It is read again each time the play-list screen is opened.</translation>
    </message>
</context>
</TS>
