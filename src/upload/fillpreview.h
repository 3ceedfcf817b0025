#pragma once

#include "core/fillmode.h"
#include "upload/stillmaker.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

// The add-files flow's preview: how the first picked file will fill the display's square, before
// anything is sent. A PNG of the file's middle frame (a picture: the picture) at side×side,
// filtered as FillFilter says for the chosen mode, written by ffmpeg (through StillMaker, so the
// picked file is vetted and read as the conversion reads it) into a private temporary folder.
//
// start() returns at once; ready(path) or failed(reason) follows from a MainQueue reaction. A
// start while one is under way replaces it: only the latest start is ever answered. The PNG stays
// until the next start, or until the preview is destroyed (which removes the folder).
class FillPreview : public QObject
{
    Q_OBJECT
public:
    explicit FillPreview(QObject *parent = nullptr);
    ~FillPreview() override;

    void start(const QString &source, FillMode mode, int side);
    void stop();
    bool isRunning() const { return m_maker.isRunning(); }

signals:
    void ready(const QString &pngPath);
    void failed(const QString &reason);

private:
    void finished(quint64 id, const QString &out, const StillMaker::Result &result);

    QTemporaryDir m_dir;
    StillMaker m_maker;
    quint64 m_count = 0; // numbers the starts; only the latest is answered
};
