#pragma once

#include <QString>

// Where this process transcodes: a folder "transcode-PID" in the documents folder, made when first
// needed, so that two uploads at once (two runs of the tool, or the tool and the window) never
// share a work file. Its work file keeps the name "out.mp4". Removed, with only what we put in it,
// once a job is over.
class WorkFolder
{
public:
    // The folder, created when missing.
    static QString path();
    // "out.mp4" in the folder.
    static QString workFile();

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

    // Removes the work file, the link and the folder itself once it is empty. Never a folder's
    // contents: anything else that is in it stays, and so does the folder.
    static void remove();

private:
    static QString folder();
    static QString linkPath(const QString &suffix);
};
