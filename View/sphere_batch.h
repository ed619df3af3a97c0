// The particles of a frame as one batch of spheres.
#pragma once
#include <cstddef>
#include <vector>

struct ViewTransform;

// One sphere of an element kind, in the kind's body frame.
struct SiteSphere {
    float x, y, z;  // centre
    float radius;
    float rgb[3];
};
typedef std::vector<SiteSphere> KindSpheres;

// The spheres of one frame, four corners each (the arrays a quad per sphere is drawn from).
struct SceneBatch {
    std::vector<float> centre;  // 3 per corner: the sphere's centre (the same at all four corners)
    std::vector<float> rgb;     // 3 per corner
    std::vector<float> corner;  // 3 per corner: the corner (-1 or 1, -1 or 1) and the radius
    std::vector<int> particle;  // 1 per sphere: the particle it belongs to (-1 none), for picking

    void Clear();
    std::size_t Spheres() const { return centre.size() / 12; }
    // Appends the kind's spheres moved to (px, py, pz); `m`, when given, turns them first: a
    // column-major 4 x 4 matrix whose upper-left 3 x 3 block is the orientation (as handed to
    // glMultMatrixf). The spheres are marked as particle `owner`'s.
    void Append(const KindSpheres& kind, float px, float py, float pz, const float (*m)[4] = nullptr, int owner = -1);
    // The index of the particle whose sphere the ray through window pixel (x, y) meets first, as the
    // scene is drawn with `t`; -1 for none.
    int ParticleAt(const ViewTransform& t, double x, double y) const;
};
