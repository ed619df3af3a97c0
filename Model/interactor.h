// Pair interactions: which force law acts between two particles, with which parameters, on which
// sites, chosen by a double dispatch over the element classes.
#pragma once
#include <loki/MultiMethods.h>
#include "H/Hvec3D.h"
#include "Model/atoms.h"

// Born-Mayer-Huggins constants of one ion pair: A (k_B*300 K), rho (A), C (k_B*300 K*A^6),
// D (k_B*300 K*A^8).
struct BMHConstants {
    float A, rho, C, D;
};
extern const BMHConstants c_bmh_na_na;
extern const BMHConstants c_bmh_na_cl;  // also Cl-Na
extern const BMHConstants c_bmh_cl_cl;
// BMH acts only when the ion centres are closer than this (angstrom); Coulomb has no cut-off.
const float c_bmh_cutoff = 10.0f;
// Lennard-Jones acts only when the (site) distance is below this many mixed sigmas.
const float c_lj_cutoff_sigmas = 3.0f;

// Accumulators a pair adds into: forces per particle index, torques per molecule index (space
// frame). Each force thread owns one set, so the pair loop never writes shared memory.
struct ForceSink {
    float* fx;
    float* fy;
    float* fz;
    float* tx;
    float* ty;
    float* tz;
};

// The table of Fire overloads. Each one forwards to the family member of the executor Exec with
// the element references converted to the classes the family needs.
template <class Exec>
class PairTable {
public:
    // I: ion pairs.
    void Fire(Na& a, Na& b) { self().Ions(a, b, c_bmh_na_na); }
    void Fire(Na& a, Cl& b) { self().Ions(a, b, c_bmh_na_cl); }
    void Fire(Cl& a, Na& b) { self().Ions(a, b, c_bmh_na_cl); }
    void Fire(Cl& a, Cl& b) { self().Ions(a, b, c_bmh_cl_cl); }
    // Q: two charged atoms (reached by every C_Atom second argument except the ions' own rows).
    void Fire(C_Atom& a, C_Atom& b) { self().ChargedAtoms(a, b); }
    // L: atom pairs without Coulomb. A plain C_Atom first against an ion comes here too.
    template <class T>
    void Fire(C_Atom& a, T& b) { self().Atoms(a, b); }
    template <class T>
    void Fire(Atom& a, T& b) { self().Atoms(a, b); }
    // AMq and AM: atom first, molecule second.
    void Fire(Na& a, C_Molecule& b) { self().AtomMoleculeQ(a, b); }
    void Fire(Cl& a, C_Molecule& b) { self().AtomMoleculeQ(a, b); }
    void Fire(C_Atom& a, C_Molecule& b) { self().AtomMoleculeQ(a, b); }
    void Fire(C_Atom& a, Molecule& b) { self().AtomMolecule(a, b); }
    void Fire(Atom& a, C_Molecule& b) { self().AtomMolecule(a, b); }
    void Fire(Atom& a, Molecule& b) { self().AtomMolecule(a, b); }
    // MAq and MA: molecule first, atom second.
    void Fire(C_Molecule& a, Na& b) { self().MoleculeAtomQ(a, b); }
    void Fire(C_Molecule& a, Cl& b) { self().MoleculeAtomQ(a, b); }
    void Fire(C_Molecule& a, C_Atom& b) { self().MoleculeAtomQ(a, b); }
    template <class T>
    void Fire(C_Molecule& a, T& b) { self().MoleculeAtom(a, b); }
    template <class T>
    void Fire(Molecule& a, T& b) { self().MoleculeAtom(a, b); }
    // MMq and MM: two molecules.
    void Fire(C_Molecule& a, C_Molecule& b) { self().MoleculesQ(a, b); }
    void Fire(C_Molecule& a, Molecule& b) { self().Molecules(a, b); }
    void Fire(Molecule& a, C_Molecule& b) { self().Molecules(a, b); }
    void Fire(Molecule& a, Molecule& b) { self().Molecules(a, b); }

    // A class outside the type list: the pair has no interaction and raises no error.
    void OnError(Element&, Element&) {}

private:
    Exec& self() { return static_cast<Exec&>(*this); }
};

typedef LOKI_TYPELIST_6(Na, Cl, C_Atom, Atom, C_Molecule, Molecule) ElementTypes;

// One particle pair: loads the two centres from World and adds the pair's forces and torques,
// computed exactly as the force laws and families prescribe (site offsets rotated afresh for every
// site pair). This is the plain per-pair path; the force threads use the block kernels of
// pair_kernels.h, which are tested against it.
class Interactor : public PairTable<Interactor> {
public:
    H::Hvec3D<float> m_pos1;  // centre of the first particle (space frame, angstrom)
    H::Hvec3D<float> m_pos2;  // centre of the second particle
    int m_index1;             // World index of the first particle
    int m_index2;             // World index of the second particle
    // Where the forces and torques go; null adds them into World through AddAccel/AddTorque.
    const ForceSink* m_sink;

    Interactor();
    explicit Interactor(const ForceSink* sink);

    // Loads both centres from World and returns their distance |m_pos2 - m_pos1| (exact sqrt).
    float SetPositions(int i, int j);

    // Families, reached through the Fire overloads of PairTable.
    void Ions(C_Atom& a, C_Atom& b, const BMHConstants& k);
    void Atoms(Atom& a, Atom& b);
    void ChargedAtoms(C_Atom& a, C_Atom& b);
    void AtomMolecule(Atom& a, Molecule& b);
    void AtomMoleculeQ(C_Atom& a, C_Molecule& b);
    void MoleculeAtom(Molecule& a, Atom& b);
    void MoleculeAtomQ(C_Molecule& a, C_Atom& b);
    void Molecules(Molecule& a, Molecule& b);
    void MoleculesQ(C_Molecule& a, C_Molecule& b);

private:
    // F on the first particle, -F on the second.
    void AddPair(const H::Hvec3D<float>& F);
    void AddTorque(int m, const H::Hvec3D<float>& t);
};

// The entry point: InteractionDispatcher::Go(element of i, element of j, interactor).
typedef Loki::StaticDispatcher<Interactor, Element, ElementTypes, false, Element, ElementTypes, void>
    InteractionDispatcher;
