// The fast pair loop of the force threads.
//
// The element classes and their double dispatch decide the physics of a pair of *kinds*; they
// are kept out of the inner loop. For every pair of element kinds present, PairPlanner runs
// through the same Loki dispatch and the same Fire overloads as the Interactor (interactor.h)
// once, and records the outcome as a PairPlan: the family, the mixed Lennard-Jones parameters
// and cut-off of every LJ site pair, the Coulomb factor of every charge site pair and the
// Born-Mayer-Huggins constants. Particles of one kind are contiguous (a roster group), so the
// pair triangle splits into blocks "rows of run A x columns of run B"; each block runs one plan
// over plain float arrays (World::m_x/m_y/m_z and the site offsets of its molecules, rotated once
// per molecule per step), writing only the caller's ForceSink.
//
// Arithmetic against the per-pair path: cut-off tests use the same float distance (exact square
// root) and so agree; Coulomb is bit for bit the same law; Lennard-Jones and BMH use the exact
// 1/r where the laws use the approximate reciprocal square root, so those forces differ from
// the per-pair path by that approximation's error (relative 3.7e-4 per factor of 1/r) and by the
// order in which contributions are summed. A site pair at zero distance contributes nothing,
// as in the laws.
#pragma once
#include <vector>
#include "H/smart_ptr.h"
#include "Model/atoms.h"
#include "Model/interactor.h"

enum class PairFamily { None, I, L, Q, AM, AMq, MA, MAq, MM, MMq };

// A molecule's force sites, numbered as "slots": its Lennard-Jones sites 0 .. nlj-1, then its
// charge sites nlj .. nlj+ncf-1. An atom has one implicit site at its centre (slot 0, offset 0).
// Fills the body-frame offsets of a molecule's slots and returns their count (0 for an atom).
int ForceSlots(const Element& e, std::vector<H::Hvec3D<float> >& body);

// One Lennard-Jones site pair: slots on each side, parameters as mixed by the family.
struct LJTerm {
    int slot1, slot2;
    float epsilon, sigma;  // mixed
    float m24e;            // -24 epsilon
    float sig2;            // sigma^2
    float cut;             // 3 sigma: acts while cut > r
};

// One Coulomb site pair: F1 = k d / r^3 with k = -c_CB q1 q2 (formed in this order).
struct CoulombTerm {
    int slot1, slot2;
    float q1, q2;
    float k;
};

struct PairPlan {
    PairFamily family = PairFamily::None;
    bool mol1 = false;  // first side is a rigid molecule (site offsets, torques)
    bool mol2 = false;
    bool bmh = false;   // family I: BMH between the centres within c_bmh_cutoff
    BMHConstants bmh_k = {0, 0, 0, 0};
    std::vector<LJTerm> lj;
    std::vector<CoulombTerm> cf;
    void Clear();
};

// Executor of the shared overload table that records the plan of a pair of kinds instead of
// computing forces.
class PairPlanner : public PairTable<PairPlanner> {
public:
    explicit PairPlanner(PairPlan* plan) : m_plan(plan) {}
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
    PairPlan* m_plan;
};

typedef Loki::StaticDispatcher<PairPlanner, Element, ElementTypes, false, Element, ElementTypes, void>
    PlanDispatcher;

// The plan of first kind a, second kind b (cleared first; family None when no overload matches).
void MakePlan(Element& a, Element& b, PairPlan& plan);

// r[j] = |centre j - centre i| for j in [j0, j1), with the float arithmetic of
// Interactor::SetPositions (so a histogram filled from either agrees bin for bin).
void CentreDistances(int i, int j0, int j1, float* r);

// The blocked all-pairs force loop. One instance per force thread: it keeps its scratch (runs,
// plans, rotated offsets) from call to call, so after the first step it allocates nothing.
class BlockForces {
public:
    // Adds the forces and torques of every pair (i, j) with lo <= i <= hi and i < j < n into sink,
    // n = elements.size(). Reads World::m_x/m_y/m_z, m_ml and m_q; molecule kinds need m_ml to
    // count up by one along a run of molecules (as the roster lays them out).
    void Run(const std::vector<H::smart_ptr<Element> >& elements, int lo, int hi, const ForceSink& sink);

private:
    struct Kind {
        Element* e;
        int slots;     // force slots of a molecule, 0 for an atom
        int body_off;  // its body-frame slot offsets in m_body (x, y, z per slot)
    };
    struct Span {
        int begin, end;  // particles [begin, end), all of one kind
        int kind;
        int mol0;        // molecule index of particle begin (molecules only)
        int off;         // start of this run's rotated offsets in m_ox/m_oy/m_oz
    };
    std::vector<Kind> m_kinds;
    std::vector<Span> m_spans;
    std::vector<PairPlan> m_plans;  // at least m_kinds.size()^2, [first kind][second kind]
    std::vector<float> m_body;
    std::vector<H::Hvec3D<float> > m_slot_scratch;
    std::vector<float> m_ox, m_oy, m_oz;
};
