// The image and mesh file dialog driven through its controls: new and replaced images with
// margins, orientation and colour, saving images by extension and quality, loading meshes
// with the shift types, saving meshes, unreadable files, and failing writes.
#include "core/imgformats.h"
#include "ui/filedlgs.h"

#include "core/imgsave.h"
#include "core/membudget.h"
#include "ui/lastfolder.h"
#include "uitest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace morvane {
namespace {

// The colour a temporary picture gets when none has been chosen; it is compared with both the
// preview and the finished picture.
const QColor aquamarine(127, 255, 212);
// The margin colour of each picture makeworld builds. Its blue of 30 is far from the 90 used in
// the pixel pattern, so a margin can be told from copied content.
const QColor backclr(10, 20, 30);

// A loaded picture (tmp 0) whose bitmap agrees exactly with its colour rows, so pixels can be
// compared after the rows have been turned into a new picture.
std::shared_ptr<imgd> picture(int w, int h, const QString& name, const QColor& cl) {
    auto p = std::make_shared<imgd>(w, h, cl);
    p->tmp = 0;
    p->name = name;
    p->safe = QFileInfo(name).fileName();
    // Red steps by 30 per column and green by 40 per row, so neighbouring pixels differ and a test
    // can tell where one went after a turn. The remainder keeps values below 256: column 9 gives
    // 270 and wraps to 14.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p->img->setPixel(x, y, qRgb(30 * x % 256, 40 * y % 256, 90));
    // The order matters: the rows are taken from the bitmap first, then the bitmap is written back
    // from them, so any rounding of the conversion is already in the pixels a test compares.
    p->img2hsv();
    p->hsv2img();
    return p;
}

// A mesh file of mx x my cells whose point (c, r) is (sx*c + ox, sy*r + oy).
void writemesh(const QString& path, int mx, int my, float sx, float sy, float ox, float oy,
               const QString& comm) {
    mshbs m(mx, my, 3);
    // Both bounds are inclusive because a mesh has one more point than cells each way: 10 x 10
    // cells have 11 x 11 = 121 points.
    for (int r = 0; r <= my; ++r)
        for (int c = 0; c <= mx; ++c) m.pt(c, r) = {sx * c + ox, sy * r + oy};
    // The points were written straight into the mesh, so what is derived from them is computed
    // again before the file is saved.
    m.average();
    m.averagebox();
    m.name = path;
    m.comm = comm;
    // A fatal assertion needs a function returning void and leaves only this helper; the calling
    // test is marked as failed but runs on.
    ASSERT_TRUE(m.savemsh());
}

// Gives the whole contents, or an empty array when the file cannot be opened, so a missing file
// and an empty one look the same to the caller.
QByteArray filebytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The mouse events are delivered before the call returns, so directly connected slots have
// finished when the test looks at the dialog. A disabled button does not react, unlike with a
// direct call of its slot.
void click(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
}

// One recorded call of the tell or ask hook. For a question the label of the confirming button is
// appended to the text after a bar, so both can be checked in one comparison.
struct message {
    QMessageBox::Icon icon;
    QString caption, text;
};

// Two sources, the destination and one reference sharing the destination's mesh, with
// pictures of w x h and meshes of mx x my; the mesh window shows the composite.
class FiledlgsTest : public ::testing::Test {
  protected:
    // Fills the table afresh, so a test may call it once per loop round to undo what the round
    // before changed. Row 0 holds the sources, row 1 the destination and then the reference. The
    // picture names point into the temporary folder, but no picture files are written there.
    void makeworld(int w, int h, int mx, int my) {
        for (int p = 0; p < 2; ++p)
            dt[0][size_t(p)] = std::make_shared<dtm>(
                picture(w, h, dir.filePath(QStringLiteral("src%1.png").arg(p)), backclr), mx, my,
                0);
        dt[1][0] =
            std::make_shared<dtm>(picture(w, h, dir.filePath("back.png"), backclr), mx, my, 1);
        dt[1][1] =
            std::make_shared<dtm>(picture(w, h, dir.filePath("ref.png"), backclr), mx, my, 2);
        // This is the same mesh object, not a copy. A load that replaces the destination's mesh
        // must therefore leave both slots pointing at one new object, which the load tests check.
        dt[1][1]->msh = dt[1][0]->msh;
        // The reference gets a working picture made from its own loaded bitmap, since the tests of
        // proposed save names set and use its name.
        dt[1][1]->imd = std::make_shared<imgd>(*dt[1][1]->img, 1, 1);
        // Each pair names one picture. A first number of 0 or 1 means a working picture from that
        // row of the table, 2 or 3 the loaded picture of row 0 or 1, and the second number is the
        // index in the row. So {3, 0} is the loaded background of the destination.
        lst[0] = {1, 0};
        lst[1] = {0, 0};
        lst[2] = {2, 0};
        lst[3] = {3, 0};
        lst[4] = {1, 1};
        // Must equal the number of pairs filled above; the dialog offers that many pictures, plus
        // a heading line.
        nlst = 5;
    }

    // A dialog on doc; its hooks answer with nextfile and nextcolour and record messages.
    std::unique_ptr<filedlgs> open(dtm& doc, int mode) {
        // The modes used in these tests are 1 to add an image, 2 to load one, 11 to save one, 21
        // to load a mesh and 31 to save one. The dialog changes doc itself on OK, so doc has to
        // outlive it.
        auto d = std::make_unique<filedlgs>(doc, mode, mclr, dt, lst, nlst, nullptr, nullptr);
        // The hooks replace modal boxes, which would wait for a user and block the test. They read
        // nextfile, nextcolour and answer when called, so a test may set these after opening the
        // dialog but before the click that needs them.
        d->choosefile = [this](const QString& title, const QString& filter) {
            asked.push_back(title + QStringLiteral(" | ") + filter);
            return nextfile;
        };
        // The colour offered by the dialog is ignored. Until a test sets nextcolour the answer is
        // an invalid colour, which is also what Qt's colour dialog returns when cancelled.
        d->choosecolour = [this](const QColor&) { return nextcolour; };
        d->tell = [this](QMessageBox::Icon i, const QString& c, const QString& t) {
            told.push_back({i, c, t});
        };
        d->ask = [this](const QString& c, const QString& t, const QString& yes) {
            questions.push_back({QMessageBox::Question, c, t + QStringLiteral(" | ") + yes});
            return answer;
        };
        // Shown without a modal loop, so control returns to the test, which then clicks the
        // buttons itself.
        d->show();
        return d;
    }

    // Looks for the critical refusal of a name or of unusable content among the recorded messages.
    // A write that fails is reported as a warning instead, so this tells the two kinds of failure
    // apart.
    bool toldinvalid() const {
        for (const message& m : told)
            if (m.text == QStringLiteral("Invalid Nmae.") && m.caption == QStringLiteral("Error") &&
                m.icon == QMessageBox::Critical)
                return true;
        return false;
    }

    // Runs before the fixture's members are destroyed, so the table and the folder still exist
    // while pending deletions are carried out.
    void TearDown() override { uitest::flushdeletes(); }

    // Declared first and so destroyed last: the folder and its files go only after the table. Each
    // test has its own fixture object and thus its own empty folder.
    QTemporaryDir dir;
    // Dialogs work on this table directly: loading a mesh for one document also replaces the
    // meshes of the other slots here.
    slottable dt{};
    std::array<posint, imageview::dtlstmax> lst{};
    int32_t nlst = 0;
    mshclr mclr{0};
    QString nextfile;
    QColor nextcolour;
    std::vector<QString> asked;
    std::vector<message> told;
    std::vector<message> questions;
    bool answer = true; // how the questions are answered
};

// ---------------------------------------------------------------------------------------------
// Images: add, replace, orientation, margin colour

TEST_F(FiledlgsTest, AddImageConfirmedAtOnceGivesTheAquamarineTemporary) {
    makeworld(40, 30, 10, 10);
    dtm doc; // new source
    auto d = open(doc, 1);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Add New Image for Source"));
    EXPECT_EQ(d->textBoxName->text(), QStringLiteral("(Temporary)"));
    EXPECT_EQ(d->labelMX1->text(), QStringLiteral("Width"));
    EXPECT_FALSE(d->buttonCrnt->isEnabled());
    EXPECT_EQ(d->labelDT2->text(), QStringLiteral("Size480*360"));
    // One panel over the whole width, filled with the temporary's colour.
    EXPECT_EQ(d->bmpbf.pixel(213, 100), aquamarine.rgb());

    click(d->buttonOk);
    // A cncl of 0 is how the dialog reports an accepted result. It is not 0 after a refusal and 1
    // after Cancel, so the tests read it before looking at the document.
    EXPECT_EQ(d->cncl, 0);
    ASSERT_TRUE(doc.img);
    EXPECT_EQ(doc.img->x, 480);
    EXPECT_EQ(doc.img->y, 360);
    EXPECT_EQ(doc.img->clr.rgb(), aquamarine.rgb());
    // The last pixel of 480 x 360, so the fill is known to reach the far corner.
    EXPECT_EQ(doc.img->img->pixel(479, 359), aquamarine.rgb());
    EXPECT_TRUE(doc.img->hasrows());
    EXPECT_TRUE(told.empty());
}

// A reference also carries a placement. Adding one sets it to the full size of the new picture at
// the origin, here 64 x 48, with no separate step for the user.
TEST_F(FiledlgsTest, AddReferenceTakesThePlacementOfTheNewPicture) {
    makeworld(40, 30, 10, 10);
    dtm doc;
    doc.type = 2;
    auto d = open(doc, 1);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Add New Image for Reference"));
    // For a temporary picture these two boxes hold width and height. For a picture from a file or
    // the current one, the same boxes hold the left and right margins.
    d->textBoxMX1->setText(QStringLiteral("64"));
    d->textBoxMX2->setText(QStringLiteral("48"));
    click(d->buttonOk);
    ASSERT_EQ(d->cncl, 0);
    ASSERT_TRUE(doc.mgn);
    EXPECT_EQ(*doc.mgn, magnfd(0, 0, 64, 48));
    EXPECT_EQ(doc.img->x, 64);
}

TEST_F(FiledlgsTest, ZeroTemporarySizeIsRefusedAndNothingChanges) {
    makeworld(40, 30, 10, 10);
    dtm doc;
    auto d = open(doc, 1);
    // An emptied box counts as a width of 0, which OK must refuse with a single message while the
    // document stays without a picture.
    d->textBoxMX1->setText(QString());
    click(d->buttonOk);
    EXPECT_NE(d->cncl, 0);
    EXPECT_FALSE(doc.img);
    ASSERT_EQ(told.size(), 1u);
}

TEST_F(FiledlgsTest, CurrentImageUnchangedKeepsThePictureObjectAColourChangeCopies) {
    makeworld(40, 30, 10, 10);
    dtm& doc = *dt[0][0];
    // A second owner keeps the first picture alive after the document lets go of it, so the
    // identity and pixels of old and new can still be compared.
    const std::shared_ptr<imgd> old = doc.img;
    {
        auto d = open(doc, 2);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Load Image for Souse"));
        // The tests see these values of cdtn: 0 for a file that was read, 1 a temporary picture, 2
        // another loaded picture, 4 the current one, 5 a working picture, 90 a file that cannot be
        // used and 100 a file that does not exist.
        EXPECT_EQ(d->cdtn, 4);
        EXPECT_EQ(d->textBoxCom1->text(), old->name);
        click(d->buttonCrnt);
        EXPECT_EQ(d->textBoxName->text(), QStringLiteral("(Current)"));
        click(d->buttonOk);
        EXPECT_EQ(d->cncl, 0);
        // Compares the pointers, not the pixels: confirming without a change must not even make an
        // equal copy.
        EXPECT_EQ(doc.img, old);
    }
    {
        auto d = open(doc, 2);
        click(d->buttonCrnt);
        nextcolour = QColor(200, 0, 0);
        click(d->buttonBGC);
        click(d->buttonOk);
        EXPECT_EQ(d->cncl, 0);
    }
    // The margin colour belongs to the picture object, which others may share, as old does here.
    // The change therefore goes into a new object with the same size and pixels.
    ASSERT_NE(doc.img, old);
    EXPECT_EQ(doc.img->clr.rgb(), qRgb(200, 0, 0));
    EXPECT_EQ(doc.img->x, 40);
    EXPECT_EQ(doc.img->y, 30);
    EXPECT_EQ(doc.img->img->pixel(5, 7), old->img->pixel(5, 7));
}

TEST_F(FiledlgsTest, RotateAndMirrorCodes) {
    // Codes 0 to 3 are quarter turns and 4 to 7 the same turns followed by a mirroring, so
    // mirroring switches between k and k + 4. Turning a mirrored picture clockwise equals
    // mirroring one turned the other way, so the upper codes count down: 4, 7, 6, 5 and back to 4.
    struct {
        int from, rotated, mirrored;
    } const cases[] = {{0, 1, 4}, {1, 2, 5}, {2, 3, 6}, {3, 0, 7},
                       {4, 7, 0}, {5, 4, 1}, {6, 5, 2}, {7, 6, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(filedlgs::rotated(c.from), c.rotated) << c.from;
        EXPECT_EQ(filedlgs::mirrored(c.from), c.mirrored) << c.from;
    }
    makeworld(40, 30, 10, 10);
    auto d = open(*dt[0][0], 2);
    // From 0 the turn gives 1 and the mirroring 5, so clicks build on the state reached so far.
    click(d->buttonRot);
    click(d->buttonMir);
    EXPECT_EQ(d->mrrt, 5);
    click(d->buttonMir); // 1
    click(d->buttonMir); // 5
    click(d->buttonRot); // 4
    EXPECT_EQ(d->mrrt, 4);
    // The mirrored codes wrap from 4 to 7, not to 0; a turn never drops the mirroring.
    click(d->buttonRot);
    EXPECT_EQ(d->mrrt, 7);
}

// The new picture of OK after Rotate/Mirror clicks and margins: its size and where a source
// pixel went.
TEST_F(FiledlgsTest, OrientationAndMarginsShapeTheNewPicture) {
    // Margins add to the size: 40 + 2 + 1 = 43 wide and 30 + 3 + 0 = 33 high, with source pixel
    // (0, 0) at (2, 3). A quarter turn swaps the sides and sends (x, y) to (29 - y, x), so (0, 0)
    // lands at (29, 0). Mirroring and three turns pass through codes 4, 7, 6 and 5.
    struct {
        int rot, mir;       // clicks: mirror first, then rotate
        int l, r, t, b;     // margins
        int w, h;           // expected size
        int nx, ny, sx, sy; // new pixel (nx, ny) is source pixel (sx, sy)
    } const cases[] = {
        {0, 0, 2, 1, 3, 0, 43, 33, 2, 3, 0, 0},   // margins only
        {1, 0, 0, 0, 0, 0, 30, 40, 29, 0, 0, 0},  // quarter turn clockwise
        {3, 1, 0, 0, 0, 0, 30, 40, 4, 6, 6, 4},   // mirror, three turns: transpose (5)
        {1, 1, 0, 0, 0, 0, 30, 40, 29, 39, 0, 0}, // mirror, one turn: other diagonal (7)
    };
    for (const auto& c : cases) {
        // OK replaced the picture in the round before, so each case starts from a new 40 x 30
        // picture.
        makeworld(40, 30, 10, 10);
        dtm& doc = *dt[0][0];
        const std::shared_ptr<imgd> old = doc.img;
        auto d = open(doc, 2);
        // The order of the clicks matters: mirror then turn gives code 7, turn then mirror gives
        // 5. The expected pixels assume the mirroring comes first.
        for (int i = 0; i < c.mir; ++i) click(d->buttonMir);
        for (int i = 0; i < c.rot; ++i) click(d->buttonRot);
        d->textBoxMX1->setText(QString::number(c.l));
        d->textBoxMX2->setText(QString::number(c.r));
        d->textBoxMY1->setText(QString::number(c.t));
        d->textBoxMY2->setText(QString::number(c.b));
        // The label already shows the size after turning and margins, before OK builds the
        // picture.
        EXPECT_EQ(d->labelDT2->text(), QStringLiteral("New Size%1*%2").arg(c.w).arg(c.h));
        click(d->buttonOk);
        ASSERT_EQ(d->cncl, 0);
        ASSERT_NE(doc.img, old);
        EXPECT_EQ(doc.img->x, c.w);
        EXPECT_EQ(doc.img->y, c.h);
        EXPECT_EQ(doc.img->img->pixel(c.nx, c.ny), old->img->pixel(c.sx, c.sy))
            << "mrrt " << d->mrrt;
        // Only the first case has a left margin. Its column 0 at row 33 / 2 = 16 lies below the
        // top margin of 3 rows, so the pixel tests the left side alone.
        if (c.l > 0) {
            EXPECT_EQ(doc.img->img->pixel(0, c.h / 2), backclr.rgb());
        }
    }
}

TEST_F(FiledlgsTest, AnotherLoadedImageIsSharedCopiedOrTheCurrentOne) {
    makeworld(40, 30, 10, 10);
    // The mesh window shows source 1 and lists the other pictures after it.
    lst[0] = {0, 1};
    // The pairs follow the scheme of makeworld. With the heading at item 0, pair k of the list
    // becomes item k + 1 of the box.
    lst[1] = {0, 0};
    lst[2] = {2, 1};
    lst[3] = {3, 0};
    nlst = 4;
    dtm& doc = *dt[0][1];
    const auto own = doc.img;
    auto d = open(doc, 2);
    ASSERT_EQ(d->comboBoxAnother->count(), 1 + nlst);
    EXPECT_EQ(d->comboBoxAnother->itemText(0), QStringLiteral("<Another Loaded Image>"));
    EXPECT_EQ(d->comboBoxAnother->itemText(4), dt[1][0]->imgname);

    // Line 3: the document's own loaded picture is the current item.
    d->comboBoxAnother->setCurrentIndex(3);
    EXPECT_EQ(d->cdtn, 4);
    EXPECT_EQ(d->textBoxName->text(), QStringLiteral("(Current)"));
    // Line 4: the background picture of the destination, untouched: shared.
    d->comboBoxAnother->setCurrentIndex(4);
    EXPECT_EQ(d->cdtn, 2);
    EXPECT_EQ(d->timg, dt[1][0]->img);
    // The box goes back to its heading after a choice, so choosing the same line again is still a
    // change of the index.
    EXPECT_EQ(d->comboBoxAnother->currentIndex(), 0);
    click(d->buttonOk);
    ASSERT_EQ(d->cncl, 0);
    // An unturned picture without margins needs no new pixels, so the document takes the very
    // object the destination uses.
    EXPECT_EQ(doc.img, dt[1][0]->img);

    // Line 2: another source's working picture is always copied.
    auto e = open(doc, 2);
    e->comboBoxAnother->setCurrentIndex(2);
    EXPECT_EQ(e->cdtn, 5);
    click(e->buttonOk);
    ASSERT_EQ(e->cncl, 0);
    // Sharing would tie this document's picture to the working picture of source 0, so a later
    // change made in place there would show here too.
    EXPECT_NE(doc.img, dt[0][0]->imd);
    EXPECT_NE(doc.img, own);
    EXPECT_EQ(doc.img->x, 40);
}

TEST_F(FiledlgsTest, ImageFilesThatCannotBeReadAreShownAndRefused) {
    makeworld(40, 30, 10, 10);
    // The name has a valid picture extension, so the refusal can come only from the contents.
    QFile junk(dir.filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture at all");
    junk.close();
    // The two failures stay apart: an existing file that is no picture gives 90, a missing one
    // 100, each with its own label and drawn message. OK refuses both with the same box.
    struct {
        QString path;
        int cdtn;
        const char* label;
        const char* shown;
    } const cases[] = {
        {dir.filePath("junk.png"), 90, "Not Image", "The File is not a Image."},
        {dir.filePath("missing.png"), 100, "Not Exist", "The File does not exist."},
    };
    dtm& doc = *dt[0][0];
    const std::shared_ptr<imgd> old = doc.img;
    for (const auto& c : cases) {
        told.clear();
        auto d = open(doc, 2);
        nextfile = c.path;
        click(d->buttonRffl);
        EXPECT_EQ(d->cdtn, c.cdtn);
        EXPECT_EQ(d->labelDT2->text(), QString::fromLatin1(c.label));
        // The message is drawn in blue on the right-hand panel only.
        int blue = 0;
        // Counts strongly blue pixels with little red. The pictures themselves have a blue of
        // about 90 and are not counted, and the low threshold of 20 leaves room for different
        // fonts.
        for (int y = 0; y < 40; ++y)
            for (int x = 215; x < d->wdx0; ++x)
                if (qBlue(d->bmpbf.pixel(x, y)) > 200 && qRed(d->bmpbf.pixel(x, y)) < 80) ++blue;
        EXPECT_GT(blue, 20) << c.shown;
        click(d->buttonOk);
        EXPECT_NE(d->cncl, 0);
        EXPECT_TRUE(toldinvalid());
        EXPECT_EQ(doc.img, old);
    }
    // The hook recorded the title and filter of each request; the first one is checked against the
    // list of formats the program can open.
    EXPECT_EQ(asked.front(), QStringLiteral("Select Image | ") + openimagefilter());
}

TEST_F(FiledlgsTest, ReferFileReadsAnImageAndOkTurnsItIntoTheDocumentsPicture) {
    makeworld(40, 30, 10, 10);
    QImage im(12, 8, QImage::Format_RGB32);
    im.fill(qRgb(0, 128, 255));
    const QString path = dir.filePath("pic.png");
    ASSERT_TRUE(im.save(path));
    dtm& doc = *dt[0][0];
    auto d = open(doc, 2);
    // Turned before the file is chosen, to show that reading a file drops a turn meant for the
    // earlier picture.
    click(d->buttonRot);
    nextfile = path;
    click(d->buttonRffl);
    EXPECT_EQ(d->cdtn, 0);
    EXPECT_EQ(d->mrrt, 0); // a newly read file starts unturned
    EXPECT_EQ(d->textBoxName->text(), path);
    EXPECT_EQ(d->labelMX1->text(), QStringLiteral("Left"));
    click(d->buttonOk);
    ASSERT_EQ(d->cncl, 0);
    EXPECT_EQ(doc.img->x, 12);
    EXPECT_EQ(doc.img->name, path);
    EXPECT_EQ(doc.img->img->pixel(3, 3), qRgb(0, 128, 255));
    // The colour rows must be ready as well as the bitmap, since a document's picture is worked on
    // through them.
    EXPECT_TRUE(doc.img->hasrows());
}

TEST_F(FiledlgsTest, HugeTypedSizesAreRefusedBeforeAnythingIsMade) {
    makeworld(40, 30, 10, 10);
    // The limit holds for the whole process and not just this fixture, so the old value is kept
    // and put back at the end.
    const int64_t oldlimit = memorylimit();
    setmemorylimit(int64_t(256) << 20);
    dtm& doc = *dt[0][0];
    const std::shared_ptr<imgd> old = doc.img;
    // Margins, a margin beyond any side, and temporary sizes, each refused with the reason.
    const struct {
        // The sum 600000000 + 600000000 + 40 still fits a 32-bit number, while twice 2147483647
        // does not, so both sides of that border are tried. A 20000 x 20000 picture is refused for
        // its memory: 14.9 GB for 400 million pixels is about 40 bytes each. One of 100000000 x 1
        // is refused for its length.
        const char* label;
        bool temporary;
        const char *a, *b;
        const char* says;
    } cases[] = {
        {"margins", false, "600000000", "600000000", "too large"},
        {"wide margin", false, "2147483647", "2147483647", "too large"},
        {"big temporary", true, "20000", "20000", "needs 14.9 GB, more than the"},
        {"long temporary", true, "100000000", "1", "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        told.clear();
        auto d = open(doc, 2);
        // Switches the two boxes from margins to width and height, so the same typing below serves
        // both kinds of case.
        if (c.temporary) click(d->buttonTmpi);
        d->textBoxMX1->setText(QString::fromLatin1(c.a));
        d->textBoxMX2->setText(QString::fromLatin1(c.b));
        click(d->buttonOk);
        EXPECT_NE(d->cncl, 0);
        EXPECT_EQ(doc.img, old);
        // Exactly one message: the refusal with its reason must not be followed by a second,
        // general one.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].text.contains(QString::fromLatin1(c.says)))
            << told[0].text.toStdString();
    }
    setmemorylimit(oldlimit);
}

TEST_F(FiledlgsTest, PictureBeyondTheBudgetOrCutOffIsShownWithItsCauseAndRefused) {
    makeworld(40, 30, 10, 10);
    const int64_t oldlimit = memorylimit();
    QImage im(400, 300, QImage::Format_RGB32);
    im.fill(qRgb(0, 128, 255));
    ASSERT_TRUE(im.save(dir.filePath("big.png")));
    ASSERT_TRUE(im.save(dir.filePath("whole.jpg")));
    const QByteArray jpg = filebytes(dir.filePath("whole.jpg"));
    {
        QFile f(dir.filePath("half.jpg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first half keeps the start of the file, so it is still recognised as a JPEG but its
        // picture data ends early.
        f.write(jpg.left(jpg.size() / 2));
    }
    // At about 40 bytes a pixel, 400 x 300 pixels need 4.6 MB, more than the limit of 2 MB. The
    // cut file gets 2 GB, so there memory cannot be the reason for the refusal.
    const struct {
        const char* file;
        int64_t limit;
        const char* says;
    } cases[] = {
        {"big.png", int64_t(2) << 20, "needs 4.6 MB"},
        {"half.jpg", int64_t(2) << 30, "the file is cut off"},
    };
    dtm& doc = *dt[0][0];
    const std::shared_ptr<imgd> old = doc.img;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Set before the file is chosen, because the need is checked while reading and not only on
        // OK.
        setmemorylimit(c.limit);
        told.clear();
        auto d = open(doc, 2);
        nextfile = dir.filePath(QString::fromLatin1(c.file));
        click(d->buttonRffl);
        EXPECT_EQ(d->cdtn, 90);
        EXPECT_EQ(d->labelDT2->text(), QStringLiteral("Not Image"));
        // Both causes end in the same state 90 and the same label; the difference is kept in
        // readwhy, which OK then shows to the user.
        EXPECT_TRUE(d->readwhy.contains(QString::fromLatin1(c.says))) << d->readwhy.toStdString();
        click(d->buttonOk);
        EXPECT_NE(d->cncl, 0);
        EXPECT_EQ(doc.img, old);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].text.contains(QString::fromLatin1(c.says)))
            << told[0].text.toStdString();
    }
    setmemorylimit(oldlimit);
}

TEST_F(FiledlgsTest, MeshBeyondTheBudgetIsRefusedAndEveryMeshStays) {
    makeworld(40, 30, 10, 10);
    const int64_t oldlimit = memorylimit();
    // 64 MB free beyond what this process has grown by: room to read the file (a few MB), not
    // for the bundles of 150 x 150 cells (over 100 MB).
    setmemorylimit(int64_t(1) << 40);
    // With a limit far above any real use, the limit less what is free is what the process has
    // already taken. If that is 300 MB, the limit set next is 364 MB, so the test does not depend
    // on what ran before it.
    const int64_t grown = memorylimit() - memoryfree();
    setmemorylimit(grown + (int64_t(64) << 20));
    writemesh(dir.filePath("big.msh"), 150, 150, 1, 1, 0, 0, QStringLiteral("big"));
    dtm& doc = *dt[1][0];
    const std::shared_ptr<mshp> before = doc.msh;
    // The destination is used because a mesh load reaches every slot: a refusal must leave its own
    // mesh and those of the sources alone.
    auto d = open(doc, 21);
    nextfile = dir.filePath("big.msh");
    click(d->buttonRffl);
    EXPECT_EQ(d->cdtn, 90);
    EXPECT_TRUE(d->readwhy.startsWith(QStringLiteral("The mesh of 150 x 150 cells needs")))
        << d->readwhy.toStdString();
    click(d->buttonOk);
    EXPECT_NE(d->cncl, 0);
    EXPECT_EQ(doc.msh, before);
    // A source's mesh still has 10 columns, so the load was refused before any slot was changed.
    EXPECT_EQ(dt[0][0]->msh->msh.wd, 10);
    ASSERT_EQ(told.size(), 1u);
    setmemorylimit(oldlimit);
}

// ---------------------------------------------------------------------------------------------
// Saving the working image

TEST_F(FiledlgsTest, SaveImageChoosesTheFormatByTheLowerCasedExtension) {
    makeworld(40, 30, 10, 10);
    dtm& doc = *dt[1][0];
    // The first bytes of the written file show the real format, so a wrong encoder behind a right
    // name is noticed. The extension counts in any mix of cases, but jpeg and gif are refused like
    // an empty name.
    struct {
        const char* name;
        bool saved;
        QByteArray magic;
    } const cases[] = {
        {"out.JPG", true, QByteArray("\xFF\xD8\xFF", 3)},
        {"out.bmp", true, QByteArray("BM")},
        {"out.Png", true, QByteArray("\x89PNG", 4)},
        {"out.jpeg", false, {}},
        {"out.gif", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        told.clear();
        // The document is not rebuilt between the cases, so after a successful save this is the
        // path of that save, and a refusal must leave it in place.
        const QString before = doc.imd->name;
        auto d = open(doc, 11);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Save Image"));
        // An empty name has to stay empty here, as QDir would turn it into the path of the folder
        // itself.
        const QString path = *c.name ? dir.filePath(QString::fromLatin1(c.name)) : QString();
        d->textBoxName->setText(path);
        click(d->buttonOk);
        if (c.saved) {
            EXPECT_EQ(d->cncl, 0) << c.name;
            EXPECT_TRUE(filebytes(path).startsWith(c.magic)) << c.name;
            EXPECT_EQ(doc.imd->name, path);
            // The short name keeps the case as typed; only the choice of the format ignores it.
            EXPECT_EQ(doc.imd->safe, QString::fromLatin1(c.name));
            EXPECT_TRUE(told.empty());
        } else {
            EXPECT_NE(d->cncl, 0) << c.name;
            EXPECT_TRUE(toldinvalid()) << c.name;
            EXPECT_FALSE(!path.isEmpty() && QFileInfo::exists(path)) << c.name;
            EXPECT_EQ(doc.imd->name, before);
            // A refusal leaves the dialog open, so it is hidden before the next round opens
            // another.
            d->hide();
        }
    }
}

TEST_F(FiledlgsTest, SaveNeverProposesTheFileAPictureWasReadFrom) {
    makeworld(40, 30, 10, 10);
    const QString pics = lastfolder(picturefolder);
    ASSERT_TRUE(QFileInfo(pics).isAbsolute());
    // Working pictures named after the photograph they came from, a saved one, and a new one.
    dt[0][1]->imd->name = dir.filePath("saved.png");
    // This equals the name of the reference's loaded picture, so proposing it unchanged would
    // offer to write over the original.
    dt[1][1]->imd->name = dir.filePath("ref.png");
    {
        // With the first choice taken by an existing file, the composite's proposal has to move on
        // to the number 2.
        QFile taken(dir.filePath("back-composite.png"));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    // A destination outside the table without a loaded picture. Its working picture has a bare
    // name, which must be completed with the picture folder.
    dtm fresh;
    fresh.type = 1;
    fresh.imd = std::make_shared<imgd>(8, 8, QColor(Qt::white));
    fresh.imd->name = QStringLiteral("Composite.png");
    // A name equal to that of the loaded picture gets a suffix by the kind of document. Source 1
    // was renamed to saved.png, which is not its loaded src1.png, so that name is offered as it
    // is.
    const struct {
        const char* label;
        dtm* doc;
        QString want;
    } cases[] = {
        {"composite over its background", dt[1][0].get(), dir.filePath("back-composite-2.png")},
        {"recoloured source", dt[0][0].get(), dir.filePath("src0-recoloured.png")},
        {"reference", dt[1][1].get(), dir.filePath("ref-reference.png")},
        {"a name of its own", dt[0][1].get(), dir.filePath("saved.png")},
        {"relative default", &fresh, QDir(pics).absoluteFilePath("Composite.png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto d = open(*c.doc, 11);
        EXPECT_EQ(d->textBoxName->text(), c.want);
        d->textBoxName->clear();
        // In the save modes this button puts the proposal back, and the result must be the same as
        // on opening.
        click(d->buttonCrnt);
        EXPECT_EQ(d->textBoxName->text(), c.want);
    }
}

TEST_F(FiledlgsTest, MeshNamesAreProposedInTheLastMeshFolder) {
    makeworld(40, 30, 10, 10);
    dtm& doc = *dt[0][0];
    // A bare name without a folder, so the folder in the proposal can come only from the
    // remembered one.
    doc.msh->msh.name = QStringLiteral("wood.msh");
    {
        auto d = open(doc, 31);
        EXPECT_EQ(d->textBoxName->text(),
                  QDir(lastfolder(meshfolder)).absoluteFilePath("wood.msh"));
    }
    // A mesh chosen in a folder makes that folder the one for the next proposal.
    writemesh(dir.filePath("other.msh"), 10, 10, 4, 3, 0, 0, QStringLiteral("other"));
    {
        auto d = open(doc, 21);
        // Choosing the file is enough to remember its folder; this dialog is never confirmed.
        nextfile = dir.filePath("other.msh");
        click(d->buttonRffl);
    }
    EXPECT_EQ(lastfolder(meshfolder), QDir(dir.path()).absolutePath());
    auto d = open(doc, 31);
    EXPECT_EQ(d->textBoxName->text(), dir.filePath("wood.msh"));
}

TEST_F(FiledlgsTest, ReplacingAnExistingFileIsAskedFirst) {
    makeworld(40, 30, 10, 10);
    dtm& doc = *dt[1][0];
    // Images and meshes are saved by different modes but must ask in the same way, so both go
    // through the same steps.
    for (const int mode : {11, 31}) {
        SCOPED_TRACE(mode);
        const QString path = dir.filePath(mode == 11 ? "old.png" : "old.msh");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("the user's own file");
        }
        // Cancel: the old file stays byte for byte, the dialog stays open.
        questions.clear();
        answer = false;
        // One dialog serves both answers, which shows that it can still be used after the
        // replacement was declined.
        auto d = open(doc, mode);
        d->textBoxName->setText(path);
        click(d->buttonOk);
        EXPECT_NE(d->cncl, 0);
        EXPECT_TRUE(d->isVisible());
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].text,
                  QStringLiteral("%1 already exists.\nDo you want to replace it? | Replace")
                      .arg(QFileInfo(path).fileName()));
        EXPECT_EQ(filebytes(path), QByteArray("the user's own file"));
        EXPECT_TRUE(told.empty());
        // Replace: written.
        answer = true;
        // The name has not changed, so the second click asks again and this time is told to go on.
        click(d->buttonOk);
        EXPECT_EQ(d->cncl, 0);
        EXPECT_NE(filebytes(path), QByteArray("the user's own file"));
        // A new file is written without a question.
        questions.clear();
        auto e = open(doc, mode);
        const QString fresh = dir.filePath(mode == 11 ? "new.png" : "new.msh");
        e->textBoxName->setText(fresh);
        click(e->buttonOk);
        EXPECT_EQ(e->cncl, 0);
        EXPECT_TRUE(questions.empty());
        EXPECT_TRUE(QFileInfo::exists(fresh));
    }
}

// The box is tested by its effect: the same picture is saved directly at the expected quality and
// through the dialog, and the two files must agree byte for byte.
TEST_F(FiledlgsTest, JpegQualityFromTheBox) {
    makeworld(40, 30, 10, 10);
    dtm& doc = *dt[1][0];
    // Numbers are limited to 0 to 100, so 150 becomes 100 and -5 becomes 0. Text that is no number
    // gives 70, which is not the 80 the box starts with.
    struct {
        const char* box;
        int quality;
    } const cases[] = {{"150", 100}, {"", 70}, {"x", 70}, {"-5", 0}, {"35", 35}};
    for (const auto& c : cases) {
        const QString ref = dir.filePath("ref.jpg");
        ASSERT_TRUE(saveimagefile(*doc.imd->img, ref, c.quality));
        // From the second round on this file exists, so the dialog asks before replacing it and
        // the fixture's default answer lets it.
        const QString path = dir.filePath("q.jpg");
        auto d = open(doc, 11);
        EXPECT_EQ(d->textBoxMX1->text(), QStringLiteral("80"));
        d->textBoxMX1->setText(QString::fromLatin1(c.box));
        d->textBoxName->setText(path);
        click(d->buttonOk);
        ASSERT_EQ(d->cncl, 0) << c.box;
        EXPECT_EQ(filebytes(path), filebytes(ref)) << c.box;
    }
}

TEST_F(FiledlgsTest, TypingASaveNameShowsWhetherTheFileExists) {
    makeworld(40, 30, 10, 10);
    QImage im(12, 8, QImage::Format_RGB32);
    im.fill(Qt::red);
    const QString path = dir.filePath("there.png");
    ASSERT_TRUE(im.save(path));
    auto d = open(*dt[1][0], 11);
    d->textBoxName->clear();
    // Typed key by key as a user would: a line edit reports edited text for typing but not when a
    // program sets the text.
    QTest::keyClicks(d->textBoxName, dir.filePath("nothere.png"));
    EXPECT_EQ(d->cdtn, 100);
    EXPECT_EQ(d->labelDT2->text(), QStringLiteral("Not Exist"));
    d->textBoxName->clear();
    QTest::keyClicks(d->textBoxName, path);
    EXPECT_EQ(d->cdtn, 0);
    // Two sizes are shown side by side: 12*8 of the file on disk that would be replaced, and 40*30
    // of the picture to be saved.
    EXPECT_EQ(d->labelDT2->text(), QStringLiteral("Selected Size12*8"));
    EXPECT_EQ(d->labelDT1->text(), QStringLiteral("New Size40*30"));
}

TEST_F(FiledlgsTest, ImageSaveIntoAMissingFolderIsReportedAndChangesNothing) {
    makeworld(40, 30, 10, 10);
    dtm& doc = *dt[1][0];
    const QString before = doc.imd->name;
    auto d = open(doc, 11);
    const QString path = dir.filePath("nofolder/out.png");
    d->textBoxName->setText(path);
    click(d->buttonOk);
    EXPECT_NE(d->cncl, 0);
    // The name itself is valid, so this must come as a warning about the write and not as the
    // refusal of a name.
    EXPECT_FALSE(toldinvalid());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(told[0].text.contains(path));
    // The document takes the new name only after a successful write; otherwise it would claim a
    // file that does not exist.
    EXPECT_EQ(doc.imd->name, before);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(FiledlgsTest, ImageSaveIntoAReadOnlyFolderKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    makeworld(40, 30, 10, 10);
    dtm& doc = *dt[1][0];
    const QString before = doc.imd->name;
    const QString ro = dir.filePath("ro");
    ASSERT_TRUE(QDir().mkpath(ro));
    const QString path = ro + QStringLiteral("/old.png");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    // Only the folder loses its write permission; the old file could still be opened for writing.
    // The save fails because it needs to create a file in the folder, and this is what keeps the
    // old contents.
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    auto d = open(doc, 11);
    d->textBoxName->setText(path);
    click(d->buttonOk);
    // Given back before the checks, since a failed assertion ends the test and the temporary
    // folder could not be removed without it.
    QFile::setPermissions(ro,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_NE(d->cncl, 0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].text.contains(path));
    EXPECT_EQ(filebytes(path), QByteArray("old contents"));
    EXPECT_EQ(doc.imd->name, before);
}

// The real message box of a refused name, in a dialog run modally the way the window runs it.
TEST_F(FiledlgsTest, RefusedNameShowsTheErrorBoxAndTheDialogStaysOpen) {
    makeworld(40, 30, 10, 10);
    // Built without the hooks of open, so the real message box appears.
    filedlgs d(*dt[1][0], 11, mclr, dt, lst, nlst, nullptr, nullptr);
    uitest::boxseen seen;
    bool openafter = false;
    // Nothing after exec runs until the dialog closes, so the steps are queued and start once its
    // event loop is running.
    QTimer::singleShot(0, &d, [&] {
        d.textBoxName->setText(dir.filePath("out.gif"));
        // Must be arranged before the click, because the click does not return until the box has
        // been answered.
        uitest::answernextbox(QMessageBox::Ok, &seen);
        click(d.buttonOk);
        openafter = d.isVisible();
        // Ends the modal loop; without it exec would never return, as the refused OK leaves the
        // dialog open.
        click(d.buttonCncl);
    });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    EXPECT_TRUE(seen.seen);
    EXPECT_EQ(seen.text, QStringLiteral("Invalid Nmae."));
    EXPECT_EQ(seen.title, QStringLiteral("Error"));
    EXPECT_TRUE(openafter);
    EXPECT_EQ(d.cncl, 1);
}

// ---------------------------------------------------------------------------------------------
// Loading a mesh

TEST_F(FiledlgsTest, SimpleLoadOfASmallerMeshShrinksEveryMesh) {
    makeworld(200, 150, 20, 20);
    const QString path = dir.filePath("small.msh");
    writemesh(path, 10, 10, 8, 8, 20, 10, QStringLiteral("small one"));
    dtm& doc = *dt[0][0];
    // The name of the current mesh points at an existing file, so the dialog reads it on opening
    // and no file has to be chosen.
    doc.msh->msh.name = path;
    // A masked cell of the destination at (5, 2); with the current mask kept it moves with
    // the shift to (2, 2).
    dt[1][0]->msh->msh.msk[size_t(dt[1][0]->msh->msh.ptidx(5, 2))] = {1, 0};
    auto d = open(doc, 21);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Load Mesh"));
    EXPECT_EQ(d->cdtn, 0);
    EXPECT_EQ(d->textBoxCom1->text(), QStringLiteral("small one"));
    EXPECT_EQ(d->labelDT3->text(), QStringLiteral("(Selected Mesh10*10)"));
    // Unchecked, the mask of the file is not taken and the present one is kept, moved along with
    // the mesh.
    d->checkBoxMask->setChecked(false);
    d->textBoxMX1->setText(QStringLiteral("3"));
    click(d->buttonOk);
    ASSERT_EQ(d->cncl, 0);
    // Negative numbers mean lost rows or columns. Of 20 columns, 3 go on the left and 20 - 10 - 3
    // = 7 on the right, which leaves 10; with no vertical shift all 10 surplus rows go at the
    // bottom.
    EXPECT_EQ(d->lf, -3);
    EXPECT_EQ(d->rt, -7);
    EXPECT_EQ(d->up, 0);
    EXPECT_EQ(d->dw, -10);
    for (const auto& s : {dt[0][0], dt[0][1], dt[1][0]}) {
        EXPECT_EQ(s->msh->msh.wd, 10);
        EXPECT_EQ(s->msh->msh.ht, 10);
        EXPECT_EQ(s->msh->mch.wd, 10);
    }
    EXPECT_EQ(dt[1][1]->msh, dt[1][0]->msh);
    const mshbs file(path);
    EXPECT_EQ(doc.msh->msh.mps.size(), file.mps.size());
    // The shift decides which part of the other meshes is kept; the loaded points themselves must
    // arrive exactly as in the file.
    for (size_t k = 0; k < file.mps.size(); ++k) {
        ASSERT_EQ(doc.msh->msh.mps[k].x, file.mps[k].x) << k;
        ASSERT_EQ(doc.msh->msh.mps[k].y, file.mps[k].y) << k;
    }
    EXPECT_EQ(doc.msh->msh.comm, QStringLiteral("small one"));
    const mshbs& dm = dt[1][0]->msh->msh;
    EXPECT_EQ(dm.msk[size_t(dm.ptidx(2, 2))], (posbyt{1, 0}));
    // Counting over the whole mask shows that the cell was moved and not copied, and that no other
    // cell was marked.
    int masked = 0;
    for (const posbyt& e : dm.msk) masked += e.x != 0 || e.y != 0;
    EXPECT_EQ(masked, 1);
}

TEST_F(FiledlgsTest, AResultHandedBackLeavesTheTableForTheEditToChange) {
    makeworld(200, 150, 20, 20);
    const QString path = dir.filePath("small.msh");
    writemesh(path, 10, 10, 8, 8, 20, 10, QStringLiteral("small one"));
    dtm& doc = *dt[0][0];
    const std::shared_ptr<imgd> old = doc.img;
    const std::shared_ptr<mshp> oldmesh = doc.msh, olddst = dt[1][0]->msh;
    {
        auto d = open(doc, 2);
        // With this off, OK leaves its result in newimg or loaded and the table as it was, so that
        // the caller can put it in as one edit.
        d->putsresult = false;
        nextfile = dir.filePath("none.png");
        click(d->buttonTmpi);
        click(d->buttonOk);
        ASSERT_EQ(d->cncl, 0);
        EXPECT_EQ(doc.img, old);
        ASSERT_TRUE(d->newimg);
        // A temporary picture starts with the size of the document's current picture, here 200
        // wide, and not with the 480 of a new document.
        EXPECT_EQ(d->newimg->x, 200);
    }
    {
        auto d = open(doc, 21);
        d->putsresult = false;
        nextfile = path;
        click(d->buttonRffl);
        click(d->buttonOk);
        ASSERT_EQ(d->cncl, 0);
        // The document, the destination and the old size are all checked before the load is
        // applied, since any of them could have been changed too early.
        EXPECT_EQ(doc.msh, oldmesh);
        EXPECT_EQ(dt[1][0]->msh, olddst);
        EXPECT_EQ(doc.msh->msh.wd, 20);
        // The same load put in afterwards gives what the dialog would have made.
        putmeshload(dt, doc, d->loaded);
    }
    for (const auto& s : {dt[0][0], dt[0][1], dt[1][0]}) EXPECT_EQ(s->msh->msh.wd, 10);
    EXPECT_EQ(dt[1][1]->msh, dt[1][0]->msh);
    const mshbs file(path);
    ASSERT_EQ(doc.msh->msh.mps.size(), file.mps.size());
    for (size_t k = 0; k < file.mps.size(); ++k) ASSERT_EQ(doc.msh->msh.mps[k].x, file.mps[k].x);
}

TEST_F(FiledlgsTest, InsertOfASmallerMeshScalesItIntoTheBoxOfThePointsItReplaces) {
    makeworld(200, 150, 20, 20);
    const QString path = dir.filePath("small.msh");
    // 80 x 40 box: the height limits the scale.
    writemesh(path, 10, 10, 8, 4, 5, 7, QStringLiteral("small one"));
    dtm& doc = *dt[0][0];
    doc.msh->msh.name = path;
    // A copy of the mesh, not a reference, because the load replaces the object behind doc.msh.
    const mshbs before = doc.msh->msh;
    // The 20 cells of 6 make a grid 120 wide and high, centred in 200 x 150, so it starts at (40,
    // 15). Column 3 is then at 40 + 18 = 58 and row 10 at 15 + 60 = 75.
    ASSERT_EQ(before.pt(3, 0).x, 58.0f); // grid of step 6 starting at (40, 15)
    ASSERT_EQ(before.pt(13, 10).y, 75.0f);
    auto d = open(doc, 21);
    // Entry 0 is the simple load, 1 fits the mesh into the image and 2 inserts it into the present
    // mesh.
    d->comboBoxBGC->setCurrentIndex(2);
    d->textBoxMX1->setText(QStringLiteral("3"));
    EXPECT_EQ(d->labelDT2->text(), QStringLiteral("New Mesh20*20"));
    click(d->buttonOk);
    ASSERT_EQ(d->cncl, 0);
    // The 10 inserted columns starting at 3 end at 13, within the present 20, so no side has to
    // grow.
    EXPECT_EQ(d->lf, 0);
    EXPECT_EQ(d->rt, 0);
    EXPECT_EQ(d->dw, 0);
    const mshbs& m = doc.msh->msh;
    ASSERT_EQ(m.wd, 20);
    ASSERT_EQ(m.ht, 20);
    EXPECT_EQ(dt[0][1]->msh->msh.wd, 20);
    for (int r = 0; r <= 20; ++r)
        for (int c = 0; c <= 20; ++c) {
            // The block covers points 3 to 13 across and 0 to 10 down, 60 x 60 in size. The loaded
            // 80 x 40 box allows factors of 60 / 80 = 0.75 and 60 / 40 = 1.5; the smaller one
            // serves both directions, so steps of 8 and 4 become 6 and 3 from the corner (58, 15).
            const bool inblock = c >= 3 && c <= 13 && r <= 10;
            const posflt want =
                inblock ? posflt{58.0f + 6.0f * (c - 3), 15.0f + 3.0f * r} : before.pt(c, r);
            EXPECT_FLOAT_EQ(m.pt(c, r).x, want.x) << c << "," << r;
            EXPECT_FLOAT_EQ(m.pt(c, r).y, want.y) << c << "," << r;
        }
}

TEST_F(FiledlgsTest, InsertOfALargerMeshClampsTheShiftAndGrowsEveryMesh) {
    makeworld(200, 150, 10, 10);
    const QString path = dir.filePath("big.msh");
    writemesh(path, 20, 20, 5, 5, 0, 0, QStringLiteral("big one"));
    dtm& doc = *dt[0][0];
    doc.msh->msh.name = path;
    auto d = open(doc, 21);
    d->comboBoxBGC->setCurrentIndex(2);
    d->textBoxMX1->setText(QStringLiteral("25"));
    click(d->buttonOk);
    ASSERT_EQ(d->cncl, 0);
    // Positive numbers mean added columns or rows. The 10 present columns fit into the 20 loaded
    // ones at offsets 0 to 10, so the typed 25 is cut to 10 and all new columns go on the left.
    // Without a vertical shift the 10 new rows go below.
    EXPECT_EQ(d->lf, 10);
    EXPECT_EQ(d->rt, 0);
    EXPECT_EQ(d->up, 0);
    EXPECT_EQ(d->dw, 10);
    for (const auto& s : {dt[0][0], dt[0][1], dt[1][0], dt[1][1]}) {
        EXPECT_EQ(s->msh->msh.wd, 20);
        EXPECT_EQ(s->msh->msh.ht, 20);
    }
    EXPECT_EQ(doc.msh->msh.name, path);
    EXPECT_EQ(doc.msh->msh.comm, QStringLiteral("big one"));
}

TEST_F(FiledlgsTest, FitIntoImageCentresTheMeshOnEightyEightPercent) {
    makeworld(200, 100, 10, 10);
    const QString path = dir.filePath("m.msh");
    writemesh(path, 10, 10, 1, 1, 0, 0, QStringLiteral("unit"));
    dtm& doc = *dt[0][0];
    doc.msh->msh.name = path;
    auto d = open(doc, 21);
    d->comboBoxBGC->setCurrentIndex(1);
    click(d->buttonOk);
    ASSERT_EQ(d->cncl, 0);
    // The sides allow 176 / 10 = 17.6 and 88 / 10 = 8.8; the smaller factor is used for both so
    // that the cells stay square.
    const mshbs& m = doc.msh->msh;
    // Box 10 x 10; the height reaches 88 % first: 88 x 88 centred on (100, 50).
    EXPECT_FLOAT_EQ(m.avgbox[2].x, 56);
    // Entries 2 and 3 of the box are its low and high corners: 100 - 44 = 56 and 100 + 44 = 144
    // across, 50 - 44 = 6 and 50 + 44 = 94 down.
    EXPECT_FLOAT_EQ(m.avgbox[3].x, 144);
    EXPECT_FLOAT_EQ(m.avgbox[2].y, 6);
    EXPECT_FLOAT_EQ(m.avgbox[3].y, 94);
}

TEST_F(FiledlgsTest, DamagedMeshFileIsShownAsNotAMeshAndRefused) {
    makeworld(200, 150, 10, 10);
    const QString path = dir.filePath("bad.msh");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first line passes as a comment, so reading fails at the second, where the sizes are
    // expected.
    f.write("comment\nthis is no header\n1 2 0\n");
    f.close();
    dtm& doc = *dt[0][0];
    doc.msh->msh.name = path;
    const auto oldbundle = doc.msh;
    auto d = open(doc, 21);
    EXPECT_EQ(d->cdtn, 90);
    EXPECT_EQ(d->labelDT2->text(), QStringLiteral("Not Mesh"));
    EXPECT_TRUE(d->textBoxCom1->text().isEmpty());
    int blue = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 215; x < d->wdx0; ++x)
            if (qBlue(d->bmpbf.pixel(x, y)) > 200 && qRed(d->bmpbf.pixel(x, y)) < 80) ++blue;
    EXPECT_GT(blue, 20);
    click(d->buttonOk);
    EXPECT_NE(d->cncl, 0);
    EXPECT_TRUE(toldinvalid());
    EXPECT_EQ(doc.msh, oldbundle);
    EXPECT_EQ(doc.msh->msh.wd, 10);

    // Choosing a good file afterwards makes it usable.
    const QString good = dir.filePath("good.msh");
    writemesh(good, 10, 10, 3, 3, 1, 1, QStringLiteral("good"));
    nextfile = good;
    // The same dialog is used again, so the earlier failure must not stick to a file chosen after
    // it.
    click(d->buttonRffl);
    EXPECT_EQ(d->cdtn, 0);
    EXPECT_EQ(d->textBoxCom1->text(), QStringLiteral("good"));
    EXPECT_EQ(asked.back(), QStringLiteral("Select Mesh Data | Mesh file(*.msh)"));
}

// ---------------------------------------------------------------------------------------------
// Saving a mesh

TEST_F(FiledlgsTest, SaveMeshWritesTheTypedNameAndComment) {
    makeworld(200, 150, 10, 10);
    dtm& doc = *dt[0][0];
    doc.msh->msh.name = dir.filePath("none.msh");
    // Set on the destination although a source is saved below, to see which document's mask
    // reaches the file.
    dt[1][0]->msh->msh.msk[size_t(dt[1][0]->msh->msh.ptidx(4, 4))] = {1, 1};
    auto d = open(doc, 31);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Save Mesh"));
    EXPECT_EQ(d->cdtn, 100);
    EXPECT_EQ(d->labelDT2->text(), QStringLiteral("Not Exist"));
    // The extension is accepted in capitals too, and the name is kept as typed.
    const QString path = dir.filePath("Saved.MSH");
    d->textBoxName->setText(path);
    d->textBoxCom1->setText(QStringLiteral("my mesh"));
    click(d->buttonOk);
    ASSERT_EQ(d->cncl, 0);
    EXPECT_EQ(doc.msh->msh.name, path);
    EXPECT_EQ(doc.msh->msh.comm, QStringLiteral("my mesh"));
    const mshbs back(path);
    EXPECT_EQ(back.comm, QStringLiteral("my mesh"));
    ASSERT_EQ(back.wd, 10);
    EXPECT_EQ(back.mps[17].x, doc.msh->msh.mps[17].x);
    // The source's mask lives in the destination and is saved with it.
    EXPECT_EQ(back.msk[size_t(back.ptidx(4, 4))], (posbyt{1, 1}));

    // Opened again, the name shows the existing file's size and comment.
    auto e = open(doc, 31);
    EXPECT_EQ(e->cdtn, 0);
    EXPECT_EQ(e->labelDT2->text(), QStringLiteral("Selected Mesh10*10"));
    // The second comment box shows what is in the existing file, while the first holds the comment
    // to be saved.
    EXPECT_EQ(e->textBoxCom2->text(), QStringLiteral("my mesh"));
}

TEST_F(FiledlgsTest, SaveMeshRefusesOtherExtensionsAndReportsFailedWrites) {
    makeworld(200, 150, 10, 10);
    dtm& doc = *dt[0][0];
    const QString before = doc.msh->msh.name;
    {
        auto d = open(doc, 31);
        d->textBoxName->setText(dir.filePath("mesh.txt"));
        click(d->buttonOk);
        EXPECT_NE(d->cncl, 0);
        EXPECT_TRUE(toldinvalid());
    }
    // Drops the refusal of the first part, so that the count below covers only the failed write.
    told.clear();
    auto d = open(doc, 31);
    const QString path = dir.filePath("nofolder/mesh.msh");
    d->textBoxName->setText(path);
    d->textBoxCom1->setText(QStringLiteral("changed"));
    click(d->buttonOk);
    EXPECT_NE(d->cncl, 0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(told[0].text.contains(path));
    // Name and comment are checked together: a failed save must not leave either typed value in
    // the mesh.
    EXPECT_EQ(doc.msh->msh.name, before);
    EXPECT_NE(doc.msh->msh.comm, QStringLiteral("changed"));
}

TEST_F(FiledlgsTest, FailedMeshSaveNamesTheCause) {
    makeworld(40, 30, 10, 10);
    struct {
        const char* label;
        QString path;
        const char* cause;
    } cases[] = {
        {"missing folder", dir.filePath("none/x.msh"), "no such folder"},
        {"below a file", dir.filePath("file.msh/x.msh"), "no such folder"},
    };
    {
        // Makes file.msh a plain file, so that a path leading through it cannot exist. The user is
        // told the same as for a missing folder.
        QFile f(dir.filePath("file.msh"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        told.clear();
        auto d = open(*dt[0][0], 31);
        d->textBoxName->setText(c.path);
        click(d->buttonOk);
        EXPECT_NE(d->cncl, 0);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].text, QStringLiteral("The mesh could not be saved as \"%1\": %2.\n"
                                               "Any file of that name is unchanged.")
                                    .arg(c.path, QString::fromLatin1(c.cause)));
    }
    // A folder that cannot be written: by its permissions, or (for root, whom permissions do
    // not stop) on a file system mounted read-only.
    const QString ro = dir.filePath("ro");
    ASSERT_TRUE(QDir().mkpath(ro));
    const QByteArray where = QFile::encodeName(ro);
    QString cause = QStringLiteral("permission denied");
    bool mounted = false;
    if (::geteuid() == 0) {
        // The mount hides the folder under an empty read-only one. Even root may lack the right to
        // mount, for example in a container, and then the test is skipped.
        mounted = ::mount("tmpfs", where.constData(), "tmpfs", MS_RDONLY, "size=16k") == 0;
        if (!mounted) GTEST_SKIP() << "cannot make a folder root may not write";
        cause = QStringLiteral("read-only file system");
    } else {
        ASSERT_TRUE(QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    told.clear();
    auto d = open(*dt[0][0], 31);
    d->textBoxName->setText(ro + QStringLiteral("/x.msh"));
    click(d->buttonOk);
    EXPECT_NE(d->cncl, 0);
    ASSERT_EQ(told.size(), 1u);
    // The pattern starts at the closing quote of the path and ends with the full stop, so the
    // cause must stand alone right after the name.
    EXPECT_TRUE(told[0].text.contains(QStringLiteral("\": ") + cause + QLatin1Char('.')))
        << told[0].text.toStdString();
    // The mount has to go before the fixture removes its temporary folder, as a mount point cannot
    // be deleted.
    if (mounted) ::umount(where.constData());
    QFile::setPermissions(ro,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(FiledlgsTest, MeshFileThatEndsEarlyIsNamedAndAskedAboutBeforeLoading) {
    makeworld(40, 30, 10, 10);
    const QString whole = dir.filePath("whole.msh"), cut = dir.filePath("cut.msh");
    // 20 x 20 cells have 21 x 21 = 441 points, the number the cut file still announces.
    writemesh(whole, 20, 20, 2, 1.5f, 0, 0, QStringLiteral("twenty"));
    {
        const QList<QByteArray> lines = filebytes(whole).split('\n');
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two lines come before the points, then one line for each point, so 102 lines keep
        // exactly 100 points. Splitting removed the line ends, which are added again.
        for (int k = 0; k < 2 + 100; ++k) f.write(lines[k] + '\n');
    }
    dtm& doc = *dt[0][0];
    const std::shared_ptr<mshp> before = doc.msh;
    // The refusal comes first, while the document still has its 10 x 10 mesh; the accepted load
    // then changes it.
    for (const bool goon : {false, true}) {
        SCOPED_TRACE(goon);
        questions.clear();
        answer = goon;
        auto d = open(doc, 21);
        nextfile = cut;
        click(d->buttonRffl);
        EXPECT_EQ(d->cutnotice,
                  QStringLiteral("The file ends after 100 of the 441 points it announces."));
        // The 100 points that are left make a grid of 10 x 10 points, which is 9 x 9 cells.
        EXPECT_EQ(d->labelDT3->text(), QStringLiteral("(Selected Mesh9*9)"));
        // The notice is drawn in red at the foot of the new panel.
        int red = 0;
        for (int y = d->wdy0 - 48; y < d->wdy0; ++y)
            for (int x = 215; x < d->wdx0; ++x)
                if (qRed(d->bmpbf.pixel(x, y)) > 150 && qGreen(d->bmpbf.pixel(x, y)) < 60) ++red;
        EXPECT_GT(red, 20);
        click(d->buttonOk);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_TRUE(questions[0].text.startsWith(d->cutnotice));
        EXPECT_TRUE(questions[0].text.endsWith(QStringLiteral("| Load")));
        if (!goon) {
            EXPECT_NE(d->cncl, 0);
            EXPECT_EQ(doc.msh, before);
            // Another source is checked as well, since an accepted load would have resized its
            // mesh too.
            EXPECT_EQ(dt[0][1]->msh->msh.wd, 10);
        } else {
            EXPECT_EQ(d->cncl, 0);
            EXPECT_EQ(doc.msh->msh.wd, 9);
            EXPECT_EQ(dt[0][1]->msh->msh.wd, 9);
        }
    }
    // A whole file asks nothing.
    questions.clear();
    auto d = open(doc, 21);
    nextfile = whole;
    click(d->buttonRffl);
    EXPECT_TRUE(d->cutnotice.isEmpty());
    click(d->buttonOk);
    EXPECT_EQ(d->cncl, 0);
    EXPECT_TRUE(questions.empty());
}

TEST_F(FiledlgsTest, CancelLeavesEverythingAsItWas) {
    makeworld(40, 30, 10, 10);
    dtm& doc = *dt[0][0];
    const auto old = doc.img;
    auto d = open(doc, 2);
    // Changes only the state inside the dialog; the document is touched by OK alone, so Cancel has
    // nothing to undo.
    click(d->buttonTmpi);
    EXPECT_EQ(d->cdtn, 1);
    EXPECT_EQ(d->textBoxMX1->text(), QStringLiteral("40"));
    click(d->buttonCncl);
    EXPECT_EQ(d->cncl, 1);
    EXPECT_EQ(doc.img, old);
}

} // namespace
} // namespace morvane
