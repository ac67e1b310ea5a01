// The edit path below the windows: owns the engine (slot table, counters, settings, renders)
// and the undo history. An edit is one call that changes the model, recomputes the mesh
// bundles it touched, runs the renders the windows ran for it, records one named step and
// tells the observers once. The windows watch the announcements and follow what they
// concern; begin and commit record edits made outside these calls the same way.
#pragma once

#include "edit/history.h"
#include "operations/gridops.h"
#include "operations/opcommon.h"
#include "operations/stepfields.h"
#include "render/maincore.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace morvane {

// A mesh file loaded onto one document: every mesh of the table resized by the margins
// (columns lf on the left and rt on the right, rows up and dw; negative values remove), the
// destination taking mesh's mask, the document's own mesh its points, name and comment.
struct meshload {
    int32_t lf = 0, rt = 0, up = 0, dw = 0;
    mshbs mesh;
};
// Puts a mesh load into the table (every bundle replaced by its resized copy once; the
// references keep sharing the destination's) and recomputes the document's bundle.
void putmeshload(slottable& dt, dtm& d, const meshload& m);
// Puts a new picture into a document; a reference is placed at the picture's own size.
void putpicture(dtm& d, std::shared_ptr<imgd> im);

class editor {
  public:
    editor();
    virtual ~editor();
    editor(const editor&) = delete;
    editor& operator=(const editor&) = delete;

    maincore core; // the engine
    slottable& dt; // core's slot table
    history hist;

    // What the observers are told.
    enum class notekind {
        edited,  // the work changed (nm: the window it came from, q, p: its document, ch: how)
        setting, // a render setting changed (s, c as set)
        restored // an undo or a redo restored a step; every window shows the model anew
    };
    enum class setting { maskwidth, antialias, thindiffusion };
    // How the work changed: the document's pictures (or its selection) drawn anew; its mesh
    // objects replaced; every mesh of the table reshaped or replaced; a document added,
    // replaced (or renamed) or deleted.
    enum class change { drawn, meshes, allmeshes, added, replaced, deleted };
    struct note {
        notekind kind = notekind::edited;
        int32_t nm = -1, q = 0, p = 0;
        change ch = change::drawn;
        setting s = setting::maskwidth;
        int32_t c = 0;
        // For restored: the slots whose document came, went or changed its picture.
        std::vector<posint> added, removed, replaced;
    };
    using observer = std::function<void(const note&)>;
    int32_t watch(observer f);
    void unwatch(int32_t id);

    // What a caller's edit touches: the composite, the composite and one document, or the
    // whole table. The pictures need no naming: the renders of the session's edits note what
    // they rewrite as they run, and a reference's canvas is drawn again from its placement.
    enum class scope { composite, document, all };
    // A box of a picture, [x0, x1) x [y0, y1).
    struct box {
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    // Recording of an edit the caller makes: begin notes the state, commit takes the step
    // when anything changed, abandon forgets it. Nested begins are one step.
    void begin(const QString& name, scope sc = scope::all, int32_t q = 0, int32_t p = 0);
    void commit();
    void abandon();
    bool recording() const { return depth > 0; }

    // Edits as one call.
    // Moves the points of d flagged in which by delta (a drag release: drag names the dragged
    // point, and only its block is rendered; otherwise the selection's ring is).
    void movepoints(dtm& d, int32_t q, int32_t p, posflt delta, const std::vector<uint8_t>& which,
                    std::optional<posint> drag, int32_t nm);
    // Applying a pending operation of the panel: d is the displayed document in slot (q, p),
    // wrkmsh and wrksel the working copies the preview made. A shape transform, a pattern copy
    // or a reflection takes the points and the selection and renders the selection's ring; a
    // grid edit reshapes every mesh of the table and renders everything; a mask edit goes into
    // the destination's mask and renders the ring.
    bool transform(const QString& name, dtm& d, int32_t q, int32_t p, mshbs& wrkmsh, seld& wrksel,
                   int32_t nm);
    // backup, when given, is the window's colour backup, taken anew from d's reshaped mesh.
    void gridedit(const QString& name, gridvariant v, dtm& d, int32_t q, int32_t p,
                  const mshbs& wrkmsh, const opparams& prm, int32_t nm, mshbs* backup = nullptr);
    void maskedit(const QString& name, dtm& d, int32_t q, int32_t p, mshbs& wrkmsh, int32_t nm);
    // The colour operations on the selected cells of d's mesh: a constant assignment of type t,
    // variant vi from the panel's parameters; making corner values agree at points; the
    // neutral values (init, after taking the backup) or the backup's values (reset).
    void colourset(const QString& name, dtm& d, int32_t q, int32_t p, int32_t t, int32_t vi,
                   const opparams& prm, int32_t nm);
    void colourjoin(const QString& name, dtm& d, int32_t q, int32_t p, int32_t t, int32_t vi,
                    int32_t nm);
    void colourreset(const QString& name, dtm& d, int32_t q, int32_t p, mshbs& backup, bool init,
                     int32_t nm);
    // The colour backup of a window taken from d's mesh, as a step.
    void colourbackup(dtm& d, mshbs& backup);
    // Places reference slot p at m and draws its picture anew. After previews it is the step
    // from the placement before the first preview.
    void placereference(int32_t p, const magnfd& m, int32_t nm);
    // A reference being placed with the pointer: drawn at m, no step and no announcement
    // yet; placereference ends it as one step, cancelreference puts the placement back.
    void previewreference(int32_t p, const magnfd& m);
    void cancelreference();

    // The composite rendered again for a reference placed while it is the background (leaving
    // the placement), as a step of that name.
    void placedbackground(int32_t nm);
    // The start-up documents (maincore::makestartdocs), known to the history as drawn whole.
    void startdocs();
    // Renders the working picture of source d (q = 0) and the composite again, no step: the
    // model is unchanged.
    void redraw(dtm* d, int32_t q);

    // Pictures. A new source goes into the first free source slot with its working picture
    // and a mesh of the destination's grid laid over it; a new reference into the first free
    // reference slot on a canvas of the composite's size. Both return the slot, or -1 when
    // none is free or the document is unusable. backup, when given, is the colour backup of
    // the window that shows the new document, taken from its mesh in the same step.
    int32_t addsource(std::shared_ptr<dtm> dm, int32_t nm, mshbs* backup = nullptr);
    int32_t addreference(std::shared_ptr<dtm> dm, int32_t nm, mshbs* backup = nullptr);
    // A new picture for document d of slot (q, p): put in, then as replacedpicture. With
    // freshmesh the mesh is laid anew over the whole picture, named as a new source's.
    void replacepicture(dtm& d, int32_t q, int32_t p, std::shared_ptr<imgd> im, int32_t nm,
                        bool freshmesh = false);
    // After a new picture was put into document d of slot (q, p): its working pictures,
    // labels and mesh name, the references' canvases when it is the destination, the renders.
    void replacedpicture(dtm& d, int32_t q, int32_t p, int32_t nm);
    // Takes the document out of slot (q, p) (not the first source, not the destination).
    // backup, when given, is taken from the mesh of next, the document the window shows then.
    bool deletepicture(int32_t q, int32_t p, int32_t nm, mshbs* backup = nullptr,
                       const dtm* next = nullptr);
    // A mesh file loaded onto document d (putmeshload), every colour backup taken anew from
    // the mesh its window shows, every source and the composite rendered.
    void loadmesh(dtm& d, const meshload& m, int32_t nm);
    // After new mesh bundles were put into the table: every source and the composite.
    void meshesloaded(int32_t nm);

    // A colour step (a pad click, a ramp) of step field f, or none, on the selected cells of
    // d's mesh for colour type t, variant vi; the selection's ring is rendered.
    void colourstep(const QString& name, dtm& d, int32_t q, int32_t p, int32_t t, int32_t vi,
                    const stepfield* f, int32_t nm);
    // The program-wide render settings and the composite's background (0 own picture, 1..3
    // a reference).
    void maskwidth(int32_t c, int32_t nm);
    void antialset(int32_t c, int32_t nm);
    void thindifset(int32_t c, int32_t nm);
    void background(int32_t k, int32_t nm);

    // Colour backups the windows keep of their displayed meshes; the steps restore them too.
    // shows, when given, tells the document the window shows, whose mesh a loaded mesh file
    // gives the backup anew.
    int32_t keepbackup(mshbs* m, std::function<std::shared_ptr<dtm>()> shows = {});
    void dropbackup(int32_t id);

    // History.
    bool canundo() const { return !recording() && hist.canundo(); }
    bool canredo() const { return !recording() && hist.canredo(); }
    QString undoname() const;
    QString redoname() const;
    bool undo();
    bool redo();

    // Work while the user pauses between edits: the composite's pictures are copied, so that
    // the steps that follow need keep none of their pixels (an undo puts the copy back over
    // what the renders since wrote and runs those renders again). Copied only when no copy
    // the next edit could start from is there. idle does a bounded part of it and tells
    // whether more is left; settle does all of it. An edit in between needs nothing: a copy of
    // pictures that changed since it began is begun anew.
    bool idle();
    void settle();

  protected:
    void announce(const note& n);
    // After the history took, undid or redid a step.
    virtual void historymoved() {}

  private:
    // A bundle kept by the recorded edit; for a part, the triangles whose records it holds.
    struct keptmesh {
        std::shared_ptr<mshp> b;
        meshstate st;
        std::vector<uint8_t> noted;
    };
    struct pending {
        QString name;
        std::shared_ptr<const tablestate> table; // null until taken
        bool newtable = false;                   // table is not the newest step's
        bool latetable = false;                  // the edit leaves the table as it is
        // Whole, or as parts: the bundle of a move of points, and the statistics of the
        // bundles the edit did not keep, noted as its renders write them.
        std::vector<keptmesh> meshes;
        std::vector<renderrec> renders;
        std::vector<std::pair<int32_t, mshbs>> backups;
        bool off = false;                // the history keeps no steps: nothing is recorded
        std::vector<exactpicture> exact; // as it was at the start
        uint64_t state = 0;              // the composite's, at the start
    };
    using render = renderrec::kind;
    tablestate tablenow() const;
    // Whether the table is as t holds it.
    bool tableis(const tablestate& t) const;
    // The table as it is: like, when it still holds it, or a new copy.
    std::shared_ptr<const tablestate>
    sharedtable(const std::shared_ptr<const tablestate>& like) const;
    // Starts a step that keeps only the bundles listed (an edit of those alone) or, without
    // a list, every bundle of the table.
    void beginon(const QString& name, std::initializer_list<mshp*> only);
    // Starts a step of a move of the points of d flagged in which (nothing else of the table
    // changes but the statistics its renders write); drag: of one point, rendering its block.
    void beginpoints(const QString& name, dtm& d, const std::vector<uint8_t>& which, bool drag);
    // The newest step's selection of b as the step left it; null when it kept none.
    const std::shared_ptr<const seld>* newestselection(const std::shared_ptr<mshp>& b) const;
    // b's selection as a copy that steps share.
    std::shared_ptr<const seld> selectionof(const std::shared_ptr<mshp>& b) const;
    // The start shared by both: false inside a caller's bracket or with no steps kept.
    // sources: the sources' pictures known to be what a full render gives are looked at too
    // (else they are noted as they are, for the steps after it to look at).
    // latetable: the edit leaves the table as it is; the step takes it as it ends.
    bool startstep(const QString& name, bool sources = true, bool latetable = false);
    // The table as the recorded edit found it, taken now where the step began without it.
    std::shared_ptr<const tablestate> tablethen();
    // The pictures of ex that are still what a full render of the model gives (the sources'
    // taken as they are without sources).
    std::vector<exactpicture> stillexact(const std::vector<exactpicture>& ex,
                                         bool sources = true) const;
    void keepmesh(const std::shared_ptr<mshp>& b);
    // The statistics of triangles tris of mch as they are, before a render writes them.
    void notestats(const mshch& mch, const std::vector<int32_t>& tris);
    // Runs a render for an edit: the full composite, the ring of d's selection on the
    // composite, the block of a drag of ips on the composite, or the same three on source d's
    // working picture; while an edit is recorded, first notes what the render will rewrite.
    void run(render k, dtm* d = nullptr, int32_t q = 1, posint ips = {0, 0});
    void runcore(const renderrec& r);
    // What a render of kind k will write, noted in r before it runs.
    void keepfor(renderrec& r);
    void keepwhole(renderrec& r, const std::shared_ptr<imgd>& im, bool bitmap);
    // The warped picture's bitmap is the destination's own picture, which no render writes.
    void keeppart(renderrec& r, const std::shared_ptr<imgd>& im, box b, bool bitmap = true);
    void restore(const step& s, bool after);
    // The steps since the composite was last drawn whole, or since a copy of its pixels that
    // the steps lead on from without a gap (pixels only: only such a chain), when each
    // rendered only the composite and changed only the destination's bundle; null when there
    // is no such chain.
    std::shared_ptr<const replaychain> chainfor(bool pixels);
    // Draws the composite as the chain's steps left it, and leaves the bundle as it is; a
    // chain from pixels puts them back over the boxes of its renders and of the renders in rs.
    void replay(const replaychain& ch, const std::vector<renderrec>& rs);
    // The composite's state: a number that changes whenever its pictures may have been
    // written (a render of the engine, whoever runs it, or other pictures in the table), the
    // same number again only where an undo or a redo gives back the very pixels.
    uint64_t compositestate();
    void setstate(uint64_t st);
    // True when the next edit would find no copy of pixels to start a chain from.
    bool anchorwanted();
    // Lets go of a newest copy: the steps that hold it keep only the boxes they need of it.
    void retire(std::shared_ptr<pixelanchor>& a);
    // The same for the sources' working pictures: a state number that changes with every
    // render of a source and every undo or redo that wrote one; a copy of d's picture in the
    // state it is in now, or null; the sources last edited, whose pictures are copied.
    uint64_t sourcestate();
    void newsourcestate();
    std::shared_ptr<const pixelanchor> sourcecopy(const dtm& d);
    void editedsource(dtm* d);
    std::shared_ptr<dtm> sourcewanted();
    // Pictures that are what a full render of the model as it is gives: a full render makes
    // them so, any other render of them (or, for the composite, of a source) ends it. print
    // sums up what such a render reads besides pixels of the pictures: the documents, meshes,
    // placements and settings.
    // sums: the sums of the meshes read so far by prints looked at together.
    using meshsums = std::vector<std::pair<const mshp*, uint64_t>>;
    uint64_t print(const dtm* source, meshsums* sums = nullptr) const;
    void markexact(const std::shared_ptr<imgd>& im, uint64_t p);
    void markrendered(render k, dtm* d);
    // True when im is such a picture at the start of the recorded edit.
    bool exactatstart(const std::shared_ptr<imgd>& im) const;
    // The working pictures, labels, names and renders after d got a new picture.
    void replacedwork(dtm& d, int32_t q, int32_t p);
    // The ring render of an edit of d's selection (the source's own picture first).
    void ringrender(dtm& d, int32_t q);
    // Every source and then the composite.
    void renderall();
    void edited(int32_t nm, int32_t q, int32_t p, change ch = change::drawn);
    // A render setting set and the composite rendered again, as one step and one announcement.
    void settingstep(const QString& name, setting st, int32_t c, int32_t nm);

    std::shared_ptr<sparepool> spares = std::make_shared<sparepool>();
    std::vector<exactpicture> exact;
    int32_t depth = 0;
    pending rec;
    std::vector<std::pair<int32_t, observer>> observers;
    std::vector<std::pair<int32_t, mshbs*>> backups;
    // The documents the backups' windows show, where told.
    std::vector<std::pair<int32_t, std::function<std::shared_ptr<dtm>()>>> backupshows;
    int32_t previewed = 0; // reference slot under a pointer placement, or 0
    magnfd previewstart{}; // its placement before the first preview
    int32_t nextid = 1;

    // The composite's state as last seen, and the pictures and render count it was seen with.
    struct {
        std::weak_ptr<imgd> imd, imt;
        int64_t renders = -1;
        uint64_t state = 0;
    } seen;
    uint64_t states = 0;
    std::shared_ptr<pixelanchor> anchor, making; // the newest copy; one being made
    int32_t maderows = 0;                        // rows of making copied so far
    uint64_t refused = 0;                        // a state no copy could be made of
    int64_t sourceseen = -1;                     // the engine's source render count seen
    uint64_t sourcenow = 0, refusedsource = 0;
    std::vector<std::shared_ptr<pixelanchor>> sourcecopies;
    std::vector<std::weak_ptr<dtm>> recentsources;
    std::vector<std::weak_ptr<const pixelanchor>> anchors; // copies the steps may hold
};

} // namespace morvane
