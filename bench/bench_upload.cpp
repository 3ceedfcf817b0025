// Upload throughput and memory of the file channel, against the simulator in a process of its own.
//
//   bench_upload              runs everything and prints the figures
//   bench_upload --upload PORT FILE   (internal) one upload in a fresh process; prints its figures
//
// Throughput: a 256 MiB work file (transcoding skipped) uploaded by FileSocket, against a plain
// loop that sends the same header and the same bytes to the same simulator in blocking 4096-byte
// writes; the best of five rounds of each, interleaved. Memory: the peak resident size (VmHWM) of
// a fresh process that uploads a 16 MiB and a 256 MiB file.
#include "bench/benchsupport.h"
#include "core/utils.h"
#include "platform/log.h"
#include "upload/fileframes.h"
#include "upload/filesocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

using BenchSupport::MiB;
using BenchSupport::writeFile;
constexpr int kRounds = 5; // the machine may be busy: the best round shows what the code can do

qint64 peakRssKiB()
{
    return BenchSupport::statusKiB("VmHWM");
}

// --- the child: one upload through the file channel ---

class Outcome : public FileSocketDelegate
{
public:
    qint64 event = 0;
    void FileSokcetdealWithRecvData(const std::optional<fileInfo> &, qint64 type) override
    {
        if (type == FileUploaded || type == UploadFailed || type == FileChannelLost || type == AckTimedOut) {
            event = type;
            QTimer::singleShot(0, qApp, [] { qApp->quit(); });
        }
    }
};

int uploadOnce(quint16 port, const QString &file)
{
    Log::installSink([](const QString &) {});
    Utils *u = Utils::shareInstance();
    u->InitDefault();
    u->pinnedDeviceIP = QStringLiteral("127.0.0.1");
    u->pinnedFilePort = port;
    FileSocket *fs = FileSocket::shareInstance();
    Outcome outcome;
    fs->initSocket();
    fs->delegate = &outcome;
    // The step after transcoding: an existing work file, sent as the job's only file.
    fileTransInfo job(1, QString());
    job.fileInfoArray.append(fileInfo::initWithName(QStringLiteral("bench.mp4"), MediaVideo, file));
    fs->fileTransInfo = job;
    fs->fileCount = 1;
    fs->setfileInfoForUpload(0);
    fs->filePath = file;
    fs->currentIns = UploadFile;
    const qint64 before = peakRssKiB();
    QElapsedTimer timer;
    timer.start();
    fs->connectFileServer();
    qApp->exec();
    const qint64 ns = timer.nsecsElapsed();
    std::printf("event %lld ns %lld hwm %lld before %lld\n", qint64(outcome.event), ns, peakRssKiB(), before);
    return outcome.event == FileUploaded ? 0 : 1;
}

// --- the parent ---

struct ChildResult
{
    bool ok = false;
    double seconds = 0;
    qint64 hwmKiB = 0;
    qint64 beforeKiB = 0;
};

ChildResult runChild(quint16 port, const QString &file, const QString &documents)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELTRANE_DOCUMENTS"), documents);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), documents + QStringLiteral("-cache"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--upload"), QString::number(port), file});
    ChildResult r;
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return r;
    const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
    if (f.size() < 8)
        return r;
    r.ok = true;
    r.seconds = double(f.at(3).toLongLong()) / 1e9;
    r.hwmKiB = f.at(5).toLongLong();
    r.beforeKiB = f.at(7).toLongLong();
    return r;
}

// The same header and bytes in blocking 4096-byte writes, then the acknowledgement; seconds or -1.
double plainLoop(quint16 port, const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QElapsedTimer timer;
    timer.start();
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    auto writeAll = [fd](const char *data, qint64 n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, data, size_t(n));
            if (w <= 0)
                return false;
            data += w;
            n -= w;
        }
        return true;
    };
    const QByteArray header = FileFrames::fileHeader(1, in.size(), "bench.mp4");
    bool ok = writeAll(header.constData(), header.size());
    char slice[4096];
    for (qint64 n; ok && (n = in.read(slice, sizeof slice)) > 0;)
        ok = writeAll(slice, n);
    char ack = 0;
    ok = ok && ::read(fd, &ack, 1) == 1 && ack == 1;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ::close(fd);
    return ok ? seconds : -1;
}

int runAll()
{
    const QString shm = QStringLiteral("/dev/shm");
    // Files on a memory file system, so that the disk does not decide the figures.
    QTemporaryDir dir(QDir(shm).exists() ? shm + QStringLiteral("/veltrane-bench-XXXXXX") : QString());
    if (!dir.isValid())
        return 1;
    const QString small = dir.filePath(QStringLiteral("work16.mp4"));
    const QString large = dir.filePath(QStringLiteral("work256.mp4"));
    if (!writeFile(small, 16 * MiB) || !writeFile(large, 256 * MiB)) {
        std::fprintf(stderr, "bench_upload: cannot write the work files in %s\n", qPrintable(dir.path()));
        return 1;
    }
    QDir().mkpath(dir.filePath(QStringLiteral("store")));
    QDir().mkpath(dir.filePath(QStringLiteral("docs")));

    QProcess sim;
    const quint16 port = BenchSupport::startSimulator(sim, dir.filePath(QStringLiteral("store")));
    if (port == 0)
        return 1;

    const QString docs = dir.filePath(QStringLiteral("docs"));
    double bestClient = 1e9;
    double bestPlain = 1e9;
    ChildResult large256;
    for (int round = 0; round < kRounds; ++round) {
        const ChildResult c = runChild(port, large, docs);
        const double p = plainLoop(port, large);
        if (!c.ok || p < 0) {
            std::fprintf(stderr, "bench_upload: an upload failed (round %d)\n", round + 1);
            sim.kill();
            sim.waitForFinished();
            return 1;
        }
        if (round == 0)
            large256 = c;
        bestClient = std::min(bestClient, c.seconds);
        bestPlain = std::min(bestPlain, p);
    }
    const ChildResult small16 = runChild(port, small, docs);
    sim.kill();
    sim.waitForFinished();
    if (!small16.ok)
        return 1;

    const double mb = 256.0 * MiB / 1e6;
    const double client = mb / bestClient;
    const double plain = mb / bestPlain;
    std::printf("256 MiB upload over loopback to veltrane-devicesim (best of %d):\n", kRounds);
    std::printf("  file channel (FileSocket)   %8.1f MB/s  (%.3f s)\n", client, bestClient);
    std::printf("  plain 4096-byte write loop  %8.1f MB/s  (%.3f s)\n", plain, bestPlain);
    std::printf("  ratio                       %8.2f  (target >= 0.70)\n", client / plain);
    std::printf("peak resident memory of an upload process (VmHWM; before the upload in brackets):\n");
    std::printf("   16 MiB file  %7.1f MiB  (%.1f MiB)\n", small16.hwmKiB / 1024.0, small16.beforeKiB / 1024.0);
    std::printf("  256 MiB file  %7.1f MiB  (%.1f MiB)\n", large256.hwmKiB / 1024.0, large256.beforeKiB / 1024.0);
    std::printf("  difference    %7.1f MiB  (target within 8 MiB)\n", (large256.hwmKiB - small16.hwmKiB) / 1024.0);
    const bool met = client / plain >= 0.7 && qAbs(large256.hwmKiB - small16.hwmKiB) <= 8 * 1024;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--upload"))
        return uploadOnce(quint16(args.at(2).toUInt()), args.at(3));
    return runAll();
}
