// The controls of a mesh window's operation panel and of its menu strip, kept in two plain
// records that the window derives from, so the window's code names them directly.
#pragma once

#include <array>

class QAction;
class QComboBox;
class QFont;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QWidget;

namespace morvane {

// Operation panel at the window's left edge.
struct panelcontrols {
    QComboBox* comboBoxTransType = nullptr;
    QComboBox* comboBoxVr = nullptr;
    QLabel* labelV0 = nullptr;
    QLabel* labelV1 = nullptr;
    QLabel* labelV2 = nullptr;
    QLabel* labelV3 = nullptr;
    QLabel* labelV4 = nullptr;
    QLabel* labelV5 = nullptr;
    QLineEdit* textBoxV0 = nullptr;
    QLineEdit* textBoxV1 = nullptr;
    QLineEdit* textBoxV2 = nullptr;
    QLineEdit* textBoxV3 = nullptr;
    QLineEdit* textBoxV4 = nullptr;
    QLineEdit* textBoxV5 = nullptr;
    QPushButton* buttonV0 = nullptr;
    QPushButton* buttonV1 = nullptr;
    QPushButton* buttonV2 = nullptr;
    QPushButton* buttonV3 = nullptr;
    QPushButton* buttonV4 = nullptr;
    QPushButton* buttonV5 = nullptr;
    QWidget* pictureBoxCNTL = nullptr; // the colour control pad
    QLabel* labelVCOM0 = nullptr;
    QLabel* labelVCOM1 = nullptr;
    QLabel* labelVCOM2 = nullptr;

    // The same controls by box number.
    std::array<QLabel*, 6> labelV{};
    std::array<QLineEdit*, 6> textBoxV{};
    std::array<QPushButton*, 6> buttonV{};

    // Creates the panel's controls on form at their places, with the texts the panel shows for
    // its first operation ("Transform", "Move-Size").
    void buildpanel(QWidget* form);
    // Sizes the panel's fonts so that every text any operation shows fits its control; the
    // buttons start from the form's font.
    void fitpanel(const QFont& formfont);
};

// Menu strip across the window's top.
struct menucontrols {
    QMenuBar* menuStrip1 = nullptr;

    QMenu* FileToolStripMenuItem = nullptr;
    QAction* loadImageToolStripMenuItem = nullptr;
    QMenu* addImageToolStripMenuItem = nullptr;
    QAction* forSourceToolStripMenuItem = nullptr;
    QAction* forReferenceToolStripMenuItem = nullptr;
    QAction* saveImageToolStripMenuItem = nullptr;
    QAction* deleteImageToolStripMenuItem = nullptr;
    QAction* toolStripSeparator1 = nullptr;
    QAction* loadMeshToolStripMenuItem = nullptr;
    QAction* saveMeshToolStripMenuItem = nullptr;
    QAction* toolStripSeparatorProject = nullptr;
    QAction* openProjectToolStripMenuItem = nullptr;
    QAction* saveProjectToolStripMenuItem = nullptr;
    QAction* saveProjectAsToolStripMenuItem = nullptr;
    QAction* sequenceToolStripMenuItem = nullptr;

    QMenu* selectGridToolStripMenuItem = nullptr;
    QAction* selectAllToolStripMenuItem = nullptr;
    QAction* releaseAllToolStripMenuItem = nullptr;
    QAction* inversionToolStripMenuItem = nullptr;
    QAction* invertionsqToolStripMenuItem = nullptr;
    QMenu* leftToolStripMenuItem = nullptr;
    QMenu* rightToolStripMenuItem = nullptr;
    QMenu* upsideToolStripMenuItem = nullptr;
    QMenu* downsideToolStripMenuItem = nullptr;
    // The seven items of Left, Right, Upperside and Downside: "All", "+20", "+5", "+2", "+1",
    // "-1", "Shift 1".
    std::array<QAction*, 7> leftitems{};
    std::array<QAction*, 7> rightitems{};
    std::array<QAction*, 7> upsideitems{};
    std::array<QAction*, 7> downsideitems{};
    QAction* unmaskedToolStripMenuItem = nullptr;
    QAction* copy2ndTo1stToolStripMenuItem = nullptr;

    QMenu* displayToolStripMenuItem = nullptr;
    QAction* redrawToolStripMenuItem = nullptr;
    QAction* meshOnToolStripMenuItem = nullptr;
    QMenu* meshonpToolStripMenuItem = nullptr;
    QAction* meshon5ToolStripMenuItem = nullptr;
    QAction* meshon4ToolStripMenuItem = nullptr;
    QAction* meshon3ToolStripMenuItem = nullptr;
    QAction* meshon2ToolStripMenuItem = nullptr;
    QAction* meshon1ToolStripMenuItem = nullptr;
    QMenu* sizeOfPointToolStripMenuItem = nullptr;
    QAction* point01ToolStripMenuItem = nullptr;
    QAction* point02ToolStripMenuItem = nullptr;
    QAction* point03ToolStripMenuItem = nullptr;
    QAction* toolStripSeparator2 = nullptr;
    QMenu* backgroundToolStripMenuItem = nullptr;
    QAction* backToolStripMenuItem = nullptr;
    QAction* ref1ToolStripMenuItem = nullptr;
    QAction* ref2ToolStripMenuItem = nullptr;
    QAction* ref3ToolStripMenuItem = nullptr;
    QMenu* softenEdgeToolStripMenuItem = nullptr;
    QAction* edge0ToolStripMenuItem = nullptr;
    QAction* edge1ToolStripMenuItem = nullptr;
    QAction* edge2ToolStripMenuItem = nullptr;
    QAction* edge4ToolStripMenuItem = nullptr;
    QAction* edge6ToolStripMenuItem = nullptr;
    QAction* antialiasToolStripMenuItem = nullptr;
    QAction* thinDifToolStripMenuItem = nullptr;

    // Creates the menu strip on form with the whole tree; the commands are connected by the
    // window.
    void buildmenu(QWidget* form);
};

} // namespace morvane
