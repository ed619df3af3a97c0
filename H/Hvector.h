// Float arrays of the particle state with lazily evaluated array expressions.
#pragma once
#include <cassert>
#include <cstdlib>
#include <new>
#include <type_traits>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace H {
namespace V {

#if defined(__SSE__)
struct Block {
    __m128 v;
    static Block load(const float* p) { return Block{_mm_load_ps(p)}; }
    static Block fill(float s) { return Block{_mm_set1_ps(s)}; }
    void store(float* p) const { _mm_store_ps(p, v); }
};
struct plus {
    static Block apply(Block a, Block b) { return Block{_mm_add_ps(a.v, b.v)}; }
    static float apply(float a, float b) { return a + b; }
};
struct mul {
    static Block apply(Block a, Block b) { return Block{_mm_mul_ps(a.v, b.v)}; }
    static float apply(float a, float b) { return a * b; }
};
struct div {
    static Block apply(Block a, Block b) { return Block{_mm_div_ps(a.v, b.v)}; }
    static float apply(float a, float b) { return a / b; }
};
#else
// Portable fallback: plain loops over the four lanes of a block.
struct alignas(16) Block {
    float v[4];
    static Block load(const float* p) { return Block{{p[0], p[1], p[2], p[3]}}; }
    static Block fill(float s) { return Block{{s, s, s, s}}; }
    void store(float* p) const { for (int i = 0; i < 4; ++i) p[i] = v[i]; }
};
struct plus {
    static Block apply(Block a, Block b) { Block r; for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] + b.v[i]; return r; }
    static float apply(float a, float b) { return a + b; }
};
struct mul {
    static Block apply(Block a, Block b) { Block r; for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] * b.v[i]; return r; }
    static float apply(float a, float b) { return a * b; }
};
struct div {
    static Block apply(Block a, Block b) { Block r; for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] / b.v[i]; return r; }
    static float apply(float a, float b) { return a / b; }
};
#endif

template <class L, class Op, class R> class X;

class Hvector {
public:
    float* data_;
    int size_;
    int blocks_;
    int first_;
    int last_;
    bool is_view_;

    Hvector() : data_(nullptr), size_(0), blocks_(0), first_(0), last_(0), is_view_(false) {}
    Hvector(int n, float value) : data_(nullptr), size_(0), blocks_(0), first_(0), last_(0), is_view_(false) {
        allocate(n, value);
    }
    // A copy is an alias of the same storage, with the same range.
    Hvector(const Hvector& src)
        : data_(src.data_), size_(src.size_), blocks_(src.blocks_), first_(src.first_), last_(src.last_), is_view_(true) {}
    // A range view: same storage, absolute indices, assignments write only [first, last].
    Hvector(const Hvector& src, int first, int last)
        : data_(src.data_), size_(src.size_), blocks_((src.size_ + 3) / 4), first_(first), last_(last), is_view_(true) {}
    ~Hvector() { release(); }

    // Frees the old storage and makes n elements of value; the old contents are not kept.
    void resize(int n, float value) {
        release();
        allocate(n, value);
    }

    int size() const { return size_; }

    Hvector& operator=(float value) {
        const Block b = Block::fill(value);
        for (int k = 0; k < blocks_; ++k) b.store(data_ + 4 * k);
        return *this;
    }
    // Element copy over the destination's range (the source is read at the same absolute indices).
    Hvector& operator=(const Hvector& src) {
        if (this != &src) assign(src);
        return *this;
    }
    template <class L, class Op, class R>
    Hvector& operator=(const X<L, Op, R>& e) {
        assign(e);
        return *this;
    }

    float& operator[](int i) { return data_[i]; }
    const float& operator[](int i) const {
        assert(data_ != 0);
        return data_[i];
    }

    // Expression-operand interface.
    Block block(int k) const {
        assert(data_ != 0);
        return Block::load(data_ + 4 * k);
    }
    float elem(int i) const {
        assert(data_ != 0);
        return data_[i];
    }

private:
    void allocate(int n, float value) {
        if (n < 0) n = 0;
        const int blocks = (n + 3) / 4;
        // Always a non-null allocation, so a zero-length array passes the storage assertion.
        const size_t bytes = size_t(blocks > 0 ? blocks : 1) * 4 * sizeof(float);
        void* p = nullptr;
        if (posix_memalign(&p, 16, bytes) != 0) p = nullptr;
        if (!p) {
            data_ = nullptr;
            size_ = blocks_ = 0;
            first_ = 0;
            last_ = -1;
            return;
        }
        data_ = static_cast<float*>(p);
        size_ = n;
        blocks_ = blocks;
        first_ = 0;
        last_ = n - 1;
        const Block b = Block::fill(value);
        for (int k = 0; k < blocks_; ++k) b.store(data_ + 4 * k);
    }
    void release() {
        if (!is_view_ && data_) {
            std::free(data_);
            data_ = nullptr;
            size_ = 0;
            blocks_ = 0;
        }
    }

    template <class E>
    void assign(const E& e) {
        assert(data_ != 0);
        const int f = first_, l = last_;
        if (l < f) return;
        const int a = ((f + 3) / 4) * 4;  // first index of the first whole block
        // Head: positions of a partial first block.
        for (int i = f; i <= l && i < a; ++i) data_[i] = e.elem(i);
        int end_block;
        if ((l + 1) % 4 != 0) {
            const int t = (l + 1) / 4;
            // Tail: positions of a partial last block not already written by the head.
            for (int i = (4 * t > a ? 4 * t : a); i <= l; ++i) data_[i] = e.elem(i);
            end_block = t;
        } else {
            end_block = (l + 1) / 4;
        }
        for (int k = a / 4; k < end_block; ++k) e.block(k).store(data_ + 4 * k);
    }
};

// A scalar operand: kept as given (converted to float once) and as a broadcast block.
struct Scalar {
    float s;
    Block b;
    explicit Scalar(float v) : s(v), b(Block::fill(v)) {}
    explicit Scalar(double v) : s(float(v)), b(Block::fill(float(v))) {}
    Block block(int) const { return b; }
    float elem(int) const { return s; }
};

template <class T> struct Operand { typedef T type; };
template <> struct Operand<float> { typedef Scalar type; };
template <> struct Operand<double> { typedef Scalar type; };

template <class L, class Op, class R>
class X {
public:
    typename Operand<L>::type l_;
    typename Operand<R>::type r_;
    X(const L& l, const R& r) : l_(l), r_(r) {}
    Block block(int k) const { return Op::apply(l_.block(k), r_.block(k)); }
    float elem(int i) const { return Op::apply(l_.elem(i), r_.elem(i)); }
};

template <class T> struct is_expr : std::false_type {};
template <> struct is_expr<Hvector> : std::true_type {};
template <class L, class Op, class R> struct is_expr<X<L, Op, R> > : std::true_type {};

template <class L, class R>
using enable_expr = typename std::enable_if<is_expr<L>::value || is_expr<R>::value>::type;

template <class L, class R, class = enable_expr<L, R> >
X<L, plus, R> operator+(L l, R r) { return X<L, plus, R>(l, r); }
template <class L, class R, class = enable_expr<L, R> >
X<L, mul, R> operator*(L l, R r) { return X<L, mul, R>(l, r); }
template <class L, class R, class = enable_expr<L, R> >
X<L, div, R> operator/(L l, R r) { return X<L, div, R>(l, r); }

} // namespace V
} // namespace H
