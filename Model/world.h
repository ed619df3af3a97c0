// The dynamic state of all particles as one static structure of arrays (one world per process).
// A particle is an atom, an ion or a whole rigid molecule (its centre of mass); molecules also
// have a molecule slot (orientation, angular momentum, torque, reciprocal inertia) at m_ml[i].
#pragma once
#include <vector>
#include "H/Hquat.h"
#include "H/Hvec3D.h"
#include "H/Hvector.h"

class World {
public:
    static int m_num;
    static H::V::Hvector m_mass;
    static H::V::Hvector m_vx, m_vy, m_vz;
    // Summed force during the force phase; acceleration after the run thread divides by mass.
    static H::V::Hvector m_fx, m_fy, m_fz;
    static H::V::Hvector m_x, m_y, m_z;
    static int m_mum;
    static std::vector<int> m_ml;
    static std::vector<H::Hquat<float> > m_q;
    static H::V::Hvector m_jx, m_jy, m_jz;  // angular momentum, space frame
    static H::V::Hvector m_tx, m_ty, m_tz;  // torque, space frame
    static H::V::Hvector m_Ix, m_Iy, m_Iz;  // reciprocal principal moments (1/I)

    void SetSize(unsigned n, unsigned m);
    void SetLocation(int i, const H::Hvec3D<float>& p);
    void GetLocation(int i, H::Hvec3D<float>& p) const;
    void SetVelocity(int i, float vx, float vy, float vz);
    void GetVelocity(int i, float& vx, float& vy, float& vz) const;
    void AddAccel(int i, const H::Hvec3D<float>& f);
    void AddTorque(int k, const H::Hvec3D<float>& t);
    // Translational and rotational temperature in units of 300 K.
    float GetTemperature() const;
    float GetRotTemperature() const;
};
