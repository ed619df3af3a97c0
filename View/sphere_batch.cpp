#include "View/sphere_batch.h"

void SceneBatch::Clear() {
    centre.clear();
    rgb.clear();
    corner.clear();
}

void SceneBatch::Append(const KindSpheres& kind, float px, float py, float pz, const float (*m)[4]) {
    static const float c_corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const SiteSphere& s : kind) {
        float c[3] = {s.x, s.y, s.z};
        if (m) {
            // Column-major: column k is m[k][0..2], so (M v)_r = sum_k m[k][r] v_k.
            for (int r = 0; r < 3; ++r) c[r] = m[0][r] * s.x + m[1][r] * s.y + m[2][r] * s.z;
        }
        c[0] += px;
        c[1] += py;
        c[2] += pz;
        for (const auto& k : c_corners) {
            centre.insert(centre.end(), {c[0], c[1], c[2]});
            rgb.insert(rgb.end(), {s.rgb[0], s.rgb[1], s.rgb[2]});
            corner.insert(corner.end(), {k[0], k[1], s.radius});
        }
    }
}
