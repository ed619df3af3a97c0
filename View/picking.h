// Which particle a click on the 3D view falls on, and where a dragged particle is pulled to:
// the click's ray through the scene from the view's own transforms, the nearest sphere it hits,
// and the point of the plane through the particle, facing the camera, under the cursor. Plain
// arithmetic, no GL: the view hands in the matrices it drew with.
#pragma once
#include <vector>

// A camera as OpenGL keeps it: the model-view and projection matrices (column-major, as
// glGetDoublev returns them) and the viewport (x, y, width, height in pixels, y from the bottom).
struct ViewTransform {
    double modelview[16];
    double projection[16];
    int viewport[4];
};

struct Ray {
    double origin[3];     // on the near plane, scene coordinates (angstrom)
    double direction[3];  // unit length, away from the eye
};

// The ray through window pixel (x, y), y counted from the top as mouse events give it. False when
// the transform cannot be inverted (a collapsed view).
bool RayThrough(const ViewTransform& t, double x, double y, Ray& ray);

// The index of the sphere the ray meets first (nearest entry point in front of the ray's origin),
// -1 for none. Spheres of radius r[i] (not drawn: radius 0 or less) about (x[i], y[i], z[i]).
int NearestHit(const Ray& ray, const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& z,
               const std::vector<float>& r);

// Where the ray crosses the plane through `point` facing the camera (normal along the ray's
// direction): the place a dragged particle is pulled to. False when the ray runs along the plane.
bool OnFacingPlane(const Ray& ray, const double point[3], const double normal[3], double out[3]);

// The camera's viewing direction in scene coordinates (unit length): the normal of the planes
// that face it.
void ViewDirection(const ViewTransform& t, double out[3]);
