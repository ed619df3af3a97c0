// Reference-counted owning pointer with the count in a separate shared record, so any class with
// a virtual destructor can be held. The count is not atomic: copies are made on the GUI thread only.
#pragma once

namespace H {

template <class T>
class smart_ptr {
public:
    struct Ref {
        T* m_ptr;
        int m_count;
        Ref(T* p) : m_ptr(p), m_count(1) {}
        // The record goes before the object: deleting the object may release other records, and
        // nothing of this one is used once it is gone. Kept out of line: inlined into a scope
        // that releases several holders of one record, GCC 12 cannot tell that only the last
        // release deletes it and warns of a use after free that cannot happen.
        __attribute__((noinline)) void RmvRef() {
            if (--m_count != 0) return;
            T* p = m_ptr;
            delete this;
            delete p;
        }
    };

    smart_ptr(T* p = nullptr) : m_ref(new Ref(p)) {}
    smart_ptr(const smart_ptr& o) : m_ref(o.m_ref) { ++m_ref->m_count; }
    virtual ~smart_ptr() { m_ref->RmvRef(); }

    virtual smart_ptr& operator=(T* p) {
        if (p == m_ref->m_ptr) return *this;
        Ref* r = new Ref(p);
        m_ref->RmvRef();
        m_ref = r;
        return *this;
    }
    // Count up first, then release: self-assignment is harmless.
    virtual smart_ptr& operator=(const smart_ptr& o) {
        ++o.m_ref->m_count;
        m_ref->RmvRef();
        m_ref = o.m_ref;
        return *this;
    }
    virtual T& operator*() const { return *m_ref->m_ptr; }
    virtual T* operator->() const { return m_ref->m_ptr; }

    T* get() const { return m_ref->m_ptr; }
    int use_count() const { return m_ref->m_count; }

private:
    Ref* m_ref;
};

} // namespace H
