// Pair plans: what the element dispatch decides for a pair of kinds (family, mixed Lennard-Jones
// terms, Coulomb factors, BMH constants), recorded once per pair of kinds for the pair set-up and
// the LAMMPS export, and the force sites of a molecule.
#include "Model/pair_kernels.h"
#include <cmath>
#include "Model/units.h"

typedef H::Hvec3D<float> V3;

// Atoms return 0 with an empty body; a molecule lists its Lennard-Jones offsets first and, only if
// it is a C_Molecule, its charge offsets after them, so a charge site k lands at slot nlj + k, the
// numbering the plans below use.
int ForceSlots(const Element& e, std::vector<V3>& body) {
    body.clear();
    const Molecule* m = dynamic_cast<const Molecule*>(&e);
    if (!m) return 0;
    for (int k = 0; k < m->get_num_lj_site(); ++k) body.push_back(m->get_lj_site(k));
    if (const C_Molecule* c = dynamic_cast<const C_Molecule*>(&e))
        for (int k = 0; k < c->get_num_cf_site(); ++k) body.push_back(c->get_cf_site(k));
    return int(body.size());
}

// Puts every field back to its default so one plan can be reused for each pair of kinds; family
// None is what remains when no overload records anything.
void PairPlan::Clear() {
    family = PairFamily::None;
    mol1 = mol2 = bmh = false;
    bmh_k = BMHConstants{0, 0, 0, 0};
    lj.clear();
    cf.clear();
}

namespace {

// Precomputes what the kernels need per pair; for example epsilon 0.5 gives m24e = -12 and sigma 2
// gives sig2 = 4.
LJTerm MakeLJ(int slot1, int slot2, float epsilon, float sigma) {
    LJTerm t;
    t.slot1 = slot1;
    t.slot2 = slot2;
    t.epsilon = epsilon;
    t.sigma = sigma;
    t.m24e = -24.0f * epsilon;
    t.sig2 = sigma * sigma;
    t.cut = c_lj_cutoff_sigmas * sigma;
    return t;
}

// The factor is formed as (-c_CB) times q1 times q2, left to right, so its rounding matches the
// stated order; for example q1 = 1, q2 = -1 gives k = c_CB.
CoulombTerm MakeCoulomb(int slot1, int slot2, float q1, float q2) {
    CoulombTerm t;
    t.slot1 = slot1;
    t.slot2 = slot2;
    t.q1 = q1;
    t.q2 = q2;
    t.k = (-c_CB) * q1 * q2;
    return t;
}

} // namespace

// The mixing below is the Interactor's, operand for operand, so both paths use the same floats.
void PairPlanner::Ions(C_Atom& a, C_Atom& b, const BMHConstants& k) {
    // Ions get no Lennard-Jones term: the BMH constants act between the centres, plus one Coulomb
    // term between slot 0 and slot 0.
    m_plan->family = PairFamily::I;
    m_plan->bmh = true;
    m_plan->bmh_k = k;
    m_plan->cf.push_back(MakeCoulomb(0, 0, a.get_charge(0), b.get_charge(0)));
}

void PairPlanner::Atoms(Atom& a, Atom& b) {
    m_plan->family = PairFamily::L;
    const LJ la = a.get_lj_instance(0);
    const LJ lb = b.get_lj_instance(0);
    // Epsilon is mixed as the geometric mean and sigma as the arithmetic mean; for example
    // epsilons 0.2 and 0.8 give 0.4, and sigmas 3 and 4 give 3.5.
    m_plan->lj.push_back(MakeLJ(0, 0, std::sqrt(la.epsilon * lb.epsilon), (la.sigma + lb.sigma) * 0.5f));
}

void PairPlanner::ChargedAtoms(C_Atom& a, C_Atom& b) {
    // Reuses the plain atom term, then overrides the family and adds the centre-to-centre Coulomb
    // term.
    Atoms(a, b);
    m_plan->family = PairFamily::Q;
    m_plan->cf.push_back(MakeCoulomb(0, 0, a.get_charge(0), b.get_charge(0)));
}

void PairPlanner::AtomMolecule(Atom& a, Molecule& b) {
    m_plan->family = PairFamily::AM;
    m_plan->mol2 = true;
    const LJ la = a.get_lj_instance(0);
    for (int k = 0; k < b.get_num_lj_site(); ++k) {
        const LJ lk = b.get_lj_instance(k);
        m_plan->lj.push_back(MakeLJ(0, k, std::sqrt(lk.epsilon * la.epsilon), (la.sigma + lk.sigma) * 0.5f));
    }
}

void PairPlanner::AtomMoleculeQ(C_Atom& a, C_Molecule& b) {
    AtomMolecule(a, b);
    m_plan->family = PairFamily::AMq;
    const int nlj = b.get_num_lj_site();
    for (int k = 0; k < b.get_num_cf_site(); ++k)
        m_plan->cf.push_back(MakeCoulomb(0, nlj + k, a.get_charge(0), b.get_charge(k)));
}

void PairPlanner::MoleculeAtom(Molecule& a, Atom& b) {
    m_plan->family = PairFamily::MA;
    m_plan->mol1 = true;
    const LJ lb = b.get_lj_instance(0);
    for (int k = 0; k < a.get_num_lj_site(); ++k) {
        const LJ lk = a.get_lj_instance(k);
        m_plan->lj.push_back(MakeLJ(k, 0, std::sqrt(lb.epsilon * lk.epsilon), (lk.sigma + lb.sigma) * 0.5f));
    }
}

void PairPlanner::MoleculeAtomQ(C_Molecule& a, C_Atom& b) {
    MoleculeAtom(a, b);
    m_plan->family = PairFamily::MAq;
    const int nlj = a.get_num_lj_site();
    for (int k = 0; k < a.get_num_cf_site(); ++k)
        m_plan->cf.push_back(MakeCoulomb(nlj + k, 0, a.get_charge(k), b.get_charge(0)));
}

void PairPlanner::Molecules(Molecule& a, Molecule& b) {
    m_plan->family = PairFamily::MM;
    m_plan->mol1 = m_plan->mol2 = true;
    // The first kind's site varies fastest, so 2 sites against 3 give six terms in the order
    // (0,0), (1,0), (0,1), (1,1), (0,2), (1,2).
    for (int q = 0; q < b.get_num_lj_site(); ++q)
        for (int p = 0; p < a.get_num_lj_site(); ++p) {
            const LJ lp = a.get_lj_instance(p);
            const LJ lq = b.get_lj_instance(q);
            m_plan->lj.push_back(MakeLJ(p, q, std::sqrt(lq.epsilon * lp.epsilon), (lp.sigma + lq.sigma) * 0.5f));
        }
}

void PairPlanner::MoleculesQ(C_Molecule& a, C_Molecule& b) {
    Molecules(a, b);
    m_plan->family = PairFamily::MMq;
    const int nlj1 = a.get_num_lj_site();
    // Each side's charge slots are offset by that side's own Lennard-Jones count.
    const int nlj2 = b.get_num_lj_site();
    for (int q = 0; q < b.get_num_cf_site(); ++q)
        for (int p = 0; p < a.get_num_cf_site(); ++p)
            m_plan->cf.push_back(MakeCoulomb(nlj1 + p, nlj2 + q, a.get_charge(p), b.get_charge(q)));
}

void MakePlan(Element& a, Element& b, PairPlan& plan) {
    plan.Clear();
    // The dispatcher calls at most one recorder overload; when none matches, the plan stays
    // cleared.
    PlanDispatcher::Go(a, b, PairPlanner(&plan));
}
