// Mesh window: the point buffer built from the displayed mesh and its commits back into the
// model.
#include "ui/mainform.h"

#include "mesh/mshch.h"
#include "ui/maincontroll.h"

namespace morvane {

void mainform::mshbufcul(int32_t ch) {
    if (ch <= 0 || !dspmsh || !dspsel) return;

    // 1. A new table when the grid changed.
    if (ch == 1 && (dspmsh->wd != mshbufwd || dspmsh->ht != mshbufht)) {
        mshbufwd = dspmsh->wd;
        mshbufht = dspmsh->ht;
        mshbuf.assign(dspmsh->mps.size(), mshbufrec{});
    }
    if (mshbuf.size() != dspmsh->mps.size()) {
        // The grid changed under a commit: nothing to commit, only rebuild.
        mshbufwd = dspmsh->wd;
        mshbufht = dspmsh->ht;
        mshbuf.assign(dspmsh->mps.size(), mshbufrec{});
        ch = 1;
    }

    // 2. The mask lives in the destination mesh, except in the working copy of a pending mesh
    // edit.
    const mshbs* maskmsh = dspmsh;
    if (!(mosmd == mdpending && trnsftype < 3) && dt[1][0] && dt[1][0]->msh)
        maskmsh = &dt[1][0]->msh->msh;

    if (ch == 1) {
        // 3. Rebuild from the model.
        rebuildrecords(*dspmsh, *maskmsh, *dspsel);
    } else if (ch == 2) {
        // 4. Commit the selection values into the model.
        if (dspsel->pt.size() == mshbuf.size()) {
            for (size_t i = 0; i < mshbuf.size(); ++i) {
                const posint selv = mshbuf[i].selv;
                dspsel->pt[i] = selv.x > 0 ? 100 : 0;
                rebuildrecord(i, *dspmsh, *maskmsh, *dspsel);
                mshbuf[i].selv = mshbuf[i].selv0 = selv;
            }
        }
        dspsel->checksel();
        dspsel->selaveragebox(*dspmsh);
        dspsel->selaverage(*dspmsh);
        clrmaxcom(1);
    } else if (ch == 3) {
        // 5. Commit a move of the selected records.
        const posflt d = clkpsd.now - clkpsd.press;
        for (size_t i = 0; i < mshbuf.size(); ++i) {
            if (mshbuf[i].selv.x > 0) dspmsh->mps[i] += d;
            rebuildrecord(i, *dspmsh, *maskmsh, *dspsel);
        }
        if (dspbundle && dspmsh == &dspbundle->msh && dspsel == &dspbundle->sel &&
            dspmch == &dspbundle->mch) {
            dspbundle->refresh(mshp::rfpoints);
        } else {
            if (dspmch) dspmch->culmtrx(*dspmsh);
            dspmsh->average();
            dspmsh->averagebox();
            dspsel->selaveragebox(*dspmsh);
            dspsel->selaverage(*dspmsh);
        }
    }

    // 6. The selection box.
    selectionbox(*dspsel);
}

void mainform::commitmove(std::optional<posint> drag) {
    if (!dspmsh || !dspsel) return;
    if (!pfrm || !dspdt || !dspbundle || dspmsh != &dspbundle->msh ||
        mshbuf.size() != dspmsh->mps.size()) {
        mshbufcul(3);
        return;
    }
    std::vector<uint8_t> which(mshbuf.size());
    for (size_t i = 0; i < mshbuf.size(); ++i) which[i] = mshbuf[i].selv.x > 0 ? 1 : 0;
    pfrm->movepoints(*dspdt, dq, dp, clkpsd.now - clkpsd.press, which, drag, frmnm);

    const mshbs* maskmsh = dspmsh;
    if (dt[1][0] && dt[1][0]->msh) maskmsh = &dt[1][0]->msh->msh;
    for (size_t i = 0; i < mshbuf.size(); ++i) rebuildrecord(i, *dspmsh, *maskmsh, *dspsel);
    selectionbox(*dspsel);
}

} // namespace morvane
