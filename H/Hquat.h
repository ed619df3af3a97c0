// Quaternion, scalar first (w, x, y, z). Orientation of rigid molecules and of the 3D view.
#pragma once
#include <cmath>
#include "H/Hvec3D.h"

namespace H {

template <class T>
class Hquat {
public:
    T s_;
    Hvec3D<T> v_;
    T& w;
    T& x;
    T& y;
    T& z;

    // The zero quaternion, not the identity: the identity is Hquat(1, Hvec3D()).
    Hquat() : s_(0), v_(), w(s_), x(v_.e_[0]), y(v_.e_[1]), z(v_.e_[2]) {}
    Hquat(T w0, T x0, T y0, T z0) : s_(w0), v_(x0, y0, z0), w(s_), x(v_.e_[0]), y(v_.e_[1]), z(v_.e_[2]) {}
    // Raw scalar and vector parts.
    Hquat(T w0, const Hvec3D<T>& v) : s_(w0), v_(v), w(s_), x(v_.e_[0]), y(v_.e_[1]), z(v_.e_[2]) {}
    // Rotation by angle (radians) about axis; the half angle and its cosine and sine in double.
    Hquat(const Hvec3D<T>& axis, T angle) : s_(0), v_(axis.normalized()), w(s_), x(v_.e_[0]), y(v_.e_[1]), z(v_.e_[2]) {
        const double half = double(angle) * 0.5;
        v_ = v_ * T(std::sin(half));
        s_ = T(std::cos(half));
    }
    Hquat(const Hquat& o) : s_(o.s_), v_(o.v_), w(s_), x(v_.e_[0]), y(v_.e_[1]), z(v_.e_[2]) {}
    virtual ~Hquat() {}

    Hquat& operator=(const Hquat& o) {
        s_ = o.s_;
        v_.e_[0] = o.v_.e_[0];
        v_.e_[1] = o.v_.e_[1];
        v_.e_[2] = o.v_.e_[2];
        return *this;
    }

    Hquat operator+(const Hquat& q) const { return Hquat(s_ + q.s_, v_.e_[0] + q.v_.e_[0], v_.e_[1] + q.v_.e_[1], v_.e_[2] + q.v_.e_[2]); }
    Hquat operator*(T s) const { return Hquat(s_ * s, v_.e_[0] * s, v_.e_[1] * s, v_.e_[2] * s); }
    // Hamilton product.
    Hquat operator*(const Hquat& q) const {
        const T pw = s_, px = v_.e_[0], py = v_.e_[1], pz = v_.e_[2];
        const T qw = q.s_, qx = q.v_.e_[0], qy = q.v_.e_[1], qz = q.v_.e_[2];
        return Hquat(pw * qw - px * qx - py * qy - pz * qz,
                     pw * qx + px * qw + py * qz - pz * qy,
                     pw * qy - px * qz + py * qw + pz * qx,
                     pw * qz + px * qy - py * qx + pz * qw);
    }
    Hquat normalized() const {
        const T n = std::sqrt(s_ * s_ + v_.e_[0] * v_.e_[0] + v_.e_[1] * v_.e_[1] + v_.e_[2] * v_.e_[2]);
        return Hquat(s_ / n, v_.e_[0] / n, v_.e_[1] / n, v_.e_[2] / n);
    }

    // Rotation matrix of a unit quaternion, R[row][col]. The diagonal 1 - 2(a^2 + b^2) sums the
    // squares in T and does the rest in double, as every user of the matrix expects.
    void matrix(T R[3][3]) const {
        const T qw = s_, qx = v_.e_[0], qy = v_.e_[1], qz = v_.e_[2];
        R[0][0] = T(1.0 - 2.0 * double(qy * qy + qz * qz));
        R[0][1] = T(2) * (qx * qy - qw * qz);
        R[0][2] = T(2) * (qx * qz + qw * qy);
        R[1][0] = T(2) * (qx * qy + qw * qz);
        R[1][1] = T(1.0 - 2.0 * double(qx * qx + qz * qz));
        R[1][2] = T(2) * (qy * qz - qw * qx);
        R[2][0] = T(2) * (qx * qz - qw * qy);
        R[2][1] = T(2) * (qy * qz + qw * qx);
        R[2][2] = T(1.0 - 2.0 * double(qx * qx + qy * qy));
    }
    // Body frame to space frame: R v.
    Hvec3D<T> rotate(const Hvec3D<T>& v) const {
        T R[3][3];
        matrix(R);
        return Hvec3D<T>(R[0][0] * v.e_[0] + R[0][1] * v.e_[1] + R[0][2] * v.e_[2],
                         R[1][0] * v.e_[0] + R[1][1] * v.e_[1] + R[1][2] * v.e_[2],
                         R[2][0] * v.e_[0] + R[2][1] * v.e_[1] + R[2][2] * v.e_[2]);
    }
    // Space frame to body frame: R^T v.
    Hvec3D<T> irotate(const Hvec3D<T>& v) const {
        T R[3][3];
        matrix(R);
        return Hvec3D<T>(R[0][0] * v.e_[0] + R[1][0] * v.e_[1] + R[2][0] * v.e_[2],
                         R[0][1] * v.e_[0] + R[1][1] * v.e_[1] + R[2][1] * v.e_[2],
                         R[0][2] * v.e_[0] + R[1][2] * v.e_[1] + R[2][2] * v.e_[2]);
    }
    // 4x4 homogeneous matrix, column-major (m[col][row]) as glMultMatrix takes it.
    void build_rotmatrix(T m[4][4]) const {
        T R[3][3];
        matrix(R);
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) m[c][r] = R[r][c];
            m[c][3] = T(0);
        }
        m[3][0] = m[3][1] = m[3][2] = T(0);
        m[3][3] = T(1);
    }
};

} // namespace H
