// Vectors, quaternions, float arrays with array expressions, and the shared pointer.
#include <gtest/gtest.h>
#include <cmath>
#include <thread>
#include "H/Hquat.h"
#include "H/Hvec3D.h"
#include "H/Hvector.h"
#include "H/smart_ptr.h"

using H::Hquat;
using H::Hvec3D;
using H::V::Hvector;
typedef Hvec3D<float> V3;
typedef Hquat<float> Q;

namespace {
const float c_pi = 3.14159265358979f;
const float c_tol = 1e-6f;

// Compares each component within tol. The default 1e-6 suits single operations; chains of
// rotations pass a looser bound.
void ExpectVec(const V3& v, float x, float y, float z, float tol = c_tol) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}
} // namespace

TEST(Hvec3D, ArithmeticAndCross) {
    V3 a(1, 2, 3), b(4, 5, 6);
    ExpectVec(a + b, 5, 7, 9);
    ExpectVec(a - b, -3, -3, -3);
    ExpectVec(a * 2.0f, 2, 4, 6);
    ExpectVec(a / 2.0f, 0.5f, 1, 1.5f);
    // The ^ operator is the cross product: x cross y gives z, and swapping the operands negates
    // the result, as checked next.
    ExpectVec(V3(1, 0, 0) ^ V3(0, 1, 0), 0, 0, 1);
    V3 ab = a ^ b, ba = b ^ a;
    ExpectVec(ab, -ba.x, -ba.y, -ba.z);
    // normalized divides by the length: (3, 4, 0) has length 5, which gives (0.6, 0.8, 0).
    ExpectVec(V3(3, 4, 0).normalized(), 0.6f, 0.8f, 0);
}

TEST(Hvec3D, DivisionIsPerComponentNotReciprocal) {
    // 1/3 * 3 differs from 3/3 in float for some values; check one that shows it.
    V3 v(0.3f, 7.0f, 1e-30f);
    const float s = 3.0f;
    V3 d = v / s;
    // Exact equality with x / s, rather than x * (1 / s), shows that each component is divided by
    // s on its own.
    EXPECT_EQ(d.x, 0.3f / s);
    EXPECT_EQ(d.y, 7.0f / s);
    EXPECT_EQ(d.z, 1e-30f / s);
}

// Copy construction and assignment give separate storage. The named members x, y, z (and w) share
// storage with e_ (and v_.e_), which is checked by comparing addresses.
TEST(Hvec3D, CopiesAreIndependentAndNamesAliasStorage) {
    V3 a(1, 2, 3);
    V3 b(a);
    b.x = 10;
    EXPECT_EQ(a.x, 1);
    EXPECT_EQ(b.e_[0], 10);
    V3 c;
    c = a;
    c.y = 20;
    EXPECT_EQ(a.y, 2);
    EXPECT_EQ(&c.y, &c.e_[1]);
    // The four-number constructor takes w first: q(1, 2, 3, 4) has w 1 and x 2, which the checks
    // below rely on.
    Q q(1, 2, 3, 4);
    Q r(q);
    r.x = 9;
    EXPECT_EQ(q.x, 2);
    EXPECT_EQ(r.v_.e_[0], 9);
    Q s2;
    s2 = q;
    s2.w = 7;
    EXPECT_EQ(q.w, 1);
    EXPECT_EQ(&s2.z, &s2.v_.e_[2]);
}

TEST(Hquat, DefaultIsZeroNotIdentity) {
    Q q;
    EXPECT_EQ(q.w, 0);
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.y, 0);
    EXPECT_EQ(q.z, 0);
}

TEST(Hquat, AxisAngleRotation) {
    // A quarter turn about z maps x onto y, and irotate, the inverse, maps y back onto x. The
    // matrix's first column m[0] is then the image of x, (0, 1, 0), with a fourth entry of 0.
    Q q(V3(0, 0, 2), c_pi / 2);  // axis normalised first
    ExpectVec(q.rotate(V3(1, 0, 0)), 0, 1, 0);
    ExpectVec(q.irotate(V3(0, 1, 0)), 1, 0, 0);
    float m[4][4];
    q.build_rotmatrix(m);
    EXPECT_NEAR(m[0][0], 0, c_tol);
    EXPECT_NEAR(m[0][1], 1, c_tol);
    EXPECT_NEAR(m[0][2], 0, c_tol);
    EXPECT_EQ(m[0][3], 0);
}

TEST(Hquat, IdentityMatrixLayout) {
    // w 1 with a zero vector part is the identity rotation, whose matrix is the 4x4 identity.
    Q id(1, V3());
    float m[4][4];
    id.build_rotmatrix(m);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_EQ(m[c][r], c == r ? 1.0f : 0.0f);
}

TEST(Hquat, MatrixIsColumnMajorOfRotate) {
    Q q = Q(0.3f, -0.5f, 0.7f, 0.2f).normalized();
    float m[4][4];
    q.build_rotmatrix(m);
    const V3 v(0.4f, -1.3f, 2.2f);
    const V3 r = q.rotate(v);
    // Column-major: element (row, col) at m[col][row].
    for (int row = 0; row < 3; ++row) {
        // Row `row` of M v sums m[col][row] times component col, so it matches rotate only if the
        // matrix is stored column by column.
        const float got = m[0][row] * v.x + m[1][row] * v.y + m[2][row] * v.z;
        EXPECT_NEAR(got, r[row], 1e-6f);
    }
    EXPECT_EQ(m[3][3], 1);
}

TEST(Hquat, CompositionAndInverse) {
    Q p = Q(V3(1, 2, 0.5f), 0.7f);
    Q q = Q(V3(-0.3f, 1, 2), 1.9f);
    const V3 v(1.5f, -0.25f, 3);
    // Rotating by p * q must equal rotating by q first and then by p.
    V3 a = (p * q).rotate(v);
    V3 b = p.rotate(q.rotate(v));
    ExpectVec(a, b.x, b.y, b.z, 2e-6f);
    V3 back = q.irotate(q.rotate(v));
    ExpectVec(back, v.x, v.y, v.z, 2e-6f);
}

TEST(Hquat, NormalizedLeavesReceiver) {
    // normalized returns a new quaternion: q, of length 2, keeps w 2 and the result has w 1.
    Q q(2, 0, 0, 0);
    Q n = q.normalized();
    EXPECT_EQ(q.w, 2);
    EXPECT_EQ(n.w, 1);
}

TEST(Hvector, ConstructionFillsSpareFloats) {
    // Five floats take two blocks of four, eight floats in all. The three spare floats past last_
    // also take the fill value, and the storage is 16-byte aligned.
    Hvector a(5, 2.0f);
    EXPECT_EQ(a.size_, 5);
    EXPECT_EQ(a.blocks_, 2);
    EXPECT_EQ(a.first_, 0);
    EXPECT_EQ(a.last_, 4);
    EXPECT_FALSE(a.is_view_);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data_) % 16, 0u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a.data_[i], 2.0f);
}

TEST(Hvector, EmptyArrayAcceptsAssignment) {
    // Even with zero blocks the array gets non-null storage, so assigning to it passes the data_
    // check that aborts for a default-constructed array in the death test.
    Hvector a(0, 1.0f);
    EXPECT_EQ(a.blocks_, 0);
    ASSERT_NE(a.data_, nullptr);
    a = a * 2.0f;  // writes nothing, does not fail
}

// Range assignment writes exactly [first, last]: head, whole blocks and tail, table-driven.
struct RangeCase {
    int first, last;
};
class HvectorRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(HvectorRange, WritesExactlyTheRange) {
    const RangeCase rc = GetParam();
    Hvector a(12, 0.0f);
    for (int i = 0; i < 12; ++i) a[i] = float(i + 1);
    // Hvector(a, first, last) is a view over a's storage. Assigning to it may change only indices
    // first to last inclusive. The twelve elements make three blocks of four, and the cases cover
    // ranges inside one block, exactly one block, ranges across blocks, the whole array, one
    // element at either end, and {7, 6}, where nothing may change.
    Hvector view(a, rc.first, rc.last);
    view = a * 2.0;
    for (int i = 0; i < 12; ++i) {
        const bool inside = i >= rc.first && i <= rc.last;
        EXPECT_EQ(a[i], inside ? 2.0f * float(i + 1) : float(i + 1)) << "index " << i;
    }
}
INSTANTIATE_TEST_SUITE_P(Ranges, HvectorRange,
                         ::testing::Values(RangeCase{5, 6}, RangeCase{3, 8}, RangeCase{0, 11}, RangeCase{4, 7},
                                           RangeCase{1, 2}, RangeCase{7, 6}, RangeCase{0, 0}, RangeCase{11, 11},
                                           RangeCase{2, 9}));

TEST(Hvector, DisjointViewsFromTwoThreadsMatchOneAssignment) {
    const int n = 4099;
    Hvector a(n, 0.0f), b(n, 0.0f), u(n, 0.0f), ref(n, 0.0f);
    for (int i = 0; i < n; ++i) {
        u[i] = float(i) * 0.5f;
        a[i] = float(i % 17) - 3.0f;
    }
    ref = u + (a * 0.5) * 0.25f;
    for (int round = 0; round < 50; ++round) {
        // cut starts at 5 and moves in steps of 37 modulo n - 10, so the two views often meet
        // inside a block of four. Each thread must write only its own range, and together they
        // must match the single full assignment in ref.
        const int cut = 5 + round * 37 % (n - 10);  // ranges that meet inside a block
        // Zeroing b before each round makes a missed write show.
        b = 0.0f;
        std::thread t1([&] {
            Hvector v(b, 0, cut - 1);
            v = u + (a * 0.5) * 0.25f;
        });
        std::thread t2([&] {
            Hvector v(b, cut, n - 1);
            v = u + (a * 0.5) * 0.25f;
        });
        t1.join();
        t2.join();
        for (int i = 0; i < n; ++i) ASSERT_EQ(b[i], ref[i]) << "cut " << cut << " index " << i;
    }
}

TEST(Hvector, CopyIsAliasAndNeverFrees) {
    Hvector a(8, 1.0f);
    {
        // Copy construction makes a view onto a's storage: a write through c shows in a, and c's
        // destruction leaves a's storage usable.
        Hvector c(a);
        EXPECT_TRUE(c.is_view_);
        c[3] = 42.0f;
    }
    EXPECT_EQ(a[3], 42.0f);
    ASSERT_NE(a.data_, nullptr);
    a[7] = 5.0f;
    EXPECT_EQ(a[7], 5.0f);
}

TEST(Hvector, ResizeDiscardsContents) {
    Hvector a(6, 3.0f);
    // resize sets all ten elements to the given value; the old 3.0 values are not kept.
    a.resize(10, 0.0f);
    EXPECT_EQ(a.size_, 10);
    EXPECT_EQ(a.last_, 9);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], 0.0f);
}

TEST(Hvector, DoubleScalarConvertedToFloatOnce) {
    Hvector a(9, 0.0f), r(9, 0.0f);
    for (int i = 0; i < 9; ++i) a[i] = 1.0f + float(i) / 3.0f;
    // The double scalar becomes a float before the multiply, so each element equals a[i] * 0.1f
    // exactly.
    r = a * 0.1;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r[i], a[i] * 0.1f);
    // (a * r) * s multiplies by float(r) first, then by s.
    r = (a * 0.1) * 3.0f;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r[i], (a[i] * 0.1f) * 3.0f);
}

TEST(Hvector, ExpressionForms) {
    const int n = 11;
    Hvector a(n, 0), b(n, 0), c(n, 0), d(n, 0), e(n, 0), f(n, 0), m(n, 0), r(n, 0);
    for (int i = 0; i < n; ++i) {
        a[i] = 1.5f + i;
        b[i] = 0.25f * i - 1;
        c[i] = 3.0f - i;
        d[i] = 0.7f * i;
        e[i] = 2.0f;
        f[i] = -0.1f * i;
        m[i] = 39.948f;
    }
    r = a / b;
    for (int i = 0; i < n; ++i) EXPECT_EQ(r[i], a[i] / b[i]);
    r = a + b * 0.5f;
    for (int i = 0; i < n; ++i) EXPECT_EQ(r[i], a[i] + b[i] * 0.5f);
    // Exact float equality requires nested sums and products to be evaluated in the same order as
    // the scalar expression.
    r = m * ((a * b + c * d) + e * f);
    for (int i = 0; i < n; ++i) EXPECT_EQ(r[i], m[i] * ((a[i] * b[i] + c[i] * d[i]) + e[i] * f[i]));
}

TEST(HvectorDeathTest, AssignmentToArrayWithoutStorageAborts) {
    Hvector empty;
    Hvector a(4, 1.0f);
    // A default-constructed Hvector has no storage, so assigning an expression to it fails an
    // assertion whose message contains "data_ != 0".
    EXPECT_DEATH(empty = a * 2.0f, "data_ != 0");
}

namespace {
// Counts live and destroyed instances. Tests reset destroyed at their start and check that alive
// returns to zero once every holder is gone.
struct Counted {
    static int alive;
    static int destroyed;
    Counted() { ++alive; }
    virtual ~Counted() {
        --alive;
        ++destroyed;
    }
};
int Counted::alive = 0;
int Counted::destroyed = 0;
} // namespace

TEST(SmartPtr, DestroyedExactlyOnceAtLastCopy) {
    Counted::destroyed = 0;
    {
        H::smart_ptr<Counted> a(new Counted);
        {
            H::smart_ptr<Counted> b(a);
            H::smart_ptr<Counted> c(nullptr);
            c = b;
            // a, b and c share one count of 3, which falls to 1 when b and c leave scope. The
            // object is destroyed only when a goes too.
            EXPECT_EQ(a.use_count(), 3);
        }
        EXPECT_EQ(Counted::destroyed, 0);
        EXPECT_EQ(a.use_count(), 1);
    }
    EXPECT_EQ(Counted::destroyed, 1);
    EXPECT_EQ(Counted::alive, 0);
}

TEST(SmartPtr, SelfAssignmentAndSameRawPointer) {
    Counted::destroyed = 0;
    Counted* raw = new Counted;
    H::smart_ptr<Counted> p(raw);
    H::smart_ptr<Counted> q(p);
    // Self-assignment, and assigning a holder of the same object, leave the count at 2.
    p = p;
    p = q;
    EXPECT_EQ(p.use_count(), 2);
    p = raw;  // the object already held: nothing happens
    EXPECT_EQ(p.use_count(), 2);
    EXPECT_EQ(Counted::destroyed, 0);
    q = new Counted;  // p still holds raw
    EXPECT_EQ(Counted::destroyed, 0);
    p = new Counted;  // raw's last holder lets go
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST(SmartPtr, NullPointerCopiesAndDies) {
    Counted::destroyed = 0;
    {
        // Copying and assigning null holders destroys nothing, and get stays null.
        H::smart_ptr<Counted> a(nullptr);
        H::smart_ptr<Counted> b(a);
        H::smart_ptr<Counted> c;
        c = a;
        EXPECT_EQ(a.get(), nullptr);
    }
    EXPECT_EQ(Counted::destroyed, 0);
}
