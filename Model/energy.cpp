/*
 * Evaluates the total potential energy in double precision from a snapshot of the particle state.
 * FromWorld copies positions and widens orientations; the pair functions then build a PairPlan for
 * each pair of kinds with MakePlan and their body offsets with ForceSlots. PlanEnergy sums the
 * Lennard-Jones, Coulomb and Born-Mayer-Huggins terms at site distances for one particle pair.
 */
#include "Model/energy.h"
#include <cmath>
#include "Model/pair_kernels.h"
#include "Model/potentials.h"
#include "Model/world.h"

typedef H::Hvec3D<double> D3;

EnergyState EnergyState::FromWorld() {
    EnergyState s;
    // The size of m_x gives the particle count; m_y and m_z are read at the same indices.
    const int n = World::m_x.size();
    s.x.resize(n);
    s.y.resize(n);
    s.z.resize(n);
    for (int i = 0; i < n; ++i) {
        s.x[i] = World::m_x[i];
        s.y[i] = World::m_y[i];
        s.z[i] = World::m_z[i];
    }
    s.ml = World::m_ml;
    for (const H::Hquat<float>& q : World::m_q) s.q.push_back(H::Hquat<double>(q.w, q.x, q.y, q.z));
    return s;
}

namespace {

// Position of slot `slot` of particle i: its centre, plus the rotated body offset for a molecule.
D3 SitePosition(const EnergyState& s, int i, bool mol, const std::vector<H::Hvec3D<float> >& body, int slot) {
    D3 c(s.x[i], s.y[i], s.z[i]);
    if (!mol) return c;
    const H::Hvec3D<float>& b = body[slot];
    // The body offset is rotated by the particle's orientation, looked up through ml, and then
    // added to the centre.
    return c + s.q[s.ml[i]].rotate(D3(b.x, b.y, b.z));
}

double PlanEnergy(const PairPlan& plan, const std::vector<H::Hvec3D<float> >& body1,
                  const std::vector<H::Hvec3D<float> >& body2, int i, int j, const EnergyState& s) {
    double e = 0;
    for (const LJTerm& t : plan.lj) {
        const double r = (SitePosition(s, j, plan.mol2, body2, t.slot2) - SitePosition(s, i, plan.mol1, body1, t.slot1)).length();
        // Coincident sites are skipped, and an LJ term counts only inside its cutoff.
        if (r > 0 && double(t.cut) > r) e += LJ::energy(t.epsilon, t.sigma, r);
    }
    for (const CoulombTerm& t : plan.cf) {
        const double r = (SitePosition(s, j, plan.mol2, body2, t.slot2) - SitePosition(s, i, plan.mol1, body1, t.slot1)).length();
        if (r > 0) e += Coulomb::energy(t.q1, t.q2, r);
    }
    if (plan.bmh) {
        // Born-Mayer-Huggins acts between particle centres, not between sites.
        const double r = (D3(s.x[j], s.y[j], s.z[j]) - D3(s.x[i], s.y[i], s.z[i])).length();
        const BMHConstants& k = plan.bmh_k;
        if (r > 0 && r < double(c_bmh_cutoff)) e += BMH::energy(k.A, k.rho, k.C, k.D, r);
    }
    return e;
}

} // namespace

double PairPotentialEnergy(Element& a, Element& b, int i, int j, const EnergyState& s) {
    PairPlan plan;
    MakePlan(a, b, plan);
    std::vector<H::Hvec3D<float> > body1, body2;
    ForceSlots(a, body1);
    ForceSlots(b, body2);
    return PlanEnergy(plan, body1, body2, i, j, s);
}

// Particle i's kind is elements[i], and each unordered particle pair is visited once, lower index
// first. Plans are cached by the pair of Element pointers, so particles that share a kind also
// share a plan.
double PotentialEnergy(const std::vector<H::smart_ptr<Element> >& elements, const EnergyState& s) {
    // One plan per ordered pair of kinds, as the force threads do.
    struct Entry {
        Element* a;
        Element* b;
        PairPlan plan;
        std::vector<H::Hvec3D<float> > body1, body2;
    };
    std::vector<Entry> plans;
    double e = 0;
    const int n = int(elements.size());
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            Element* a = elements[i].get();
            Element* b = elements[j].get();
            Entry* found = nullptr;
            for (Entry& p : plans)
                if (p.a == a && p.b == b) found = &p;
            if (!found) {
                plans.push_back(Entry{a, b, PairPlan(), {}, {}});
                // The pointer is taken only after push_back, so any reallocation of the vector has
                // already happened before it is used.
                found = &plans.back();
                MakePlan(*a, *b, found->plan);
                ForceSlots(*a, found->body1);
                ForceSlots(*b, found->body2);
            }
            e += PlanEnergy(found->plan, found->body1, found->body2, i, j, s);
        }
    return e;
}

double PotentialEnergy(const std::vector<H::smart_ptr<Element> >& elements) {
    return PotentialEnergy(elements, EnergyState::FromWorld());
}
