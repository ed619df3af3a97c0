/*
 * Draws two overlays with fixed-function OpenGL: the simulation box as twelve edge lines, and a
 * screen-space legend of coloured swatches with names. PlaceLegend sizes the legend from the
 * widest name in GLUT's 12-point Helvetica and aligns it to the right; DrawLegend draws with that
 * layout. Both drawers push the attributes they change and pop them at the end.
 */
#include "View/view_aids.h"
#include <algorithm>
#include <GL/gl.h>
#include <GL/freeglut.h>

void DrawBoxFrame(const BoxSize& box) {
    const float X = box.x, Y = box.y, Z = box.z;
    // The box spans from the origin to (X, Y, Z); corners 0 to 3 lie at z = 0 and corners 4 to 7
    // at z = Z.
    const float corner[8][3] = {{0, 0, 0}, {X, 0, 0}, {X, Y, 0}, {0, Y, 0},
                                {0, 0, Z}, {X, 0, Z}, {X, Y, Z}, {0, Y, Z}};
    static const int edge[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glDisable(GL_LIGHTING);
    glLineWidth(1.0f);
    glColor3fv(c_box_rgb);
    glBegin(GL_LINES);
    for (const auto& e : edge) {
        glVertex3fv(corner[e[0]]);
        glVertex3fv(corner[e[1]]);
    }
    glEnd();
    glPopAttrib();
}

LegendLayout PlaceLegend(const std::vector<LegendEntry>& entries, int w) {
    LegendLayout l;
    for (const LegendEntry& e : entries)
        l.text_width = std::max(l.text_width, glutBitmapLength(GLUT_BITMAP_HELVETICA_12,
                                                                reinterpret_cast<const unsigned char*>(e.name.c_str())));
    // Sits 10 pixels from the right edge, clamped at 0 when the window is narrower than the
    // legend.
    l.left = std::max(0, w - 10 - l.text_width - l.text_gap - l.size);
    return l;
}

void DrawLegend(const std::vector<LegendEntry>& entries, int w, int h) {
    if (entries.empty() || w <= 0 || h <= 0) return;
    const LegendLayout l = PlaceLegend(entries, w);
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Window pixels with rows counted from the top, as the layout counts them.
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // A dark plate under the legend, so that walls or particles behind it do not cross the names.
    glColor3fv(c_legend_plate_rgb);
    // The plate spans all rows with a 4-pixel margin; with three entries it ends at top + 2 *
    // pitch + size + 4.
    glRecti(l.left - 4, l.top - 4, l.left + l.size + l.text_gap + l.text_width + 4, l.top + int(entries.size() - 1) * l.pitch + l.size + 4);
    for (size_t k = 0; k < entries.size(); ++k) {
        const int top = l.top + int(k) * l.pitch;
        glColor3fv(entries[k].rgb);
        glRecti(l.left, top, l.left + l.size, top + l.size);
        glColor3f(1.0f, 1.0f, 1.0f);
        // The raster position goes through the same matrices: the text's baseline at the
        // swatch's bottom.
        glRasterPos2i(l.left + l.size + l.text_gap, top + l.size - 1);
        glutBitmapString(GLUT_BITMAP_HELVETICA_12, reinterpret_cast<const unsigned char*>(entries[k].name.c_str()));
    }
    // The matrices pop in reverse order, which leaves model-view as the current mode.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}
