#pragma once

#include <QString>

// The folder of the program's own files (the transcoding work file, the local copy of the
// play-list): the program's own data folder, QStandardPaths::AppDataLocation (on Linux
// ~/.local/share/PROGRAM), never the person's own Documents folder, where a file called out.mp4 or
// playlist.txt may be theirs. VELTRANE_DOCUMENTS names another folder, so that tests and the
// simulator never touch a person's files.
class Documents
{
public:
    // The folder, created when missing (readable by its owner alone); never ends in "/".
    static QString path();
    // The same folder, not created.
    static QString location();
};
