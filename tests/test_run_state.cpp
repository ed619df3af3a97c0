// The run state record: a run taken at one step and put back continues bit for bit as the run
// that never stopped (particles, molecules, clock, plot series), for every system kind, bath and
// thread count; a capture put straight back changes nothing; both random sources rewind; and a
// record that does not fit the roster, or a run that still has its threads, is refused.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>
#include "Engine/run_guard.h"
#include "Engine/run_state.h"
#include "tests/controller_setup.h"

namespace {

const int c_steps = 150;        // N: the record is taken after N steps of 2N
const int c_plot_interval = 7;  // N is no multiple of it, so the record falls between samples
const float c_margin = 0.5f;    // angstrom between the lattice and the walls on every side

// The particle state read from World itself, not through Capture.
struct Particles {
    std::vector<std::pair<const char*, std::vector<float> > > arrays;
    long long step = 0;
    double time = 0;
};

std::vector<float> Copy(const H::V::Hvector& v, int n) { return std::vector<float>(v.data_, v.data_ + n); }

Particles Read(const WorldController& c) {
    const int n = World::m_num, M = World::m_mum;
    Particles p;
    p.arrays = {{"x", Copy(World::m_x, n)},   {"y", Copy(World::m_y, n)},   {"z", Copy(World::m_z, n)},
                {"vx", Copy(World::m_vx, n)}, {"vy", Copy(World::m_vy, n)}, {"vz", Copy(World::m_vz, n)},
                {"ax", Copy(World::m_fx, n)}, {"ay", Copy(World::m_fy, n)}, {"az", Copy(World::m_fz, n)},
                {"jx", Copy(World::m_jx, M)}, {"jy", Copy(World::m_jy, M)}, {"jz", Copy(World::m_jz, M)},
                {"tx", Copy(World::m_tx, M)}, {"ty", Copy(World::m_ty, M)}, {"tz", Copy(World::m_tz, M)}};
    std::vector<float> q;
    for (int k = 0; k < M; ++k)
        for (float e : {World::m_q[k].w, World::m_q[k].x, World::m_q[k].y, World::m_q[k].z}) q.push_back(e);
    p.arrays.push_back({"q", q});
    p.step = c.m_step;
    p.time = c.Time();
    return p;
}

// The first difference in bits, "" when there is none.
std::string FirstDifference(const Particles& a, const Particles& b) {
    if (a.step != b.step) return "step " + std::to_string(a.step) + " / " + std::to_string(b.step);
    if (std::memcmp(&a.time, &b.time, sizeof a.time) != 0) return "time";
    for (size_t k = 0; k < a.arrays.size(); ++k) {
        const std::vector<float>&u = a.arrays[k].second, &v = b.arrays[k].second;
        if (u.size() != v.size()) return std::string(a.arrays[k].first) + " length";
        for (size_t i = 0; i < u.size(); ++i)
            if (std::memcmp(&u[i], &v[i], sizeof(float)) != 0)
                return std::string(a.arrays[k].first) + "[" + std::to_string(i) + "] " + std::to_string(u[i]) + " / " +
                       std::to_string(v[i]);
    }
    return "";
}

// Systems on a lattice whose outer sites stand c_margin from the walls, so that the walls (and
// the wall bath's factor) act within the run.
struct System {
    const char* name;
    std::vector<ParticleGroup> groups;
    float box;  // every edge, angstrom
};

System Argon() {
    LatticeLocation l;
    l.coef = 3.82f;
    l.nx = l.ny = 4;
    l.origin_x = l.origin_y = l.origin_z = c_margin;
    return {"Argon", {Group(c_ar, 64, MaxwellVelocity(), l)}, 3 * l.coef + 2 * c_margin};
}

System RockSalt() {
    StaggeredLocation even;
    even.origin_x = even.origin_y = even.origin_z = c_margin;
    StaggeredLocation odd = even;
    odd.mode = 1;
    return {"RockSalt",
            {Group(c_na, 32, MaxwellVelocity(), even), Group(c_cl, 32, MaxwellVelocity(), odd)},
            3 * even.coef + 2 * c_margin};
}

System Water() {
    LatticeLocation l;
    l.coef = 3.1f;
    l.origin_x = l.origin_y = l.origin_z = c_margin;
    return {"Water", {Group(c_water, 27, MaxwellVelocity(), l)}, 2 * l.coef + 2 * c_margin};
}

enum class Bath { None, Berendsen, Wall };

struct Case {
    System (*system)();
    Bath bath;
    int threads;
};

void PrintTo(const Case& k, std::ostream* os) {
    static const char* const baths[] = {"adiabatic", "Berendsen", "wall bath"};
    *os << k.system().name << ", " << baths[int(k.bath)] << ", " << k.threads << " threads";
}

// A controller over a fresh process's random sources, cadence and plot store, with the system
// built and the bath set; the same start every time.
std::unique_ptr<WorldController> Fresh(const std::vector<ParticleGroup>& groups, int threads) {
    FreshProcess(7);
    std::unique_ptr<WorldController> c = NewController(threads);
    for (const ParticleGroup& g : groups) c->AppendAtom(g);
    c->UpdateAtoms();
    c->SetClock(0);
    c->m_plot_interval = c_plot_interval;
    c->m_sample_potential = true;
    return c;
}

std::unique_ptr<WorldController> Fresh(const Case& k) {
    const System s = k.system();
    std::unique_ptr<WorldController> c = Fresh(s.groups, k.threads);
    c->m_box_x = c->m_box_y = c->m_box_z = s.box;
    c->SetTemperature(400.0f / 300);  // above the start: a bath has something to do
    c->m_thermostat_on = k.bath == Bath::Berendsen;
    c->m_thermostat_mode = k.bath == Bath::Berendsen ? 3 : 0;
    c->m_wall_thermostat = k.bath == Bath::Wall;
    return c;
}

// Runs `steps` more steps through the run loop; false (with the reason reported) when the run
// did not end there.
bool RunSteps(WorldController& c, int steps) {
    const long long end = c.m_step + steps;
    c.m_end_time = double(end) * double(c.m_dt);
    if (!RunToEnd(c)) {
        ADD_FAILURE() << "the run did not end";
        return false;
    }
    if (c.m_halt != 0 || c.m_step != end) {
        ADD_FAILURE() << "the run stopped at step " << c.m_step << " (halt " << c.m_halt << "), not " << end;
        return false;
    }
    return true;
}

class Continuation : public ::testing::TestWithParam<Case> {};

} // namespace

// 2N steps in one run, against N steps, Capture, N steps, Restore, N steps from the same start.
// The run after N + N without the record shows that stopping and starting alone loses nothing;
// the branch after Restore must then end in the same bits: particles, molecules, accelerations,
// torques, clock, every plot series (no point missing or repeated where the record was taken),
// the last sample, the cadence and renormalisation counters and both random sources.
TEST_P(Continuation, RestoredBranchEndsAsTheUninterruptedRun) {
    const Case k = GetParam();
    std::unique_ptr<WorldController> c = Fresh(k);
    ASSERT_TRUE(RunSteps(*c, 2 * c_steps));
    const Particles whole = Read(*c);
    const std::vector<Plotter::Series> whole_series = AllSeries();
    const RunState whole_state = c->Capture();
    // Samples at steps 1, 1 + 7, ...: the comparison below is not one of empty series.
    ASSERT_EQ(whole_series[c_series_trans_temperature].x.size(), size_t((2 * c_steps - 1) / c_plot_interval + 1));
    ASSERT_EQ(whole_series[c_series_total_energy].x.size(), whole_series[c_series_trans_temperature].x.size());

    c = Fresh(k);
    ASSERT_TRUE(RunSteps(*c, c_steps));
    const RunState middle = c->Capture();
    const Particles at_middle = Read(*c);
    EXPECT_EQ(middle.step, c_steps);
    ASSERT_TRUE(RunSteps(*c, c_steps));
    EXPECT_EQ(FirstDifference(whole, Read(*c)), "") << "stopped and started again";
    EXPECT_TRUE(Identical(whole_state, c->Capture())) << "stopped and started again";

    c->Restore(middle);
    EXPECT_EQ(FirstDifference(at_middle, Read(*c)), "") << "as taken";
    ASSERT_TRUE(RunSteps(*c, c_steps));
    EXPECT_EQ(FirstDifference(whole, Read(*c)), "");
    const std::vector<Plotter::Series> branch_series = AllSeries();
    for (int id = 0; id < c_series_count; ++id) {
        EXPECT_TRUE(SameBits(whole_series[size_t(id)].x, branch_series[size_t(id)].x)) << SeriesName(id);
        EXPECT_TRUE(SameBits(whole_series[size_t(id)].y, branch_series[size_t(id)].y)) << SeriesName(id);
    }
    EXPECT_TRUE(Identical(whole_state, c->Capture()));
}

namespace {

std::vector<Case> EveryCase() {
    std::vector<Case> cases;
    for (System (*s)() : {&Argon, &RockSalt, &Water})
        for (Bath b : {Bath::None, Bath::Berendsen, Bath::Wall})
            for (int threads : {1, 2, 3}) cases.push_back(Case{s, b, threads});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* const baths[] = {"Adiabatic", "Berendsen", "WallBath"};
    return std::string(info.param.system().name) + baths[int(info.param.bath)] + std::to_string(info.param.threads) +
           "Threads";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(SystemsBathsThreads, Continuation, ::testing::ValuesIn(EveryCase()), CaseName);

// A record put straight back changes nothing: particles, clock, counters, random sources, plots.
TEST(RunState, CaptureThenRestoreIsTheIdentity) {
    std::unique_ptr<WorldController> c = Fresh({Water().groups}, 2);
    c->m_thermostat_on = true;
    c->m_thermostat_mode = 3;
    ASSERT_TRUE(RunSteps(*c, 130));  // past a renormalisation, between two samples
    const Particles before = Read(*c);
    const std::vector<Plotter::Series> series = AllSeries();
    const float time = c->m_time, stop_time = c->m_stop_time;
    const RunState s = c->Capture();
    EXPECT_EQ(s.renormalise_count, 30);
    EXPECT_EQ(s.plot_steps, (130 - 1) % c_plot_interval + 1);

    c->Restore(s);
    EXPECT_EQ(FirstDifference(before, Read(*c)), "");
    EXPECT_EQ(c->m_time, time);
    EXPECT_EQ(c->m_stop_time, stop_time);
    const std::vector<Plotter::Series> after = AllSeries();
    for (int id = 0; id < c_series_count; ++id) EXPECT_TRUE(SameBits(series[size_t(id)].y, after[size_t(id)].y)) << id;
    EXPECT_TRUE(Identical(s, c->Capture()));
}

// A run that blew up, rewound to a record taken before, is sound again and runs on; the guard's
// verdict belongs to the state it judged.
TEST(RunState, RewindingPastABlowUpClearsTheHalt) {
    std::unique_ptr<WorldController> c = Fresh({Group(c_ar, 8)}, 1);
    ASSERT_TRUE(RunSteps(*c, 5));
    const RunState s = c->Capture();
    const Particles before = Read(*c);
    c->SetVelocity(0, 1e4f, 0, 0);
    c->m_end_time = double(c->m_step + 5) * double(c->m_dt);
    ASSERT_TRUE(RunToEnd(*c));
    ASSERT_EQ(c->m_halt, int(RunHalt::TooHot));
    c->Restore(s);
    EXPECT_EQ(c->m_halt, 0);
    EXPECT_EQ(FirstDifference(before, Read(*c)), "");
    EXPECT_TRUE(RunSteps(*c, 5));
}

// Taking a record draws nothing, and putting it back rewinds both sources: rebuilding the
// particles (random sphere positions and orientations from rand(), velocities and spins from the
// velocity generator) after Restore gives the particles the first rebuild gave.
TEST(RunState, RestoreRewindsBothRandomSources) {
    RandomSphereLocation sphere;
    sphere.radius = 10;
    std::unique_ptr<WorldController> c = Fresh({Group(c_water, 5, MaxwellVelocity(), sphere)}, 1);
    auto draws = [] {
        std::vector<long> d;
        for (int i = 0; i < 4; ++i) d.push_back(rand());
        for (int i = 0; i < 4; ++i) d.push_back(velocity_random());
        return d;
    };
    srand(11);
    velocity_random_reset();
    const std::vector<long> expected = draws();
    srand(11);
    velocity_random_reset();
    const RunState s = c->Capture();
    EXPECT_EQ(draws(), expected);

    c->Restore(s);
    c->UpdateAtoms();
    const Particles first = Read(*c);
    const std::vector<long> then = draws();
    c->Restore(s);
    c->UpdateAtoms();
    EXPECT_EQ(FirstDifference(first, Read(*c)), "");
    EXPECT_EQ(draws(), then);
    // Without Restore the sources go on and the next rebuild differs.
    c->UpdateAtoms();
    EXPECT_NE(FirstDifference(first, Read(*c)), "");
}

// A record that does not fit the controller's roster or does not hold together is refused with
// its reason, and nothing changes.
TEST(RunState, RestoreRefusesARecordThatDoesNotFit) {
    struct Refusal {
        const char* what;
        std::vector<ParticleGroup> taken_from;
        std::vector<ParticleGroup> restored_to;
        void (*edit)(WorldController&);  // after the roster is built
        void (*spoil)(RunState&);
        const char* message;
    };
    LatticeLocation spaced;
    spaced.coef = 3.2f;
    const std::vector<ParticleGroup> argon = {Group(c_ar, 8)}, water = {Group(c_water, 8, MaxwellVelocity(), spaced)};
    const Refusal cases[] = {
        {"a particle fewer", argon, {Group(c_ar, 7)}, nullptr, nullptr, c_state_other_roster},
        {"a particle more", argon, {Group(c_ar, 9)}, nullptr, nullptr, c_state_other_roster},
        {"atoms for molecules", water, {Group(c_ar, 8)}, nullptr, nullptr, c_state_other_roster},
        {"a group added, not built", argon, argon, [](WorldController& c) { c.AppendAtom(Group(c_ne, 1)); }, nullptr,
         c_state_other_roster},
        {"a position short", argon, argon, nullptr, [](RunState& s) { s.x.pop_back(); }, c_state_malformed},
        {"an orientation short", water, water, nullptr, [](RunState& s) { s.qz.pop_back(); }, c_state_malformed},
        {"a rear pointer past the table", argon, argon, nullptr,
         [](RunState& s) { s.position_random[0] = 5 * 31 + 3; }, c_state_malformed},
        {"a velocity table of another size", argon, argon, nullptr, [](RunState& s) { s.velocity_random.pop_back(); },
         c_state_malformed},
        {"a renormalisation count past 100", water, water, nullptr, [](RunState& s) { s.renormalise_count = 101; },
         c_state_malformed},
        {"a negative step", argon, argon, nullptr, [](RunState& s) { s.step = -1; }, c_state_malformed},
    };
    for (const Refusal& k : cases) {
        std::unique_ptr<WorldController> c = Fresh(k.taken_from, 1);
        ASSERT_TRUE(RunSteps(*c, 3)) << k.what;
        RunState record = c->Capture();
        if (k.spoil) k.spoil(record);
        c = Fresh(k.restored_to, 1);
        ASSERT_TRUE(RunSteps(*c, 2)) << k.what;
        if (k.edit) k.edit(*c);
        const RunState before = c->Capture();
        std::string thrown;
        try {
            c->Restore(record);
        } catch (const char* m) {
            thrown = m;
        }
        EXPECT_EQ(thrown, k.message) << k.what;
        EXPECT_TRUE(Identical(before, c->Capture())) << k.what;
    }
}

// While a run's threads exist, running or ended by themselves and not yet joined, the run
// thread may still write the state: neither Capture nor Restore touches it.
TEST(RunState, RefusedWhileARunHasItsThreads) {
    std::unique_ptr<WorldController> c = Fresh({Group(c_ar, 8)}, 2);
    const RunState s = c->Capture();
    auto refused = [&] {
        std::string taken, put;
        try {
            c->Capture();
        } catch (const char* m) {
            taken = m;
        }
        try {
            c->Restore(s);
        } catch (const char* m) {
            put = m;
        }
        return taken == c_state_while_running && put == c_state_while_running;
    };
    c->m_end_time = 1e30;
    ASSERT_TRUE(c->Start());
    EXPECT_TRUE(refused()) << "running";
    c->Stop();

    c->m_end_time = double(c->m_step + 2) * double(c->m_dt);
    ASSERT_TRUE(c->Start());
    while (c->m_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(refused()) << "ended, not joined";
    c->Stop();
    EXPECT_NO_THROW(c->Restore(s));
}
