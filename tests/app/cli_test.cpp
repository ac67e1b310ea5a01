// The command-line programs: the renderer's start-up composite against a reference picture,
// thread counts, projects against the program's own composite, sources with meshes, every kind of
// bad input, inputs beyond the memory budget, outputs that cannot be written whole, and the output
// formats; --help and --version of both programs, the renderer's help against the README, the
// manual pages.
#include "core/imgd.h"
#include "edit/project.h"
#include "mesh/mshbs.h"
#include "tests/guiapp.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;

namespace {

// What one finished child process left behind: its exit code and everything it wrote to the two
// streams, already decoded to text. Both render() and program() return it, so the tests can check
// a failure's code and its message together.
struct run {
    int code;
    QString out, err;
};

// inchild, when given, runs in the child before the renderer starts (limits for one run).
run render(const QStringList& args, const std::function<void()>& inchild = {}) {
    QProcess p;
    // The modifier has to be set before start(), because QProcess calls it in the forked child
    // just before the program is executed. Whatever it changes, such as a resource limit, holds
    // for that child and not for the test process.
    if (inchild) p.setChildProcessModifier(inchild);
    p.start(QStringLiteral(MORVANE_RENDER_EXE), args);
    // EXPECT and not ASSERT, since GoogleTest's ASSERT macros can only return from a void
    // function. A renderer that hangs fails the test after 120 seconds, and the function still
    // returns what it has.
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Brings every picture to one pixel format, so that comparisons look at colours and not at how a
// file type stores them. An unreadable file gives a null image, and two null images compare equal,
// so check the exit code or isNull() before relying on a comparison.
QImage rgb(const QString& path) {
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// The macro and the file name are joined as adjacent string literals at compile time. The start-up
// test compares against this file or rewrites it on request, and the thread test reads it as well.
const QString golden = QStringLiteral(MORVANE_GOLDEN_DATA "/startup_composite.png");

// GoogleTest builds a new fixture object for each test, so every test starts with an empty
// temporary folder of its own, and QTemporaryDir deletes it with its contents afterwards. Tests
// can therefore reuse names such as out.png.
class Cli : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // Only joins the names; the file need not exist, and the tests for missing inputs count on
    // that.
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void writefile(const char* name, const QByteArray& bytes) const {
        QFile f(path(name));
        // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
        // goes on. The file is closed, and so flushed, when f leaves scope, which is before any
        // renderer started later can read it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Writes a mesh of wd x ht cells for a picture of dx x dy pixels. It returns the full path
    // because the tests use it twice: as a command-line argument and as the text an error message
    // has to contain.
    QString savemesh(const char* name, int wd, int ht, float dx, float dy) const {
        mshbs m(wd, ht, 3);
        m.mshini(dx, dy);
        // savemsh() takes no path, so the name must be set before the call.
        m.name = path(name);
        EXPECT_TRUE(m.savemsh());
        return m.name;
    }
};

} // namespace

TEST_F(Cli, StartupCompositeMatchesReference) {
    const QString out = path("x.png");
    const run r = render({QStringLiteral("-o"), out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // MORVANE_REGEN_GOLDEN=1 rewrites the reference picture instead of comparing.
    if (qEnvironmentVariableIntValue("MORVANE_REGEN_GOLDEN") == 1) {
        // QFile::copy() does not overwrite an existing file, so the old reference has to go first.
        // The result of remove() is not checked, which lets the first reference be made where none
        // exists yet.
        QFile::remove(golden);
        ASSERT_TRUE(QFile::copy(out, golden));
        // Skipping instead of passing makes the test report show that nothing was compared in this
        // run.
        GTEST_SKIP() << "reference regenerated";
    }
    const QImage want = rgb(golden);
    ASSERT_FALSE(want.isNull()) << "missing " << golden.toStdString();
    EXPECT_EQ(rgb(out), want);
}

TEST_F(Cli, ThreadCountDoesNotChangeThePicture) {
    const run one = render(
        {QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("-o"), path("a.png")});
    const run many = render(
        {QStringLiteral("--threads"), QStringLiteral("15"), QStringLiteral("-o"), path("b.png")});
    ASSERT_EQ(one.code, 0);
    ASSERT_EQ(many.code, 0);
    EXPECT_EQ(rgb(path("a.png")), rgb(path("b.png")));
    const QImage want = rgb(golden);
    // A missing reference is tolerated here, because the start-up test already reports it; the
    // comparison of the two thread counts stands without it.
    if (!want.isNull()) {
        EXPECT_EQ(rgb(path("a.png")), want);
    }
}

TEST_F(Cli, SourceWithItsMeshAndTheTimer) {
    // A flat picture and a mesh equal to the destination grid: inside the mesh (away from the
    // soft border) the composite shows the picture, outside it the background.
    QImage src(200, 100, QImage::Format_RGB32);
    src.fill(QColor(200, 30, 40));
    ASSERT_TRUE(src.save(path("src.png")));
    QImage bg(200, 100, QImage::Format_RGB32);
    bg.fill(QColor(10, 20, 230));
    ASSERT_TRUE(bg.save(path("bg.bmp")));
    const QString sm = savemesh("src.msh", 8, 4, 200, 100);
    const QString dm = savemesh("dst.msh", 8, 4, 200, 100);
    // A source is given as picture and mesh in one argument, parted by a comma. Source and
    // destination meshes are made with the same numbers, so the warp moves nothing and the colours
    // can be compared exactly.
    const run r = render({QStringLiteral("--source"), path("src.png") + QLatin1Char(',') + sm,
                          QStringLiteral("--dest"), dm, QStringLiteral("--background"),
                          path("bg.bmp"), QStringLiteral("--mask-width"), QStringLiteral("0"),
                          QStringLiteral("--time"), QStringLiteral("-o"), path("out.bmp")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("render: "))) << r.out.toStdString();
    const QImage out = rgb(path("out.bmp"));
    ASSERT_EQ(out.size(), QSize(200, 100));
    // (100, 50) is the centre of the 200 x 100 picture, far from the soft border, and (2, 2) lies
    // near its corner, where the background must show. BMP stores the colours without loss, so
    // exact equality is right.
    EXPECT_EQ(out.pixelColor(100, 50), QColor(200, 30, 40));
    EXPECT_EQ(out.pixelColor(2, 2), QColor(10, 20, 230));
}

TEST_F(Cli, BadInputSaysWhyExitsTwoAndWritesNothing) {
    writefile("notimage.png", "this is text, not a picture");
    writefile("notmesh.msh", "hello\nworld\n");
    QImage pic(64, 48, QImage::Format_RGB32);
    pic.fill(Qt::white);
    ASSERT_TRUE(pic.save(path("pic.png")));
    const QString m3 = savemesh("m3.msh", 3, 3, 64, 48);
    // The two meshes differ in their cell counts, 3 x 3 against 4 x 4, while both are made for the
    // 64 x 48 picture. The refusal is thus about the grid and not about the picture size.
    const QString m4 = savemesh("m4.msh", 4, 4, 64, 48);
    const QString src = QStringLiteral("--source");
    const QString pic1 = path("pic.png");

    // Each row gives the arguments of one failing run without the output option, which the loop
    // appends. Where several things are wrong, names holds the one that must be reported, so the
    // rows also fix the order in which inputs are judged.
    struct {
        const char* label;
        QStringList args;
        QString names; // text the message must contain
    } cases[] = {
        {"missing picture", {src, path("none.png")}, path("none.png")},
        {"not a picture", {src, path("notimage.png")}, path("notimage.png")},
        {"missing background",
         {QStringLiteral("--background"), path("none.bmp")},
         path("none.bmp")},
        {"not a mesh", {QStringLiteral("--dest"), path("notmesh.msh")}, path("notmesh.msh")},
        // Pictures are decoded together; the first bad input in command-line order is told.
        {"first of several bad inputs",
         {src, path("notimage.png"), src, path("none.png"), QStringLiteral("--background"),
          path("none.bmp")},
         path("notimage.png")},
        {"source mesh before a bad background",
         {src, pic1 + QLatin1Char(',') + path("notmesh.msh"), QStringLiteral("--background"),
          path("none.bmp")},
         path("notmesh.msh")},
        {"mesh sizes differ",
         {QStringLiteral("--dest"), m3, src, pic1 + QLatin1Char(',') + m4},
         m4},
        {"fifth source", {src, pic1, src, pic1, src, pic1, src, pic1, src, pic1}, pic1},
        {"unknown option", {QStringLiteral("--frobnicate")}, QStringLiteral("--frobnicate")},
        {"bad grid", {QStringLiteral("--grid"), QStringLiteral("0x5")}, QStringLiteral("0x5")},
        {"bad threads",
         {QStringLiteral("--threads"), QStringLiteral("many")},
         QStringLiteral("many")},
    };
    for (const auto& c : cases) {
        // Adds the label to every failure message inside this turn of the loop; without it a
        // failed check would not tell which row it belongs to.
        SCOPED_TRACE(c.label);
        const QString out = path("out.png");
        // Clears what an earlier row may have left, so the existence check at the end of the turn
        // speaks of this run alone.
        QFile::remove(out);
        const run r = render(c.args + QStringList{QStringLiteral("-o"), out});
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(c.names)) << r.err.toStdString();
        // Exactly one line end: the message must stay a single line, with no usage text or library
        // warnings around it.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST_F(Cli, UnwritableOutputKeepsAnExistingFile) {
    writefile("keep.png", "old contents");
    // A path below a regular file cannot be created, even as root.
    const QString below = path("keep.png") + QStringLiteral("/x.png");
    const run r = render({QStringLiteral("-o"), below});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(below)) << r.err.toStdString();

    // A failing run never touches an existing output.
    const run bad = render(
        {QStringLiteral("--source"), path("none.png"), QStringLiteral("-o"), path("keep.png")});
    EXPECT_EQ(bad.code, 2);
    QFile f(path("keep.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old contents"));

    // A file name whose extension is not an output format is refused like any other bad argument,
    // and no file of that name may be left behind.
    const run ext = render({QStringLiteral("-o"), path("x.gif")});
    EXPECT_EQ(ext.code, 2);
    EXPECT_FALSE(QFile::exists(path("x.gif")));
}

namespace {

// A file that cannot be opened reads as empty. The tests compare the result with non-empty
// contents, so a file that has vanished fails the comparison as it should.
QByteArray bytesof(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Random pixels hardly compress, which keeps the encoded files large enough for the tests that cut
// them in half or run into a size limit. The fixed seed gives the same picture on every run.
QImage noisy(int w, int h) {
    QImage im(w, h, QImage::Format_RGB32);
    std::mt19937 rng(3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) im.setPixel(x, y, rng() | 0xFF000000u);
    return im;
}

} // namespace

TEST_F(Cli, CutOffAndOversizedInputsAreRefusedInOneLine) {
    const QImage im = noisy(320, 240);
    ASSERT_TRUE(im.save(path("whole.jpg"), "JPG", 90));
    ASSERT_TRUE(im.save(path("whole.bmp")));
    ASSERT_TRUE(im.save(path("whole.png")));
    const QByteArray jpg = bytesof(path("whole.jpg")), bmp = bytesof(path("whole.bmp")),
                     png = bytesof(path("whole.png"));
    // The first half keeps the header intact, so the file is still recognised as its type and the
    // fault lies in the pixel data that is missing.
    writefile("half.jpg", jpg.left(jpg.size() / 2));
    writefile("half.bmp", bmp.left(bmp.size() / 2));
    // A BMP's two headers take 14 + 40 = 54 bytes, so 60 bytes leave just 6 bytes of pixel data.
    writefile("tiny.bmp", bmp.left(60));
    writefile("half.png", png.left(png.size() / 2));
    // A mesh of 120 x 120 cells, and a damaged one whose header claims 40000 x 40000 before
    // empty lines: the reader keeps what the lines hold (a 99 x 99 mesh), still too much here.
    const QString big = savemesh("big.msh", 120, 120, 640, 480);
    // A mesh has one more point than cells along each side, so the 10000 line ends match 100 x 100
    // points, which make 99 x 99 cells.
    writefile("claims.msh", QByteArray("damaged\r\n 40000 40000 \r\n") + QByteArray(10000, '\n'));
    // The same, long enough that reading its lines alone would pass the limit.
    writefile("long.msh", QByteArray("damaged\r\n 40000 40000 \r\n") + QByteArray(3 << 20, '\n'));
    const QString src = QStringLiteral("--source"), lim = QStringLiteral("--memory-limit");

    // As well as the offending file or value, each row fixes the reason given. A file refused for
    // the wrong cause, say as cut off when it is too large, would otherwise pass.
    const struct {
        const char* label;
        QStringList args;
        QString names, why;
    } cases[] = {
        {"cut-off JPEG",
         {src, path("half.jpg")},
         path("half.jpg"),
         QStringLiteral("the file is cut off")},
        {"cut-off BMP",
         {src, path("half.bmp")},
         path("half.bmp"),
         QStringLiteral("the file is cut off")},
        {"BMP header only",
         {src, path("tiny.bmp")},
         path("tiny.bmp"),
         QStringLiteral("the file is cut off")},
        {"cut-off PNG",
         {src, path("half.png")},
         path("half.png"),
         QStringLiteral("the file is cut off")},
        {"picture over the limit",
         {lim, QStringLiteral("4M"), src, path("whole.png")},
         path("whole.png"),
         QStringLiteral("needs 2.9 MB, more than the")},
        {"mesh over the limit",
         {lim, QStringLiteral("16M"), QStringLiteral("--dest"), big},
         big,
         QStringLiteral("120 x 120 cells needs")},
        {"damaged mesh header",
         {lim, QStringLiteral("16M"), QStringLiteral("--dest"), path("claims.msh")},
         path("claims.msh"),
         QStringLiteral("99 x 99 cells needs")},
        {"mesh file over the limit",
         {lim, QStringLiteral("16M"), QStringLiteral("--dest"), path("long.msh")},
         path("long.msh"),
         QStringLiteral("reading the file needs 33.0 MB")},
        {"bad limit",
         {lim, QStringLiteral("lots")},
         QStringLiteral("lots"),
         QStringLiteral("--memory-limit wants")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString out = path("out.png");
        QFile::remove(out);
        const run r = render(c.args + QStringList{QStringLiteral("-o"), out});
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(c.names)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.why)) << r.err.toStdString();
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
    // Within a limit that holds them, the same whole inputs render.
    const run ok = render(
        {lim, QStringLiteral("2G"), src, path("whole.jpg"), QStringLiteral("-o"), path("ok.png")});
    // The counterpart to the refusals: it shows that setting a limit, or using this kind of
    // source, does not by itself make a run fail.
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
}

TEST_F(Cli, FileSizeLimitFailsTheRunAndKeepsTheOldOutput) {
    QImage bg = noisy(640, 480);
    ASSERT_TRUE(bg.save(path("bg.png")));
    writefile("out.png", "old contents");
    // SIGXFSZ is left at its default in the child: the renderer must not die of it.
    const run r = render(
        {QStringLiteral("--background"), path("bg.png"), QStringLiteral("-o"), path("out.png")},
        [] {
            // 12288 bytes is far below what 640 x 480 noisy pixels need as a PNG, so the write
            // must hit the limit. By default the kernel answers such a write with SIGXFSZ, which
            // kills the process; only a process that ignores or handles the signal sees the error
            // "file too large".
            rlimit l{12288, 12288};
            ::setrlimit(RLIMIT_FSIZE, &l);
        });
    EXPECT_EQ(r.code, 2);
    // The whole of the error stream is compared, line end included, so any extra output fails the
    // test too.
    EXPECT_EQ(r.err, QStringLiteral("morvane-render: %1: cannot be written: file too large\n")
                         .arg(path("out.png")));
    EXPECT_EQ(bytesof(path("out.png")), QByteArray("old contents"));
}

TEST_F(Cli, FullFileSystemFailsTheRunAndKeepsTheOldOutput) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const QString at = path("fs");
    ASSERT_TRUE(QDir().mkpath(at));
    const QByteArray where = QFile::encodeName(at);
    // 96 KiB is room for the old output of 20000 bytes, but not for the new picture, which is many
    // times larger. A refused mount, common inside containers even for root, skips the test
    // instead of failing it.
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=96k") != 0)
        GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
    // The background goes to the test's ordinary folder, outside the small file system, so that
    // only the output competes for its space.
    ASSERT_TRUE(noisy(640, 480).save(path("bg.png")));
    const QString out = at + QStringLiteral("/out.png");
    {
        // The braces end the life of f before the renderer starts, so the old contents are flushed
        // and already take up their space.
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20000, 'o'));
    }
    const run r =
        render({QStringLiteral("--background"), path("bg.png"), QStringLiteral("-o"), out});
    // The checks from here on are EXPECT, so that a failure among them still reaches the unmount
    // at the end; a folder with a file system mounted in it could not be removed with the fixture.
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, QStringLiteral("morvane-render: %1: cannot be written: disk full\n").arg(out));
    EXPECT_EQ(bytesof(out), QByteArray(20000, 'o'));
    // Hidden files are listed too, so a temporary file left beside the output would raise the
    // count above the one old file.
    EXPECT_EQ(QDir(at).entryList(QDir::Files | QDir::Hidden).size(), 1);
    ::umount(where.constData());
}

TEST_F(Cli, PipesDevicesAndLinksAreNotReplaced) {
    const QByteArray fifo = QFile::encodeName(path("p.png"));
    // Opening a pipe for writing normally blocks until somebody reads from it. This run has no
    // reader, so a renderer that simply waited would run into the time limit in render().
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
    const run nobody = render({QStringLiteral("-o"), path("p.png")});
    EXPECT_EQ(nobody.code, 2);
    EXPECT_TRUE(nobody.err.contains(QStringLiteral("a named pipe that nothing reads")))
        << nobody.err.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(fifo.constData(), &st), 0);
    // The path must still be a pipe after the failed run, not an ordinary file put in its place.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // On Linux every write to /dev/full fails as if the disk were full, so this tests the error
    // path of a device without filling anything. The link gives it a name with a picture
    // extension.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path("full.png")));
    const run full = render({QStringLiteral("-o"), path("full.png")});
    EXPECT_EQ(full.code, 2);
    EXPECT_TRUE(full.err.contains(QStringLiteral("disk full"))) << full.err.toStdString();
    EXPECT_TRUE(QFileInfo(path("full.png")).isSymLink());

    writefile("real.png", "old contents");
    // The target is relative, so it is resolved against the folder of the link, where real.png
    // lies.
    ASSERT_TRUE(QFile::link(QStringLiteral("real.png"), path("link.png")));
    const run link = render({QStringLiteral("-o"), path("link.png")});
    EXPECT_EQ(link.code, 0) << link.err.toStdString();
    EXPECT_TRUE(QFileInfo(path("link.png")).isSymLink());
    // The picture has gone through the link into its target: real.png now holds a 640 x 480
    // picture instead of the old text, while the link itself is still a link.
    EXPECT_EQ(rgb(path("real.png")).size(), QSize(640, 480));
}

// A project renders with the thread and timing options; the picture-building options and a
// project whose picture file is gone are refused.
TEST_F(Cli, ProjectRendersAndRefusesWhatItCannotUse) {
    QImage pic(90, 60, QImage::Format_RGB32);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x) pic.setPixel(x, y, qRgb(x * 2, y * 4, (x + y) % 256));
    ASSERT_TRUE(pic.save(path("p.png")));
    maincore core;
    core.makestartdocs();
    // The background from a file, so the project refers to it.
    imgd shell(90, 60, path("p.png"), QColor(0, 0, 0));
    shell.attach(loadbitmap(path("p.png")));
    auto bg = std::make_shared<imgd>(shell, 0, 0, 0, 0, 2, QColor(0, 0, 0));
    // The origin ties the background to its file, so the saved project refers to p.png instead of
    // standing alone. The missing-picture case further down depends on this.
    bg->origin = fileorigin(path("p.png"));
    core.dt[1][0]->img = bg;
    core.dt[1][0]->makeimd();
    QString err;
    const QString proj = path("x.mvproj");
    ASSERT_TRUE(saveproject(core, {}, proj, err));

    const QString out = path("p_out.png");
    run r = render({QStringLiteral("--project"), proj, QStringLiteral("--threads"),
                    QStringLiteral("2"), QStringLiteral("--time"), QStringLiteral("-o"), out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("render: ")));
    // No size is given on the command line; the 90 x 60 come from the project.
    EXPECT_EQ(QImage(out).size(), QSize(90, 60));

    QFile::remove(out);
    r = render({QStringLiteral("--project"), proj, QStringLiteral("--antialias"),
                QStringLiteral("-o"), out});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--antialias: cannot be combined with --project")));
    EXPECT_FALSE(QFile::exists(out));

    // The same project rendered a moment ago, so the missing picture is the one thing that can
    // make this run fail.
    QFile::remove(path("p.png"));
    r = render({QStringLiteral("--project"), proj, QStringLiteral("-o"), out});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("p.png: the picture's file is missing")))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));

    // Valid JSON with the right format name, so the version number is what the reader has to
    // object to.
    writefile("broken.mvproj", "{\"format\": \"morvane-project\", \"version\": 7}");
    r = render({QStringLiteral("--project"), path("broken.mvproj"), QStringLiteral("-o"), out});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("version 7")));
}

// The file of a project is the composite the desktop program shows after opening it, bit for
// bit, on any number of threads: with neutral destination planes (the command line then writes
// the bitmap from the warped picture alone) and with planes that change colours.
TEST_F(Cli, ProjectFileIsTheCompositeOfTheWholePipeline) {
    QImage pic(120, 90, QImage::Format_RGB32);
    // The picture varies in both directions, so a shifted or swapped pixel shows up in the
    // comparison. qRgb() keeps the low byte of each value: green reaches 255 at y = 85 and starts
    // again with 258 - 256 = 2 at y = 86.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) pic.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) % 256));
    ASSERT_TRUE(pic.save(path("bg.png")));
    for (const bool neutral : {true, false}) {
        maincore core;
        core.makestartdocs();
        imgd shell(120, 90, path("bg.png"), QColor(0, 0, 0));
        shell.attach(loadbitmap(path("bg.png")));
        auto bg = std::make_shared<imgd>(shell, 0, 0, 0, 0, 2, QColor(0, 0, 0));
        bg->origin = fileorigin(path("bg.png"));
        core.dt[1][0]->img = bg;
        core.dt[1][0]->makeimd();
        // A warped destination inside the frame, so the background shows around it.
        mshbs& m = core.dt[1][0]->msh->msh;
        // The bounds are inclusive because a mesh of wd x ht cells has one more point each way.
        // The remainders shift neighbouring points unequally, so the cells are not plain
        // rectangles: point (2, 1) lands at x = 10 + 10 + 1.2 = 21.2 and y = 8 + 3.5 - 0.5 = 11.
        for (int32_t j = 0; j <= m.ht; ++j)
            for (int32_t i = 0; i <= m.wd; ++i)
                m.pt(i, j) = posflt{10 + 5.0f * float(i) + float((i * j) % 3) * 0.6f,
                                    8 + 3.5f * float(j) - float((i + j) % 2) * 0.5f};
        // The second pass sets a block of 6 x 6 entries of plane 1, columns 10 to 15 and rows 8 to
        // 13, which is enough to make the colours no longer neutral.
        if (!neutral)
            for (int32_t q = 0; q < 6; ++q)
                for (int32_t p = 0; p < 6; ++p) m.plane(1, 10 + p, 8 + q) = 40;
        // The loops above write straight into the mesh, so these calls have to come after the last
        // change to m and before the project is saved.
        m.average();
        m.averagebox();
        core.dt[1][0]->msh->mch.culmtrx(m);
        core.dt[1][0]->msh->mch.culmask(m);
        core.dt[1][0]->msh->mch.culclrca(m);
        QString err;
        const QString proj = path(neutral ? "neutral.mvproj" : "coloured.mvproj");
        ASSERT_TRUE(saveproject(core, {}, proj, err)) << err.toStdString();

        // The project opened as the desktop program opens it.
        project pr;
        std::vector<pictureuse> use;
        slottable dt;
        // Each step feeds the next: the file fills pr, pr gives the pictures to use, and both
        // build the slot table. The chain stops at the first failure, so err still holds that
        // step's message.
        ASSERT_TRUE(readproject(proj, pr, err) && autouse(pr, use, err) &&
                    buildproject(pr, use, dt, err))
            << err.toStdString();
        maincore shown;
        installproject(shown, std::move(dt), pr);
        // Makes sure each pass really tests its own case after the trip through the file. If the
        // planes lost their state on the way, both passes would compare the same thing unnoticed.
        ASSERT_EQ(maincore::neutralcolours(*shown.dt[1][0]), neutral);
        const QImage want = shown.dt[1][0]->imd->img->convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(want.size(), QSize(120, 90));
        // One thread, an even split and an odd count larger than that; all must give the same bits
        // as the picture built in this process.
        for (const char* n : {"1", "2", "7"}) {
            const QString out = path("out.png");
            const run r = render({QStringLiteral("--project"), proj, QStringLiteral("--threads"),
                                  QString::fromLatin1(n), QStringLiteral("-o"), out});
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_EQ(rgb(out), want) << (neutral ? "neutral, " : "coloured, ") << n;
        }
    }
}

namespace {

// Runs either program with the display variables under the test's control, where render() passes
// the environment on as it is. With display unset, Qt is given no hint of a window system; with it
// set, the offscreen platform stands in for one.
run program(const QString& exe, const QStringList& args, bool display) {
    QProcess p;
    // A copy of the environment: the removals reach the child and leave the test process, which
    // uses Qt itself, as it was.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a window system at all, --help and --version still answer.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (display) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(exe, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Runs of spaces (no-break ones too) and line ends become one space.
QString squeezed(QString s) {
    s.replace(QChar(0x00a0), QLatin1Char(' '));
    return s.simplified();
}

// One row of the option table with its spacing evened out, so it can be searched for in text that
// is wrapped differently.
struct optionrow {
    QString option, meaning;
};

// The rows of the README's option table of the command-line renderer, backticks dropped.
std::vector<optionrow> readmeoptions() {
    QFile f(QStringLiteral(MORVANE_SOURCE_DIR "/README.md"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    std::vector<optionrow> rows;
    bool inside = false;
    for (const QString& l : lines) {
        // Each second-level heading decides anew whether the rows that follow count. Deeper
        // headings begin with "###", do not match, and so leave the section open.
        if (l.startsWith(QStringLiteral("## ")))
            inside = l.contains(QStringLiteral("command-line renderer"));
        // The backtick after the bar picks out the option rows; the table's title row and its
        // dashed rule do not have it.
        if (!inside || !l.startsWith(QStringLiteral("| `"))) continue;
        const QStringList cells = l.split(QLatin1Char('|'));
        // A row such as "| a | b |" splits into four parts, the first and last being what lies
        // outside the outer bars. Fewer parts would make the indexes 1 and 2 unreliable, so such a
        // line is passed over.
        if (cells.size() < 4) continue;
        auto plain = [](QString c) { return squeezed(c.remove(QLatin1Char('`'))); };
        rows.push_back({plain(cells[1]), plain(cells[2])});
    }
    return rows;
}

QString manpage(const char* name) {
    QProcess p;
    // The letters after -P go to groff's terminal driver and turn off colour escapes and the
    // overstriking used for bold and underlined text. Without them an option name in bold could
    // not be found by a plain search.
    p.start(QStringLiteral("groff"),
            {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-P-cbou"),
             QStringLiteral(MORVANE_SOURCE_DIR "/data/man/") + QLatin1String(name)});
    EXPECT_TRUE(p.waitForFinished(60000));
    // groff's hyphen and minus signs, and its line breaks, read as the plain text.
    QString s = QString::fromUtf8(p.readAllStandardOutput());
    s.replace(QChar(0x2010), QLatin1Char('-')).replace(QChar(0x2212), QLatin1Char('-'));
    return squeezed(s);
}

} // namespace

TEST_F(Cli, HelpAndVersionOfBothProgramsWithoutAWindowSystem) {
    // The cases also cover --help given after a file name: a.png does not exist in this run, and
    // the help must still win with exit code 0.
    const QString gui = QStringLiteral(MORVANE_EXE), cli = QStringLiteral(MORVANE_RENDER_EXE);
    struct {
        QString exe;
        QStringList args;
        QString starts;
    } const cases[] = {
        {gui, {QStringLiteral("--help")}, QStringLiteral("usage: morvane [FILE]...\n")},
        {gui, {QStringLiteral("-h")}, QStringLiteral("usage: morvane [FILE]...\n")},
        {gui,
         {QStringLiteral("a.png"), QStringLiteral("--help")},
         QStringLiteral("usage: morvane ")},
        {gui, {QStringLiteral("--version")}, QStringLiteral("morvane " MORVANE_VERSION "\n")},
        {cli, {QStringLiteral("--help")}, QStringLiteral("usage: morvane-render ")},
        {cli,
         {QStringLiteral("--version")},
         QStringLiteral("morvane-render " MORVANE_VERSION "\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.exe + QLatin1Char(' ') + c.args.join(QLatin1Char(' '))).toStdString());
        const run r = program(c.exe, c.args, false);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(c.starts)) << r.out.toStdString();
        // Help is checked by its beginning alone, as its body may grow; the version line must be
        // the entire output.
        if (c.args.contains(QStringLiteral("--version"))) {
            EXPECT_EQ(r.out, c.starts);
        }
    }
    // An unknown option is refused before any window opens.
    const run bad = program(gui, {QStringLiteral("--frobnicate")}, true);
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("morvane: --frobnicate: unknown option")))
        << bad.err.toStdString();
    EXPECT_TRUE(bad.err.contains(QStringLiteral("usage: morvane [FILE]...")));
}

TEST_F(Cli, RenderHelpPrintsTheOptionTableOfTheReadme) {
    const std::vector<optionrow> rows = readmeoptions();
    // Guards against an empty table: if the README's heading or row style changed, no rows would
    // be found and the loop below would pass without checking anything.
    ASSERT_GE(rows.size(), 10u);
    const run r = render({QStringLiteral("--help")});
    ASSERT_EQ(r.code, 0);
    // Spacing is evened out on both sides, so the help may align and wrap its text freely as long
    // as each option is followed directly by its meaning.
    const QString help = squeezed(r.out);
    for (const optionrow& o : rows)
        EXPECT_TRUE(help.contains(o.option + QLatin1Char(' ') + o.meaning))
            << o.option.toStdString() << " | " << o.meaning.toStdString();
    // And nothing more: one line of the table per option line of the help.
    int helprows = 0;
    // The raw output is split here, since the squeezed text has no line starts left. Together with
    // the search above, the equal count shows that the help has no option the README lacks.
    for (const QString& l : r.out.split(QLatin1Char('\n')))
        if (l.startsWith(QStringLiteral("  -"))) ++helprows;
    EXPECT_EQ(size_t(helprows), rows.size());
}

TEST_F(Cli, ManualPagesFormatCleanlyAndNameEveryOption) {
    if (QStandardPaths::findExecutable(QStringLiteral("groff")).isEmpty())
        GTEST_SKIP() << "groff is not installed";
    for (const char* page : {"morvane.1", "morvane-render.1"}) {
        QProcess p;
        // -ww turns on all of groff's warnings and -z suppresses the formatted page, so anything
        // on the error stream is a complaint about the page's source.
        p.start(QStringLiteral("groff"),
                {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-ww"),
                 QStringLiteral("-z"),
                 QStringLiteral(MORVANE_SOURCE_DIR "/data/man/") + QLatin1String(page)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << page;
        EXPECT_EQ(p.readAllStandardError(), QByteArray()) << page;
    }
    const QString render = manpage("morvane-render.1");
    for (const optionrow& o : readmeoptions()) {
        // Takes the first word and drops its comma, so a cell like "-h, --help" is searched for as
        // "-h".
        const QString name = o.option.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(','));
        EXPECT_TRUE(render.contains(name)) << name.toStdString();
    }
    const QString gui = manpage("morvane.1");
    for (const char* s : {"--help", "--version", ".msh", "Recent files", "source 0"})
        EXPECT_TRUE(gui.contains(QLatin1String(s))) << s;
}

TEST_F(Cli, TiffAndWebpOutputsHoldTheSamePictureAsPng) {
    const run png = render({QStringLiteral("-o"), path("c.png")});
    ASSERT_EQ(png.code, 0) << png.err.toStdString();
    for (const char* name : {"c.tif", "c.tiff", "c.webp"}) {
        const run r = render({QStringLiteral("-o"), path(name)});
        ASSERT_EQ(r.code, 0) << name << ": " << r.err.toStdString();
        // The pixels must match exactly, so a WebP written with lossy compression would fail here.
        EXPECT_EQ(rgb(path(name)), rgb(path("c.png"))) << name;
    }
}

TEST_F(Cli, TheDesktopProgramNamesTheFilesItCannotOpen) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Its settings, should it write any, go to the test's folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    p.setProcessEnvironment(env);
    writefile("notes.txt", "not a picture");
    // One name that does not exist and one file that exists but is of no known kind, to get both
    // messages from a single start.
    p.start(QStringLiteral(MORVANE_EXE), {path("gone.png"), path("notes.txt")});
    // The program stays open with its message box; what it wrote before is enough.
    QString err;
    // Waits at most 600 x 100 ms, about a minute. The text looked for ends the message about the
    // second file, so both messages have normally arrived by then; the pieces are collected in err
    // because one read may hold only part of a line.
    for (int i = 0; i < 600 && !err.contains(QStringLiteral("project file\n")); ++i) {
        p.waitForReadyRead(100);
        err += QString::fromLocal8Bit(p.readAllStandardError());
    }
    // The message box would keep the program running for good, so it is killed, and its exit code
    // says nothing. Waiting afterwards makes sure it is gone before its settings folder is
    // deleted.
    p.kill();
    p.waitForFinished(10000);
    EXPECT_TRUE(err.contains(QStringLiteral("morvane: ") + path("gone.png") +
                             QStringLiteral(": no such file\n")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("morvane: ") + path("notes.txt") +
                             QStringLiteral(": neither a picture, a mesh nor a project file\n")))
        << err.toStdString();
}
