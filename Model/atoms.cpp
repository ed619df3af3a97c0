#include "Model/atoms.h"
#include <cassert>
#include <cmath>

namespace AtomicSymbol {
const Property Hydrogen("H", 1, 1.00794f, 1.2f);
const Property Helium("He", 2, 4.0026f, 1.4f);
const Property Neon("Ne", 10, 20.183f, 1.54f);
const Property Natrium("Na", 11, 22.99f, 1.8f);
const Property Oxygen("O", 8, 15.999f, 1.52f);
const Property Chlorine("Cl", 17, 35.453f, 1.0f);
const Property Argon("Ar", 18, 39.948f, 1.88f);
const Property Kripton("Kr", 36, 83.798f, 2.02f);
} // namespace AtomicSymbol

namespace {
// Half of the H-O-H angle of the force model (109.47 degrees).
const double c_half_angle = 0.9553060712834736;
const float c_mO = 15.9994f;      // oxygen mass used for the water model, amu
const float c_mH2 = 2.01588f;     // mass of the hydrogen pair, amu
} // namespace

const float mT = 18.01528f;
// O force site above the centre of mass. The mass fraction 2 m_H / m_T is the single-precision
// quotient of the single-precision masses (0.11189835518598557 once widened); the product with
// the cosine is taken in double.
const float _od = float(std::cos(c_half_angle) * double((2.0f * 1.00794f) / mT));
const float _hz = float(std::cos(c_half_angle) - double(_od));
const float _hy = float(std::sin(c_half_angle));

int Element::s_id = 0;
std::vector<H::smart_ptr<Element> > Element::s_element_list;

Element::Element(const char* name) : m_name(name), m_element_id(s_id), m_delta_time(5e-15f) { ++s_id; }
Element::~Element() {}

Atom::Atom(const char* name, const AtomicSymbol::Property& property, const LJ& lj)
    : Element(name), m_property(property), m_lj(lj) {}

C_Atom::C_Atom(const char* name, const AtomicSymbol::Property& property, const Coulomb& cf, const LJ& lj, float delta_time)
    : Atom(name, property, lj), m_cf(cf) {
    m_delta_time = delta_time;
}

Molecule::Molecule(const char* name, int num_site, const H::Hvec3D<float>* site, const AtomicSymbol::Property* property,
                   int num_lj_site, const H::Hvec3D<float>* lj_site, const LJ* lj, float Ix, float Iy, float Iz,
                   float delta_time, float total_mass)
    : Element(name), m_num_site(num_site), m_num_lj_site(num_lj_site),
      m_site(new H::Hvec3D<float>[num_site]), m_lj_site(new H::Hvec3D<float>[num_lj_site]),
      m_property(new AtomicSymbol::Property[num_site]), m_lj(new LJ[num_lj_site]), m_Ix(Ix), m_Iy(Iy), m_Iz(Iz),
      m_total_mass(total_mass) {
    float sites = 0;
    for (int i = 0; i < num_site; ++i) {
        m_site[i] = site[i];
        m_property[i] = property[i];
        sites += property[i].mass;
    }
    if (!(m_total_mass > 0)) m_total_mass = sites;
    for (int i = 0; i < num_lj_site; ++i) {
        m_lj_site[i] = lj_site[i];
        m_lj[i] = lj[i];
    }
    m_delta_time = delta_time;
}

Molecule::~Molecule() {
    delete[] m_site;
    delete[] m_property;
    delete[] m_lj_site;
    delete[] m_lj;
}

C_Molecule::C_Molecule(const char* name, int num_site, const H::Hvec3D<float>* site,
                       const AtomicSymbol::Property* property, int num_lj_site, const H::Hvec3D<float>* lj_site,
                       const LJ* lj, int num_cf_site, const H::Hvec3D<float>* cf_site, const Coulomb* cf, float Ix,
                       float Iy, float Iz, float total_mass)
    : Molecule(name, num_site, site, property, num_lj_site, lj_site, lj, Ix, Iy, Iz, 5e-16f, total_mass),
      m_num_cf_site(num_cf_site), m_cf_site(new H::Hvec3D<float>[num_cf_site]), m_cf(new Coulomb[num_cf_site]) {
    for (int i = 0; i < num_cf_site; ++i) {
        m_cf_site[i] = cf_site[i];
        m_cf[i] = cf[i];
    }
}

C_Molecule::~C_Molecule() {
    delete[] m_cf_site;
    delete[] m_cf;
}

void Element::AvailableElementList(std::vector<std::string>& names) {
    names.clear();
    for (size_t i = 0; i < s_element_list.size(); ++i) names.push_back(s_element_list[i]->get_element_name());
}

bool Element::IsMolecule(int id) { return s_element_list[id]->get_num_site() != 1; }

int Element::GetNumElementAvailable() { return int(s_element_list.size()); }


// The table is built exactly once, at start-up, before any simulation exists; every element is
// constructed here and nowhere else, so an element's id (taken from the class-wide counter) equals
// its position in the table. Particles, the roster and the 3D view refer to kinds by that id.
//
// Ids in table order:
//   0 He, 1 Ne, 2 Ar, 3 Kr  - noble gases (Atom), Lennard-Jones only
//   4 Na+, 5 Cl-            - ions (Na, Cl), Born-Mayer-Huggins and Coulomb between ions
//   6 H2O                   - rigid three-site water (C_Molecule)
//
// An id outside the table is a programming error: the GUI offers only the table's names. The
// comparison is deliberately unsigned, so a negative id fails as well.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
H::smart_ptr<Element> Element::GetElementInstance(int id) {
    assert(id < s_element_list.size());
    return s_element_list[id];
}
#pragma GCC diagnostic pop

// An element's id is its position in the table: a rebuilt table (every main frame builds it; tests
// make many frames in one process) numbers its elements from 0 again, or every id would be off by
// the size of the earlier tables and the view would find no element kind it registered.
void Element::GenElementList() {
    s_element_list.clear();
    s_id = 0;
    s_element_list.push_back(H::smart_ptr<Element>(new Atom("He", AtomicSymbol::Helium, LJ{0.034066666f, 2.576f})));
    s_element_list.push_back(H::smart_ptr<Element>(new Atom("Ne", AtomicSymbol::Neon, LJ{0.12066667f, 2.74f})));
    s_element_list.push_back(H::smart_ptr<Element>(new Atom("Ar", AtomicSymbol::Argon, LJ{0.4f, 3.4f})));
    s_element_list.push_back(H::smart_ptr<Element>(new Atom("Kr", AtomicSymbol::Kripton, LJ{0.6333333f, 3.6f})));
    s_element_list.push_back(H::smart_ptr<Element>(
        new Na("Na+", AtomicSymbol::Natrium, Coulomb{1.0f}, LJ{0.2184f, 2.356f}, 1e-15f)));
    s_element_list.push_back(H::smart_ptr<Element>(
        new Cl("Cl-", AtomicSymbol::Chlorine, Coulomb{-1.0f}, LJ{0.16773333f, 4.406f}, 1e-15f)));

    // Water: display sites, one LJ site on oxygen, three charge sites; body frame in the y-z plane.
    const H::Hvec3D<float> site[3] = {H::Hvec3D<float>(0, 0, 0.0657f), H::Hvec3D<float>(0, 0.758f, -0.521f),
                                      H::Hvec3D<float>(0, -0.758f, -0.521f)};
    const AtomicSymbol::Property prop[3] = {AtomicSymbol::Oxygen, AtomicSymbol::Hydrogen, AtomicSymbol::Hydrogen};
    const H::Hvec3D<float> lj_site[1] = {H::Hvec3D<float>(0, 0, _od)};
    const LJ lj[1] = {LJ{0.26066667f, 3.16f}};
    const H::Hvec3D<float> cf_site[3] = {H::Hvec3D<float>(0, 0, _od), H::Hvec3D<float>(0, _hy, -_hz),
                                         H::Hvec3D<float>(0, -_hy, -_hz)};
    const Coulomb cf[3] = {Coulomb{-0.8476f}, Coulomb{0.4238f}, Coulomb{0.4238f}};
    // Principal moments from the force geometry; the oxygen term is formed once for Ix and Iy.
    const float o_term = c_mO * _od * _od;
    const float Iz = c_mH2 * _hy * _hy;
    const float Iy = c_mH2 * _hz * _hz + o_term;
    const float Ix = o_term + c_mH2 * (_hy * _hy + _hz * _hz);
    // The molecule translates with the model's total mass, the one the moments are built from.
    s_element_list.push_back(
        H::smart_ptr<Element>(new C_Molecule("H2O", 3, site, prop, 1, lj_site, lj, 3, cf_site, cf, Ix, Iy, Iz, mT)));
}
