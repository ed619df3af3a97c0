// Location and velocity distributions: the two random sources, generation and validation.
#include "Engine/distributions.h"
#include <stdlib.h>
#include <cassert>
#include <cmath>
#include <cstring>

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
    alignas(int32_t) char state[128];  // glibc works on it as 32 words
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

// Both sources are read and written in glibc's saved form. glibc writes a table's first word (its
// type and the rear pointer's place; the front pointer always runs a fixed separation ahead)
// only when the generator switches away from it, and reads it when the generator switches to
// it. So a state is taken by switching the generator to a scratch table and straight back, and
// put in by switching away, writing the words and switching back: a switch to the table in use
// would first overwrite the first word just written.
namespace {

const int c_types = 5;
const int c_degrees[c_types] = {0, 7, 15, 31, 63};

// Words of a saved state with this first word: the first word and the table (type 0 keeps a
// single word of state).
int StateWords(int32_t first) {
    const int degree = c_degrees[first % c_types];
    return 1 + (degree == 0 ? 1 : degree);
}

bool ValidState(const std::vector<int32_t>& w) {
    if (w.empty() || w[0] < 0) return false;
    const int type = w[0] % c_types, rear = w[0] / c_types;
    if (type == 0 ? rear != 0 : rear >= c_degrees[type]) return false;
    return int(w.size()) == StateWords(w[0]);
}

// A valid table (type 3, rear at 0) to switch to while a source's own is read or written;
// nothing ever draws from it.
char* Scratch() {
    static int32_t table[32];
    std::memset(table, 0, sizeof table);
    table[0] = 3;
    return reinterpret_cast<char*>(table);
}

} // namespace

std::vector<int32_t> position_random_state() {
    int32_t* live = reinterpret_cast<int32_t*>(setstate(Scratch()));
    assert(live);
    std::vector<int32_t> w(live, live + StateWords(live[0]));
    setstate(reinterpret_cast<char*>(live));
    return w;
}

bool position_random_state_valid(const std::vector<int32_t>& words) { return ValidState(words); }

void set_position_random_state(const std::vector<int32_t>& words) {
    assert(ValidState(words));
    int32_t* live = reinterpret_cast<int32_t*>(setstate(Scratch()));
    assert(live);
    // A table of another size than the one in use (never in this program) goes into one of ours.
    static int32_t other[1 + 63];
    int32_t* to = StateWords(live[0]) == int(words.size()) ? live : other;
    std::memcpy(to, words.data(), words.size() * sizeof(int32_t));
    setstate(reinterpret_cast<char*>(to));
}

std::vector<int32_t> velocity_random_state() {
    VelocitySource& s = Source();
    const int32_t* table = reinterpret_cast<const int32_t*>(s.state);
    setstate_r(Scratch(), &s.data);
    std::vector<int32_t> w(table, table + sizeof s.state / sizeof(int32_t));
    setstate_r(s.state, &s.data);
    return w;
}

bool velocity_random_state_valid(const std::vector<int32_t>& words) {
    return ValidState(words) && words[0] % c_types == 3 && words.size() * sizeof(int32_t) == sizeof Source().state;
}

void set_velocity_random_state(const std::vector<int32_t>& words) {
    assert(velocity_random_state_valid(words));
    VelocitySource& s = Source();
    setstate_r(Scratch(), &s.data);
    std::memcpy(s.state, words.data(), sizeof s.state);
    setstate_r(s.state, &s.data);
}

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
// Validation. A value is refused when it is not a finite number (a non-number would reach the
// particle state), when it cannot describe a group (no extent, no sites, a start hotter or faster
// than a run survives), or when the distribution would place particles below zero on an axis
// (touching zero is allowed). Non-numbers are named before ranges, as the forms read their fields,
// each with the name its form shows for it ("Origin Y must be a number."): a form puts a non-number
// into the record for a text that is not a number, so both are refused in the same words. The
// sphere's coordinate messages name the axes in capitals, the cube's not.

namespace {

[[noreturn]] void Refuse(const char* message, int field) { throw DistributionRefusal{message, field}; }

void RequireFinite(float v, const char* message, int field) {
    if (!std::isfinite(v)) Refuse(message, field);
}

// The checks both lattice kinds share, in the order the forms read their fields.
template <class Lattice>
void ValidateLattice(const Lattice& l) {
    RequireFinite(l.coef, "Spacing must be a number.", Lattice::c_coef);
    RequireFinite(l.origin_x, "Origin X must be a number.", Lattice::c_origin_x);
    RequireFinite(l.origin_y, "Origin Y must be a number.", Lattice::c_origin_y);
    RequireFinite(l.origin_z, "Origin Z must be a number.", Lattice::c_origin_z);
    // Rows and layers of no extent would put every site on one point.
    if (!(l.coef > 0)) Refuse("Spacing must be greater than 0.", Lattice::c_coef);
    // Without a site in a row or a row in a layer the block has no sites at all.
    if (l.nx < 1) Refuse("nx must be 1 or more.", Lattice::c_nx);
    if (l.ny < 1) Refuse("ny must be 1 or more.", Lattice::c_ny);
}

} // namespace

void MaxwellVelocity::Validate() const {
    RequireFinite(temperature, "Temperature must be a number.", c_temperature);
    // The spread of a component is sqrt(T / m): a negative temperature has none.
    if (temperature < 0) Refuse("Temperature might be smaller than zero!", c_temperature);
    if (double(temperature) * 300 > c_max_maxwell_kelvin)
        Refuse("Temperature must be at most 1000000 K.", c_temperature);
}

void BulkVelocity::Validate() const {
    RequireFinite(vx, "Velocity X must be a number.", c_vx);
    RequireFinite(vy, "Velocity Y must be a number.", c_vy);
    RequireFinite(vz, "Velocity Z must be a number.", c_vz);
    // The speed in double: the squares of finite floats may overflow a float.
    const double v[3] = {vx, vy, vz};
    if (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) > c_max_bulk_speed) {
        // The form focuses the largest component, the one to lower first.
        int largest = c_vx;
        for (int a = 1; a < 3; ++a)
            if (std::fabs(v[a]) > std::fabs(v[largest])) largest = a;
        Refuse("Bulk velocity must be at most 100 in magnitude.", largest);
    }
}

void LatticeLocation::Validate() const { ValidateLattice(*this); }

void StaggeredLocation::Validate() const {
    // The form offers only the two modes; a record from elsewhere may hold anything.
    if (mode != 0 && mode != 1) Refuse("Lattice mode must be Even or Odd.", c_mode);
    ValidateLattice(*this);
}

void RandomSphereLocation::Validate() const {
    RequireFinite(radius, "Radius must be a number.", c_radius);
    RequireFinite(centre_x, "Centre X must be a number.", c_centre_x);
    RequireFinite(centre_y, "Centre Y must be a number.", c_centre_y);
    RequireFinite(centre_z, "Centre Z must be a number.", c_centre_z);
    if (!(radius > 0)) Refuse("Radius must be greater than 0.", c_radius);
    if (radius > centre_x) Refuse("X coord. might be smaller than zero!", c_radius);
    if (radius > centre_y) Refuse("Y coord. might be smaller than zero!", c_radius);
    if (radius > centre_z) Refuse("Z coord. might be smaller than zero!", c_radius);
}

void RandomCubeLocation::Validate() const {
    RequireFinite(centre_x, "Centre X must be a number.", c_centre_x);
    RequireFinite(centre_y, "Centre Y must be a number.", c_centre_y);
    RequireFinite(centre_z, "Centre Z must be a number.", c_centre_z);
    RequireFinite(lx, "Edge X must be a number.", c_lx);
    RequireFinite(ly, "Edge Y must be a number.", c_ly);
    RequireFinite(lz, "Edge Z must be a number.", c_lz);
    if (!(lx > 0)) Refuse("Edge lengths must be greater than 0.", c_lx);
    if (!(ly > 0)) Refuse("Edge lengths must be greater than 0.", c_ly);
    if (!(lz > 0)) Refuse("Edge lengths must be greater than 0.", c_lz);
    if (lx / 2 > centre_x) Refuse("x coord. might be smaller than zero!", c_lx);
    if (ly / 2 > centre_y) Refuse("y coord. might be smaller than zero!", c_ly);
    if (lz / 2 > centre_z) Refuse("z coord. might be smaller than zero!", c_lz);
}

// ---------------------------------------------------------------------------------------------
// Velocity distributions: the spread of one component is sqrt(T / m).

void MaxwellVelocity::Generate(float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const {
    const float sigma = std::sqrt(temperature / mass);
    for (int i = 0; i < count; ++i) {
        vx[i] = gaussian() * sigma;
        vy[i] = gaussian() * sigma;
        vz[i] = gaussian() * sigma;
    }
}

// The axis with the smallest moment spins fastest.
void MaxwellVelocity::Generate(float i1, float i2, float i3, int count, H::V::Hvector& wx, H::V::Hvector& wy,
                               H::V::Hvector& wz) const {
    const float s1 = std::sqrt(temperature / i1);
    const float s2 = std::sqrt(temperature / i2);
    const float s3 = std::sqrt(temperature / i3);
    for (int i = 0; i < count; ++i) {
        wx[i] = gaussian() * s1;
        wy[i] = gaussian() * s2;
        wz[i] = gaussian() * s3;
    }
}

void BulkVelocity::Generate(float, int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    for (int i = 0; i < count; ++i) {
        x[i] = vx;
        y[i] = vy;
        z[i] = vz;
    }
}

// ---------------------------------------------------------------------------------------------
// Location distributions.

namespace {

// The block walk both lattice kinds share: rows of l.nx sites along x, l.ny rows per layer,
// layers stacked along +z, at most count layers and count sites; keep(i, j, k) picks the sites
// that are written. count layers always suffice when nx and ny are at least 1; below that
// nothing is written.
template <class Lattice, class Keep>
void WalkLattice(const Lattice& l, int count, Keep keep, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) {
    const float d = l.coef;
    int n = 0;
    for (int k = 0; k < count && n < count; ++k)
        for (int j = 0; j < l.ny && n < count; ++j)
            for (int i = 0; i < l.nx && n < count; ++i) {
                if (!keep(i, j, k)) continue;
                x[n] = float(i) * d + l.origin_x;
                y[n] = float(j) * d + l.origin_y;
                z[n] = float(k) * d + l.origin_z;
                ++n;
            }
}

} // namespace

void LatticeLocation::Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    WalkLattice(*this, count, [](int, int, int) { return true; }, x, y, z);
}

bool LatticeLocation::operator==(const LatticeLocation& o) const {
    return coef == o.coef && origin_x == o.origin_x && origin_y == o.origin_y && origin_z == o.origin_z &&
           nx == o.nx && ny == o.ny;
}

// The layer loop still ends after count layers, so a thin block may place fewer than count sites.
void StaggeredLocation::Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    const int m = mode;
    WalkLattice(*this, count, [m](int i, int j, int k) { return (i + j + k) % 2 == m; }, x, y, z);
}

bool StaggeredLocation::operator==(const StaggeredLocation& o) const {
    return coef == o.coef && origin_x == o.origin_x && origin_y == o.origin_y && origin_z == o.origin_z &&
           nx == o.nx && ny == o.ny && mode == o.mode;
}

void RandomSphereLocation::Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    const float R = radius;
    for (int n = 0; n < count; ++n) {
        homo_sphere(x[n], y[n], z[n]);
        x[n] = x[n] * R + centre_x;
        y[n] = y[n] * R + centre_y;
        z[n] = z[n] * R + centre_z;
    }
}

bool RandomSphereLocation::operator==(const RandomSphereLocation& o) const {
    return radius == o.radius && centre_x == o.centre_x && centre_y == o.centre_y && centre_z == o.centre_z;
}

// Centre +- half the edge length; the scaling is done in double from the float values.
void RandomCubeLocation::Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const {
    for (int n = 0; n < count; ++n) {
        homo_square(x[n], y[n], z[n]);
        x[n] = float(double(x[n]) * 0.5 * double(lx) + double(centre_x));
        y[n] = float(double(y[n]) * 0.5 * double(ly) + double(centre_y));
        z[n] = float(double(z[n]) * 0.5 * double(lz) + double(centre_z));
    }
}

bool RandomCubeLocation::operator==(const RandomCubeLocation& o) const {
    return centre_x == o.centre_x && centre_y == o.centre_y && centre_z == o.centre_z && lx == o.lx && ly == o.ly &&
           lz == o.lz;
}

// ---------------------------------------------------------------------------------------------
// Names, defaults and dispatch over the kinds.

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

const char* ShortName(const VelocityDistribution& d) {
    static const char* const names[] = {"Maxwell", "Bulk"};
    return names[d.index()];
}

const char* ShortName(const LocationDistribution& d) {
    static const char* const names[] = {"Lattice", "Staggered", "Random Sphere", "Random Cube"};
    return names[d.index()];
}

// Indices come from a choice list of the names above, so one past the end is a programming
// error; the comparison is unsigned, so a negative index fails as well.
VelocityDistribution DefaultVelocity(int index) {
    const unsigned n = unsigned(index);
    assert(n < std::variant_size<VelocityDistribution>::value);
    if (n == 0) return MaxwellVelocity();
    return BulkVelocity();
}

LocationDistribution DefaultLocation(int index) {
    const unsigned n = unsigned(index);
    assert(n < std::variant_size<LocationDistribution>::value);
    switch (n) {
    case 0: return LatticeLocation();
    case 1: return StaggeredLocation();
    case 2: return RandomSphereLocation();
    default: return RandomCubeLocation();
    }
}

void Validate(const VelocityDistribution& d) {
    std::visit([](const auto& r) { r.Validate(); }, d);
}

void Validate(const LocationDistribution& d) {
    std::visit([](const auto& r) { r.Validate(); }, d);
}

void Generate(const LocationDistribution& d, int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) {
    std::visit([&](const auto& r) { r.Generate(count, x, y, z); }, d);
}

void Generate(const VelocityDistribution& d, float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy,
              H::V::Hvector& vz) {
    std::visit([&](const auto& r) { r.Generate(mass, count, vx, vy, vz); }, d);
}

void Generate(const VelocityDistribution& d, float i1, float i2, float i3, int count, H::V::Hvector& wx,
              H::V::Hvector& wy, H::V::Hvector& wz) {
    std::visit([&](const auto& r) { r.Generate(i1, i2, i3, count, wx, wy, wz); }, d);
}
