// The particle roster: groups of particles and the per-particle queries of the views.
#include "Controller/world_controller.h"
#include "Controller/distribution_panel.h"

int WorldController::AppendAtom(int, int, int, int, H::smart_ptr<VelocityPanel>, H::smart_ptr<LocationPanel>, bool) { return 0; }
int WorldController::InsertAtom(int pos, int, int, int, int, H::smart_ptr<VelocityPanel>, H::smart_ptr<LocationPanel>, bool) { return pos; }
int WorldController::ChangeAtom(int pos, int, int, int, int, H::smart_ptr<VelocityPanel>, H::smart_ptr<LocationPanel>, bool) { return pos; }
void WorldController::DeleteAtom(int) {}
void WorldController::SetVisibleAt(int, bool) {}
H::smart_ptr<VelocityPanel> WorldController::GetAtomVelAt(int) const { return H::smart_ptr<VelocityPanel>(); }
H::smart_ptr<LocationPanel> WorldController::GetAtomLocAt(int) const { return H::smart_ptr<LocationPanel>(); }
int WorldController::GetNumMolecules() const { return 0; }
int WorldController::GetNumParticles() const { return int(m_elements.size()); }
int WorldController::GetId(int i) const { return m_elements[i]->get_element_id(); }
bool WorldController::IsMolecule(int) const { return false; }
void WorldController::GetLocation(int i, H::Hvec3D<float>& p) const { World::GetLocation(i, p); }
void WorldController::SetLocation(int i, const H::Hvec3D<float>& p) { World::SetLocation(i, p); }
void WorldController::GetglMultMatrix(int, float[4][4]) const {}
