// The install: a staged install into a temporary DESTDIR lists exactly the expected files, the
// desktop entry, the metainfo and the file types pass their validators, and the uninstall
// removes every file again.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

struct result {
    int code;
    QString out;
};

result runtool(const QString& exe, const QStringList& args, const QString& destdir = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!destdir.isEmpty())
        env.insert(QStringLiteral("DESTDIR"), destdir);
    else
        env.remove(QStringLiteral("DESTDIR"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(exe, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << exe.toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput())};
}

QStringList filesbelow(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

bool have(const char* tool) {
    return !QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty();
}

const QString cmake = QStringLiteral(MORVANE_CMAKE);
const QString build = QStringLiteral(MORVANE_BUILD_DIR);

} // namespace

TEST(Install, StagedInstallListsItsFilesValidatesAndUninstallsWhole) {
    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    // The default component: every install rule has it, and its manifest is a file of its own,
    // so the manifest of a real `make install` in the same build folder stays as it was.
    const result in = runtool(cmake,
                              {QStringLiteral("--install"), build, QStringLiteral("--prefix"),
                               QStringLiteral("/usr"), QStringLiteral("--component"),
                               QStringLiteral("Unspecified")},
                              stage.path());
    ASSERT_EQ(in.code, 0) << in.out.toStdString();

    QStringList want{
        QStringLiteral("usr/bin/morvane"),
        QStringLiteral("usr/bin/morvane-render"),
        QStringLiteral("usr/share/applications/org.morvane.morvane.desktop"),
        QStringLiteral("usr/share/icons/hicolor/scalable/apps/org.morvane.morvane.svg"),
        QStringLiteral("usr/share/man/man1/morvane-render.1"),
        QStringLiteral("usr/share/man/man1/morvane.1"),
        QStringLiteral("usr/share/metainfo/org.morvane.morvane.metainfo.xml"),
        QStringLiteral("usr/share/mime/packages/org.morvane.morvane.xml"),
    };
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    for (int n : sizes)
        want << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/org.morvane.morvane.png").arg(n);
    want.sort();
    const QString root = stage.path() + QLatin1Char('/');
    // Staged: no desktop caches were written beside the files.
    EXPECT_EQ(filesbelow(stage.path()), want);

    // Each PNG has the size of its folder; the SVG is well-formed XML.
    for (int n : sizes) {
        const QImage im(
            root +
            QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/org.morvane.morvane.png").arg(n));
        EXPECT_EQ(im.size(), QSize(n, n)) << n;
    }
    QFile svg(root +
              QStringLiteral("usr/share/icons/hicolor/scalable/apps/org.morvane.morvane.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();

    // The installed programs run.
    const result v =
        runtool(root + QStringLiteral("usr/bin/morvane-render"), {QStringLiteral("--version")});
    EXPECT_EQ(v.out, QStringLiteral("morvane-render " MORVANE_VERSION "\n"));

    // The validators of the desktop's own tools, where they are installed.
    if (have("desktop-file-validate")) {
        const result d =
            runtool(QStringLiteral("desktop-file-validate"),
                    {root + QStringLiteral("usr/share/applications/org.morvane.morvane.desktop")});
        EXPECT_EQ(d.code, 0) << d.out.toStdString();
        EXPECT_EQ(d.out, QString()) << d.out.toStdString();
    }
    if (have("appstreamcli")) {
        const result a = runtool(
            QStringLiteral("appstreamcli"),
            {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--explain"),
             root + QStringLiteral("usr/share/metainfo/org.morvane.morvane.metainfo.xml")});
        EXPECT_EQ(a.code, 0) << a.out.toStdString();
    }
    // The file types: the desktop's database built from them maps the suffixes to them.
    if (have("update-mime-database")) {
        const QString mime = root + QStringLiteral("usr/share/mime");
        const result u = runtool(QStringLiteral("update-mime-database"), {mime});
        EXPECT_EQ(u.code, 0) << u.out.toStdString();
        QFile globs(mime + QStringLiteral("/globs2"));
        ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
        const QString g = QString::fromUtf8(globs.readAll());
        EXPECT_TRUE(g.contains(QStringLiteral(":application/x-morvane-mesh:*.msh\n")))
            << g.toStdString();
        EXPECT_TRUE(g.contains(QStringLiteral(":application/x-morvane-project:*.mvproj\n")));
        // Those caches are not the install's: take them away again before the uninstall.
        QDir(mime).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(mime + QStringLiteral("/packages")));
        QFile::copy(QStringLiteral(MORVANE_SOURCE_DIR "/data/org.morvane.morvane.mime.xml"),
                    mime + QStringLiteral("/packages/org.morvane.morvane.xml"));
    }

    // The uninstall removes exactly what the manifest lists: here everything there is.
    QFile stray(root + QStringLiteral("usr/share/applications/other.desktop"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    const QString manifest = build + QStringLiteral("/install_manifest_Unspecified.txt");
    const result out = runtool(cmake,
                               {QStringLiteral("-DMANIFEST=") + manifest, QStringLiteral("-P"),
                                QStringLiteral(MORVANE_SOURCE_DIR "/cmake/uninstall.cmake")},
                               stage.path());
    EXPECT_EQ(out.code, 0) << out.out.toStdString();
    EXPECT_EQ(filesbelow(stage.path()),
              QStringList{QStringLiteral("usr/share/applications/other.desktop")});
    QFile::remove(manifest);

    // Without a manifest there is nothing to remove, and it says so.
    const result none = runtool(cmake,
                                {QStringLiteral("-DMANIFEST=") + manifest, QStringLiteral("-P"),
                                 QStringLiteral(MORVANE_SOURCE_DIR "/cmake/uninstall.cmake")},
                                stage.path());
    EXPECT_NE(none.code, 0);
    EXPECT_TRUE(none.out.contains(QStringLiteral("no install manifest"))) << none.out.toStdString();
}
