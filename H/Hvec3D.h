// Three-component vector used for positions, velocities, forces, torques and site offsets.
#pragma once
#include <cmath>

namespace H {

template <class T>
class Hvec3D {
public:
    T e_[3];
    // Named components alias the object's own storage; copies rebind to their own storage.
    T& x;
    T& y;
    T& z;

    Hvec3D() : e_{T(0), T(0), T(0)}, x(e_[0]), y(e_[1]), z(e_[2]) {}
    Hvec3D(T x0, T y0, T z0) : e_{x0, y0, z0}, x(e_[0]), y(e_[1]), z(e_[2]) {}
    Hvec3D(const Hvec3D& o) : e_{o.e_[0], o.e_[1], o.e_[2]}, x(e_[0]), y(e_[1]), z(e_[2]) {}
    virtual ~Hvec3D() {}

    Hvec3D& operator=(const Hvec3D& o) {
        e_[0] = o.e_[0];
        e_[1] = o.e_[1];
        e_[2] = o.e_[2];
        return *this;
    }

    T& operator[](int i) { return e_[i]; }
    const T& operator[](int i) const { return e_[i]; }

    Hvec3D operator+(const Hvec3D& b) const { return Hvec3D(e_[0] + b.e_[0], e_[1] + b.e_[1], e_[2] + b.e_[2]); }
    Hvec3D operator-(const Hvec3D& b) const { return Hvec3D(e_[0] - b.e_[0], e_[1] - b.e_[1], e_[2] - b.e_[2]); }
    Hvec3D operator-() const { return Hvec3D(-e_[0], -e_[1], -e_[2]); }
    Hvec3D operator*(T s) const { return Hvec3D(e_[0] * s, e_[1] * s, e_[2] * s); }
    // Each component is divided by s (not multiplied by 1/s), so results match a per-component division.
    Hvec3D operator/(T s) const { return Hvec3D(e_[0] / s, e_[1] / s, e_[2] / s); }
    // Cross product a x b.
    Hvec3D operator^(const Hvec3D& b) const {
        return Hvec3D(e_[1] * b.e_[2] - e_[2] * b.e_[1],
                      e_[2] * b.e_[0] - e_[0] * b.e_[2],
                      e_[0] * b.e_[1] - e_[1] * b.e_[0]);
    }
    T dot(const Hvec3D& b) const { return e_[0] * b.e_[0] + e_[1] * b.e_[1] + e_[2] * b.e_[2]; }
    T length() const { return std::sqrt(e_[0] * e_[0] + e_[1] * e_[1] + e_[2] * e_[2]); }
    Hvec3D normalized() const { return *this / length(); }
};

} // namespace H
