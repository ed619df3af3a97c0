// What the 3D view draws besides the particles to help the eye: the walls as a thin wire frame,
// and a legend naming the colour of every kind shown. Both are part of the picture, so a recorded
// frame has them too.
#pragma once
#include <string>
#include <vector>
#include "View/camera.h"

class WorldController;

// One line of the legend: a kind (or a site of a molecule, "H2O (O)") and its colour.
struct LegendEntry {
    std::string name;
    float rgb[3];
};

// Pixel layout of the legend (window coordinates, rows top-down): the swatch of line k spans
// columns [left, left + size) and rows [top + k * pitch, ... + size), its name follows.
struct LegendLayout {
    int left = 10, top = 10, size = 12, pitch = 18, text_gap = 6;
    int text_width = 0;  // of the longest name
    int SwatchColumn() const { return left + size / 2; }
    int SwatchRow(int k) const { return top + k * pitch + size / 2; }
};
// The legend in the upper-right corner of a canvas w pixels wide, as wide as its longest name
// (the lower-left corner holds the time). Needs the bitmap font, hence a current GL context.
LegendLayout PlaceLegend(const std::vector<LegendEntry>& entries, int w);

// Grey of the wire frame, and of the plate under the legend.
const float c_box_rgb[3] = {0.55f, 0.55f, 0.55f};
const float c_legend_plate_rgb[3] = {0.16f, 0.16f, 0.16f};

// The 12 edges of the box, in scene coordinates, with the current model-view; unlit, depth tested
// (spheres in front hide them).
void DrawBoxFrame(const BoxSize& box);
// The legend over the picture (no depth test, no light): a flat swatch of each entry's colour and
// its name in white. w, h: the canvas size.
void DrawLegend(const std::vector<LegendEntry>& entries, int w, int h);
