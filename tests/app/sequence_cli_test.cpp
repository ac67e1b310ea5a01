// morvane-render's sequences: bad input refused with one line and exit 2, nothing written.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

class CliSequence : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(CliSequence, BadInputIsRefusedAndNothingWritten) {
    const QString a = path(QStringLiteral("a.mvproj")), b = path(QStringLiteral("b.mvproj"));
    const QString out = path(QStringLiteral("out/f%04d.png"));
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
         "--ease, --frame-range, --threads, --time, -o)\n"},
    };
    for (const auto& c : cases) {
        const run r = render(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out"))))
            << c.args.join(' ').toStdString();
    }
    // A key that cannot be read is named.
    const run r = render({"--project", a, "--tween", b, "--frames", "10", "-o", out});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.startsWith("morvane-render: " + a + ": ")) << r.err.toStdString();
    EXPECT_EQ(r.err.count('\n'), 1);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out"))));
}

} // namespace
