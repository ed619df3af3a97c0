// The particle roster: groups of particles and the per-particle queries of the views.
#include "Controller/world_controller.h"
#include <cassert>
#include "Controller/distribution_panel.h"

namespace {

// Messages of the count check, shown by the composition panel.
const char* const c_count_too_small = "The number of particles must be 1 or more.";
const char* const c_count_too_large = "Too many particles: at most 10000 in all.";

} // namespace

// Throws before anything changes when a group of count particles, added to others particles
// already in the roster, would be empty or make the roster too large.
static void CheckCount(long long others, int count) {
    if (count < 1) throw c_count_too_small;
    if (others + count > WorldController::c_max_particles) throw c_count_too_large;
}

static long long TotalCount(const std::vector<int>& counts) {
    long long total = 0;
    for (size_t g = 0; g < counts.size(); ++g) total += counts[g];
    return total;
}

// Editing touches all seven vectors at the same position, in this order: element ids, counts,
// choice indices, visibility, panel duplicates. Each group keeps its own duplicates, so later
// edits of the caller's panels do not reach it.
int WorldController::AppendAtom(int element_id, int count, int vel_choice, int loc_choice,
                                H::smart_ptr<VelocityPanel> vel, H::smart_ptr<LocationPanel> loc, bool visible) {
    return InsertAtom(int(m_group_ids.size()), element_id, count, vel_choice, loc_choice, vel, loc, visible);
}

int WorldController::InsertAtom(int pos, int element_id, int count, int vel_choice, int loc_choice,
                                H::smart_ptr<VelocityPanel> vel, H::smart_ptr<LocationPanel> loc, bool visible) {
    assert(pos >= 0 && size_t(pos) <= m_group_ids.size());
    assert(vel.get() != nullptr && loc.get() != nullptr);
    CheckCount(TotalCount(m_group_counts), count);
    // Duplicate first: nothing below can fail once the roster starts to change.
    H::smart_ptr<VelocityPanel> vel_copy(vel->Duplicate());
    H::smart_ptr<LocationPanel> loc_copy(loc->Duplicate());
    m_group_ids.insert(m_group_ids.begin() + pos, element_id);
    m_group_counts.insert(m_group_counts.begin() + pos, count);
    m_vel_choices.insert(m_vel_choices.begin() + pos, vel_choice);
    m_loc_choices.insert(m_loc_choices.begin() + pos, loc_choice);
    m_group_visible.insert(m_group_visible.begin() + pos, visible);
    m_vel_panels.insert(m_vel_panels.begin() + pos, vel_copy);
    m_loc_panels.insert(m_loc_panels.begin() + pos, loc_copy);
    return pos;
}

int WorldController::ChangeAtom(int pos, int element_id, int count, int vel_choice, int loc_choice,
                                H::smart_ptr<VelocityPanel> vel, H::smart_ptr<LocationPanel> loc, bool visible) {
    assert(pos >= 0 && size_t(pos) < m_group_ids.size());
    assert(vel.get() != nullptr && loc.get() != nullptr);
    CheckCount(TotalCount(m_group_counts) - m_group_counts[pos], count);
    H::smart_ptr<VelocityPanel> vel_copy(vel->Duplicate());
    H::smart_ptr<LocationPanel> loc_copy(loc->Duplicate());
    m_group_ids[pos] = element_id;
    m_group_counts[pos] = count;
    m_vel_choices[pos] = vel_choice;
    m_loc_choices[pos] = loc_choice;
    m_group_visible[pos] = visible;
    m_vel_panels[pos] = vel_copy;
    m_loc_panels[pos] = loc_copy;
    return pos;
}

void WorldController::DeleteAtom(int pos) {
    assert(pos >= 0 && size_t(pos) < m_group_ids.size());
    m_group_ids.erase(m_group_ids.begin() + pos);
    m_group_counts.erase(m_group_counts.begin() + pos);
    m_vel_choices.erase(m_vel_choices.begin() + pos);
    m_loc_choices.erase(m_loc_choices.begin() + pos);
    m_group_visible.erase(m_group_visible.begin() + pos);
    m_vel_panels.erase(m_vel_panels.begin() + pos);
    m_loc_panels.erase(m_loc_panels.begin() + pos);
}

void WorldController::SetVisibleAt(int pos, bool visible) {
    assert(pos >= 0 && size_t(pos) < m_group_visible.size());
    m_group_visible[pos] = visible;
}

H::smart_ptr<VelocityPanel> WorldController::GetAtomVelAt(int pos) const { return m_vel_panels[pos]; }
H::smart_ptr<LocationPanel> WorldController::GetAtomLocAt(int pos) const { return m_loc_panels[pos]; }

// Counted from the roster on every call; agrees with World::m_mum once UpdateAtoms has run.
int WorldController::GetNumMolecules() const {
    int m = 0;
    for (size_t g = 0; g < m_group_ids.size(); ++g)
        if (Element::IsMolecule(m_group_ids[g])) m += m_group_counts[g];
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
