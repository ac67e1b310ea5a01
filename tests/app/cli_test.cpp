// The command-line renderer: the start-up composite against a reference picture, thread
// counts, sources with meshes, and every kind of bad input.
#include "core/imgd.h"
#include "edit/project.h"
#include "mesh/mshbs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

struct run {
    int code;
    QString out, err;
};

run render(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(MORVANE_RENDER_EXE), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

QImage rgb(const QString& path) { return QImage(path).convertToFormat(QImage::Format_RGB32); }

const QString golden = QStringLiteral(MORVANE_GOLDEN_DATA "/startup_composite.png");

// One application object for the whole program (fonts and pictures need it), deleted at the end.
class guiapp : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance()) return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "morvane_app_tests";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
    }
    void TearDown() override {
        delete app;
        app = nullptr;
    }

private:
    QGuiApplication* app = nullptr;
};
[[maybe_unused]] ::testing::Environment* const guienv =
    ::testing::AddGlobalTestEnvironment(new guiapp);

class Cli : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void writefile(const char* name, const QByteArray& bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString savemesh(const char* name, int wd, int ht, float dx, float dy) const {
        mshbs m(wd, ht, 3);
        m.mshini(dx, dy);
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
        QFile::remove(golden);
        ASSERT_TRUE(QFile::copy(out, golden));
        GTEST_SKIP() << "reference regenerated";
    }
    const QImage want = rgb(golden);
    ASSERT_FALSE(want.isNull()) << "missing " << golden.toStdString();
    EXPECT_EQ(rgb(out), want);
}

TEST_F(Cli, ThreadCountDoesNotChangeThePicture) {
    const run one = render({QStringLiteral("--threads"), QStringLiteral("1"), QStringLiteral("-o"), path("a.png")});
    const run many = render({QStringLiteral("--threads"), QStringLiteral("15"), QStringLiteral("-o"), path("b.png")});
    ASSERT_EQ(one.code, 0);
    ASSERT_EQ(many.code, 0);
    EXPECT_EQ(rgb(path("a.png")), rgb(path("b.png")));
    const QImage want = rgb(golden);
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
    const run r = render({QStringLiteral("--source"), path("src.png") + QLatin1Char(',') + sm,
                          QStringLiteral("--dest"), dm, QStringLiteral("--background"), path("bg.bmp"),
                          QStringLiteral("--mask-width"), QStringLiteral("0"), QStringLiteral("--time"),
                          QStringLiteral("-o"), path("out.bmp")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("render: "))) << r.out.toStdString();
    const QImage out = rgb(path("out.bmp"));
    ASSERT_EQ(out.size(), QSize(200, 100));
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
    const QString m4 = savemesh("m4.msh", 4, 4, 64, 48);
    const QString src = QStringLiteral("--source");
    const QString pic1 = path("pic.png");

    struct {
        const char* label;
        QStringList args;
        QString names; // text the message must contain
    } cases[] = {
        {"missing picture", {src, path("none.png")}, path("none.png")},
        {"not a picture", {src, path("notimage.png")}, path("notimage.png")},
        {"missing background", {QStringLiteral("--background"), path("none.bmp")}, path("none.bmp")},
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
        {"mesh sizes differ", {QStringLiteral("--dest"), m3, src, pic1 + QLatin1Char(',') + m4}, m4},
        {"fifth source", {src, pic1, src, pic1, src, pic1, src, pic1, src, pic1}, pic1},
        {"unknown option", {QStringLiteral("--frobnicate")}, QStringLiteral("--frobnicate")},
        {"bad grid", {QStringLiteral("--grid"), QStringLiteral("0x5")}, QStringLiteral("0x5")},
        {"bad threads", {QStringLiteral("--threads"), QStringLiteral("many")}, QStringLiteral("many")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString out = path("out.png");
        QFile::remove(out);
        const run r = render(c.args + QStringList{QStringLiteral("-o"), out});
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(c.names)) << r.err.toStdString();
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
    const run bad = render({QStringLiteral("--source"), path("none.png"), QStringLiteral("-o"), path("keep.png")});
    EXPECT_EQ(bad.code, 2);
    QFile f(path("keep.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old contents"));

    const run ext = render({QStringLiteral("-o"), path("x.gif")});
    EXPECT_EQ(ext.code, 2);
    EXPECT_FALSE(QFile::exists(path("x.gif")));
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
    EXPECT_EQ(QImage(out).size(), QSize(90, 60));

    QFile::remove(out);
    r = render({QStringLiteral("--project"), proj, QStringLiteral("--antialias"),
                QStringLiteral("-o"), out});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--antialias: cannot be combined with --project")));
    EXPECT_FALSE(QFile::exists(out));

    QFile::remove(path("p.png"));
    r = render({QStringLiteral("--project"), proj, QStringLiteral("-o"), out});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("p.png: the picture's file is missing")))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));

    writefile("broken.mvproj", "{\"format\": \"morvane-project\", \"version\": 7}");
    r = render({QStringLiteral("--project"), path("broken.mvproj"), QStringLiteral("-o"), out});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("version 7")));
}
