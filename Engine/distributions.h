// Location and velocity distributions of particle groups as plain parameter records: copyable,
// comparable, validated by themselves, and able to generate their group's positions or velocities.
// Nothing here needs a window: the forms that edit a record (distribution_panel.h), a setup file or
// a test all go through the same records and the same checks.
#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>
#include "H/Hvector.h"

// Uniform random points from the position generator (the C library's rand()).
void homo_sphere(float& x, float& y, float& z);  // in the unit ball
void homo_square(float& x, float& y, float& z);  // in the cube [-1, 1]^3
// Standard normal deviate from the velocity generator, whose state is separate from rand().
float gaussian();
// The velocity generator: 31-bit values, never seeded by the program, independent of rand().
long velocity_random();
// Puts the velocity generator back into the state of a fresh process (for tests; the program
// never calls it).
void velocity_random_reset();
// Each source's whole state as words, and back (GUI thread, between runs: run state records).
// The form is glibc's own saved state: the first word is 5 * rear + type (where the rear pointer
// stands, and the table's type), then the table. The setters need a state that *_valid accepts:
// the velocity generator takes only its own kind of table (type 3, 32 words), rand() any glibc
// table.
std::vector<int32_t> position_random_state();
bool position_random_state_valid(const std::vector<int32_t>& words);
void set_position_random_state(const std::vector<int32_t>& words);
std::vector<int32_t> velocity_random_state();
bool velocity_random_state_valid(const std::vector<int32_t>& words);
void set_velocity_random_state(const std::vector<int32_t>& words);

// What Validate throws when a value cannot be used: the message the forms show, and which
// parameter is at fault (the record's Field), so that a form can give that field the focus and a
// file loader can name the key.
struct DistributionRefusal {
    const char* message;
    int field;
};

// The hottest Maxwell start (kelvin): the run guard ends a run above it at once.
const double c_max_maxwell_kelvin = 1e6;
// The fastest bulk velocity, in the units of the form (1579.3419 m/s): 100 of them (158 km/s) is
// the mean thermal speed of argon at some 4e7 K, far past anything a run can start from.
const float c_max_bulk_speed = 100.0f;

struct MaxwellVelocity {
    enum Field { c_temperature };
    float temperature = 1.0f;  // units of 300 K

    void Validate() const;
    void Generate(float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const;
    // Body-frame angular velocities of molecules with principal moments i1, i2, i3.
    void Generate(float i1, float i2, float i3, int count, H::V::Hvector& wx, H::V::Hvector& wy,
                  H::V::Hvector& wz) const;
    bool operator==(const MaxwellVelocity& o) const { return temperature == o.temperature; }
};

// Every particle of the group moves with the same velocity; molecules get no spin.
struct BulkVelocity {
    enum Field { c_vx, c_vy, c_vz };
    float vx = 0.0f, vy = 0.0f, vz = 0.0f;

    void Validate() const;
    void Generate(float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy, H::V::Hvector& vz) const;
    void Generate(float, float, float, int, H::V::Hvector&, H::V::Hvector&, H::V::Hvector&) const {}
    bool operator==(const BulkVelocity& o) const { return vx == o.vx && vy == o.vy && vz == o.vz; }
};

// Rows of nx sites along x, ny rows per layer, layers stacked along +z, spacing coef.
struct LatticeLocation {
    enum Field { c_coef, c_nx, c_ny, c_origin_x, c_origin_y, c_origin_z };
    float coef = 3.0f;
    float origin_x = 20.0f, origin_y = 20.0f, origin_z = 20.0f;
    int nx = 3, ny = 3;

    void Validate() const;
    void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const;
    bool operator==(const LatticeLocation& o) const;
};

// The lattice block keeping only the sites whose parity (i + j + k) mod 2 is mode (0 "Even",
// 1 "Odd"): two groups with the same block and opposite modes make rock salt.
struct StaggeredLocation {
    enum Field { c_coef, c_nx, c_ny, c_origin_x, c_origin_y, c_origin_z, c_mode };
    float coef = 2.906404f;
    float origin_x = 20.0f, origin_y = 20.0f, origin_z = 20.0f;
    int nx = 4, ny = 4;
    int mode = 0;

    void Validate() const;
    void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const;
    bool operator==(const StaggeredLocation& o) const;
};

struct RandomSphereLocation {
    enum Field { c_radius, c_centre_x, c_centre_y, c_centre_z };
    float radius = 40.0f;
    float centre_x = 50.0f, centre_y = 50.0f, centre_z = 50.0f;

    void Validate() const;
    void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const;
    bool operator==(const RandomSphereLocation& o) const;
};

struct RandomCubeLocation {
    enum Field { c_centre_x, c_centre_y, c_centre_z, c_lx, c_ly, c_lz };
    float centre_x = 50.0f, centre_y = 50.0f, centre_z = 50.0f;
    float lx = 90.0f, ly = 90.0f, lz = 90.0f;

    void Validate() const;
    void Generate(int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z) const;
    bool operator==(const RandomCubeLocation& o) const;
};

// The alternatives' order is the distribution index of the name lists and the factories:
//   velocity: 0 Maxwell, 1 Bulk
//   location: 0 Lattice, 1 Staggered Lattice, 2 Random Sphere, 3 Random Cube
typedef std::variant<MaxwellVelocity, BulkVelocity> VelocityDistribution;
typedef std::variant<LatticeLocation, StaggeredLocation, RandomSphereLocation, RandomCubeLocation> LocationDistribution;

// The list names of the distributions, in index order ("Staggered Lattice" for the staggered kind).
void GenVelocityFuncList(std::vector<std::string>& names);
void GenLocationFuncList(std::vector<std::string>& names);
// The short tag a group shows for its distribution ("Staggered" for the staggered kind).
const char* ShortName(const VelocityDistribution& d);
const char* ShortName(const LocationDistribution& d);
// A distribution of the given index with its defaults; the index must be below the list's size.
VelocityDistribution DefaultVelocity(int index);
LocationDistribution DefaultLocation(int index);

// Throw a DistributionRefusal when a parameter cannot be used.
void Validate(const VelocityDistribution& d);
void Validate(const LocationDistribution& d);

// Fills count entries of each array.
void Generate(const LocationDistribution& d, int count, H::V::Hvector& x, H::V::Hvector& y, H::V::Hvector& z);
void Generate(const VelocityDistribution& d, float mass, int count, H::V::Hvector& vx, H::V::Hvector& vy,
              H::V::Hvector& vz);
void Generate(const VelocityDistribution& d, float i1, float i2, float i3, int count, H::V::Hvector& wx,
              H::V::Hvector& wy, H::V::Hvector& wz);

// One group of the roster: count particles of one element, where and how fast they start, and
// whether the 3D view shows them.
struct ParticleGroup {
    int element_id = 0;
    int count = 1;
    bool visible = true;
    LocationDistribution location;
    VelocityDistribution velocity;

    bool operator==(const ParticleGroup& o) const {
        return element_id == o.element_id && count == o.count && visible == o.visible && location == o.location &&
               velocity == o.velocity;
    }
    bool operator!=(const ParticleGroup& o) const { return !(*this == o); }
};
