// The checked save routine and the pictures and meshes that go through it: a file-size limit,
// a full file system, links, pipes and devices, and the causes a failure names.
#include "core/imgsave.h"
#include "core/savefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so the tests compare
// the result with non-empty contents; a match then also proves that the file is there.
QByteArray filebytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// WriteOnly truncates, so earlier contents are gone even when the write fails. The file closes as
// f goes out of scope, before the caller looks at it.
bool writefile(const QString& path, const QByteArray& b) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

// A noisy picture, so its PNG is tens of kilobytes and cannot shrink below a small limit.
QImage noise(int w, int h) {
    // RGB32 keeps its top byte at 0xFF, which is why each random value is or-ed with 0xFF000000
    // below.
    QImage im(w, h, QImage::Format_RGB32);
    // A fixed seed gives the same pixels on each run, so the compressed size does not drift across
    // the limits the tests set.
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) im.setPixel(x, y, rng() | 0xFF000000u);
    return im;
}

// Files in dir other than the given ones: a failed save leaves no temporary behind.
QStringList leftovers(const QString& dir, const QStringList& known) {
    QStringList r;
    // Hidden and System matter: without them a temporary with a leading dot, or an entry that is
    // not a regular file, would be passed over. Folders are not listed, so a test may create some
    // without naming them in known.
    for (const QString& f :
         QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (!known.contains(f)) r << f;
    return r;
}

// Succeeds when the device takes all six bytes. It leaves the reason alone, so a text found there
// after a failure comes from the save routine itself.
const filewriter hello = [](QIODevice& out, QString*) { return out.write("hello\n") == 6; };

// Each test gets its own fixture object and so its own empty folder, which is removed with its
// contents when the fixture is destroyed.
class Savefile : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const char* n) const { return dir.filePath(QString::fromLatin1(n)); }
};

// A small tmpfs mounted for one test, when this process may mount.
class smallfs {
  public:
    // The mount point has to exist before mount is called, hence the mkpath. A refused mount is
    // not an error here: ok stays false and the test decides to skip.
    explicit smallfs(const QString& at) : where(QFile::encodeName(at)) {
        QDir().mkpath(at);
        ok = ::mount("tmpfs", where.constData(), "tmpfs", 0, "size=96k") == 0;
    }
    // Unmounts just what the constructor mounted. The object is a local of the test body, so this
    // runs before the fixture removes the folder around it, also when an ASSERT leaves the test
    // early.
    ~smallfs() {
        if (ok) ::umount(where.constData());
    }
    bool ok = false;

  private:
    QByteArray where;
};

} // namespace

TEST_F(Savefile, WritesAndReplacesAndKeepsPermissions) {
    ASSERT_TRUE(writefile(path("a.txt"), "old contents"));
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so a replacement
    // made with default permissions would show.
    ASSERT_EQ(::chmod(QFile::encodeName(path("a.txt")).constData(), 0640), 0);
    QString why;
    ASSERT_TRUE(savefile(path("a.txt"), hello, &why)) << why.toStdString();
    EXPECT_EQ(filebytes(path("a.txt")), QByteArray("hello\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("a.txt")).constData(), &st), 0);
    // The mask drops the file type bits that st_mode carries beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(leftovers(dir.path(), {"a.txt"}).isEmpty());
}

TEST_F(Savefile, FailuresKeepTheOldFileAndSayWhy) {
    // This file plays two parts: it is the target that must survive a writer giving up, and a path
    // component that is not a folder.
    ASSERT_TRUE(writefile(path("keep.txt"), "old contents"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // Gives its own reason; the last row expects that text to come back unchanged instead of a
    // general one.
    const filewriter refusing = [](QIODevice&, QString* why) {
        *why = QStringLiteral("nothing to write");
        return false;
    };
    const struct {
        const char* label;
        QString target;
        filewriter write;
        QString reason;
    } cases[] = {
        {"missing folder", path("none/x.txt"), hello, QStringLiteral("no such folder")},
        {"below a file", path("keep.txt") + QStringLiteral("/x.txt"), hello,
         QStringLiteral("no such folder")},
        {"a folder", path("folder"), hello, QStringLiteral("is a folder")},
        {"writer gives up", path("keep.txt"), refusing, QStringLiteral("nothing to write")},
    };
    // The old file is checked after each row, also where it is not the target, so a failure that
    // damages a neighbour is caught under the label of the row that did it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QString why;
        EXPECT_FALSE(savefile(c.target, c.write, &why));
        EXPECT_EQ(why, c.reason);
        EXPECT_EQ(filebytes(path("keep.txt")), QByteArray("old contents"));
        EXPECT_TRUE(leftovers(dir.path(), {"keep.txt"}).isEmpty());
    }
}

TEST_F(Savefile, FileSizeLimitFailsThePictureAndKeepsTheOldOne) {
    const QImage big = noise(200, 150);
    ASSERT_TRUE(writefile(path("out.png"), "old contents"));
    // The limit is set in this process; the save routine keeps SIGXFSZ from ending it.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Copying the old limits keeps the hard limit as it was; lowering that too would stop an
    // unprivileged process from raising the soft limit again.
    rlimit small = old;
    // 12 KiB against 200 * 150 * 3 = 90000 bytes of random colour: the write is bound to cross the
    // limit partway.
    small.rlim_cur = 12288;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString why;
    // The result is stored and checked after the old limit is back. An ASSERT in between could
    // return with the limit still set, and it would then hold for every later test in the process.
    const bool saved = saveimagefile(big, path("out.png"), 80, &why);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(saved);
    EXPECT_EQ(why, QStringLiteral("file too large"));
    EXPECT_EQ(filebytes(path("out.png")), QByteArray("old contents"));
    EXPECT_TRUE(leftovers(dir.path(), {"out.png"}).isEmpty());
}

TEST_F(Savefile, FullFileSystemFailsThePictureAndKeepsTheOldOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const QString at = path("fs");
    // Must outlive each use of the paths below it, as its destructor takes the file system away.
    smallfs fs(at);
    if (!fs.ok) GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
    const QString out = at + QStringLiteral("/out.png");
    // 20000 of the 98304 bytes are taken, which leaves about 78000. The old file has to stay whole
    // while the new one is written, so its space cannot be counted on.
    ASSERT_TRUE(writefile(out, QByteArray(20000, 'o')));
    const QImage big = noise(200, 150); // about 90 KB as PNG: more than the space left
    QString why;
    EXPECT_FALSE(saveimagefile(big, out, 80, &why));
    EXPECT_EQ(why, QStringLiteral("disk full"));
    EXPECT_EQ(filebytes(out), QByteArray(20000, 'o'));
    EXPECT_TRUE(leftovers(at, {"out.png"}).isEmpty());
    // With the space back the same save succeeds.
    ASSERT_TRUE(QFile::remove(out));
    EXPECT_TRUE(saveimagefile(noise(40, 30), out, 80, &why)) << why.toStdString();
}

TEST_F(Savefile, LinkIsFollowedAndStaysALink) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    ASSERT_TRUE(writefile(path("real/target.txt"), "old contents"));
    // The link text is relative and is resolved against the folder that holds the link, not the
    // working directory of the process.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/target.txt"), path("link.txt")));
    ASSERT_TRUE(savefile(path("link.txt"), hello));
    // Renaming a finished temporary over the link itself would leave a plain file here and the old
    // contents in the target.
    EXPECT_TRUE(QFileInfo(path("link.txt")).isSymLink());
    EXPECT_EQ(filebytes(path("real/target.txt")), QByteArray("hello\n"));
    // A link whose target does not exist yet creates it.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/new.txt"), path("dangling.txt")));
    ASSERT_TRUE(savefile(path("dangling.txt"), hello));
    EXPECT_TRUE(QFileInfo(path("dangling.txt")).isSymLink());
    EXPECT_EQ(filebytes(path("real/new.txt")), QByteArray("hello\n"));
}

TEST_F(Savefile, DeviceIsWrittenInPlace) {
    // Behind a link, as a user would name it: /dev/full takes the write and reports a full disk.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path("full.png")));
    QString why;
    // Opening the device works and the write fails with ENOSPC, so the reason has to come from the
    // write.
    EXPECT_FALSE(saveimagefile(noise(20, 20), path("full.png"), 80, &why));
    EXPECT_EQ(why, QStringLiteral("disk full"));
    EXPECT_TRUE(QFileInfo(path("full.png")).isSymLink());
    struct stat st {};
    // The node must still be a character device: replacing it by rename, which root could do,
    // would leave a regular file in its place.
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), path("null.png")));
    EXPECT_TRUE(saveimagefile(noise(20, 20), path("null.png"), 80, &why)) << why.toStdString();
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(Savefile, NamedPipeIsWrittenWhenReadAndRefusedOtherwise) {
    const QByteArray fifo = QFile::encodeName(path("p.png"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
    QString why;
    // With no reader, a blocking open for writing would wait here forever; the save has to return
    // with a refusal instead.
    EXPECT_FALSE(saveimagefile(noise(20, 20), path("p.png"), 80, &why));
    EXPECT_EQ(why, QStringLiteral("a named pipe that nothing reads"));

    // Filled by the reader thread and looked at after join, so it needs no lock.
    QByteArray got;
    std::thread reader([&] {
        QFile f(path("p.png"));
        if (f.open(QIODevice::ReadOnly)) got = f.readAll();
    });
    // Wait until the reader has the pipe open.
    bool saved = false;
    // The reader's open waits for a writer and the save is refused until that reader is there, so
    // the save is retried: up to 200 times with 10 ms between, about two seconds.
    for (int i = 0; i < 200 && !saved; ++i) {
        saved = saveimagefile(noise(20, 20), path("p.png"), 80, &why);
        if (!saved) ::usleep(10000);
    }
    // The reader returns once the writer has closed its end, so after this got holds the whole
    // picture.
    reader.join();
    EXPECT_TRUE(saved) << why.toStdString();
    EXPECT_EQ(QImage::fromData(got).size(), QSize(20, 20));
    struct stat st {};
    ASSERT_EQ(::stat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Errnoreason, NamesTheCommonCauses) {
    EXPECT_EQ(errnoreason(ENOSPC), QStringLiteral("disk full"));
    EXPECT_EQ(errnoreason(EDQUOT), QStringLiteral("disk full"));
    EXPECT_EQ(errnoreason(EACCES), QStringLiteral("permission denied"));
    EXPECT_EQ(errnoreason(ENOENT), QStringLiteral("no such folder"));
    EXPECT_EQ(errnoreason(EFBIG), QStringLiteral("file too large"));
    // A code without a wording of its own must still give some text, so that no failure is
    // reported with an empty reason.
    EXPECT_FALSE(errnoreason(EBADF).isEmpty());
}
