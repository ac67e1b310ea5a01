// Tests of the .msh file: the exact text written, every way a file is read (damaged ones
// included), round trips under a decimal-comma locale, and failed writes.
#include "mesh/mshbs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <clocale>
#include <csignal>
#include <random>
#include <string>
#include <sys/resource.h>

namespace morvane {
namespace {

// Each test gets a fixture of its own with a fresh temporary folder, so files from one test can't
// reach another. The helpers pass raw bytes, which lets the tests tell CR LF from LF and check the
// exact text.
class MshFile : public testing::Test {
  protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    // Opens without the Text flag so the bytes land unchanged, and WriteOnly truncates, so one
    // name can be used again with shorter contents. The file is flushed and closed when f goes out
    // of scope, before the caller reads it. The check is an EXPECT because ASSERT needs a function
    // returning void.
    QString write(const QString& name, const std::string& bytes) const {
        const QString p = path(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        return p;
    }

    static std::string contents(const QString& p) {
        QFile f(p);
        // A file that can't be opened gives a marker text, so it can't be mistaken for an empty
        // file in a comparison.
        if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
        const QByteArray b = f.readAll();
        return std::string(b.constData(), size_t(b.size()));
    }

    QTemporaryDir dir;
};

// Checks what every mesh read from a file must satisfy.
void expectsound(const mshbs& m) {
    // Holds after a failed read too: a mesh made from a path has type 3 and no colour planes
    // whether or not it got cells.
    EXPECT_EQ(m.type, 3);
    EXPECT_FALSE(m.hasplanes());
    if (m.hascells()) {
        EXPECT_GT(m.wd, 0);
        EXPECT_GT(m.ht, 0);
        EXPECT_EQ(m.mps.size(), size_t(m.wd + 1) * size_t(m.ht + 1));
        // The mask has one entry per point, not per cell, so a 2 x 1 mesh has 3 * 2 = 6 entries.
        // The last column and row have entries although no cell starts there.
        EXPECT_EQ(m.msk.size(), m.mps.size());
    } else {
        EXPECT_TRUE(m.msk.empty());
        // The box centre of a mesh without cells is this fixed far-off point.
        EXPECT_EQ(m.avgbox[0], (posflt{-10000, -10000}));
    }
}

// The second line holds the cell counts, then the least x and y and the greatest x and y of the
// points. Six point lines follow, row by row, each with x, y and a mask code equal to x + 16 * y
// of the mask entry: {15, 0} gives 15 and {15, 15} gives 15 + 240 = 255.
const std::string example = "sample (photo.jpg)\r\n"
                            " 2  1  10.000  20.000  50.000  40.000 \r\n"
                            " 10.0000  20.0000  15 \r\n"
                            " 30.0000  20.0000  255 \r\n"
                            " 50.0000  20.0000  0 \r\n"
                            " 10.0000  40.0000  0 \r\n"
                            " 30.0000  40.0000  0 \r\n"
                            " 50.0000  40.0000  0 \r\n";

// Builds the mesh whose saved text is the example above; name is also the path that savemsh writes
// to. The box is computed after the points are set, since the header must agree with them.
mshbs examplemesh(const QString& name) {
    mshbs m(2, 1, 3);
    m.name = name;
    m.comm = "sample (photo.jpg)";
    m.mps = {{10, 20}, {30, 20}, {50, 20}, {10, 40}, {30, 40}, {50, 40}};
    m.msk[0] = {15, 0};
    m.msk[1] = {15, 15};
    m.average();
    m.averagebox();
    return m;
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(MshFile, WritesTheExampleByteForByte) {
    const mshbs m = examplemesh(path("photo.msh"));
    ASSERT_TRUE(m.savemsh());
    EXPECT_EQ(contents(m.name), example);

    const mshbs r(m.name);
    expectsound(r);
    ASSERT_EQ(r.wd, 2);
    ASSERT_EQ(r.ht, 1);
    EXPECT_EQ(r.comm, m.comm);
    EXPECT_EQ(r.name, m.name);
    EXPECT_EQ(r.mps, m.mps);
    EXPECT_EQ(r.msk, m.msk);
    EXPECT_EQ(r.avgbox[2], (posflt{10, 20}));
    EXPECT_EQ(r.avgbox[3], (posflt{50, 40}));
}

TEST_F(MshFile, WritingDetails) {
    struct Case {
        const char* what;
        QString comm;
        int32_t type;
        posflt p0;
        posbyt m0;
        std::string expected;
    };
    const Case cases[] = {
        {"empty comment",
         "",
         3,
         {0, 0},
         {0, 0},
         "\r\n 1  1  0.000  0.000  1.000  1.000 \r\n 0.0000  0.0000  0 \r\n"},
        {"negative and rounded",
         "neg",
         3,
         {-0.5f, -2.71828f},
         {15, 15},
         "neg\r\n 1  1  -0.500  -2.718  1.000  1.000 \r\n -0.5000  -2.7183  255 \r\n"},
        {"no mask gives code 0",
         "Größe ✓",
         0,
         {0.5f, 0.25f},
         {0, 0},
         "Größe ✓\r\n 1  1  0.000  0.000  1.000  1.000 \r\n 0.5000  0.2500  0 \r\n"},
        {"comment kept on one line",
         "two\r\nlines\nhere",
         3,
         {0, 0},
         {0, 15},
         "two lines here\r\n 1  1  0.000  0.000  1.000  1.000 \r\n 0.0000  0.0000  240 \r\n"},
    };
    // Only the first point and its mask entry vary. The other corners stay at (1,0), (0,1) and
    // (1,1), so the greatest x and y in the header are 1.000 in each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mshbs m(1, 1, c.type);
        m.name = path("w.msh");
        m.comm = c.comm;
        m.mps = {c.p0, {1, 0}, {0, 1}, {1, 1}};
        // A mesh of type 0 has no mask to index, yet its point lines must still carry a code,
        // which is 0.
        if (m.hasmask()) m.msk[0] = c.m0;
        m.averagebox();
        ASSERT_TRUE(m.savemsh());
        const std::string text = contents(m.name);
        EXPECT_EQ(text.substr(0, c.expected.size()), c.expected);
        // The prefix check covers the comment, the header and the first point. The other three
        // points have one-digit coordinates and code 0, so each takes 21 bytes, and the total
        // shows that nothing else follows.
        EXPECT_EQ(text.size(),
                  c.expected.size() + 3 * std::string(" 1.0000  0.0000  0 \r\n").size());
    }
}

TEST_F(MshFile, OverwritesAnExistingFile) {
    // The old contents are far longer than the example, so any tail left over from them would show
    // up in the comparison.
    const QString p = write("old.msh", std::string(5000, 'x'));
    const mshbs m = examplemesh(p);
    ASSERT_TRUE(m.savemsh());
    EXPECT_EQ(contents(p), example);
}

TEST_F(MshFile, FailedSaveReturnsFalseAndKeepsTheOldFile) {
    const std::string old = "old contents\r\n";
    const QString blocker = write("plain-file", old);
    const QString target = write("target.msh", old);
    QDir(dir.path()).mkdir("adir");

    struct Case {
        const char* what;
        QString name;
    };
    const Case cases[] = {
        {"missing folder", path("no/such/folder/m.msh")},
        {"parent is a regular file", blocker + "/m.msh"},
        {"target is a folder", path("adir")},
        {"empty name", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mshbs m = examplemesh(c.name);
        EXPECT_FALSE(m.savemsh());
    }
    EXPECT_EQ(contents(blocker), old);
    EXPECT_TRUE(QFileInfo(path("adir")).isDir());

    // A write that runs out of space half-way (the file size limit stands in for a full disk).
    mshbs big(60, 60, 3);
    // 61 * 61 = 3721 points at 21 bytes or more per line make over 78,000 bytes, so the 4096-byte
    // limit is hit in the middle of the write.
    big.mshini(4000, 4000);
    big.name = target;
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. With the signal ignored, the write past the limit fails
    // with an error that savemsh can report.
    auto oldhandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal handler are restored,
    // because both apply to the whole process, including any file the test runner writes.
    const bool ok = big.savemsh();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldhandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(contents(target), old);
    // Nothing is left behind beside the target.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    // The folder adir is left out by the Files filter, and entryList sorts by name, which fixes
    // the order expected here.
    EXPECT_EQ(left, (QStringList{"plain-file", "target.msh"}));
}

// ---------------------------------------------------------------------------------------------
// Reading

struct ReadCase {
    const char* what;
    std::string bytes;
    bool cells;
    // Expected counts after reading, which may be smaller than announced. A file with too few
    // points is cut to a smaller mesh: 3 x 3 needs 16 points, ten are present, so 2 x 2 with 9
    // points remains. Three points can't form even one cell, which needs four, and give 0 x 0.
    int32_t wd, ht;
    // Expected comment as UTF-8. It is empty when the header doesn't give two whole numbers within
    // int32, or when their point count exceeds int32. It is kept when the header can be read but
    // no cells result, as with a zero count or no point lines.
    std::string comm;
    // Expected point and mask entry at index k (checked when k >= 0).
    int k;
    // Points are stored row by row, so in a 3 x 4 mesh index 19 = 4 * 4 + 3 is the last point, (3,
    // 40). An unreadable, infinite or out-of-range number reads as 0. A comma separates numbers,
    // so "1,5  2  15" gives the point (1, 5) and code 2.
    posflt p;
    // The code is cut to a whole number and split into remainder and quotient by 16: 18 gives {2,
    // 1}, and 300 is capped to 255. Negative codes wrap into bytes: -33 has remainder -1 and
    // quotient -2, giving {255, 254}, while -1e30 gives {0, 0}.
    posbyt m;
};

// A file with the given first two lines and wd x ht points (i, j*10) with code (i+j) % 256.
std::string grid(const std::string& comm, const std::string& header, int w, int h,
                 const std::string& eol = "\r\n") {
    std::string s = comm + eol + header + eol;
    // Both loops include their upper bound, because w x h cells need (w + 1) * (h + 1) points.
    for (int j = 0; j <= h; ++j)
        for (int i = 0; i <= w; ++i) {
            s.append(" ").append(std::to_string(i)).append(".0000  ");
            s.append(std::to_string(j * 10)).append(".0000  ");
            s.append(std::to_string((i + j) % 256)).append(" ").append(eol);
        }
    return s;
}

// A complete 1 x 1 file in which only the first point line varies, so a case can test how one line
// is parsed while the mesh still gets its four points.
std::string header11(const std::string& pointline) {
    return "c\r\n 1  1 \r\n" + pointline + "\r\n 1 0 0\r\n 0 1 0\r\n 1 1 0\r\n";
}

// An empty line counts as a point at (0, 0), which the mixed line ends case checks at index 2. In
// the ten-point case substr(4) removes the two empty lines that grid writes for its blank comment
// and header, leaving just the point lines.
const ReadCase readcases[] = {
    {"example", example, true, 2, 1, "sample (photo.jpg)", 1, {30, 20}, {15, 15}},
    {"header with a comma", grid("c", "3,4", 3, 4), true, 3, 4, "c", 19, {3, 40}, {7, 0}},
    {"header with spaces and commas",
     grid("c", " ,3,, 4 ,\t", 3, 4),
     true,
     3,
     4,
     "c",
     5,
     {1, 10},
     {2, 0}},
    {"header with a sign", grid("c", "+2 +1", 2, 1), true, 2, 1, "c", -1, {}, {}},
    {"header with a fraction", grid("c", "2.5 1", 2, 1), false, 0, 0, "", -1, {}, {}},
    {"header with one count", grid("c", " 2 ", 2, 1), false, 0, 0, "", -1, {}, {}},
    {"header with a word", grid("c", " 2 x", 2, 1), false, 0, 0, "", -1, {}, {}},
    {"zero count", grid("c", " 0  3 ", 0, 3), false, 0, 0, "c", -1, {}, {}},
    {"negative counts", grid("c", " -1  -1 ", 1, 1), false, 0, 0, "c", -1, {}, {}},
    {"count beyond int32", grid("c", " 4294967297  1 ", 1, 1), false, 0, 0, "", -1, {}, {}},
    {"point count beyond int32",
     "c\r\n 2000000000  2000000000 \r\n 1 2 3\r\n 4 5 6\r\n",
     false,
     0,
     0,
     "",
     -1,
     {},
     {}},
    {"2e9 cells", "c\r\n 2000000000  1 \r\n 1 2 3\r\n", false, 0, 0, "", -1, {}, {}},
    {"header only", "c\r\n 1  1 \r\n", false, 0, 0, "c", -1, {}, {}},
    {"comment only", "c\r\n", false, 0, 0, "", -1, {}, {}},
    {"comment without line end", "c", false, 0, 0, "", -1, {}, {}},
    {"empty file", "", false, 0, 0, "", -1, {}, {}},
    {"only a byte-order mark", "\xEF\xBB\xBF", false, 0, 0, "", -1, {}, {}},
    {"byte-order mark",
     "\xEF\xBB\xBF" + grid("bom", " 2  2 ", 2, 2),
     true,
     2,
     2,
     "bom",
     8,
     {2, 20},
     {4, 0}},
    {"LF line ends", grid("lf", " 2  3 ", 2, 3, "\n"), true, 2, 3, "lf", 11, {2, 30}, {5, 0}},
    {"CR line ends", grid("cr", " 2  3 ", 2, 3, "\r"), true, 2, 3, "cr", 11, {2, 30}, {5, 0}},
    {"mixed line ends",
     "m\r 1 1\n 1 2 3\r\n 4 5 6\r\r 7 8 9\n",
     true,
     1,
     1,
     "m",
     2,
     {0, 0},
     {0, 0}},
    {"UTF-8 comment", grid("Größe ✓", " 1  1 ", 1, 1), true, 1, 1, "Größe ✓", -1, {}, {}},
    {"point line of two numbers", header11("12.5 7"), true, 1, 1, "c", 0, {12.5f, 7}, {0, 0}},
    {"code 300", header11(" 1  2  300 "), true, 1, 1, "c", 0, {1, 2}, {15, 15}},
    {"code 18", header11(" 1  2  18 "), true, 1, 1, "c", 0, {1, 2}, {2, 1}},
    {"code with a fraction", header11(" 1  2  255.9 "), true, 1, 1, "c", 0, {1, 2}, {15, 15}},
    {"code with an exponent", header11(" 1  2  2.4e1 "), true, 1, 1, "c", 0, {1, 2}, {8, 1}},
    {"code -1", header11(" 1  2  -1 "), true, 1, 1, "c", 0, {1, 2}, {255, 0}},
    {"code -17", header11(" 1  2  -17 "), true, 1, 1, "c", 0, {1, 2}, {255, 255}},
    {"code -33.7", header11(" 1  2  -33.7 "), true, 1, 1, "c", 0, {1, 2}, {255, 254}},
    {"code -0.5", header11(" 1  2  -0.5 "), true, 1, 1, "c", 0, {1, 2}, {0, 0}},
    {"huge negative code", header11(" 1  2  -1e30 "), true, 1, 1, "c", 0, {1, 2}, {0, 0}},
    {"unreadable code", header11(" 1  2  x15 "), true, 1, 1, "c", 0, {1, 2}, {0, 0}},
    {"unreadable x", header11(" 1,5  2  15 "), true, 1, 1, "c", 0, {1, 5}, {2, 0}},
    {"unreadable y", header11(" 1.5  nan  15 "), true, 1, 1, "c", 0, {1.5f, 0}, {15, 0}},
    {"infinite x", header11(" inf  3  15 "), true, 1, 1, "c", 0, {0, 3}, {15, 0}},
    {"x out of float range", header11(" 1e39  3  15 "), true, 1, 1, "c", 0, {0, 3}, {15, 0}},
    {"empty point line", header11(""), true, 1, 1, "c", 0, {0, 0}, {0, 0}},
    {"tokens after the third", header11(" 4  5  18  99  abc"), true, 1, 1, "c", 0, {4, 5}, {2, 1}},
    {"signs and exponents",
     header11(" -1e2  +.5  240 "),
     true,
     1,
     1,
     "c",
     0,
     {-100, 0.5f},
     {0, 15}},
    {"lines after the last point",
     header11(" 1  2  3 ") + "junk\r\n 9 9 9\r\n",
     true,
     1,
     1,
     "c",
     3,
     {1, 1},
     {0, 0}},
    {"truncated to ten points",
     "t\r\n 3  3 \r\n" + grid("", "", 9, 0).substr(4),
     true,
     2,
     2,
     "t",
     8,
     {8, 0},
     {8, 0}},
    {"truncated to three points",
     "t\r\n 3  3 \r\n 1 1 1\r\n 2 2 2\r\n 3 3 3\r\n",
     false,
     0,
     0,
     "t",
     -1,
     {},
     {}},
    {"truncated to four points",
     "t\r\n 9  9 \r\n 1 1 1\r\n 2 2 2\r\n 3 3 3\r\n 4 4 4",
     true,
     1,
     1,
     "t",
     3,
     {4, 4},
     {4, 0}},
    {"many cells announced, few lines",
     "t\r\n 1000000  1000 \r\n 1 1 1\r\n 2 2 2\r\n 3 3 3\r\n"
     " 4 4 4\r\n 5 5 5\r\n",
     true,
     1,
     1,
     "t",
     3,
     {4, 4},
     {4, 0}},
};

TEST_F(MshFile, ReadsEveryKindOfFile) {
    for (const ReadCase& c : readcases) {
        SCOPED_TRACE(c.what);
        const QString p = write("r.msh", c.bytes);
        const mshbs m(p);
        expectsound(m);
        EXPECT_EQ(m.name, p);
        EXPECT_EQ(m.hascells(), c.cells);
        EXPECT_EQ(m.wd, c.wd);
        EXPECT_EQ(m.ht, c.ht);
        EXPECT_EQ(m.comm.toStdString(), c.comm);
        // The second condition keeps the index in range when a file unexpectedly gives no cells;
        // the checks above have already reported that.
        if (c.k >= 0 && m.hascells()) {
            EXPECT_EQ(m.mps[size_t(c.k)], c.p);
            EXPECT_EQ(m.msk[size_t(c.k)], c.m);
        }
    }
}

TEST_F(MshFile, ReadMeshHasItsFitAndBox) {
    const mshbs m(write("g.msh", grid("c", " 4  3 ", 4, 3)));
    ASSERT_TRUE(m.hascells());
    // Neighbouring points lie 1 apart in x and 10 apart in y, and the fitted map gives these steps
    // per cell. The header here has no box, so the box comes from the points: (0,0) to (4,30),
    // with centre (2,15).
    EXPECT_NEAR(m.avg[0].vx.x, 1, 1e-4);
    EXPECT_NEAR(m.avg[0].vy.y, 10, 1e-4);
    EXPECT_EQ(m.avgbox[2], (posflt{0, 0}));
    EXPECT_EQ(m.avgbox[3], (posflt{4, 30}));
    EXPECT_EQ(m.avgbox[0], (posflt{2, 15}));
}

TEST_F(MshFile, TruncatedFileKeepsPointsInStorageOrder) {
    // 3 x 3 announced (16 points), 10 present: the first 9 form a 2 x 2 mesh.
    std::string s = "t\n 3  3 \n";
    for (int k = 0; k < 10; ++k)
        s.append(" ")
            .append(std::to_string(k))
            .append("  ")
            .append(std::to_string(100 + k))
            .append("  ")
            .append(std::to_string(k * 17))
            .append(" \n");
    const mshbs m(write("t.msh", s));
    expectsound(m);
    ASSERT_EQ(m.wd, 2);
    ASSERT_EQ(m.ht, 2);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(m.mps[size_t(k)], (posflt{float(k), float(100 + k)}));
        // As 17k = 16k + k, both parts equal k for k below 16: point 5 has code 85 and mask {5,
        // 5}. Point 3, which would end the first row of the announced mesh, now starts the second
        // row of the smaller one.
        EXPECT_EQ(m.msk[size_t(k)], (posbyt{uint8_t(k * 17 % 16), uint8_t(k * 17 / 16)}));
    }
}

TEST_F(MshFile, MissingOrUnreadablePathGivesNoCells) {
    QDir(dir.path()).mkdir("folder.msh");
    // A missing file, a folder with a mesh-like name and a null path must all give an empty mesh
    // that still remembers the path it was given.
    for (const QString& p : {path("missing.msh"), path("folder.msh"), QString()}) {
        SCOPED_TRACE(p.toStdString());
        const mshbs m(p);
        expectsound(m);
        EXPECT_FALSE(m.hascells());
        EXPECT_EQ(m.wd, 0);
        EXPECT_EQ(m.ht, 0);
        EXPECT_TRUE(m.comm.isEmpty());
        EXPECT_EQ(m.name, p);
    }
}

TEST_F(MshFile, LargeRealFileIsRead) {
    mshbs m(400, 300, 3);
    m.mshini(4000, 3000);
    m.msk[size_t(m.ptidx(399, 299))] = {15, 0};
    m.name = path("large.msh");
    ASSERT_TRUE(m.savemsh());
    const mshbs r(m.name);
    ASSERT_EQ(r.wd, 400);
    ASSERT_EQ(r.ht, 300);
    // Exact equality works only for coordinates that survive being written with four decimals. The
    // file holds 401 * 301 = 120,701 points.
    EXPECT_EQ(r.mps, m.mps);
    EXPECT_EQ(r.msk, m.msk);
}

// ---------------------------------------------------------------------------------------------
// Round trips with a decimal-comma locale

class MshFileLocale : public MshFile {
  protected:
    void SetUp() override {
        // Qt's default locale and the C locale are separate global settings, and either could put
        // a decimal comma into number text, so both are saved and switched.
        saveddefault = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const char* cur = std::setlocale(LC_ALL, nullptr);
        // The string is copied because a later setlocale call may overwrite the buffer that cur
        // points to.
        savedc = cur ? cur : "C";
        // The name of the German locale differs between systems. If none is installed, the C
        // locale stays as it was and only the Qt side uses a comma.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
            if (std::setlocale(LC_ALL, name)) break;
    }
    // This also runs after a failed ASSERT in the test body, so the changed locales don't leak
    // into later tests.
    void TearDown() override {
        QLocale::setDefault(saveddefault);
        std::setlocale(LC_ALL, savedc.c_str());
    }
    QLocale saveddefault;
    std::string savedc;
};

TEST_F(MshFileLocale, RandomMeshesRoundTrip) {
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> size(1, 160), flag(0, 15), kind(0, 2);
    std::uniform_real_distribution<float> coord(-5000.0f, 5000.0f), small(-2.0f, 2.0f);
    std::uniform_int_distribution<int> sixteenth(-80000, 80000);
    for (int round = 0; round < 24; ++round) {
        // The last rounds use the extreme sizes.
        const int32_t w = round == 22 ? 160 : round == 23 ? 1 : size(rng);
        // Rounds divisible by 3 get a height of 1 to 8, which makes wide, flat meshes likely; the
        // others range from 1 to 160.
        const int32_t h = round == 22   ? 160
                          : round == 23 ? 1
                                        : size(rng) % (round % 3 ? 160 : 8) + 1;
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << w << "x" << h);
        mshbs m(w, h, 3);
        m.comm = QString("Netz %1, Größe %2,5").arg(round).arg(w);
        m.name = path(QString("rt%1.msh").arg(round));
        const int k = kind(rng);
        for (posflt& p : m.mps) {
            if (k == 0) // exact in binary and in four decimals
                p = {float(sixteenth(rng)) / 16.0f, float(sixteenth(rng)) / 16.0f};
            else if (k == 1)
                p = {coord(rng), coord(rng)};
            else
                p = {small(rng), small(rng)};
        }
        // Each part stays within 0 to 15, so x + 16 * y is at most 255 and splits back without
        // loss.
        for (posbyt& b : m.msk) b = {uint8_t(flag(rng)), uint8_t(flag(rng))};
        m.averagebox();
        ASSERT_TRUE(m.savemsh());

        const std::string text = contents(m.name);
        // The search for commas starts after the first line, because the comment contains commas
        // of its own that must survive.
        const size_t body = text.find("\r\n") + 2;
        EXPECT_EQ(text.find(',', body), std::string::npos) << "decimal comma in the numbers";

        const mshbs r(m.name);
        expectsound(r);
        ASSERT_EQ(r.wd, w);
        ASSERT_EQ(r.ht, h);
        EXPECT_EQ(r.comm, m.comm);
        ASSERT_EQ(r.mps.size(), m.mps.size());
        EXPECT_EQ(r.msk, m.msk);
        for (size_t n = 0; n < m.mps.size(); ++n) {
            const posflt a = m.mps[n], b = r.mps[n];
            if (k == 0) {
                // Sixteenths have at most four decimals, such as 1/16 = 0.0625, and are exact in a
                // float at this size, so nothing may be lost.
                ASSERT_EQ(a, b) << n;
            } else {
                // Four decimals, plus the float spacing of the value.
                const float tx = 5.001e-5f + std::abs(a.x) * 1.2e-7f;
                const float ty = 5.001e-5f + std::abs(a.y) * 1.2e-7f;
                // Rounding to four decimals moves a value by up to 5e-5. Near 5000 neighbouring
                // floats are about 4.9e-4 apart, so there the tolerance grows to about 6.5e-4.
                ASSERT_NEAR(b.x, a.x, tx) << n;
                ASSERT_NEAR(b.y, a.y, ty) << n;
            }
        }
        // Values that floats hold to four decimals are written again as the same text.
        if (k != 1) {
            mshbs again = r;
            again.name = path("again.msh");
            ASSERT_TRUE(again.savemsh());
            const std::string text2 = contents(again.name);
            const size_t points = text.find("\r\n", body) + 2;
            // Only the point lines are compared. The header box has three decimals, and a value
            // already rounded to four may round differently there: 1.23449 is written as 1.234,
            // but read back as 1.2345 it may become 1.235.
            EXPECT_EQ(text2.substr(text2.find("\r\n", body) + 2), text.substr(points));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Inputs kept from fuzzing

TEST(MshFileInputs, SeedAndRegressionFilesReadSoundly) {
    int seen = 0;
    for (const char* sub : {"corpus", "regressions"}) {
        // Lists the files directly in the folder, without subfolders. A folder that doesn't exist
        // yields no files and no error.
        QDirIterator it(QStringLiteral(MORVANE_FUZZ_DATA "/") + sub, QDir::Files);
        while (it.hasNext()) {
            const QString p = it.next();
            SCOPED_TRACE(p.toStdString());
            const mshbs m(p);
            expectsound(m);
            ++seen;
        }
    }
    // Without this count a wrong data path would let the test pass with nothing read. The count
    // covers both folders together, so one of them may be empty.
    EXPECT_GT(seen, 0) << "no inputs found under " MORVANE_FUZZ_DATA;
}

} // namespace
} // namespace morvane
