/*
 * Flattens kind spheres into per-corner arrays, four corners per sphere, and picks particles by
 * ray-testing those spheres. Each sphere adds 12 floats to each of centre, rgb and corner and one
 * entry to particle, so sphere i starts at float 12 * i.
 */
#include "View/sphere_batch.h"
#include "View/picking.h"

void SceneBatch::Clear() {
    centre.clear();
    rgb.clear();
    corner.clear();
    particle.clear();
}

void SceneBatch::Append(const KindSpheres& kind, float px, float py, float pz, const float (*m)[4], int owner) {
    static const float c_corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const SiteSphere& s : kind) {
        float c[3] = {s.x, s.y, s.z};
        if (m) {
            // Column-major: column k is m[k][0..2], so (M v)_r = sum_k m[k][r] v_k.
            for (int r = 0; r < 3; ++r) c[r] = m[0][r] * s.x + m[1][r] * s.y + m[2][r] * s.z;
        }
        // The translation comes after the optional rotation about the body origin.
        c[0] += px;
        c[1] += py;
        c[2] += pz;
        for (const auto& k : c_corners) {
            centre.insert(centre.end(), {c[0], c[1], c[2]});
            rgb.insert(rgb.end(), {s.rgb[0], s.rgb[1], s.rgb[2]});
            corner.insert(corner.end(), {k[0], k[1], s.radius});
        }
        particle.push_back(owner);
    }
}

int SceneBatch::ParticleAt(const ViewTransform& t, double x, double y) const {
    Ray ray;
    if (!RayThrough(t, x, y, ray)) return -1;
    const size_t n = Spheres();
    std::vector<float> cx(n), cy(n), cz(n), r(n);
    for (size_t i = 0; i < n; ++i) {
        cx[i] = centre[12 * i];
        cy[i] = centre[12 * i + 1];
        cz[i] = centre[12 * i + 2];
        // The first corner's third value holds the radius.
        r[i] = corner[12 * i + 2];
    }
    const int hit = NearestHit(ray, cx, cy, cz, r);
    // Maps the hit sphere to its owner, which may itself be -1.
    return hit < 0 || size_t(hit) >= particle.size() ? -1 : particle[size_t(hit)];
}
