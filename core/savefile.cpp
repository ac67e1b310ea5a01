// Checked, atomic file writing on POSIX: links followed, special files written in place, every
// step's error turned into a short cause.
#include "core/savefile.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

// Reaching the file-size limit must fail the write with EFBIG instead of killing the program,
// and a pipe whose reader has gone must fail it with EPIPE. A handler the program installed
// itself is left alone.
void quietsignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int s : {SIGXFSZ, SIGPIPE}) {
            struct sigaction old {};
            if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
                !(old.sa_flags & SA_SIGINFO))
                std::signal(s, SIG_IGN);
        }
    });
}

// Writes to a file descriptor through a buffer of its own, remembering the first error; the
// buffer is handed on when full and by drain, whose result counts.
class fddevice : public QIODevice {
  public:
    explicit fddevice(int f) : fd(f) {}
    bool isSequential() const override { return true; }
    int err = 0;

    bool drain() {
        rawwrite(buf.constData(), buf.size());
        buf.clear();
        return err == 0;
    }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        if (err != 0) return -1;
        if (buf.isEmpty() && len >= bufsize) {
            // Large blocks go straight through.
            return rawwrite(data, len) ? len : -1;
        }
        buf.append(data, qsizetype(len));
        if (buf.size() >= bufsize && !drain()) return -1;
        return len;
    }

  private:
    static constexpr qsizetype bufsize = qsizetype(1) << 20;
    int fd;
    QByteArray buf;

    bool rawwrite(const char* data, qint64 len) {
        qint64 done = 0;
        while (err == 0 && done < len) {
            const ssize_t n = ::write(fd, data + done, size_t(len - done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                err = errno;
            else if (n == 0)
                err = EIO;
            else
                done += n;
        }
        return err == 0;
    }
};

QByteArray dirof(const QByteArray& p) {
    const qsizetype s = p.lastIndexOf('/');
    if (s < 0) return QByteArrayLiteral(".");
    if (s == 0) return QByteArrayLiteral("/");
    return p.left(s);
}

// Follows symlinks from p to the file a save should replace; false (err set) on a loop or an
// unreadable link. A path that does not exist is returned as it is.
bool followlinks(QByteArray& p, int& err) {
    for (int i = 0; i < 40; ++i) {
        struct stat st {};
        if (::lstat(p.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.constData(), buf, sizeof buf - 1);
        if (n < 0) {
            err = errno;
            return false;
        }
        QByteArray t(buf, qsizetype(n));
        if (!t.startsWith('/')) t = dirof(p) + '/' + t;
        p = t;
    }
    err = ELOOP;
    return false;
}

bool fail(QString* reason, const QString& why) {
    if (reason) *reason = why;
    return false;
}

// Runs the writer on fd and checks what it wrote; the caller closes fd.
bool writeall(int fd, const filewriter& write, QString* reason) {
    fddevice dev(fd);
    dev.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    QString why;
    const bool ok = write(dev, &why);
    if (!dev.drain() || dev.err != 0) return fail(reason, errnoreason(dev.err));
    if (!ok)
        return fail(reason, why.isEmpty() ? QStringLiteral("the contents could not be made") : why);
    return true;
}

// A pipe or a device: written in place, as there is nothing to rename over it.
bool savedirect(const QByteArray& p, const struct stat& st, const filewriter& write,
                QString* reason) {
    int fd = -1;
    if (S_ISFIFO(st.st_mode)) {
        // Opening a pipe nobody reads would wait for ever.
        fd = ::open(p.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENXIO)
            return fail(reason, QStringLiteral("a named pipe that nothing reads"));
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else {
        fd = ::open(p.constData(), O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) return fail(reason, errnoreason(errno));
    bool ok = writeall(fd, write, reason);
    if (ok && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
        ok = fail(reason, errnoreason(errno));
    }
    if (::close(fd) != 0 && ok && errno != EINTR) ok = fail(reason, errnoreason(errno));
    return ok;
}

// A new, empty file beside target, created with the modes a new file gets; -1 with errno set.
int maketemp(const QByteArray& target, QByteArray& tmp) {
    static std::atomic<unsigned> counter{0};
    const QByteArray dir = dirof(target);
    const qsizetype s = target.lastIndexOf('/');
    const QByteArray base = s < 0 ? target : target.mid(s + 1);
    for (int tries = 0; tries < 100; ++tries) {
        tmp = dir + "/." + base.left(200) + '.' + QByteArray::number(qint64(::getpid())) + '.' +
              QByteArray::number(counter++) + ".tmp";
        const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

QString errnoreason(int e) {
    switch (e) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("disk full");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("no such folder");
    case EFBIG:
        return QStringLiteral("file too large");
    case EROFS:
        return QStringLiteral("read-only file system");
    case EISDIR:
        return QStringLiteral("is a folder");
    case ELOOP:
        return QStringLiteral("too many levels of symbolic links");
    case ENAMETOOLONG:
        return QStringLiteral("file name too long");
    case EPIPE:
        return QStringLiteral("the reading end of the pipe was closed");
    case EIO:
        return QStringLiteral("input/output error");
    default:
        break;
    }
    QString s = QString::fromLocal8Bit(std::strerror(e));
    if (!s.isEmpty()) s[0] = s[0].toLower();
    return s;
}

bool savefile(const QString& path, const filewriter& write, QString* reason) {
    quietsignals();
    if (path.isEmpty()) return fail(reason, QStringLiteral("no file name"));
    QByteArray p = QFile::encodeName(path);
    int err = 0;
    if (!followlinks(p, err)) return fail(reason, errnoreason(err));

    struct stat st {};
    const bool exists = ::stat(p.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return fail(reason, errnoreason(EISDIR));
    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
        return savedirect(p, st, write, reason);
    if (exists && !S_ISREG(st.st_mode)) return fail(reason, QStringLiteral("not a regular file"));

    QByteArray tmp;
    const int fd = maketemp(p, tmp);
    if (fd < 0) return fail(reason, errnoreason(errno));
    if (exists) {
        // The new file keeps the old one's permissions and, where allowed, its owner.
        ::fchmod(fd, st.st_mode & 07777);
        if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Kept as created: the file stays readable by whoever saved it.
        }
    }
    bool ok = writeall(fd, write, reason);
    if (ok && ::fsync(fd) != 0) ok = fail(reason, errnoreason(errno));
    if (::close(fd) != 0 && ok && errno != EINTR) ok = fail(reason, errnoreason(errno));
    if (ok && ::rename(tmp.constData(), p.constData()) != 0) ok = fail(reason, errnoreason(errno));
    if (!ok) {
        ::unlink(tmp.constData());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dfd = ::open(dirof(p).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace morvane
