// Project files (.mvproj): the whole work of the program in one versioned JSON file (documents
// with their pictures, meshes with mask and colour planes, selections, reference placements,
// background choice, render settings and the open windows), written from an engine and read
// back into a slot table ready to render.
#pragma once

#include "core/imgd.h"
#include "core/imgorigin.h"
#include "core/types.h"
#include "mesh/dtm.h"
#include "mesh/mshbs.h"
#include "render/maincore.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

inline constexpr int32_t projectversion = 1;
inline const QString projectext = QStringLiteral(".mvproj");

// The view a picture window keeps of one slot: view centre and magnification.
struct projectview {
    int32_t q = 0, p = 0;
    posflt centre{0, 0};
    double mgnf = 1;
};

// An open picture window: a mesh window or an image-only window.
struct projectwindow {
    bool mesh = true;
    int32_t nm = 0;
    posint shows{1, 0}; // the picture list entry on display: kind, slot
    std::vector<projectview> views;
    std::array<std::vector<float>, 9> backup; // mesh window: colour backup planes, or empty
};

// A picture as a project describes it: from a file with its load parameters, or embedded.
struct projectpicture {
    int32_t x = 0, y = 0;
    QColor clr;
    QString name, safe;
    uint8_t tmp = 1;
    std::optional<imgorigin> file; // path resolved against the project's folder
    QString stored;                // the path as written in the file
    QByteArray png;                // embedded copy, or empty
};

// A document of the slot table as a project describes it.
struct projectdoc {
    int32_t q = 0, p = 0;
    uint8_t type = 0;
    int32_t picture = 0; // index into project::pictures
    std::optional<mshbs> mesh;
    std::vector<uint8_t> sel;
    std::optional<magnfd> mgn;
};

struct project {
    posint grid{20, 20};
    float mskwd = 2;
    uint8_t antialiasch = 0;
    uint8_t thindiffusionch = 1;
    int32_t dstimgnm = 0;
    std::vector<projectpicture> pictures;
    std::vector<projectdoc> docs;
    std::vector<projectwindow> windows;
    // A recovery project: the project file it belongs to (empty for work never saved).
    std::optional<QString> recoveryof;
};

// Turns the bytes of a project file into pr; dir is the project file's folder, against which
// relative picture paths are resolved. False, with err naming the first fault, for anything
// that is not a project this program can read; pr is then unspecified.
bool parseproject(const QByteArray& bytes, const QString& dir, project& pr, QString& err);
// Reads and checks the project file at path.
bool readproject(const QString& path, project& pr, QString& err);

// Whether a picture's file still holds what the project was saved with.
enum class picturestate { ok, missing, changed };
picturestate checkpicture(const projectpicture& pc);

// How a picture is made when the project is built: from its file (the recorded one or one the
// user located, put into file->path), from the embedded copy, or as a blank placeholder of the
// recorded size and colour.
enum class pictureuse { file, embedded, placeholder };

// Builds the pictures and documents of pr into dt (every slot replaced). use holds one entry per
// picture. False with err when a picture cannot be made as asked; dt is then unspecified.
bool buildproject(const project& pr, const std::vector<pictureuse>& use, slottable& dt,
                  QString& err);

// Puts dt into the engine with the project's counters and settings and renders every source
// and the composite whole.
void installproject(maincore& core, slottable dt, const project& pr);

// The choices for callers that cannot ask: every picture from its file when that is unchanged,
// else from its embedded copy; false with err naming the first picture that has neither.
bool autouse(const project& pr, std::vector<pictureuse>& use, QString& err);

// Reads, builds and installs the project at path in one go, for callers that cannot ask: a
// picture that is missing or changed is taken from its embedded copy, else it is a fault.
bool openproject(maincore& core, const QString& path, project& pr, QString& err);

// The project of the engine's work and the windows, as written to a file in folder dir.
QByteArray projectjson(const maincore& core, const std::vector<projectwindow>& windows,
                       const QString& dir, const std::optional<QString>& recoveryof = {});
// Writes it to path through a temporary file renamed over the target: a failure keeps any old
// file whole and says why in err.
bool saveproject(const maincore& core, const std::vector<projectwindow>& windows,
                 const QString& path, QString& err, const std::optional<QString>& recoveryof = {});

} // namespace morvane
