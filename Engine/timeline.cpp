// The kept moments of a run: taking them (run thread and window thread), thinning them within the
// budget, and putting one back.
#include "Engine/timeline.h"
#include <algorithm>
#include <utility>
#include "Engine/world_controller.h"

const char* const Timeline::c_no_such_moment = "The timeline holds no such moment.";

namespace {

// Series that every sample replaces whole rather than extends: a moment keeps their contents.
bool Replaced(size_t id) {
    return id == size_t(c_series_distance) || id == size_t(c_series_speeds) || id == size_t(c_series_speeds_maxwell) ||
           id == size_t(c_series_pair_distance);
}

template <class T>
size_t Held(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

void Copy(std::vector<float>& to, const H::V::Hvector& from, int n) { to.assign(from.data_, from.data_ + std::max(0, n)); }

} // namespace

struct Timeline::Moment {
    // The run state, its series holding only the replaced ones; the others are in `lengths`.
    RunState state;
    std::vector<size_t> lengths;  // per series: points it held
    long long ordinal = 0;        // samples counted when taken
    bool on_grid = true;          // taken at a due sample (not at a start or a stop)
    size_t bytes = 0;             // as counted in Timeline::m_bytes

    size_t Measure() const {
        const RunState& s = state;
        size_t b = sizeof(Moment) + Held(lengths);
        for (const std::vector<float>* v : {&s.x, &s.y, &s.z, &s.vx, &s.vy, &s.vz, &s.ax, &s.ay, &s.az, &s.qw, &s.qx,
                                            &s.qy, &s.qz, &s.jx, &s.jy, &s.jz, &s.tx, &s.ty, &s.tz})
            b += Held(*v);
        b += Held(s.position_random) + Held(s.velocity_random);
        b += Held(s.unfold.image) + Held(s.unfold.sign) + Held(s.unfold.origin);
        b += Held(s.series);
        for (const Plotter::Series& r : s.series) b += Held(r.x) + Held(r.y) + r.name.capacity();
        const Sample& l = s.latest_sample;
        for (const std::vector<float>* v : {&l.distance_bins, &l.distance_counts, &l.speed_bins, &l.speed_density,
                                            &l.speed_maxwell, &l.pair_bins, &l.pair_g})
            b += Held(*v);
        return b;
    }
};

Timeline::Timeline(size_t budget_bytes) : m_budget(budget_bytes) {}

Timeline::~Timeline() = default;

void Timeline::Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_moments.clear();
    m_pool.clear();
    m_bytes = 0;
    m_samples = 0;
    m_stride = 1;
}

void Timeline::SetBudget(size_t bytes) {
    std::lock_guard<std::mutex> g(m_lock);
    m_budget = bytes;
    // What thinning frees here is let go at once. A buffer the run thread holds stays counted.
    const auto release = [this] {
        for (const std::unique_ptr<Moment>& m : m_pool) m_bytes -= m->bytes;
        m_pool.clear();
    };
    release();
    while (m_bytes > m_budget && Thin()) release();
}

size_t Timeline::Budget() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_budget;
}

std::unique_ptr<Timeline::Moment> Timeline::FromState(RunState&& s, long long ordinal, bool on_grid) const {
    std::unique_ptr<Moment> m(new Moment);
    m->lengths.resize(s.series.size());
    for (size_t id = 0; id < s.series.size(); ++id) {
        m->lengths[id] = std::min(s.series[id].x.size(), s.series[id].y.size());
        if (!Replaced(id)) {
            s.series[id].x = std::vector<float>();
            s.series[id].y = std::vector<float>();
        }
    }
    m->state = std::move(s);
    m->ordinal = ordinal;
    m->on_grid = on_grid;
    return m;
}

void Timeline::RunStarting(const WorldController& c) {
    RunState s = c.Capture();
    std::lock_guard<std::mutex> g(m_lock);
    m_position_random = s.position_random;
    m_velocity_random = s.velocity_random;
    if (!m_moments.empty()) return;
    m_samples = 0;
    m_stride = 1;
    std::unique_ptr<Moment> m = FromState(std::move(s), 0, true);
    m->bytes = 0;
    Keep(std::move(m));
}

void Timeline::RunStopped(const WorldController& c) {
    RunState s = c.Capture();
    std::lock_guard<std::mutex> g(m_lock);
    if (m_moments.empty() || m_moments.back()->state.step == s.step) return;
    std::unique_ptr<Moment> fresh = FromState(std::move(s), m_samples, false);
    std::unique_ptr<Moment> room = Room(fresh->Measure());
    // The buffer found is counted already; the record taken replaces it.
    fresh->bytes = room->bytes;
    Keep(std::move(fresh));
}

std::unique_ptr<Timeline::Moment> Timeline::Room(size_t need) {
    const auto over = [&] { return m_pool.empty() && m_bytes + need > m_budget; };
    for (int doublings = 0; over() && doublings < 48 && Thin(); ++doublings) {
    }
    if (over() && m_moments.size() >= 2) {
        // Only the first and the last are left: the newest moment replaces the last.
        m_pool.push_back(std::move(m_moments.back()));
        m_moments.pop_back();
    }
    if (m_pool.empty()) return std::unique_ptr<Moment>(new Moment);
    std::unique_ptr<Moment> m = std::move(m_pool.back());
    m_pool.pop_back();
    return m;
}

bool Timeline::Thin() {
    if (m_moments.size() <= 2) return false;
    m_stride *= 2;
    const size_t last = m_moments.size() - 1;
    std::vector<std::unique_ptr<Moment> > kept;
    for (size_t i = 0; i <= last; ++i) {
        Moment& m = *m_moments[i];
        if (i == 0 || i == last || (m.on_grid && m.ordinal % m_stride == 0)) kept.push_back(std::move(m_moments[i]));
        else m_pool.push_back(std::move(m_moments[i]));
    }
    const bool dropped = kept.size() < m_moments.size();
    m_moments = std::move(kept);
    return dropped;
}

void Timeline::Keep(std::unique_ptr<Moment> m) {
    const size_t now = m->Measure();
    m_bytes = m_bytes - m->bytes + now;
    m->bytes = now;
    m_moments.push_back(std::move(m));
}

void Timeline::Sampled(const WorldController& c, int plot_steps) {
    std::unique_ptr<Moment> m;
    long long ordinal = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_samples;
        if (m_moments.empty() || m_samples % m_stride != 0) return;
        ordinal = m_samples;
        m = Room(m_moments.back()->bytes);
    }
    // The buffer is this thread's alone until Keep: fill it without the lock, reusing its storage.
    RunState& s = m->state;
    const int n = World::m_num, M = World::m_mum;
    s.particles = n;
    s.molecules = M;
    // After the step the force accumulators hold accelerations (force / mass).
    const std::pair<std::vector<float>*, const H::V::Hvector*> per_particle[] = {
        {&s.x, &World::m_x},   {&s.y, &World::m_y},   {&s.z, &World::m_z},   {&s.vx, &World::m_vx}, {&s.vy, &World::m_vy},
        {&s.vz, &World::m_vz}, {&s.ax, &World::m_fx}, {&s.ay, &World::m_fy}, {&s.az, &World::m_fz}};
    for (const auto& a : per_particle) Copy(*a.first, *a.second, n);
    for (std::vector<float>* v : {&s.qw, &s.qx, &s.qy, &s.qz}) v->resize(size_t(std::max(0, M)));
    for (int k = 0; k < M; ++k) {
        s.qw[size_t(k)] = World::m_q[size_t(k)].w;
        s.qx[size_t(k)] = World::m_q[size_t(k)].x;
        s.qy[size_t(k)] = World::m_q[size_t(k)].y;
        s.qz[size_t(k)] = World::m_q[size_t(k)].z;
    }
    const std::pair<std::vector<float>*, const H::V::Hvector*> per_molecule[] = {
        {&s.jx, &World::m_jx}, {&s.jy, &World::m_jy}, {&s.jz, &World::m_jz},
        {&s.tx, &World::m_tx}, {&s.ty, &World::m_ty}, {&s.tz, &World::m_tz}};
    for (const auto& a : per_molecule) Copy(*a.first, *a.second, M);
    s.step = c.m_step;
    s.dt = c.m_dt;
    s.renormalise_count = WorldController::_iter.load();
    s.plot_steps = plot_steps;
    s.plot_cadence_started = true;
    s.halt = c.m_halt.load();
    // Written by the window thread only between runs.
    s.position_random = m_position_random;
    s.velocity_random = m_velocity_random;
    s.walls = c.m_observables.walls;
    s.unfold = c.m_observables.unfold;
    s.external_work = c.m_reach.work;
    // This step published its sample: the store's lengths now, and the sample as Capture keeps it.
    s.has_latest_sample = true;
    s.latest_sample = c.m_sample;
    s.latest_sample.distance_bins.clear();
    s.latest_sample.distance_counts.clear();
    s.latest_sample.pair_bins.clear();
    s.latest_sample.pair_g.clear();
    {
        std::lock_guard<std::mutex> g(Plotter::m_series_lock);
        const std::vector<Plotter::Series>& store = Plotter::m_series;
        m->lengths.resize(store.size());
        s.series.resize(store.size());
        for (size_t id = 0; id < store.size(); ++id) {
            m->lengths[id] = std::min(store[id].x.size(), store[id].y.size());
            Plotter::Series& to = s.series[id];
            to.name = store[id].name;
            if (Replaced(id)) {
                to.x = store[id].x;
                to.y = store[id].y;
            } else {
                to.x.clear();
                to.y.clear();
            }
        }
    }
    m->ordinal = ordinal;
    m->on_grid = true;
    std::lock_guard<std::mutex> g(m_lock);
    // A sample moment that thinning kept only for being the last is off the grid now.
    if (m_moments.size() >= 2 && m_moments.back()->on_grid && m_moments.back()->ordinal % m_stride != 0) {
        m_pool.push_back(std::move(m_moments.back()));
        m_moments.pop_back();
    }
    Keep(std::move(m));
}

size_t Timeline::Size() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_moments.size();
}

std::vector<long long> Timeline::Steps() const {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<long long> steps;
    for (const std::unique_ptr<Moment>& m : m_moments) steps.push_back(m->state.step);
    return steps;
}

std::vector<long long> Timeline::Ordinals() const {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<long long> out;
    for (const std::unique_ptr<Moment>& m : m_moments) out.push_back(m->ordinal);
    return out;
}

int Timeline::Stride() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_stride;
}

size_t Timeline::Bytes() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_bytes;
}

size_t Timeline::IndexAtOrBefore(long long step) const {
    std::lock_guard<std::mutex> g(m_lock);
    size_t i = 0;
    while (i + 1 < m_moments.size() && m_moments[i + 1]->state.step <= step) ++i;
    return i;
}

RunState Timeline::StateAt(size_t i) const {
    std::lock_guard<std::mutex> g(m_lock);
    if (i >= m_moments.size()) throw c_no_such_moment;
    const Moment& m = *m_moments[i];
    RunState s = m.state;
    std::lock_guard<std::mutex> p(Plotter::m_series_lock);
    const std::vector<Plotter::Series>& store = Plotter::m_series;
    s.series.resize(std::max(store.size(), m.lengths.size()));
    for (size_t id = 0; id < s.series.size(); ++id) {
        Plotter::Series& to = s.series[id];
        if (id < store.size()) to.name = store[id].name;
        if (Replaced(id) || id >= store.size()) continue;
        // A series the window emptied since (a new origin of the displacements) keeps what is left.
        const size_t n = std::min({id < m.lengths.size() ? m.lengths[id] : 0, store[id].x.size(), store[id].y.size()});
        to.x.assign(store[id].x.begin(), store[id].x.begin() + long(n));
        to.y.assign(store[id].y.begin(), store[id].y.begin() + long(n));
    }
    return s;
}

void Timeline::ShowAt(size_t i, WorldController& c) const {
    std::lock_guard<std::mutex> g(m_lock);
    if (i >= m_moments.size()) throw c_no_such_moment;
    c.Restore(m_moments[i]->state, false);
}

void Timeline::BranchAt(size_t i, WorldController& c) {
    const RunState s = StateAt(i);
    c.Restore(s);  // throws, changing nothing, while a run has its threads
    std::lock_guard<std::mutex> g(m_lock);
    while (m_moments.size() > i + 1) {
        m_bytes -= m_moments.back()->bytes;
        m_moments.pop_back();
    }
    m_samples = m_moments[i]->ordinal;
}
