// Contact sheets for judging meshes. A cell shows one model (one mesh or
// several placed meshes) from a three-quarter camera and, in a strip below,
// in orthographic front, side and top views. Every view stands the model on
// a ground plane at y = 0 with ticks every metre (every 10 m or 100 m when
// the frame is wide), an origin marker (+X red, +Z blue) and a 1.8 m figure
// silhouette beside it for scale (the ground is a bare grid when the model
// hangs largely below y = 0, as hand-held things do from their grip); the
// views are framed to the union of the
// model's box and the figure, and all three orthographic views share one
// scale. The model is lit by a key light from the camera's left, or drawn
// unlit so that the authored colours show exactly.
//
// Use: view_open (hidden window and targets), then per sheet set
// view_sheets_begin, view_add for each cell, view_sheets_end; view_close.
// Sheets are PNG files DIR/PREFIX-NN.png. Needs a GL 3.3 context
// (SDL_VIDEODRIVER=offscreen gives one without a display).
#pragma once
#include "platform/gfx.h"
#include "platform/mesh.h"

enum {
    VIEW_MAX_PARTS = 64,  // meshes in one cell
    VIEW_CELL_DEFAULT = 240,
    VIEW_CELL_MIN = 96,
    VIEW_CELL_MAX = 1600,
};

// The views of a cell.
enum {
    VIEW_MAIN = 0,  // perspective, from front right and above
    VIEW_FRONT = 1, // orthographic, from +Z
    VIEW_SIDE = 2,  // orthographic, from -X (the model's right), front to the right
    VIEW_TOP = 3,   // orthographic, from above, front down
};

struct ViewBox {
    Vector3 lo, hi;
    bool any;
};

// One cell: placed meshes and two labels.
struct ViewCell {
    const Mesh *mesh[VIEW_MAX_PARTS];
    Matrix at[VIEW_MAX_PARTS];
    int n;
    char name[64];  // the member's name as written in code
    char what[64];  // what the model is ("bush", "fly agaric")
    ViewBox frame;  // when `any`: frame this part of space instead of the parts' box
};

// An empty cell with its labels (either may be null).
void view_cell_init(ViewCell *c, const char *name, const char *what);
// Adds a mesh at a placement; dropped beyond VIEW_MAX_PARTS.
void view_cell_add(ViewCell *c, const Mesh *m, Matrix at);
Matrix view_identity(void);

// Bounding box of the placed meshes (lo/hi untouched and any false when
// every mesh is empty).
ViewBox view_cell_box(const ViewCell *c);

// Opens the hidden window the sheets are composed in, for cells of cell_px
// pixels (clamped to VIEW_CELL_MIN .. VIEW_CELL_MAX). 1 on success; on
// failure an English message has been printed to stderr.
int view_open(int cell_px, bool unlit);
void view_close(void);

// Starts a series of sheets DIR/PREFIX-01.png, -02.png, ... (DIR is made
// when missing). 1 on success.
int view_sheets_begin(const char *dir, const char *prefix);
// Renders a cell into the current sheet; a full sheet is written at once.
// Cells with no triangles are skipped.
void view_add(const ViewCell *c);
// Writes the last, partly filled sheet (cropped to the rows in use).
// Returns 1 when every sheet of the series was written.
int view_sheets_end(void);
// Cells and sheets written since view_open.
int view_cells_drawn(void);
int view_sheets_written(void);

// Renders one view of a cell (model, ground, ticks, origin and figure) into
// an RGBA picture of size x size, top row first. size must not exceed the
// cell size given to view_open. For sheets laid out by the caller.
void view_render(const ViewCell *c, int view, int size, unsigned char *rgba);
