// The command line's files, sorted by kind and opened through the project and file steps.
#include "ui/openfiles.h"

#include "core/textfmt.h"
#include "edit/project.h"
#include "ui/maincontroll.h"
#include "ui/mainform.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace morvane {

namespace {

enum class filekind { project, picture, mesh, unknown };

filekind kindof(const QString& path) {
    if (path.endsWith(projectext, Qt::CaseInsensitive)) return filekind::project;
    if (getextension(path).toLower() == QLatin1String(".msh")) return filekind::mesh;
    // By content, so a picture loads whatever its name ends in.
    if (QImageReader(path).canRead()) return filekind::picture;
    return filekind::unknown;
}

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

QStringList openfiles(maincontroll& mc, const QStringList& paths, bool recovered) {
    QStringList problems;
    if (paths.isEmpty()) return problems;

    // Each kind of file has its own list and its own step below, in the order they must be
    // opened: a project first, since it replaces the work; then the mesh, since it sets the
    // grid every picture's mesh takes; then the pictures.
    QStringList projects, meshes, pictures;
    for (const QString& p : paths) {
        if (!QFileInfo(p).isFile()) {
            problems << shown(p) + QStringLiteral(": no such file");
            continue;
        }
        switch (kindof(p)) {
        case filekind::project:
            projects << p;
            break;
        case filekind::mesh:
            meshes << p;
            break;
        case filekind::picture:
            pictures << p;
            break;
        case filekind::unknown:
            problems << shown(p) + QStringLiteral(": neither a picture, a mesh nor a project file");
            break;
        }
    }

    bool startwork = !recovered;
    for (qsizetype i = 0; i < projects.size(); ++i) {
        if (recovered)
            problems << shown(projects[i]) + QStringLiteral(": not opened over the recovered work");
        else if (i > 0)
            problems << shown(projects[i]) + QStringLiteral(": only one project can be opened");
        else if (mc.openprojectfile(projects[i], &mc))
            startwork = false;
    }

    // A project brings its own windows; without No.1 among them it opens for the rest.
    if (meshes.isEmpty() && pictures.isEmpty()) return problems;
    if (!mc.mflst[0]) mc.addmain(0);
    mainform* w = mc.mflst[0];
    if (!w) {
        for (const QString& p : meshes + pictures)
            problems << shown(p) + QStringLiteral(": no mesh window to open it in");
        return problems;
    }

    for (qsizetype i = 0; i < meshes.size(); ++i) {
        if (i > 0)
            problems << shown(meshes[i]) +
                            QStringLiteral(": only one mesh file can be loaded on the destination");
        else if (!w->loaddestmesh(meshes[i]))
            problems << shown(meshes[i]) + QStringLiteral(": not a mesh file that can be read");
    }

    bool first = startwork;
    for (const QString& p : pictures) {
        bool done;
        if (first) {
            done = w->replacestartpicture(p);
        } else if (mc.core.imgprsnm >= imgmax) {
            problems << shown(p) + QStringLiteral(": no free source slot (at most %1 sources)")
                                       .arg(imgmax);
            continue;
        } else {
            done = w->addsourcefiles({p}) == 1;
        }
        if (!done)
            problems << shown(p) + QStringLiteral(": not a picture that can be read");
        else
            first = false;
    }
    if (!pictures.isEmpty()) w->showcomposite();
    // The files named at start are where the work begins, not steps to take back.
    mc.hist.clear();
    return problems;
}

} // namespace morvane
