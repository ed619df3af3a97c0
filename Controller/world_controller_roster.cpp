// The particle roster: groups of particles and the per-particle queries of the views.
#include "Controller/world_controller.h"
#include <cassert>

namespace {

// Messages of the count check, shown by the composition panel.
const char* const c_count_too_small = "The number of particles must be 1 or more.";
const char* const c_count_too_large = "Too many particles: at most 10000 in all.";

// Throws before anything changes when a group of count particles, added to others particles
// already in the roster, would be empty or make the roster too large.
void CheckCount(long long others, int count) {
    if (count < 1) throw c_count_too_small;
    if (others + count > WorldController::c_max_particles) throw c_count_too_large;
}

long long TotalCount(const std::vector<ParticleGroup>& groups) {
    long long total = 0;
    for (const ParticleGroup& g : groups) total += g.count;
    return total;
}

} // namespace

int WorldController::AppendAtom(const ParticleGroup& group) { return InsertAtom(int(m_groups.size()), group); }

int WorldController::InsertAtom(int pos, const ParticleGroup& group) {
    assert(pos >= 0 && size_t(pos) <= m_groups.size());
    CheckCount(TotalCount(m_groups), group.count);
    m_groups.insert(m_groups.begin() + pos, group);
    return pos;
}

int WorldController::ChangeAtom(int pos, const ParticleGroup& group) {
    assert(pos >= 0 && size_t(pos) < m_groups.size());
    CheckCount(TotalCount(m_groups) - m_groups[pos].count, group.count);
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
