// Mesh window: the colour ramp of a left click in the image while a colour operation is chosen.
// The click adds a linear ramp of the chosen colour quantity across the selection, rising
// towards the clicked point; the arithmetic is the step field of operations/stepfields.h.
#include "ui/mainform.h"

#include "operations/colourops.h"
#include "operations/stepfields.h"
#include "ui/maincontroll.h"

#include <QComboBox>

namespace morvane {

void mainform::clrramp() {
    if (!dspsel || !dspmsh || !dspmch) return;
    // No selection, or a click on the selection's centre: nothing changes, nothing renders.
    if (rampidle(clkpsd.now, *dspsel)) return;
    const int32_t vi = comboBoxVr ? comboBoxVr->currentIndex() : 0;

    dspwait();
    // The constant variants have no step field; they re-render all the same.
    stepfield q;
    const bool step = rampstep(clkpsd.now, trnsftype, vi, *dspsel, *dspmsh, q);
    if (pfrm && dspdt)
        pfrm->colourstep(QStringLiteral("Colour ramp"), *dspdt, dq, dp, trnsftype, vi,
                         step ? &q : nullptr, frmnm);
    else if (step)
        culgroups(*dspmch, *dspmsh, applystep(trnsftype, vi, q, *dspmsh, *dspsel, *dspmch));
    clrmaxcom(2);
}

} // namespace morvane
