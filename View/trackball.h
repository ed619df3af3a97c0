// Virtual trackball: a drag between two points in normalised window coordinates (-1..1, y up)
// becomes a rotation composed onto the current orientation. Pure function of its inputs, so it
// is tested without OpenGL.
#pragma once
#include "H/Hquat.h"

class TrackBall {
public:
    // Identity orientation.
    TrackBall();
    virtual ~TrackBall() {}
    // Composes the rotation that carries the lifted start point of the drag onto its lifted end.
    void track(float p1x, float p1y, float p2x, float p2y);
    // Height of the point (x, y) lifted onto a unit sphere blended into a hyperbolic sheet.
    static float project_to_sphere(float x, float y);
    const H::Hquat<float>& orientation() const { return m_quat; }

    // Current orientation, always a unit quaternion.
    H::Hquat<float> m_quat;
};
