// morvane-render: renders a composite from pictures and meshes on the command line.
//
//   morvane-render [--source IMAGE[,MESH]]... [--dest MESH] [--background IMAGE] [--grid WxH]
//                  [--mask-width N] [--antialias] [--no-thin-diffusion] [--threads N] [--time]
//                  [--memory-limit SIZE] -o OUT
//   morvane-render --project FILE [--threads N] [--time] [--memory-limit SIZE] -o OUT
//   morvane-render --project A --tween B ... --frames N ... -o PATTERN   (app/render_sequence.cpp)
#include "app/render_sequence.h"
#include "core/imgd.h"
#include "core/imgsave.h"
#include "core/membudget.h"
#include "core/textfmt.h"
#include "edit/project.h"
#include "mesh/dtm.h"
#include "mesh/mshbs.h"
#include "render/maincore.h"
#include "render/workpool.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace morvane;

namespace {

constexpr int exitbad = 2;
constexpr int jpegquality = 80;

struct sourcearg {
    QString image;
    QString mesh; // empty: lay the start-up grid over the picture
};

struct options {
    std::vector<sourcearg> sources;
    QString dest;
    QString background;
    std::optional<posint> grid;
    std::optional<float> maskwidth;
    bool antialias = false;
    bool thindiffusion = true;
    int threads = 0;
    bool time = false;
    QString out;
    QString project;       // a project file renders the composite it holds
    QStringList composing; // the options that build a composite from pictures and meshes
};

// Mesh bundles the run holds at once for one mesh size: each source's, the destination's, and
// the file's mesh with its copy while a bundle is made of it.
int64_t meshdocuments(const options& o) {
    return int64_t(std::max<size_t>(o.sources.size(), 1)) + 2;
}

// A failure of the input: the file (or option) concerned and why.
struct badinput {
    QString what;
    QString why;
};

// Thrown on bad input and caught in main, so everything is released before the exit.
[[noreturn]] void fail(const badinput& b) {
    throw b;
}

// Asked for --help or --version: printed, nothing else to do.
struct helpshown {};

const char* const synopsis =
    "usage: morvane-render [--source IMAGE[,MESH]]... [--dest MESH] [--background IMAGE]\n"
    "                      [--grid WxH] [--mask-width N] [--antialias] [--no-thin-diffusion]\n"
    "                      [--threads N] [--time] [--memory-limit SIZE] -o OUT\n"
    "       morvane-render --project FILE [--threads N] [--time] [--memory-limit SIZE]\n"
    "                      -o OUT\n"
    "       morvane-render --project A --tween B [--tween C]... --frames N\n"
    "                      [--ease linear|smooth] [--frame-range FIRST-LAST] [--threads N]\n"
    "                      [--time] -o PATTERN\n";

struct optionrow {
    const char* option;
    const char* meaning;
};

// The option table of the README, row for row.
constexpr optionrow optionrows[] = {
    {"--project FILE", "the composite of a project file, bit for bit as the program shows it "
                       "after opening the project (colour planes, masks and diffusion "
                       "included); only --threads, --time and -o go with it. A picture whose "
                       "file is missing or changed is taken from its embedded copy, else the "
                       "project is refused"},
    {"--source IMAGE[,MESH]", "a source picture (up to four), with its mesh file; without one "
                              "the start-up grid is laid over the picture"},
    {"--dest MESH", "the destination mesh; without it the start-up grid over the background"},
    {"--background IMAGE", "the picture behind the composite; default the 640 × 480 Aquamarine "
                           "start-up picture"},
    {"--grid WxH", "cells of the start-up grid (default: the first mesh file's, else 20 × 20)"},
    {"--mask-width N", "soft edge along masks and the mesh border in pixels (default 2; 0 for "
                       "hard edges)"},
    {"--antialias", "anti-aliased warp"},
    {"--no-thin-diffusion", "sample diffusion at every pixel"},
    {"--threads N", "number of threads (the picture is the same for any number)"},
    {"--time", "print the render time (the colour passes whose result is used, and the composite), "
               "file reading and writing left out"},
    {"--memory-limit SIZE", "the memory the pictures and meshes may take: bytes, or a number "
                            "with K, M, G or T (powers of 1024, 1.5G allowed); default 80 % of "
                            "the memory available at start"},
    {"-o OUT", "the composite, as BMP, JPEG (quality 80), PNG, TIFF or WebP (lossless) by the "
               "extension"},
    {"-h, --help", "show this help and exit"},
    {"--version", "show the version and exit"},
};

void usage(FILE* to) {
    std::fputs(synopsis, to);
}

// The synopsis and the option table, the meanings wrapped beside the options.
void help() {
    constexpr int optwidth = 24, linewidth = 96;
    std::fputs(synopsis, stdout);
    std::fputs("\nRenders a composite from pictures and meshes without opening a window.\n\n",
               stdout);
    for (const optionrow& r : optionrows) {
        // "20 × 20" stays on one line: its spaces do not break.
        const QStringList words =
            QString::fromUtf8(r.meaning)
                .replace(QStringLiteral(" × "), QStringLiteral("\u00a0×\u00a0"))
                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString line = QStringLiteral("  %1").arg(QString::fromUtf8(r.option), -optwidth);
        if (line.size() > optwidth + 2) line += QStringLiteral("\n") + QString(optwidth + 2, ' ');
        qsizetype used = line.size() - line.lastIndexOf(QLatin1Char('\n')) - 1;
        bool first = true;
        for (const QString& w : words) {
            if (!first && used + 1 + w.size() > linewidth) {
                line += QStringLiteral("\n") + QString(optwidth + 2, ' ');
                used = optwidth + 2;
                first = true;
            }
            if (!first) {
                line += QLatin1Char(' ');
                ++used;
            }
            line += w;
            used += w.size();
            first = false;
        }
        std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    }
}

bool parseposint(const QString& s, int& out) {
    int64_t v;
    const QByteArray b = s.toUtf8();
    if (!parseinvint(std::string_view(b.constData(), size_t(b.size())), v) || v <= 0 || v > 100000)
        return false;
    out = int(v);
    return true;
}

options parseargs(const QStringList& args) {
    options o;
    auto value = [&](qsizetype& i) -> QString {
        if (i + 1 >= args.size()) fail({args[i], QStringLiteral("needs a value")});
        return args[++i];
    };
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        static const QStringList composing{
            QStringLiteral("--source"),           QStringLiteral("--dest"),
            QStringLiteral("--background"),       QStringLiteral("--grid"),
            QStringLiteral("--mask-width"),       QStringLiteral("--antialias"),
            QStringLiteral("--no-thin-diffusion")};
        if (composing.contains(a)) o.composing << a;
        if (a == QLatin1String("--project")) {
            o.project = value(i);
        } else if (a == QLatin1String("--source")) {
            const QString v = value(i);
            const qsizetype comma = v.lastIndexOf(QLatin1Char(','));
            sourcearg s;
            // A comma followed by a mesh file name splits; a picture name may itself hold commas.
            if (comma > 0 && v.mid(comma + 1).toLower().endsWith(QLatin1String(".msh"))) {
                s.image = v.left(comma);
                s.mesh = v.mid(comma + 1);
            } else {
                s.image = v;
            }
            if (o.sources.size() == size_t(imgmax))
                fail({s.image, QStringLiteral("too many sources (at most %1)").arg(imgmax)});
            o.sources.push_back(s);
        } else if (a == QLatin1String("--dest")) {
            o.dest = value(i);
        } else if (a == QLatin1String("--background")) {
            o.background = value(i);
        } else if (a == QLatin1String("--grid")) {
            const QString v = value(i);
            const QStringList wh = v.split(QLatin1Char('x'));
            int w = 0, h = 0;
            if (wh.size() != 2 || !parseposint(wh[0], w) || !parseposint(wh[1], h) || w > mshmax ||
                h > mshmax)
                fail({v,
                      QStringLiteral("--grid wants WxH with 1 to %1 cells each way").arg(mshmax)});
            o.grid = posint{w, h};
        } else if (a == QLatin1String("--mask-width")) {
            const QString v = value(i);
            float f;
            const QByteArray b = v.toUtf8();
            if (!parseinvfloat(std::string_view(b.constData(), size_t(b.size())), f) || !(f >= 0) ||
                f > 10000)
                fail({v, QStringLiteral("--mask-width wants a number of pixels, 0 or more")});
            o.maskwidth = f;
        } else if (a == QLatin1String("--antialias")) {
            o.antialias = true;
        } else if (a == QLatin1String("--no-thin-diffusion")) {
            o.thindiffusion = false;
        } else if (a == QLatin1String("--threads")) {
            const QString v = value(i);
            if (!parseposint(v, o.threads) || o.threads > 1024)
                fail({v, QStringLiteral("--threads wants a positive number")});
        } else if (a == QLatin1String("--time")) {
            o.time = true;
        } else if (a == QLatin1String("--memory-limit")) {
            const QString v = value(i);
            int64_t b = 0;
            if (!parsememsize(v, b))
                fail(
                    {v, QStringLiteral("--memory-limit wants a size in bytes, or with K, M or G")});
            setmemorylimit(b);
        } else if (a == QLatin1String("-o")) {
            o.out = value(i);
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            help();
            throw helpshown{};
        } else if (a == QLatin1String("--version")) {
            std::printf("morvane-render %s\n", MORVANE_VERSION);
            throw helpshown{};
        } else {
            fail({a, QStringLiteral("unknown option")});
        }
    }
    if (!o.project.isEmpty() && !o.composing.isEmpty())
        fail({o.composing.first(), QStringLiteral("cannot be combined with --project")});
    if (o.out.isEmpty()) {
        usage(stderr);
        fail({QStringLiteral("-o"), QStringLiteral("an output file is required")});
    }
    if (savefmtof(o.out) == savefmt::none)
        fail({o.out, QStringLiteral("the output must end in ") + savableextensions()});
    return o;
}

std::shared_ptr<QImage> decodepicture(const QString& path, int64_t pixelbytes) {
    QString why;
    auto bm = loadbitmap(path, &why, pixelbytes);
    if (!bm) fail({path, why});
    return bm;
}

// The picture of a decoded bitmap with its colour rows, converted on all threads.
std::shared_ptr<imgd> picturefrom(const QString& path, std::shared_ptr<QImage> bm) {
    auto im = std::make_shared<imgd>(bm->width(), bm->height(), QFileInfo(path).absoluteFilePath(),
                                     QColor(0, 0, 0));
    im->attach(std::move(bm));
    im->img2hsv();
    if (im->tmp >= 100) fail({path, QStringLiteral("not enough memory for the picture")});
    return im;
}

// Reads a mesh file; its cells must fit the memory budget in `documents` bundles.
mshbs loadmesh(const QString& path, int64_t documents) {
    if (!QFileInfo(path).isFile()) fail({path, QStringLiteral("no such file")});
    QString why;
    if (!meshfilefits(path, &why)) fail({path, why});
    mshbs m(path);
    if (!m.hascells()) fail({path, QStringLiteral("not a mesh file")});
    if (!memoryfits(memoryneed(int64_t(m.wd) * m.ht, meshcellbytes, documents), &why))
        fail({path, QStringLiteral("%1 x %2 cells %3").arg(m.wd).arg(m.ht).arg(why)});
    return m;
}

// Puts a mesh read from a file into a document's bundle, in the document's mesh type.
void usemesh(dtm& d, const mshbs& fm) {
    const int32_t t = d.type == 1 ? 1 : 0;
    mshbs m(fm, t);
    if (m.hasmask() && !fm.hasmask()) std::fill(m.msk.begin(), m.msk.end(), posbyt{0, 0});
    m.clrini();
    auto b = std::make_shared<mshp>(std::move(m));
    b->refresh(mshp::rffit | mshp::rftriangles | mshp::rfmask | mshp::rfcolour);
    b->sel.resetsel();
    d.msh = std::move(b);
}

// Only the renderer's own one-line messages reach standard error; Qt's notes about its
// environment (runtime folders, fonts) would break that promise.
void quietqt(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtFatalMsg) {
        std::fputs(msg.toLocal8Bit().constData(), stderr);
        std::abort();
    }
}

} // namespace

void writeout(const QImage& composite, const QString& out) {
    QString err;
    if (!saveimagefile(composite, out, jpegquality, &err))
        fail({out, QStringLiteral("cannot be written: %1").arg(err)});
}

// The composite's bitmap, the engine and every document released but the bitmap, so that the
// file is written without them beside it.
std::shared_ptr<QImage> takecomposite(std::unique_ptr<maincore>& core) {
    auto bm = core->dt[1][0]->imd->img;
    core.reset();
    return bm;
}

// The composite of a project file, as the program shows it after opening the project.
int renderproject(const options& o) {
    project pr;
    std::vector<pictureuse> use;
    QString err;
    if (!readproject(o.project, pr, err) || !autouse(pr, use, err)) fail({o.project, err});
    auto core = std::make_unique<maincore>();
    core->bitmaponly = true; // the file is made from the composite's bitmap alone
    slottable dt;
    if (!buildproject(pr, use, dt, err)) fail({o.project, err});
    const auto t0 = std::chrono::steady_clock::now();
    installproject(*core, std::move(dt), pr);
    const auto t1 = std::chrono::steady_clock::now();
    if (o.time)
        std::printf("render: %.3f ms\n",
                    std::chrono::duration<double, std::milli>(t1 - t0).count());
    writeout(*takecomposite(core), o.out);
    return 0;
}

int render(const QStringList& args) {
    const options o = parseargs(args);
    if (o.threads > 0) omp_set_num_threads(o.threads);
    // Conversions and working copies run on the render threads from the first picture on.
    useopenmpblocks();
    if (!o.project.isEmpty()) return renderproject(o);

    // Every input is read and checked before anything renders or is written. The pictures are
    // decoded at the same time, one thread each; a failure is told for the first input in the
    // order of the command line, as if they had been read one after the other.
    std::optional<mshbs> destmesh;
    const int64_t ndocs = meshdocuments(o);
    if (!o.dest.isEmpty()) destmesh = loadmesh(o.dest, ndocs);
    std::vector<QString> paths;
    std::vector<int64_t> pixelbytes;
    for (const sourcearg& s : o.sources) {
        paths.push_back(s.image);
        pixelbytes.push_back(sourcepixelbytes);
    }
    if (!o.background.isEmpty()) {
        paths.push_back(o.background);
        pixelbytes.push_back(backgroundpixelbytes);
    }
    // All at once only when the headers say that all of them fit the budget together, so that
    // no picture passes the memory check that it would fail after the ones before it.
    int64_t need = 0;
    bool together = paths.size() > 1;
    for (size_t i = 0; together && i < paths.size(); ++i) {
        const QSize sz = QImageReader(paths[i]).size();
        together = sz.isValid();
        need = memoryneed(sz.width(), sz.height(), pixelbytes[i], need);
    }
    together = together && memoryfits(need);
    // Decoding takes one thread per picture; the colour rows are then converted on all.
    std::vector<std::shared_ptr<QImage>> decoded(paths.size());
    std::vector<std::exception_ptr> failed(paths.size());
    if (together)
        workpool::shared().run(int32_t(paths.size()), [&](int32_t i) {
            try {
                decoded[size_t(i)] = decodepicture(paths[size_t(i)], pixelbytes[size_t(i)]);
            } catch (...) {
                failed[size_t(i)] = std::current_exception();
            }
        });
    const auto load = [&](size_t i) {
        if (!together) decoded[i] = decodepicture(paths[i], pixelbytes[i]);
        if (failed[i]) std::rethrow_exception(failed[i]);
        return picturefrom(paths[i], std::move(decoded[i]));
    };
    std::vector<std::shared_ptr<imgd>> pictures;
    std::vector<std::optional<mshbs>> meshes;
    for (size_t p = 0; p < o.sources.size(); ++p) {
        pictures.push_back(load(p));
        meshes.emplace_back();
        if (!o.sources[p].mesh.isEmpty()) meshes.back() = loadmesh(o.sources[p].mesh, ndocs);
    }
    std::shared_ptr<imgd> background;
    if (!o.background.isEmpty()) background = load(paths.size() - 1);

    // The grid: --grid, else the first mesh file's, else the start-up 20 x 20.
    posint grid{20, 20};
    const mshbs* first = destmesh ? &*destmesh : nullptr;
    for (const auto& m : meshes)
        if (!first && m) first = &*m;
    if (o.grid)
        grid = *o.grid;
    else if (first)
        grid = {first->wd, first->ht};
    auto checkdims = [&](const mshbs& m) {
        if (m.wd != grid.x || m.ht != grid.y)
            fail({m.name, QStringLiteral("the mesh has %1 x %2 cells, the composite %3 x %4")
                              .arg(m.wd)
                              .arg(m.ht)
                              .arg(grid.x)
                              .arg(grid.y)});
    };
    if (destmesh) checkdims(*destmesh);
    for (const auto& m : meshes)
        if (m) checkdims(*m);

    auto engine = std::make_unique<maincore>();
    maincore& core = *engine;
    if (o.maskwidth) core.mskwd = *o.maskwidth;
    core.antialiasch = o.antialias ? 1 : 0;
    core.thindiffusionch = o.thindiffusion ? 1 : 0;
    // Only the composite's bitmap is read here: with neutral destination planes the composite's
    // colour pass is not run, its bitmap is written from the warp's rows.
    core.bitmaponly = true;

    // Documents: the given sources, or the start-up source picture; the destination over the
    // given background or the start-up one. Each is laid out as at start-up, then takes its mesh
    // file if one was given, so without any input the composite is the start-up composite.
    if (pictures.empty()) {
        pictures.push_back(maincore::makeinitialimage(QColor(124, 252, 0), 0));
        meshes.emplace_back();
    }
    // The documents, one after the other, each making its working copies on all threads. The
    // composite reads a source only through its working copy: the picture as read is released
    // as soon as nothing else needs it (at once with neutral planes, else after its colour pass).
    auto bg = background ? background : maincore::makeinitialimage(QColor(127, 255, 212), 1);
    background.reset();
    const size_t nsrc = pictures.size();
    std::vector<bool> recolour(nsrc);
    for (size_t p = 0; p < nsrc; ++p) {
        auto d = std::make_shared<dtm>(pictures[p], grid.x, grid.y, uint8_t(0));
        if (meshes[p]) usemesh(*d, *meshes[p]);
        meshes[p].reset();
        recolour[p] = !maincore::neutralcolours(*d);
        if (!recolour[p]) d->img->Dispose();
        pictures[p].reset();
        core.dt[0][p] = std::move(d);
        ++core.imgprsnm;
    }
    core.dt[1][0] = std::make_shared<dtm>(std::move(bg), grid.x, grid.y, uint8_t(1));
    if (destmesh) usemesh(*core.dt[1][0], *destmesh);
    destmesh.reset();
    ++core.dstprsnm;

    // A source's colour pass is read here only through its rows, which the warp reads; with
    // neutral planes it would leave the freshly copied rows as they are (a zero's sign aside,
    // which the warp's sums drop), so it is not run.
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t p = 0; p < nsrc; ++p)
        if (recolour[p]) core.transfrmca(*core.dt[0][p]);
    const auto t1 = std::chrono::steady_clock::now();
    for (size_t p = 0; p < nsrc; ++p)
        if (recolour[p]) core.dt[0][p]->img->Dispose();
    const auto t2 = std::chrono::steady_clock::now();
    core.transfrma();
    const auto t3 = std::chrono::steady_clock::now();
    if (o.time)
        std::printf("render: %.3f ms\n",
                    std::chrono::duration<double, std::milli>((t1 - t0) + (t3 - t2)).count());

    writeout(*takecomposite(engine), o.out);
    return 0;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietqt);
    initmemorybudget();
    QGuiApplication app(argc, argv);
    if (sequencemode(app.arguments())) return rendersequence(app.arguments());
    try {
        return render(app.arguments());
    } catch (const badinput& b) {
        const QString line = QStringLiteral("morvane-render: %1: %2\n").arg(b.what, b.why);
        std::fputs(line.toLocal8Bit().constData(), stderr);
        return exitbad;
    } catch (const helpshown&) {
        return 0;
    }
}
