// Particle kinds (atoms, ions, rigid molecules) and the table of available elements.
#pragma once
#include <string>
#include <vector>
#include "H/Hvec3D.h"
#include "H/smart_ptr.h"
#include "Model/units.h"
#include "Model/potentials.h"

namespace AtomicSymbol {
// A plain value record. The default constructor leaves the symbol empty and zeroes the numbers, so
// that Molecule can allocate arrays of it with new[] before copying the caller's properties in by
// assignment.
struct Property {
    std::string symbol;
    int atomic_number;
    float mass;    // amu
    float radius;  // display radius, angstrom
    Property() : atomic_number(0), mass(0), radius(0) {}
    Property(const char* s, int z, float m, float r) : symbol(s), atomic_number(z), mass(m), radius(r) {}
    Property(const Property& o) = default;
    Property& operator=(const Property& o) = default;
};
extern const Property Hydrogen;
extern const Property Helium;
extern const Property Neon;
extern const Property Natrium;
extern const Property Oxygen;
extern const Property Chlorine;
extern const Property Argon;
extern const Property Kripton;
} // namespace AtomicSymbol

// Water geometry of the force model (angstrom), set before the element table is built.
extern const float mT;
// These are computed in atoms.cpp from the half angle and the masses. With a half angle whose
// cosine is about 0.57735 and a mass fraction of about 0.1119, _od comes out near 0.0646, _hz near
// 0.5128 and _hy near 0.8165. GenElementList reads them for the water sites and moments.
extern const float _od;
extern const float _hz;
extern const float _hy;

// Ids of the element table, in the order GenElementList builds it (the order of the Physical
// val. page's kind choice).
enum ElementId : int {
    // The values must follow the push order in GenElementList, because GetElementInstance indexes
    // the table by position and every element's id is its table position.
    c_element_helium = 0,
    c_element_neon = 1,
    c_element_argon = 2,
    c_element_krypton = 3,
    c_element_sodium = 4,    // Na+
    c_element_chlorine = 5,  // Cl-
    c_element_water = 6,
};

// The constructor takes the class-wide s_id as the id and then increments it. Ids match table
// positions only because GenElementList resets s_id and constructs each element in table order.
class Element {
public:
    explicit Element(const char* name);
    virtual ~Element();
    // IsMolecule treats any count other than one as a molecule, so every single-site kind keeps
    // this default.
    virtual int get_num_site() const { return 1; }
    virtual H::Hvec3D<float> get_site(int i) const = 0;
    virtual float get_mass(int i) const = 0;
    virtual float get_radius(int i) const = 0;
    virtual std::string get_atom_name(int i) const = 0;
    virtual int get_element_id() const { return m_element_id; }
    virtual bool is_molecule() const { return false; }
    virtual std::string get_element_name() const { return m_name; }
    virtual float get_delta_time() const { return m_delta_time; }
    virtual void get_inertia(float& Ix, float& Iy, float& Iz) const { Ix = Iy = Iz = 0; }
    // The mass that moves with the particle's centre (amu): an atom's own mass, a rigid molecule's
    // total mass (not the mass of its first site).
    virtual float get_particle_mass() const { return get_mass(0); }

    // The element table: position equals element id.
    static int s_id;
    // GetElementInstance hands out copies of these shared pointers. Clearing the table on a
    // rebuild leaves the old elements alive for as long as other holders keep copies.
    static std::vector<H::smart_ptr<Element> > s_element_list;
    static void GenElementList();
    static void AvailableElementList(std::vector<std::string>& names);
    static H::smart_ptr<Element> GetElementInstance(int id);
    static bool IsMolecule(int id);
    static int GetNumElementAvailable();

protected:
    std::string m_name;
    int m_element_id;
    // Element sets this to 5e-15. C_Atom and Molecule overwrite it with their constructor
    // argument, and C_Molecule always passes 5e-16.
    float m_delta_time;  // preferred step, seconds
};

class Atom : public Element {
public:
    Atom(const char* name, const AtomicSymbol::Property& property, const LJ& lj);
    // An atom has a single site at its own centre, so every index gives the zero offset.
    H::Hvec3D<float> get_site(int) const override { return H::Hvec3D<float>(); }
    float get_mass(int) const override { return m_property.mass; }
    float get_radius(int) const override { return m_property.radius; }
    std::string get_atom_name(int) const override { return m_property.symbol; }
    // The index is ignored, because an atom has exactly one LJ parameter set.
    virtual LJ get_lj_instance(int) const { return m_lj; }

protected:
    AtomicSymbol::Property m_property;
    LJ m_lj;
};

// Adds one Coulomb charge to the atom's LJ site; the ions Na and Cl are built on it.
class C_Atom : public Atom {
public:
    C_Atom(const char* name, const AtomicSymbol::Property& property, const Coulomb& cf, const LJ& lj, float delta_time);
    virtual float get_charge(int) { return m_cf.charge; }
    virtual Coulomb get_cf_instance() const { return m_cf; }

protected:
    Coulomb m_cf;
};

class Na : public C_Atom {
public:
    Na(const char* name, const AtomicSymbol::Property& p, const Coulomb& cf, const LJ& lj, float dt) : C_Atom(name, p, cf, lj, dt) {}
    ~Na() override {}
};

class Cl : public C_Atom {
public:
    Cl(const char* name, const AtomicSymbol::Property& p, const Coulomb& cf, const LJ& lj, float dt) : C_Atom(name, p, cf, lj, dt) {}
    ~Cl() override {}
};

// Owns four arrays allocated with new[] and sized by the site counts, each filled by copying the
// caller's arrays. Copying is deleted because the destructor frees these arrays, so two copies
// would free them twice.
class Molecule : public Element {
public:
    Molecule(const char* name, int num_site, const H::Hvec3D<float>* site, const AtomicSymbol::Property* property,
             int num_lj_site, const H::Hvec3D<float>* lj_site, const LJ* lj, float Ix, float Iy, float Iz,
             float delta_time, float total_mass = 0);
    ~Molecule() override;
    int get_num_site() const override { return m_num_site; }
    // The index is not checked and must lie in 0 to get_num_site() - 1. The same holds for the LJ
    // and charge accessors with their own counts.
    H::Hvec3D<float> get_site(int i) const override { return m_site[i]; }
    float get_mass(int i) const override { return m_property[i].mass; }
    float get_radius(int i) const override { return m_property[i].radius; }
    std::string get_atom_name(int i) const override { return m_property[i].symbol; }
    bool is_molecule() const override { return true; }
    void get_inertia(float& Ix, float& Iy, float& Iz) const override { Ix = m_Ix; Iy = m_Iy; Iz = m_Iz; }
    float get_particle_mass() const override { return m_total_mass; }
    virtual int get_num_lj_site() const { return m_num_lj_site; }
    virtual LJ get_lj_instance(int i) const { return m_lj[i]; }
    virtual H::Hvec3D<float> get_lj_site(int i) const { return m_lj_site[i]; }

protected:
    int m_num_site;
    int m_num_lj_site;
    H::Hvec3D<float>* m_site;
    H::Hvec3D<float>* m_lj_site;
    AtomicSymbol::Property* m_property;
    LJ* m_lj;
    float m_Ix, m_Iy, m_Iz;
    float m_total_mass;  // amu; the sites' masses summed unless the model gives its own

private:
    Molecule(const Molecule&) = delete;
    Molecule& operator=(const Molecule&) = delete;
};

// Adds charge sites, with their body offsets and Coulomb parameters, to the LJ sites of Molecule.
// Its step is always 5e-16 s, passed on to the Molecule constructor.
class C_Molecule : public Molecule {
public:
    C_Molecule(const char* name, int num_site, const H::Hvec3D<float>* site, const AtomicSymbol::Property* property,
               int num_lj_site, const H::Hvec3D<float>* lj_site, const LJ* lj, int num_cf_site,
               const H::Hvec3D<float>* cf_site, const Coulomb* cf, float Ix, float Iy, float Iz,
               float total_mass = 0);
    ~C_Molecule() override;
    virtual int get_num_cf_site() const { return m_num_cf_site; }
    virtual float get_charge(int i) { return m_cf[i].charge; }
    virtual Coulomb get_cf_instance(int i) const { return m_cf[i]; }
    virtual H::Hvec3D<float> get_cf_site(int i) const { return m_cf_site[i]; }

protected:
    int m_num_cf_site;
    H::Hvec3D<float>* m_cf_site;
    Coulomb* m_cf;
};
