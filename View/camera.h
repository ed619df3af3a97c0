// Framing the box in the 3D view: where the camera may go, and where the scene may be moved to, so
// that the user can always find the particles again. Plain arithmetic, no GL.
#pragma once

// The walls: the box spans 0 .. x, 0 .. y, 0 .. z (angstrom).
struct BoxSize {
    float x = 100, y = 100, z = 100;
    double HalfDiagonal() const;
};

// The field of view the view starts with (and Fit Box and Reset View go back to).
const float c_start_fovy = 25.0f;  // degrees
// The eye distance the clipping planes are scaled from (ClipPlanes). The view itself starts at
// the fit distance of its box (FitDistance).
const float c_start_eye_distance = 600.0f;  // angstrom

// The field of view to frame with: fovy itself, or the start field when the Shift zoom (which
// has no limits) took it out of (0, 180) degrees, where it frames nothing.
double UsableFovy(double fovy);

// Eye distance from which the whole box, turned any way, fits the narrower of the two fields of
// view: its enclosing sphere touches the field's edge. fovy in degrees, aspect = width / height.
double FitDistance(const BoxSize& box, double fovy, double aspect);

// Bounds of the eye distance for wheel zoom: from a quarter of the fit distance (close enough to
// look at a few particles) to four times it (the box still a recognisable picture). The start
// camera stands at the fit distance, so the first turn of the wheel never jumps.
struct DistanceLimits {
    double lo, hi;
};
DistanceLimits ZoomLimits(const BoxSize& box, double fovy, double aspect);

// The eye distance after `notches` turns of the wheel (positive: towards the scene), 15 % per
// notch, kept within the limits.
double WheelDistance(double distance, double notches, const DistanceLimits& limits);

// Near and far clipping planes for an eye distance. At c_start_eye_distance they are 100 and
// 1000; they scale with the distance (same depth resolution at every zoom) and the far plane is
// pushed out when the box reaches beyond it, so no part of the box is cut away.
void ClipPlanes(double distance, const BoxSize& box, double& near_plane, double& far_plane);

// Keeps the pan so that the box centre stays within one box diagonal of the point the camera
// aims at (the box centre itself, as the start view has it, or any box corner): whatever the drag,
// part of the box stays in front of the camera. Moves the pan straight back towards the box
// centre when it is beyond.
void ClampPan(float pan[3], const BoxSize& box);
