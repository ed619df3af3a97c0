#include "Engine/relax.h"
#include <algorithm>
#include <cmath>
#include <set>
#include "Engine/world_controller.h"
#include "Model/atoms.h"

namespace {

// The Lennard-Jones diameter of a kind: an atom's own, a molecule's first LJ site's.
float Sigma(const Element& e) {
    if (const Atom* a = dynamic_cast<const Atom*>(&e)) return a->get_lj_instance(0).sigma;
    if (const Molecule* m = dynamic_cast<const Molecule*>(&e))
        return m->get_num_lj_site() > 0 ? m->get_lj_instance(0).sigma : 0;
    return 0;
}

// Calls f(i, j, dx, dy, dz, r, d0) for every overlapping pair i < j, (dx, dy, dz) from i to j.
template <class F>
void ForEachOverlap(const WorldController& c, F f) {
    const int n = std::min<int>(int(c.m_elements.size()), World::m_num);
    std::vector<double> radius(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) radius[size_t(i)] = c_overlap_fraction * Sigma(*c.m_elements[size_t(i)]) / 2;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double d0 = radius[size_t(i)] + radius[size_t(j)];
            const double dx = double(World::m_x[j]) - World::m_x[i], dy = double(World::m_y[j]) - World::m_y[i],
                         dz = double(World::m_z[j]) - World::m_z[i];
            const double r2 = dx * dx + dy * dy + dz * dz;
            if (r2 < d0 * d0) f(i, j, dx, dy, dz, std::sqrt(r2), d0);
        }
}

} // namespace

Overlaps FindOverlaps(const WorldController& c) {
    Overlaps o;
    o.involved.assign(size_t(std::max(World::m_num, 0)), 0);
    std::set<int> groups;
    ForEachOverlap(c, [&](int i, int j, double, double, double, double, double) {
        ++o.pairs;
        o.involved[size_t(i)] = o.involved[size_t(j)] = 1;
        groups.insert(c.GroupOf(i));
        groups.insert(c.GroupOf(j));
    });
    o.groups.assign(groups.begin(), groups.end());
    return o;
}

int RelaxOverlaps(WorldController& c, int max_steps) {
    const int n = World::m_num;
    const size_t un = static_cast<size_t>(std::max(n, 0));
    std::vector<double> gx(un), gy(un), gz(un);
    int steps = 0;
    for (; steps < max_steps; ++steps) {
        std::fill(gx.begin(), gx.end(), 0.0);
        std::fill(gy.begin(), gy.end(), 0.0);
        std::fill(gz.begin(), gz.end(), 0.0);
        bool any = false;
        // Minus the gradient of (d0 - r)^2 / 2 for each pair: (d0 - r) along the pair's axis.
        ForEachOverlap(c, [&](int i, int j, double dx, double dy, double dz, double r, double d0) {
            any = true;
            if (r < 1e-6) {  // coincident: any axis will do; a fixed one per pair keeps it repeatable
                const double a = 2.399963 * (i + 7 * j);  // golden angle steps
                dx = std::cos(a), dy = std::sin(a), dz = 0.5 * std::cos(3 * a);
                r = std::sqrt(dx * dx + dy * dy + dz * dz);
            }
            const double s = (1.02 * d0 - r) / r;  // aim 2 % past d0, so the pair really clears it
            gx[size_t(i)] -= dx * s, gy[size_t(i)] -= dy * s, gz[size_t(i)] -= dz * s;
            gx[size_t(j)] += dx * s, gy[size_t(j)] += dy * s, gz[size_t(j)] += dz * s;
        });
        if (!any) break;
        for (int i = 0; i < n; ++i) {
            const double g = std::sqrt(gx[size_t(i)] * gx[size_t(i)] + gy[size_t(i)] * gy[size_t(i)] +
                                       gz[size_t(i)] * gz[size_t(i)]);
            if (g == 0) continue;
            // Half the remaining overlap per step (each side of a pair goes half way), capped.
            const double s = std::min(0.5, c_relax_step / g);
            World::m_x[i] = std::clamp(float(World::m_x[i] + gx[size_t(i)] * s), 0.0f, c.m_box_x);
            World::m_y[i] = std::clamp(float(World::m_y[i] + gy[size_t(i)] * s), 0.0f, c.m_box_y);
            World::m_z[i] = std::clamp(float(World::m_z[i] + gz[size_t(i)] * s), 0.0f, c.m_box_z);
        }
    }
    return steps;
}

std::string DescribeOverlaps(const WorldController& c, const Overlaps& o) {
    std::string s = std::to_string(o.pairs) + (o.pairs == 1 ? " pair" : " pairs") + " of particles (group";
    if (o.groups.size() > 1) s += "s";
    std::string names;
    for (size_t k = 0; k < o.groups.size(); ++k) {
        const int g = o.groups[k];
        s += (k == 0 ? " " : k + 1 == o.groups.size() ? " and " : ", ") + std::to_string(g + 1);
        const std::string name = Element::GetElementInstance(c.m_groups[size_t(g)].element_id)->get_element_name();
        if ((", " + names + ",").find(", " + name + ",") == std::string::npos) names += (names.empty() ? "" : ", ") + name;
    }
    return s + ": " + names + ")";
}
