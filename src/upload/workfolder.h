#pragma once

#include <QString>

// Where this process transcodes: a folder "transcode-PID" in the documents folder, made when first
// needed, so that two uploads at once (two runs of the tool, or the tool and the window) never
// share a work file. The file on its way to the device is "out.mp4"; while it goes, the next file of
// the job is converted into "next.mp4", which takes the name "out.mp4" once its own turn comes.
// Removed, with only what we put in it, once a job is over; what a process that was killed left
// behind goes at the next start.
//
// The folder and what is in it are its owner's alone (0700 and 0600): they hold the person's
// pictures and videos.
class WorkFolder
{
public:
    // The folder, created when missing.
    static QString path();
    // "out.mp4" in the folder: the file that is sent.
    static QString workFile();
    // "next.mp4" in the folder: the next file of the job, converted while the current one is sent.
    static QString nextWorkFile();

    // Makes the folder when missing and checks that a file can be written in it, by writing `file`
    // (a path in the folder, removed again; the work file by default). Empty when it can;
    // otherwise the folder that cannot be written (the documents folder when the work folder
    // cannot be made in it), with the details logged.
    static QString unwritableFolder(const QString &file = QString());

    // What ffmpeg is to read for `source`, and the folder to run it in. ffmpeg's picture reader
    // takes a "%" in a path for a frame number ("x%d.png" reads "x1.png"), so a source whose path
    // has one is read through a link with a plain name in the work folder (a copy where no link
    // can be made). The input is empty when neither can be made.
    struct Input
    {
        QString path;
        QString workingDirectory; // empty: any
    };
    static Input plainInput(const QString &source);

    // Removes the work files, the link and the folder itself once it is empty. Never a folder's
    // contents: anything else that is in it stays, and so does the folder.
    static void remove();

    // Removes what earlier runs left behind: in every "transcode-PID" folder of the documents
    // folder whose process no longer exists, the files remove() would remove, and the folder once
    // it is empty. A folder whose process still runs, or may run (a process of that number that
    // we may not look at), stays as it is, and so does anything else.
    static void removeLeftovers();

private:
    static QString folder();
    static QString linkPath(const QString &suffix);
    // The work files, the link or its copy in `dir`, then `dir` when it is empty.
    static void removeOurFiles(const QString &dir);
};
