// Project files: a round trip of every kind of content to the same composite, meshes and
// planes; damaged files refused with the first fault; moved folders; changed and missing
// pictures.
#include "edit/project.h"
#include "tests/guiapp.h"

#include "projectdocs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace morvane;

namespace {

// Each test gets its own temporary folder, which QTemporaryDir removes along with the fixture. The
// work lies one level down in it, so a test can move the whole work or put a picture outside it
// and still stay inside tmp.
class Project : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString dir() const { return tmp.path() + QStringLiteral("/work"); }
    QString proj() const { return dir() + QStringLiteral("/work.mvproj"); }

    // The rich work saved to proj().
    void saverich(maincore& core) {
        projectdocs::build(core, dir());
        QString err;
        // An ASSERT in a helper leaves only the helper: the calling test goes on, so a failed save
        // is followed by further failures when proj() is read.
        ASSERT_TRUE(saveproject(core, {}, proj(), err)) << err.toStdString();
    }
    static QByteArray readall(const QString& p) {
        QFile f(p);
        // A fatal assertion cannot be used in a function that returns a value, so this one only
        // records the failure; the result is then an empty array.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

// Copies the pixels row by row in one common format, so neither the storage format nor padding
// between rows takes part in a comparison. RGB32 has 4 bytes a pixel, so a 200 x 150 picture gives
// 120000 bytes.
QByteArray bitmapbytes(const imgd& im) {
    QImage q = im.img->convertToFormat(QImage::Format_RGB32);
    QByteArray b;
    for (int y = 0; y < q.height(); ++y)
        b.append(reinterpret_cast<const char*>(q.constScanLine(y)), q.width() * 4);
    return b;
}

// Compares the HSV rows bit for bit, so even a rounding difference in the last place counts. Sizes
// and row counts come first because memcmp reads a.x entries from each row of both pictures.
// Pictures of equal size that both have no rows count as the same.
bool samerows(const imgd& a, const imgd& b) {
    if (a.x != b.x || a.y != b.y || a.hsvptr.size() != b.hsvptr.size()) return false;
    for (size_t r = 0; r < a.hsvptr.size(); ++r)
        if (std::memcmp(a.hsvptr[r], b.hsvptr[r], sizeof(hsvclr) * size_t(a.x)) != 0) return false;
    return true;
}

void expectsamemesh(const mshbs& a, const mshbs& b) {
    EXPECT_EQ(a.wd, b.wd);
    EXPECT_EQ(a.ht, b.ht);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.comm, b.comm);
    // The lengths are asserted before memcmp so that it cannot read past the shorter array. The
    // assertion ends only this function; the caller carries on.
    ASSERT_EQ(a.mps.size(), b.mps.size());
    EXPECT_EQ(std::memcmp(a.mps.data(), b.mps.data(), a.mps.size() * sizeof(posflt)), 0);
    ASSERT_EQ(a.msk.size(), b.msk.size());
    // A mesh may have no mask. An empty vector can return a null pointer from data(), which memcmp
    // must not be given, so the comparison is skipped.
    if (!a.msk.empty()) {
        EXPECT_EQ(std::memcmp(a.msk.data(), b.msk.data(), a.msk.size() * sizeof(posbyt)), 0);
    }
    for (size_t k = 0; k < 9; ++k) EXPECT_EQ(a.clr[k], b.clr[k]) << "plane " << k;
}

} // namespace

TEST_F(Project, EveryKindOfContentRoundTripsToTheSameCompositeMeshesAndPlanes) {
    maincore a;
    saverich(a);
    // The second core gets nothing from the first except through the file, so whatever matches
    // below was really saved and read.
    maincore b;
    project pr;
    QString err;
    ASSERT_TRUE(openproject(b, proj(), pr, err)) << err.toStdString();

    EXPECT_EQ(b.imgprsnm, a.imgprsnm);
    EXPECT_EQ(b.dstprsnm, a.dstprsnm);
    // These settings are compared with literals and not with a, so the test also fails if both
    // cores merely share some other value.
    EXPECT_EQ(b.dstimgnm, 1);
    EXPECT_EQ(b.mskwd, 4.0f);
    EXPECT_EQ(b.antialiasch, 1);
    EXPECT_EQ(b.thindiffusionch, 0);
    for (size_t q = 0; q < 2; ++q)
        for (size_t p = 0; p < size_t(imgmax); ++p) {
            const dtm* da = a.dt[q][p].get();
            const dtm* db = b.dt[q][p].get();
            // Both slots must be filled or both empty. Asserting it here protects the uses of db
            // below, since only da is tested for null.
            ASSERT_EQ(da == nullptr, db == nullptr) << q << "," << p;
            if (!da) continue;
            SCOPED_TRACE(testing::Message() << "slot " << q << "," << p);
            EXPECT_EQ(db->type, da->type);
            EXPECT_EQ(db->imgname, da->imgname);
            EXPECT_EQ(db->imdname, da->imdname);
            EXPECT_EQ(db->img->name, da->img->name);
            EXPECT_EQ(db->img->safe, da->img->safe);
            EXPECT_EQ(db->img->clr.rgb(), da->img->clr.rgb());
            // HSV rows are compared only where the saved picture has them; the bitmaps are
            // compared in either case.
            if (da->img->hasrows()) {
                EXPECT_TRUE(samerows(*db->img, *da->img));
            }
            EXPECT_EQ(bitmapbytes(*db->img), bitmapbytes(*da->img));
            EXPECT_TRUE(samerows(*db->imd, *da->imd));
            EXPECT_EQ(bitmapbytes(*db->imd), bitmapbytes(*da->imd));
            // A type 2 document has a placement and uses the destination's mesh bundle. Comparing
            // the pointers shows that it is the same object and not an equal copy, so a change to
            // the mesh is seen through both. For the other types the mesh contents are compared.
            if (da->type == 2) {
                EXPECT_EQ(db->mgn->x, da->mgn->x);
                EXPECT_EQ(db->mgn->y, da->mgn->y);
                EXPECT_EQ(db->mgn->w, da->mgn->w);
                EXPECT_EQ(db->mgn->h, da->mgn->h);
                EXPECT_EQ(db->msh, b.dt[1][0]->msh); // the destination's bundle, shared
            } else {
                expectsamemesh(db->msh->msh, da->msh->msh);
                EXPECT_EQ(db->msh->sel.pt, da->msh->sel.pt);
                EXPECT_EQ(db->msh->sel.ptsm, da->msh->sel.ptsm);
            }
        }
    // The composite, bit for bit.
    EXPECT_EQ(bitmapbytes(*b.dt[1][0]->imd), bitmapbytes(*a.dt[1][0]->imd));
    // A picture two slots shared is one picture again; the file picture is referenced, with its
    // load parameters, and so still backed by its file.
    EXPECT_EQ(b.dt[1][3]->img, b.dt[0][1]->img);
    ASSERT_TRUE(b.dt[0][1]->img->origin);
    EXPECT_EQ(b.dt[0][1]->img->origin->rt, 5);
    EXPECT_EQ(b.dt[0][1]->img->origin->w1, 6);
    EXPECT_EQ(b.dt[0][1]->img->origin->cl.rgb(), QColor(10, 200, 30).rgb());
    // The list has one entry for each distinct picture, not for each slot, so the picture shared
    // by slots [0][1] and [1][3] counts once among the four.
    ASSERT_EQ(pr.pictures.size(), 4u);
    int files = 0;
    for (const projectpicture& pc : pr.pictures) files += pc.file ? 1 : 0;
    EXPECT_EQ(files, 1);

    // Saving the opened work again gives the same file.
    QString err2;
    // The second file lies in the same folder, so relative picture paths come out alike. Equal
    // bytes also require a fixed order of pictures and documents, and nothing in the file that
    // varies from one save to the next, such as a time.
    const QString again = dir() + QStringLiteral("/again.mvproj");
    ASSERT_TRUE(saveproject(b, {}, again, err2)) << err2.toStdString();
    EXPECT_EQ(readall(again), readall(proj()));
}

TEST_F(Project, WindowsAndColourBackupsRoundTrip) {
    maincore a;
    projectdocs::build(a, dir());
    projectwindow w;
    w.mesh = true;
    w.nm = 2;
    w.shows = {0, 1};
    // The centres and scales, such as 33.5, 2.5 and 0.25, are exact in binary, so the checks below
    // can ask for equality without a tolerance.
    w.views = {{0, 1, {33.5f, 44}, 2.5}, {1, 0, {320, 240}, 0.25}};
    // The backup is a copy of all nine colour planes of a mesh. The second window is left without
    // one, to check that a missing backup is read as empty planes.
    w.backup = a.dt[0][1]->msh->msh.clr;
    projectwindow v;
    v.mesh = false;
    v.nm = 0;
    v.shows = {3, 0};
    QString err;
    ASSERT_TRUE(saveproject(a, {w, v}, proj(), err));
    project pr;
    // Reading is enough here: the windows are checked in the project structure itself, without
    // building documents in a core.
    ASSERT_TRUE(readproject(proj(), pr, err)) << err.toStdString();
    ASSERT_EQ(pr.windows.size(), 2u);
    EXPECT_TRUE(pr.windows[0].mesh);
    EXPECT_EQ(pr.windows[0].nm, 2);
    EXPECT_EQ(pr.windows[0].shows, (posint{0, 1}));
    ASSERT_EQ(pr.windows[0].views.size(), 2u);
    EXPECT_EQ(pr.windows[0].views[0].centre.x, 33.5f);
    EXPECT_EQ(pr.windows[0].views[0].mgnf, 2.5);
    EXPECT_EQ(pr.windows[0].backup, w.backup);
    EXPECT_FALSE(pr.windows[1].mesh);
    EXPECT_EQ(pr.windows[1].shows, (posint{3, 0}));
    EXPECT_TRUE(pr.windows[1].backup[0].empty());
}

// Each damaged project is refused with a message naming its first fault.
TEST_F(Project, DamagedProjectsAreRefusedNamingTheFirstFault) {
    maincore a;
    saverich(a);
    // The undamaged project comes from a real save, so each edited case differs from a valid file
    // only by its own change.
    const QJsonObject good = QJsonDocument::fromJson(readall(proj())).object();
    using edit = std::function<void(QJsonObject&)>;
    // Applies f to document i of the project t. Qt's JSON containers hand out values, not
    // references into the tree, so each level is taken out as a copy, changed and stored back,
    // innermost first. Without the two assignments at the end the change would be lost.
    const auto docat = [](QJsonObject& t, int i, const std::function<void(QJsonObject&)>& f) {
        QJsonArray ds = t[QStringLiteral("documents")].toArray();
        QJsonObject d = ds[i].toObject();
        f(d);
        ds[i] = d;
        t[QStringLiteral("documents")] = ds;
    };
    // Does the same one level deeper, for the mesh inside document i, and leaves it to docat to
    // store the document.
    const auto meshat = [&](QJsonObject& t, int i, const std::function<void(QJsonObject&)>& f) {
        docat(t, i, [&](QJsonObject& d) {
            QJsonObject m = d[QStringLiteral("mesh")].toObject();
            f(m);
            d[QStringLiteral("mesh")] = m;
        });
    };
    // Encodes the raw 4-byte floats in the machine's own byte order. This lets a case carry values
    // such as NaN, which JSON numbers cannot express.
    const auto floatsb64 = [](std::vector<float> v) {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * 4))
                .toBase64());
    };
    // A grid of 20 x 20 cells has 21 x 21 = 441 corner points. With two values for each point,
    // both the points and the mask need 882 values, the number expected in the messages below.
    const int npts = 21 * 21;
    struct damage {
        const char* what;
        QByteArray bytes; // used when not empty
        // Left null in the cases that supply raw bytes; the loop tests it before calling.
        edit change;
        const char* message; // part of the refusal
    };
    const std::vector<damage> cases = {
        {"not JSON", "{\"format\": \"morvane-project\", ", nullptr, "no JSON"},
        {"not an object", "[1, 2]", nullptr, "no JSON object"},
        {"foreign JSON", "{\"name\": \"x\"}", nullptr, "format is not"},
        {"newer version",
         {},
         [](QJsonObject& t) { t[QStringLiteral("version")] = 2; },
         "version 2, this program reads version 1"},
        {"no grid", {}, [](QJsonObject& t) { t.remove(QStringLiteral("grid")); }, "grid: missing"},
        {"grid too large",
         {},
         [](QJsonObject& t) {
             // The meshes no longer match this grid either, yet the message must be about the
             // grid: its range has to be checked before anything that depends on it.
             t[QStringLiteral("grid")] = QJsonArray{400, 20};
         },
         "grid: wants 1 to 160"},
        {"mesh of the wrong size",
         {},
         [&](QJsonObject& t) {
             meshat(t, 0, [](QJsonObject& m) { m[QStringLiteral("cells")] = QJsonArray{10, 20}; });
         },
         "documents[0].mesh.cells: 10 x 20 cells, the grid has 20 x 20"},
        {"points of the wrong length",
         {},
         [&](QJsonObject& t) {
             meshat(t, 1, [&](QJsonObject& m) {
                 // One point too few: 2 * 441 - 2 = 880 values.
                 m[QStringLiteral("points")] = floatsb64(std::vector<float>(2 * npts - 2, 1));
             });
         },
         "documents[1].mesh.points: 880 values, 882 expected"},
        {"NaN in a plane",
         {},
         [&](QJsonObject& t) {
             meshat(t, 0, [&](QJsonObject& m) {
                 QJsonArray pl = m[QStringLiteral("planes")].toArray();
                 std::vector<float> v(1600, 1);
                 // Only entry 77 of the 1600 is not finite, and the plane goes back in at index 3,
                 // so the message can be held to both numbers.
                 v[77] = std::numeric_limits<float>::quiet_NaN();
                 pl[3] = floatsb64(v);
                 m[QStringLiteral("planes")] = pl;
             });
         },
         "documents[0].mesh.planes[3]: value 77 is not a finite number"},
        {"eight planes",
         {},
         [&](QJsonObject& t) {
             meshat(t, 0, [](QJsonObject& m) {
                 QJsonArray pl = m[QStringLiteral("planes")].toArray();
                 pl.removeLast();
                 m[QStringLiteral("planes")] = pl;
             });
         },
         "8 planes, 9 expected"},
        {"mask of the wrong length",
         {},
         [&](QJsonObject& t) {
             // The destination is found by its type and not by a fixed index, and the expected
             // message leaves the index out as well. The case therefore does not depend on the
             // order in which documents are saved.
             for (int i = 0; i < 5; ++i)
                 docat(t, i, [&](QJsonObject& d) {
                     if (d[QStringLiteral("type")].toInt() != 1) return;
                     QJsonObject m = d[QStringLiteral("mesh")].toObject();
                     m[QStringLiteral("mask")] =
                         QString::fromLatin1(QByteArray(10, '\0').toBase64());
                     d[QStringLiteral("mesh")] = m;
                 });
         },
         "mask: 10 values, 882 expected"},
        {"not base64",
         {},
         [&](QJsonObject& t) {
             meshat(t, 0,
                    [](QJsonObject& m) { m[QStringLiteral("points")] = QStringLiteral("@@@@"); });
         },
         "points: not base64"},
        {"infinite placement",
         {},
         [&](QJsonObject& t) {
             for (int i = 0; i < 5; ++i)
                 docat(t, i, [&](QJsonObject& d) {
                     if (d[QStringLiteral("type")].toInt() == 2)
                         d[QStringLiteral("placement")] = QJsonArray{1, 2, 1e300, 4};
                 });
         },
         "placement[2]: out of range"},
        {"wrong type for its slot",
         {},
         [&](QJsonObject& t) {
             // Only the type changes; the document stays in its slot, and that slot requires type
             // 0.
             docat(t, 0, [](QJsonObject& d) { d[QStringLiteral("type")] = 2; });
         },
         "holds type 0, not 2"},
        {"picture index out of range",
         {},
         [&](QJsonObject& t) {
             docat(t, 0, [](QJsonObject& d) { d[QStringLiteral("picture")] = 9; });
         },
         "documents[0].picture: 9 is outside 0 .. 3"},
        {"no destination",
         {},
         [&](QJsonObject& t) {
             QJsonArray ds = t[QStringLiteral("documents")].toArray(), keep;
             // Copies every document except those of type 1, which leaves the project without its
             // destination while the rest stays as saved.
             for (const QJsonValue& d : ds)
                 if (d.toObject()[QStringLiteral("type")].toInt() != 1) keep.append(d);
             t[QStringLiteral("documents")] = keep;
         },
         "must both be present"},
        {"two documents in one slot",
         {},
         [&](QJsonObject& t) {
             QJsonArray ds = t[QStringLiteral("documents")].toArray();
             // The copy is valid in itself; its only fault is that slot [0, 0] is already taken.
             ds.append(ds[0]);
             t[QStringLiteral("documents")] = ds;
         },
         "a second document for slot [0, 0]"},
        {"background names an absent reference",
         {},
         [](QJsonObject& t) { t[QStringLiteral("background")] = 2; },
         "names reference 2"},
        {"bad hash",
         {},
         [](QJsonObject& t) {
             QJsonArray ps = t[QStringLiteral("pictures")].toArray();
             for (int i = 0; i < ps.size(); ++i) {
                 QJsonObject p = ps[i].toObject();
                 // Embedded pictures have no file entry. Without this test the lines below would
                 // add an incomplete one to them, and a different fault could be reported first.
                 if (!p.contains(QStringLiteral("file"))) continue;
                 QJsonObject f = p[QStringLiteral("file")].toObject();
                 f[QStringLiteral("sha256")] = QStringLiteral("abc");
                 p[QStringLiteral("file")] = f;
                 ps[i] = p;
             }
             t[QStringLiteral("pictures")] = ps;
         },
         "sha256: not 64 hex digits"},
        {"picture without content",
         {},
         [](QJsonObject& t) {
             QJsonArray ps = t[QStringLiteral("pictures")].toArray();
             QJsonObject p = ps[0].toObject();
             // Either key would be enough as content, so both are removed; removing the one that
             // is absent does nothing.
             p.remove(QStringLiteral("png"));
             p.remove(QStringLiteral("file"));
             ps[0] = p;
             t[QStringLiteral("pictures")] = ps;
         },
         "pictures[0]: neither a file nor an embedded picture"},
        {"a picture too large",
         {},
         [](QJsonObject& t) {
             QJsonArray ps = t[QStringLiteral("pictures")].toArray();
             QJsonObject p = ps[0].toObject();
             // Only the recorded numbers change. Their product is 4294836225 pixels, and at 4
             // bytes each the size no longer fits 32 bits, so the limit must hold without such an
             // overflow.
             p[QStringLiteral("width")] = 65535;
             p[QStringLiteral("height")] = 65535;
             ps[0] = p;
             t[QStringLiteral("pictures")] = ps;
         },
         "pictures[0]: 65535 x 65535 is larger than a picture may be"},
        {"margins wider than the picture",
         {},
         [](QJsonObject& t) {
             QJsonArray ps = t[QStringLiteral("pictures")].toArray();
             for (int i = 0; i < ps.size(); ++i) {
                 QJsonObject p = ps[i].toObject();
                 if (!p.contains(QStringLiteral("file"))) continue;
                 QJsonObject f = p[QStringLiteral("file")].toObject();
                 f[QStringLiteral("margins")] = QJsonArray{100, 100, 0, 0};
                 p[QStringLiteral("file")] = f;
                 ps[i] = p;
             }
             t[QStringLiteral("pictures")] = ps;
         },
         "margins: wider or higher than the picture"},
        {"negative mask width",
         {},
         [](QJsonObject& t) {
             QJsonObject s = t[QStringLiteral("settings")].toObject();
             s[QStringLiteral("maskWidth")] = -1;
             t[QStringLiteral("settings")] = s;
         },
         "settings.maskWidth: out of range"},
    };
    for (const damage& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = c.bytes;
        if (c.change) {
            // Each case edits a fresh copy, so the damage of one does not carry over into the
            // next.
            QJsonObject t = good;
            c.change(t);
            bytes = QJsonDocument(t).toJson();
        }
        const QString bad = dir() + QStringLiteral("/bad.mvproj");
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // Closing writes out what QFile still buffers; openproject reads the file by its path
        // right after.
        f.close();
        maincore b;
        // The core starts with documents of its own, so a refused project has something it could
        // spoil. The copy of the table keeps the old documents, and the comparison at the end asks
        // for the very same objects in each slot, not for equal contents.
        b.makestartdocs();
        const auto before = b.dt;
        project pr;
        QString err;
        EXPECT_FALSE(openproject(b, bad, pr, err));
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.message))) << err.toStdString();
        EXPECT_EQ(b.dt, before); // nothing of the work was touched
    }
}

TEST_F(Project, UnknownKeysAreIgnored) {
    maincore a;
    saverich(a);
    QJsonObject t = QJsonDocument::fromJson(readall(proj())).object();
    // One unknown key is put at the top level and another inside a document, since both levels
    // have to skip what they do not know.
    t[QStringLiteral("futureField")] = QJsonArray{1, 2, 3};
    QJsonArray ds = t[QStringLiteral("documents")].toArray();
    QJsonObject d = ds[0].toObject();
    d[QStringLiteral("layer")] = QStringLiteral("extra");
    ds[0] = d;
    t[QStringLiteral("documents")] = ds;
    QFile f(proj());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(t).toJson());
    f.close();
    maincore b;
    project pr;
    QString err;
    EXPECT_TRUE(openproject(b, proj(), pr, err)) << err.toStdString();
}

TEST_F(Project, AMovedFolderWithRelativePathsOpens) {
    maincore a;
    saverich(a);
    // The picture beside the project is referenced relative to it.
    const QJsonObject t = QJsonDocument::fromJson(readall(proj())).object();
    // Each file picture overwrites the result, which is enough because the rich work has just one;
    // the round trip test checks that count.
    bool relative = false;
    for (const QJsonValue& p : t[QStringLiteral("pictures")].toArray())
        if (p.toObject().contains(QStringLiteral("file")))
            relative = p.toObject()[QStringLiteral("file")].toObject()[QStringLiteral("path")] ==
                       QStringLiteral("pics/photo.png");
    EXPECT_TRUE(relative);

    const QString moved = tmp.path() + QStringLiteral("/elsewhere/deeper");
    // Only the parent folder is made. The rename itself creates deeper, and its target must not
    // exist beforehand. Afterwards nothing is left at the old place, so the picture can be found
    // only through its path relative to the project.
    ASSERT_TRUE(QDir().mkpath(tmp.path() + QStringLiteral("/elsewhere")));
    ASSERT_TRUE(QDir().rename(dir(), moved));
    maincore b;
    project pr;
    QString err;
    ASSERT_TRUE(openproject(b, moved + QStringLiteral("/work.mvproj"), pr, err))
        << err.toStdString();
    // The loaded picture carries the full path at the new place, not the relative one from the
    // file or the one it was saved under.
    EXPECT_EQ(b.dt[0][1]->img->name, moved + QStringLiteral("/pics/photo.png"));
    EXPECT_EQ(bitmapbytes(*b.dt[1][0]->imd), bitmapbytes(*a.dt[1][0]->imd));
}

TEST_F(Project, APictureOutsideTheFolderIsKeptByItsAbsolutePath) {
    const QString outside =
        projectdocs::writepicture(tmp.path() + QStringLiteral("/other/o.png"), 30, 20);
    maincore a;
    projectdocs::build(a, dir());
    // The picture lies in other, beside the work folder and not below it. Only the reference
    // matters here, so the composite is not compared and the project is read without being built.
    a.dt[1][1]->img = projectdocs::filepicture(outside, 0, 0, 0, 0, 0, QColor(0, 0, 0));
    QString err;
    ASSERT_TRUE(saveproject(a, {}, proj(), err));
    project pr;
    ASSERT_TRUE(readproject(proj(), pr, err));
    bool found = false;
    for (const projectpicture& pc : pr.pictures)
        if (pc.file && pc.stored == QFileInfo(outside).absoluteFilePath()) found = true;
    EXPECT_TRUE(found);
}

TEST_F(Project, AChangedOrMissingPictureIsReported) {
    maincore a;
    saverich(a);
    const QString pic = dir() + QStringLiteral("/pics/photo.png");
    project pr;
    QString err;
    ASSERT_TRUE(readproject(proj(), pr, err));
    // Looks the entry up on each call and returns a reference into pr, so pr must outlive the use.
    // The last return only gives the lambda a result on every path.
    const auto filepic = [&]() -> const projectpicture& {
        for (const projectpicture& pc : pr.pictures)
            if (pc.file) return pc;
        return pr.pictures[0];
    };
    // The project is read once, before the picture is touched, and keeps the recorded hash. The
    // same entry therefore gives ok, changed and missing in turn as the file on disk changes.
    EXPECT_EQ(checkpicture(filepic()), picturestate::ok);

    // Same size, other bytes: the hash tells.
    projectdocs::writepicture(pic, 200, 150, 4);
    EXPECT_EQ(checkpicture(filepic()), picturestate::changed);
    maincore b;
    project pb;
    // openproject takes no choice of what to do about a changed picture, so it refuses;
    // buildproject below is told what to use for each one.
    EXPECT_FALSE(openproject(b, proj(), pb, err));
    EXPECT_TRUE(err.contains(QStringLiteral("has changed since the project was saved")))
        << err.toStdString();

    QFile::remove(pic);
    EXPECT_EQ(checkpicture(filepic()), picturestate::missing);
    EXPECT_FALSE(openproject(b, proj(), pb, err));
    EXPECT_TRUE(err.contains(QStringLiteral("photo.png: the picture's file is missing")));

    // A placeholder of the recorded size keeps the meshes and planes.
    std::vector<pictureuse> use;
    // The choices run parallel to pr.pictures, one for each entry in the same order. The picture
    // with a file gets a placeholder, and the others use the data embedded in the project.
    for (const projectpicture& pc : pr.pictures)
        use.push_back(pc.file ? pictureuse::placeholder : pictureuse::embedded);
    slottable dt;
    ASSERT_TRUE(buildproject(pr, use, dt, err)) << err.toStdString();
    EXPECT_EQ(dt[0][1]->img->x, a.dt[0][1]->img->x);
    EXPECT_EQ(dt[0][1]->img->y, a.dt[0][1]->img->y);
    EXPECT_EQ(dt[0][1]->msh->msh.clr, a.dt[0][1]->msh->msh.clr);
    // A placeholder has no origin, so it does not pass for the picture that the missing file held.
    EXPECT_FALSE(dt[0][1]->img->origin);
}

TEST_F(Project, APictureWhoseFileChangedSinceLoadingIsEmbedded) {
    maincore a;
    projectdocs::build(a, dir());
    // The file is overwritten after it was read: the picture in memory is no longer the file's.
    projectdocs::writepicture(dir() + QStringLiteral("/pics/photo.png"), 200, 150, 9);
    QString err;
    ASSERT_TRUE(saveproject(a, {}, proj(), err));
    project pr;
    ASSERT_TRUE(readproject(proj(), pr, err));
    // The one picture that came from a file must be embedded now too, so no entry may have a file
    // and each must have PNG data. A reference would have led to the new pixels on opening.
    for (const projectpicture& pc : pr.pictures) {
        EXPECT_FALSE(pc.file);
        EXPECT_FALSE(pc.png.isEmpty());
    }
    maincore b;
    ASSERT_TRUE(openproject(b, proj(), pr, err)) << err.toStdString();
    // The comparison is with the picture still in memory, which was loaded before the file was
    // overwritten. The file on disk would give different rows.
    EXPECT_TRUE(samerows(*b.dt[0][1]->img, *a.dt[0][1]->img));
    EXPECT_EQ(bitmapbytes(*b.dt[1][0]->imd), bitmapbytes(*a.dt[1][0]->imd));
}

TEST_F(Project, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    maincore a;
    saverich(a);
    const QByteArray before = readall(proj());
    QString err;
    // The folders on this path do not exist, so the file cannot be created; the reason has to
    // arrive in err.
    EXPECT_FALSE(saveproject(a, {}, dir() + QStringLiteral("/no/such/folder/x.mvproj"), err));
    EXPECT_FALSE(err.isEmpty());
    // A project path that is a folder cannot be replaced; the project beside it stays whole.
    ASSERT_TRUE(QDir().mkpath(dir() + QStringLiteral("/folder.mvproj")));
    EXPECT_FALSE(saveproject(a, {}, dir() + QStringLiteral("/folder.mvproj"), err));
    EXPECT_EQ(readall(proj()), before);
}
