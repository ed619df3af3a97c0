// The particle roster: groups of particles and the per-particle queries of the views.
#include "Engine/world_controller.h"
#include <cassert>

namespace {

// Messages of the count check, shown by the composition panel.
const char* const c_count_too_small = "The number of particles must be 1 or more.";

// Particles in the roster but group `skip`: all of them, and the charged ones.
struct Counts {
    long long total = 0, charged = 0;
};
Counts CountOf(const std::vector<ParticleGroup>& groups, size_t skip) {
    Counts c;
    for (size_t k = 0; k < groups.size(); ++k) {
        if (k == skip) continue;
        c.total += groups[k].count;
        if (WorldController::IsCharged(groups[k].element_id)) c.charged += groups[k].count;
    }
    return c;
}

// Throws before anything changes when the group, added to the others, would be empty or make
// the roster too large.
void CheckCount(const Counts& others, const ParticleGroup& group) {
    if (group.count < 1) throw c_count_too_small;
    const bool charged = WorldController::IsCharged(group.element_id);
    if (const char* m = WorldController::CountLimit(others.total + group.count, others.charged + (charged ? group.count : 0)))
        throw m;
}

} // namespace

bool WorldController::IsCharged(int element_id) {
    const H::smart_ptr<Element> e = Element::GetElementInstance(element_id);
    return dynamic_cast<const C_Atom*>(e.get()) || dynamic_cast<const C_Molecule*>(e.get());
}

const char* WorldController::CountLimit(long long total, long long charged) {
    if (charged > c_max_charged) return c_too_many_charged;
    if (total > c_max_particles) return c_too_many_particles;
    return nullptr;
}

int WorldController::AppendAtom(const ParticleGroup& group) { return InsertAtom(int(m_groups.size()), group); }

int WorldController::InsertAtom(int pos, const ParticleGroup& group) {
    assert(pos >= 0 && size_t(pos) <= m_groups.size());
    if (m_groups.size() >= size_t(c_max_groups)) throw c_too_many_groups;
    CheckCount(CountOf(m_groups, m_groups.size()), group);
    m_groups.insert(m_groups.begin() + pos, group);
    return pos;
}

int WorldController::ChangeAtom(int pos, const ParticleGroup& group) {
    assert(pos >= 0 && size_t(pos) < m_groups.size());
    CheckCount(CountOf(m_groups, size_t(pos)), group);
    m_groups[pos] = group;
    return pos;
}

void WorldController::DeleteAtom(int pos) {
    assert(pos >= 0 && size_t(pos) < m_groups.size());
    m_groups.erase(m_groups.begin() + pos);
}

void WorldController::SetVisibleAt(int pos, bool visible) {
    assert(pos >= 0 && size_t(pos) < m_groups.size());
    m_groups[pos].visible = visible;
}

float WorldController::TimeStepOf(const std::vector<ParticleGroup>& groups) {
    float dt_min = 1e10f;
    for (const ParticleGroup& g : groups) dt_min = std::min(dt_min, Element::GetElementInstance(g.element_id)->get_delta_time());
    return dt_min / c_t0;
}

int WorldController::GroupOf(int i) const {
    long long end = 0;
    for (size_t g = 0; g < m_groups.size(); ++g) {
        end += m_groups[g].count;
        if (i < end) return int(g);
    }
    return -1;
}

// Counted from the roster on every call; agrees with World::m_mum once UpdateAtoms has run.
int WorldController::GetNumMolecules() const {
    int m = 0;
    for (const ParticleGroup& g : m_groups)
        if (Element::IsMolecule(g.element_id)) m += g.count;
    return m;
}

int WorldController::GetNumParticles() const { return int(m_elements.size()); }

int WorldController::GetId(int i) const { return m_elements[i]->get_element_id(); }

bool WorldController::IsMolecule(int i) const {
    if (i < 0 || size_t(i) >= m_elements.size()) return false;
    return m_elements[i]->is_molecule();
}

// The views pass only indices below GetNumParticles(); anything else is a programming error. The
// comparison is unsigned, so a negative index fails as well.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
void WorldController::GetLocation(int i, H::Hvec3D<float>& p) const {
    const unsigned n = unsigned(i);
    assert(n < m_x.size());
    World::GetLocation(i, p);
}
#pragma GCC diagnostic pop

void WorldController::SetLocation(int i, const H::Hvec3D<float>& p) { World::SetLocation(i, p); }

// Column-major 4x4 rotation of particle i's molecule, for glMultMatrix. Only for molecules.
void WorldController::GetglMultMatrix(int i, float m[4][4]) const {
    assert(IsMolecule(i));
    m_q[m_ml[i]].build_rotmatrix(m);
}
