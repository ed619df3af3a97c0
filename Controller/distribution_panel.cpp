// Location and velocity distributions: defaults, copies, generation and the two random sources.
// The parameter forms (CreatePanel, GetValues, WhoAmI) are in distribution_forms.cpp, so this
// file needs no window toolkit.
#include "Controller/distribution_panel.h"
#include <stdlib.h>
#include <cassert>
#include <cmath>
#include <cstring>

// Factory index = position in the name list; unsigned, so a negative index fails as well.
VelocityPanel* GenVelocityPanel(int index) {
    const unsigned n = unsigned(index);
    assert(n < 2);
    switch (n) {
    case 0: return new MaxwellPanel();
    default: return new BulkVelocityPanel();
    }
}

void GenVelocityFuncList(std::vector<std::string>& names) {
    names.push_back("Maxwell");
    names.push_back("Bulk");
}

void GenLocationFuncList(std::vector<std::string>& names) {
    names.push_back("Lattice");
    names.push_back("Staggered Lattice");
    names.push_back("Random Sphere");
    names.push_back("Random Cube");
}

// Both name lists and both factories share one index per kind:
//   velocity: 0 Maxwell, 1 Bulk
//   location: 0 Lattice, 1 Staggered Lattice, 2 Random Sphere, 3 Random Cube
// The list name of the staggered kind ("Staggered Lattice") is longer than its WhoAmI
// ("Staggered"): the list offers a kind, the group list shows a short tag.
//
// The composition panel passes only indices of its current choice selection, so an index at or
// beyond the number of kinds is a programming error and aborts with the assertion message.
//
// Each factory returns an object with its class defaults; the caller owns it and wraps it in a
// smart pointer.
LocationPanel* GenLocationPanel(int index) {
    const unsigned n = unsigned(index);
    assert(n < 4);
    switch (n) {
    case 0: return new LatticePanel();
    case 1: return new StaggeredPanel();
    case 2: return new RandomSpherePanel();
    default: return new RandomCubePanel();
    }
}

// ---------------------------------------------------------------------------------------------
// Random sources
//
// Positions and molecule orientations draw from the C library's rand(); velocities from a
// generator of their own. glibc's rand() and random() share one state, so velocities cannot use
// random(): velocity_random() keeps a private state of the same kind (random_r over a 128-byte
// buffer, seeded with 1 like an unseeded random()). Neither source is ever seeded by the program,
// so every program start composes the same particles from the same sequence of group changes,
// and drawing from one source never shifts the other.

namespace {

struct VelocitySource {
    random_data data;
    char state[128];
    VelocitySource() { Reset(); }
    void Reset() {
        std::memset(&data, 0, sizeof data);  // initstate_r requires a cleared record
        std::memset(state, 0, sizeof state);
        initstate_r(1, state, sizeof state, &data);
    }
};

VelocitySource& Source() {
    static VelocitySource s;
    return s;
}

// Uniform deviate in [-1, 1] from rand(): (r + r) * 2^-31 - 1 in single precision. r is rounded
// to a float first, so the largest draws give exactly 1.
float uniform_from_rand() {
    const float r = float(rand());
    return (r + r) * 4.656613e-10f - 1.0f;
}

} // namespace

long velocity_random() {
    int32_t r = 0;
    random_r(&Source().data, &r);
    return r;
}

void velocity_random_reset() { Source().Reset(); }

void homo_sphere(float& x, float& y, float& z) {
    do {
        x = uniform_from_rand();
        y = uniform_from_rand();
        z = uniform_from_rand();
    } while (x * x + y * y + z * z > 1.0f);
}

void homo_square(float& x, float& y, float& z) {
    x = uniform_from_rand();
    y = uniform_from_rand();
    z = uniform_from_rand();
}

// Polar Box-Muller. Each call starts from fresh draws; the second deviate of a pair is dropped.
float gaussian() {
    float u, v, s;
    do {
        // r * 2^-31 in single precision; doubling and shift in double, stored as float.
        u = float(2.0 * double(float(velocity_random()) * 4.656613e-10f) - 1.0);
        v = float(2.0 * double(float(velocity_random()) * 4.656613e-10f) - 1.0);
        s = u * u + v * v;
    } while (s >= 1.0f || s == 0.0f);
    return float(double(u) * std::sqrt(-2.0 * std::log(double(s)) / double(s)));
}

// ---------------------------------------------------------------------------------------------
// Velocity distributions. Velocities in angstrom per engine time unit, temperature in units of
// 300 K, so the spread of one component is sqrt(T / m).

MaxwellPanel::MaxwellPanel() : m_temp_text(nullptr), m_temperature(1.0f) {}
MaxwellPanel::~MaxwellPanel() {}

void MaxwellPanel::Generate(float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const {
    const float sigma = std::sqrt(m_temperature / mass);
    for (int i = 0; i < count; ++i) {
        vx[i] = gaussian() * sigma;
        vy[i] = gaussian() * sigma;
        vz[i] = gaussian() * sigma;
    }
}

// Body-frame angular velocities: the axis with the smallest moment spins fastest.
void MaxwellPanel::Generate(float i1, float i2, float i3, int count, H::V::Hvector& wx, H::V::Hvector& wy,
                            H::V::Hvector& wz) const {
    const float s1 = std::sqrt(m_temperature / i1);
    const float s2 = std::sqrt(m_temperature / i2);
    const float s3 = std::sqrt(m_temperature / i3);
    for (int i = 0; i < count; ++i) {
        wx[i] = gaussian() * s1;
        wy[i] = gaussian() * s2;
        wz[i] = gaussian() * s3;
    }
}

VelocityPanel* MaxwellPanel::Duplicate() {
    MaxwellPanel* p = new MaxwellPanel();
    p->m_temperature = m_temperature;
    return p;
}

BulkVelocityPanel::BulkVelocityPanel()
    : m_vx_text(nullptr), m_vy_text(nullptr), m_vz_text(nullptr), m_vx(0.0f), m_vy(0.0f), m_vz(0.0f) {}
BulkVelocityPanel::~BulkVelocityPanel() {}

void BulkVelocityPanel::Generate(float, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const {
    for (int i = 0; i < count; ++i) {
        vx[i] = m_vx;
        vy[i] = m_vy;
        vz[i] = m_vz;
    }
}

VelocityPanel* BulkVelocityPanel::Duplicate() {
    BulkVelocityPanel* p = new BulkVelocityPanel();
    p->m_vx = m_vx;
    p->m_vy = m_vy;
    p->m_vz = m_vz;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Location distributions, lengths in angstrom.

namespace {

// The block walk both lattice kinds share: rows of l.m_nx sites along x, l.m_ny rows per layer,
// layers stacked along +z, at most count layers and count sites; keep(i, j, k) picks the sites
// that are written.
template <class Lattice, class Keep>
void WalkLattice(const Lattice& l, int count, Keep keep, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) {
    const float d = l.m_coef;
    int n = 0;
    for (int k = 0; k < count && n < count; ++k)
        for (int j = 0; j < l.m_ny && n < count; ++j)
            for (int i = 0; i < l.m_nx && n < count; ++i) {
                if (!keep(i, j, k)) continue;
                x[n] = float(i) * d + l.m_origin_x;
                y[n] = float(j) * d + l.m_origin_y;
                z[n] = float(k) * d + l.m_origin_z;
                ++n;
            }
}

// The parameters both lattice kinds share (the forms' controls are not copied).
template <class Lattice>
void CopyLatticeParameters(const Lattice& from, Lattice& to) {
    to.m_coef = from.m_coef;
    to.m_origin_x = from.m_origin_x;
    to.m_origin_y = from.m_origin_y;
    to.m_origin_z = from.m_origin_z;
    to.m_nx = from.m_nx;
    to.m_ny = from.m_ny;
}

} // namespace

LatticePanel::LatticePanel()
    : m_coef_text(nullptr), m_nx_text(nullptr), m_ny_text(nullptr), m_origin_x_text(nullptr),
      m_origin_y_text(nullptr), m_origin_z_text(nullptr), m_coef(3.0f), m_origin_x(20.0f), m_origin_y(20.0f),
      m_origin_z(20.0f), m_nx(3), m_ny(3) {}
LatticePanel::~LatticePanel() {}

// Rows of m_nx sites along x, m_ny rows per layer, layers stacked along +z as far as needed.
// count layers always suffice when m_nx and m_ny are at least 1; below that nothing is written.
void LatticePanel::Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    WalkLattice(*this, count, [](int, int, int) { return true; }, x, y, z);
}

LocationPanel* LatticePanel::Duplicate() {
    LatticePanel* p = new LatticePanel();
    CopyLatticeParameters(*this, *p);
    return p;
}

StaggeredPanel::StaggeredPanel()
    : m_mode_choice(nullptr), m_coef_text(nullptr), m_nx_text(nullptr), m_ny_text(nullptr),
      m_origin_x_text(nullptr), m_origin_y_text(nullptr), m_origin_z_text(nullptr), m_coef(2.906404f),
      m_origin_x(20.0f), m_origin_y(20.0f), m_origin_z(20.0f), m_mode(0), m_nx(4), m_ny(4) {}
StaggeredPanel::~StaggeredPanel() {}

// The lattice block keeping only the sites whose parity (i + j + k) mod 2 is m_mode: two groups
// with the same block and opposite modes fill complementary sites, a rock-salt arrangement. The
// layer loop still ends after count layers, so a thin block may place fewer than count sites.
void StaggeredPanel::Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    const int mode = m_mode;
    WalkLattice(*this, count, [mode](int i, int j, int k) { return (i + j + k) % 2 == mode; }, x, y, z);
}

LocationPanel* StaggeredPanel::Duplicate() {
    StaggeredPanel* p = new StaggeredPanel();
    CopyLatticeParameters(*this, *p);
    p->m_mode = m_mode;
    return p;
}

RandomSpherePanel::RandomSpherePanel()
    : m_radius_text(nullptr), m_centre_x_text(nullptr), m_centre_y_text(nullptr), m_centre_z_text(nullptr),
      m_radius(40.0f), m_centre_x(50.0f), m_centre_y(50.0f), m_centre_z(50.0f) {}
RandomSpherePanel::~RandomSpherePanel() {}

void RandomSpherePanel::Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    const float R = m_radius;
    for (int n = 0; n < count; ++n) {
        homo_sphere(x[n], y[n], z[n]);
        x[n] = x[n] * R + m_centre_x;
        y[n] = y[n] * R + m_centre_y;
        z[n] = z[n] * R + m_centre_z;
    }
}

LocationPanel* RandomSpherePanel::Duplicate() {
    RandomSpherePanel* p = new RandomSpherePanel();
    p->m_radius = m_radius;
    p->m_centre_x = m_centre_x;
    p->m_centre_y = m_centre_y;
    p->m_centre_z = m_centre_z;
    return p;
}

RandomCubePanel::RandomCubePanel()
    : m_centre_x_text(nullptr), m_centre_y_text(nullptr), m_centre_z_text(nullptr), m_lx_text(nullptr),
      m_ly_text(nullptr), m_lz_text(nullptr), m_centre_x(50.0f), m_centre_y(50.0f), m_centre_z(50.0f), m_lx(90.0f),
      m_ly(90.0f), m_lz(90.0f) {}
RandomCubePanel::~RandomCubePanel() {}

// Centre +- half the edge length; the scaling is done in double from the float values.
void RandomCubePanel::Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    for (int n = 0; n < count; ++n) {
        homo_square(x[n], y[n], z[n]);
        x[n] = float(double(x[n]) * 0.5 * double(m_lx) + double(m_centre_x));
        y[n] = float(double(y[n]) * 0.5 * double(m_ly) + double(m_centre_y));
        z[n] = float(double(z[n]) * 0.5 * double(m_lz) + double(m_centre_z));
    }
}

LocationPanel* RandomCubePanel::Duplicate() {
    RandomCubePanel* p = new RandomCubePanel();
    p->m_centre_x = m_centre_x;
    p->m_centre_y = m_centre_y;
    p->m_centre_z = m_centre_z;
    p->m_lx = m_lx;
    p->m_ly = m_ly;
    p->m_lz = m_lz;
    return p;
}
