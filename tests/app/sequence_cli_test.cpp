// morvane-render's sequences: the frames of two project files, the first and last equal to the
// keys' composites, ranges and thread counts giving the same files, and bad input refused with
// one line and exit 2, nothing written.
#include "edit/projectkey.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts the morvane-render program as a child process and checks its exit code, its error text
// and the files it leaves behind. Calls go through render, and rgb brings pictures to one format
// so that pixels are compared, not file bytes. The fixture tests read real project files and are
// skipped where projectkeys() says that none can be read. The bad-input test is a plain TEST
// without that skip, because its keys are never created and the refusal is all it looks at.
struct run {
    int code;
    QString out, err;
};

// Waits up to two minutes; a run that takes longer fails the test, yet a result still comes back
// and the caller's checks go on. The two output channels are kept apart so that a test can compare
// the error text alone.
run render(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(MORVANE_RENDER_EXE), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

const QString data = QStringLiteral(MORVANE_GOLDEN_DATA);
const QString keya = data + QStringLiteral("/morph_a.mvproj");
const QString keyb = data + QStringLiteral("/morph_b.mvproj");

// QImage's comparison looks at the format too, so both sides are brought to RGB32 before their
// colours are compared.
QImage rgb(const QString& path) {
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

class CliSequence : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no sequence is started in such a
        // build.
        if (!morvane::projectkeys()) GTEST_SKIP() << "this build reads no project files";
    }
};

TEST_F(CliSequence, FramesBetweenTwoProjects) {
    // Six frames are numbered 0 to 5, so %02d gives f00.png to f05.png and f05 is the last key.
    // The folder "all" does not exist yet; the run has to make it.
    const run r = render({"--project", keya, "--tween", keyb, "--frames", "6", "--ease", "smooth",
                          "-o", path("all/f%02d.png")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(QDir(path("all")).entryList(QDir::Files).size(), 6);
    // The end frames are the composites of the two projects.
    ASSERT_EQ(render({"--project", keya, "-o", path("a.png")}).code, 0);
    ASSERT_EQ(render({"--project", keyb, "-o", path("b.png")}).code, 0);
    EXPECT_EQ(rgb(path("all/f00.png")), rgb(path("a.png")));
    EXPECT_EQ(rgb(path("all/f05.png")), rgb(path("b.png")));
    // Rules out a run that holds the first key and jumps to the second at the end.
    EXPECT_NE(rgb(path("all/f02.png")), rgb(path("a.png")));

    // A range renders only its frames, the same as in the whole run, for any number of threads.
    const run part =
        render({"--project", keya, "--tween", keyb, "--frames", "6", "--ease", "smooth",
                "--frame-range", "2-3", "--threads", "1", "-o", path("part/f%02d.png")});
    ASSERT_EQ(part.code, 0) << part.err.toStdString();
    // The range takes in both ends and keeps the numbers of the whole sequence: f02 and f03, not
    // f00 and f01.
    EXPECT_EQ(QDir(path("part")).entryList(QDir::Files), QStringList({"f02.png", "f03.png"}));
    for (const char* f : {"f02.png", "f03.png"})
        EXPECT_EQ(rgb(path("part/") + f), rgb(path("all/") + f)) << f;
}

TEST_F(CliSequence, KeysThatDoNotMatchAreNamed) {
    const QString small = data + QStringLiteral("/morph_small.mvproj");
    // The message counts keys from 1 in the order given, so the pair that clashes here is key 2
    // (morph_b) and key 3 (morph_small).
    const run r = render({"--project", keya, "--tween", keyb, "--tween", small, "--frames", "6",
                          "-o", path("out/f%d.png")});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "morvane-render: " + small + ": does not match " + keyb +
                         ": Source 0 has 16 x 12 cells in key 2 but 8 x 6 in key 3.\n");
    // The folder itself must be absent, so the refusal has to come before any output folder is
    // made.
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

TEST(CliSequenceInput, BadInputIsRefusedAndNothingWritten) {
    QTemporaryDir dir;
    auto path = [&](const QString& name) { return dir.filePath(name); };
    // Neither file is ever created. The cases below must be refused for their options before a key
    // is read, or the message would name a key file instead.
    const QString a = path(QStringLiteral("a.mvproj")), b = path(QStringLiteral("b.mvproj"));
    const QString out = path(QStringLiteral("out/f%04d.png"));
    // Ten frames are numbered 0 to 9, so the range 5-10 reaches one frame too far, while 7-3 lies
    // inside the sequence but runs backwards.
    struct {
        QStringList args;
        QString err;
    } cases[] = {
        {{"--project", a, "--tween", b, "--frames", "10", "-o", path("out/f.png")},
         "morvane-render: " + path("out/f.png") +
             ": the name pattern has no number field such as %04d\n"},
        {{"--project", a, "--tween", b, "--frames", "10", "-o", path("out/f%04d.gif")},
         "morvane-render: " + path("out/f%04d.gif") +
             ": the name pattern must end in .png, .jpg or .bmp\n"},
        {{"--project", a, "--tween", b, "--frames", "10", "--frame-range", "5-10", "-o", out},
         "morvane-render: 5-10: the sequence has frames 0 to 9\n"},
        {{"--project", a, "--tween", b, "--frames", "10", "--frame-range", "7-3", "-o", out},
         "morvane-render: 7-3: --frame-range wants FIRST-LAST, FIRST not above LAST\n"},
        {{"--project", a, "--tween", b, "-o", out},
         "morvane-render: --frames: a sequence needs the number of frames\n"},
        {{"--project", a, "--tween", b, "--frames", "1", "-o", out},
         "morvane-render: 1: --frames wants a number of frames, 2 or more\n"},
        {{"--tween", b, "--frames", "10", "-o", out},
         "morvane-render: --tween: needs the first key with --project\n"},
        {{"--project", a, "--tween", b, "--frames", "10", "--ease", "fast", "-o", out},
         "morvane-render: fast: --ease wants linear or smooth\n"},
        {{"--project", a, "--tween", b, "--frames", "10", "--source", "x.png", "-o", out},
         "morvane-render: --source: not an option of a sequence (--project, --tween, --frames, "
         "--ease, --frame-range, --threads, --time, --memory-limit, -o)\n"},
    };
    for (const auto& c : cases) {
        const run r = render(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err);
        // The cases share one folder, so output left by one of them would fail the later ones too.
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out"))))
            << c.args.join(' ').toStdString();
    }
    // A key that cannot be read is named.
    const run r = render({"--project", a, "--tween", b, "--frames", "10", "-o", out});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.startsWith("morvane-render: " + a + ": ")) << r.err.toStdString();
    // Both keys are missing, but one newline leaves room for the line about the first key alone.
    EXPECT_EQ(r.err.count('\n'), 1);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out"))));
}

} // namespace
