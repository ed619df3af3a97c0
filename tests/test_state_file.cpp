// State files: a run's state written and read back holds the same bits in every field (also the
// NaNs, infinities, signed zeros and tiny numbers a plot store may hold); a state read into a fresh
// controller goes on exactly as the run that never stopped; a setup without a state opens as a
// setup; and a state part from a newer program, of other counts, cut short, with garbage or
// out-of-range numbers or mutated at random is refused with the file, the line and the reason,
// before the controller is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include "Engine/run_state.h"
#include "Files/state_file.h"
#include "tests/state_systems.h"

namespace {

const int c_plot_interval = 7;

// A controller with the system applied as a setup file applies it, in a fresh program's state.
std::unique_ptr<WorldController> Built(const SetupRecord& setup, unsigned seed = 7) {
    srand(seed);
    velocity_random_reset();
    FreshPlotStore();
    WorldController::_iter = 0;
    std::unique_ptr<WorldController> c = NewController(setup.run.threads);
    ApplySetup(setup, *c);
    c->m_plot_interval = c_plot_interval;
    c->m_sample_potential = true;
    return c;
}

bool RunSteps(WorldController& c, int steps) {
    const long long end = c.m_step + steps;
    c.m_end_time = double(end) * double(c.m_dt);
    if (!RunToEnd(c)) return false;
    return c.m_halt == 0 && c.m_step == end;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class T>
T WithBits(uint64_t bits) {
    T v;
    if (sizeof(T) == 4) {
        const uint32_t b = uint32_t(bits);
        std::memcpy(&v, &b, 4);
    } else {
        std::memcpy(&v, &bits, 8);
    }
    return v;
}

} // namespace

// Each system after a short run with plot samples: text and back hold the same bits, and the text
// of what was read is the text that was written.
TEST(StateFile, RoundTripKeepsEveryBit) {
    for (const StateSystem& system : StateSystems()) {
        SCOPED_TRACE(system.name);
        const SetupRecord setup = StateSetup(system, 2, 1.0);
        std::unique_ptr<WorldController> c = Built(setup);
        ASSERT_TRUE(RunSteps(*c, 40));
        const RunState state = c->Capture();
        ASSERT_FALSE(state.series[c_series_total_energy].x.empty());
        const std::string text = FormatState(setup, state);
        const SavedRun read = ParseSavedRun(text, "s.cvn");
        ASSERT_TRUE(read.has_state);
        EXPECT_TRUE(read.setup == setup);
        EXPECT_TRUE(Identical(read.state, state));
        EXPECT_EQ(FormatState(read.setup, read.state), text);
    }
}

// The values decimals find hardest, in the plot store and the last sample (which may hold
// anything a run published): NaNs of both signs and with payloads, infinities, signed zeros, the
// smallest subnormals, the extremes and neighbours one ulp apart.
TEST(StateFile, SpecialValuesRoundTrip) {
    const SetupRecord setup = StateSetup(StateArgon(), 1, 1.0);
    std::unique_ptr<WorldController> c = Built(setup);
    ASSERT_TRUE(RunSteps(*c, 8));
    RunState state = c->Capture();
    const std::vector<float> floats = {
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        WithBits<float>(0x7fc01234u), WithBits<float>(0xff800001u),  // payloads, the second signalling
        INFINITY, -INFINITY, 0.0f, -0.0f, FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX, WithBits<float>(1),
        WithBits<float>(0x80000001u), 1.0f, std::nextafter(1.0f, 2.0f), 0.1f, 16777216.0f, 1e-45f, 9.999999e-39f};
    const std::vector<double> doubles = {
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        WithBits<double>(0x7ff8000000000123ull), INFINITY, -INFINITY, -0.0, DBL_MIN, DBL_MAX,
        WithBits<double>(1), 0.1, std::nextafter(0.1, 1.0), 5e-324, 1.7976931348623157e308};
    state.series[c_series_wall_pressure].x = floats;
    state.series[c_series_wall_pressure].y = std::vector<float>(floats.rbegin(), floats.rend());
    ASSERT_TRUE(state.has_latest_sample);
    Sample& s = state.latest_sample;
    s.speed_bins = floats;
    s.speed_maxwell = {};
    for (size_t k = 0; k < doubles.size(); ++k) {
        s.time_ps = doubles[k];
        s.rot_kinetic = doubles[(k + 1) % doubles.size()];
        s.virial_pressure = doubles[(k + 2) % doubles.size()];
        for (int m = 0; m < 7; ++m) s.msd[m] = doubles[(k + size_t(m)) % doubles.size()];
        const std::string text = FormatState(setup, state);
        const SavedRun read = ParseSavedRun(text, "special.cvn");
        EXPECT_TRUE(Identical(read.state, state)) << "with " << doubles[k];
    }
    // The dynamics are finite numbers: the ulp neighbours of the positions come back too.
    state.x[0] = std::nextafter(state.x[0], 0.0f);
    state.vy[5] = -0.0f;
    state.az[63] = WithBits<float>(1);
    EXPECT_TRUE(Identical(ParseSavedRun(FormatState(setup, state), "s.cvn").state, state));
}

// A setup file without a state part opens as the setup it is.
TEST(StateFile, SetupWithoutStateOpensAsASetup) {
    if (Element::s_element_list.empty()) Element::GenElementList();
    const SetupRecord setup = StateSetup(StateMixture(), 2, 3.0);
    const std::string text = FormatSetup(setup);
    const SavedRun read = ParseSavedRun(text, "plain.cvn");
    EXPECT_FALSE(read.has_state);
    EXPECT_TRUE(read.setup == setup);
    EXPECT_TRUE(read.setup == ParseSetup(text, "plain.cvn"));
}

// The state read into a new controller, in a program whose random sources, plot store and cadence
// are elsewhere, ends as the run that never stopped: every bit of the record, plot series and last
// sample included (the speed histogram keeps the bins of the last sample, which must come back).
TEST(StateFile, ReadIntoAFreshControllerEndsAsTheUnbrokenRun) {
    for (const StateSystem& system : StateSystems()) {
        for (int threads : {1, 2}) {
            SCOPED_TRACE(std::string(system.name) + ", " + std::to_string(threads) + " threads");
            const SetupRecord setup = StateSetup(system, threads, 1.0);
            std::unique_ptr<WorldController> c = Built(setup);
            ASSERT_TRUE(RunSteps(*c, 60));
            const RunState whole = c->Capture();

            c = Built(setup);
            ASSERT_TRUE(RunSteps(*c, 30));
            const std::string text = FormatState(setup, c->Capture());
            c.reset();

            std::unique_ptr<WorldController> fresh = Built(StateSetup(StateArgon(), 1, 1.0), 99);
            ASSERT_TRUE(RunSteps(*fresh, 5));  // other particles, sources and store
            ApplySavedRun(ParseSavedRun(text, "half.cvn"), *fresh);
            fresh->m_plot_interval = c_plot_interval;
            ASSERT_TRUE(RunSteps(*fresh, 30));
            EXPECT_TRUE(Identical(fresh->Capture(), whole));
        }
    }
}

namespace {

// A saved state of the mixture (atoms, ions, molecules, every series) as text, its setup and the
// controller it came from.
struct Saved {
    SetupRecord setup;
    std::string text;
};

const Saved& MixtureText() {
    static Saved saved;
    if (saved.text.empty()) {
        saved.setup = StateSetup(StateMixture(), 1, 1.0);
        std::unique_ptr<WorldController> c = Built(saved.setup);
        if (!RunSteps(*c, 20)) ADD_FAILURE() << "the mixture's run";
        saved.text = FormatState(saved.setup, c->Capture());
    }
    return saved;
}

std::string Refusal(const std::string& text, const std::string& name = "m.cvn") {
    try {
        ParseSavedRun(text, name);
    } catch (const SetupError& e) {
        return e.what();
    }
    return "";
}

// The 1-based line of the first line starting with `start` at or after line `from`, 0 for none.
int LineOf(const std::string& text, const std::string& start, int from = 1) {
    int line = 1;
    for (size_t at = 0; at < text.size(); ++line) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (line >= from && text.compare(at, start.size(), start) == 0) return line;
        at = end + 1;
    }
    return 0;
}

// Text with line `line` (1-based) replaced.
std::string WithLine(const std::string& text, int line, const std::string& replacement) {
    size_t at = 0;
    for (int k = 1; k < line; ++k) at = text.find('\n', at) + 1;
    const size_t end = text.find('\n', at);
    return text.substr(0, at) + replacement + text.substr(end);
}

std::string LineText(const std::string& text, int line) {
    size_t at = 0;
    for (int k = 1; k < line; ++k) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
}

// The line with its n-th value (0-based) replaced.
std::string WithValue(const std::string& line, size_t n, const std::string& value) {
    std::istringstream in(line);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    tokens.at(n) = value;
    std::string out;
    for (const std::string& t : tokens) out += (out.empty() ? "" : " ") + t;
    return out;
}

std::string Repeated(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t k = 0; k < n; ++k) out += s;
    return out;
}

} // namespace

// Every refusal names the file, the line of the value at fault and the reason, and nothing of the
// file is applied: the controller keeps its particles and clock.
TEST(StateFile, RefusalsNameFileLineAndReason) {
    const Saved& m = MixtureText();
    const std::string& t = m.text;
    const int particles = LineOf(t, "particles ");
    const int molecules = LineOf(t, "molecules ");
    const int first_particle = particles + 1;
    const int distance = LineOf(t, "series distance ");
    const int wall = LineOf(t, "series pressure.wall ");
    const int unfolding = LineOf(t, "unfolding ");
    const int end = LineOf(t, "end");
    ASSERT_GT(particles, 0);
    ASSERT_GT(wall, 0);
    ASSERT_GT(end, 0);
    const std::string p0 = LineText(t, first_particle);
    const std::string q0 = LineText(t, molecules + 1);
    struct Case {
        const char* what;
        std::string text;
        int line;  // 0: the message need not name one
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"newer format", WithLine(t, LineOf(t, "format 1"), "format 2"), LineOf(t, "format 1"),
         "format: written by a newer Corvane (state format 2); this one reads state format 1"},
        {"format zero", WithLine(t, LineOf(t, "format 1"), "format 0"), LineOf(t, "format 1"), "format: unknown state format 0"},
        {"one particle more", WithLine(t, particles, "particles 29"), particles,
         "particles: the state has 29 particles, its composition 24"},
        {"absurd particle count", WithLine(t, particles, "particles 999999999999"), particles,
         "particles: the state has 999999999999 particles, its composition 24"},
        {"one molecule fewer", WithLine(t, molecules, "molecules 7"), molecules,
         "molecules: the state has 7 molecules, its composition 8"},
        {"cut at a line", t.substr(0, t.find('\n', t.find(p0)) + 1), first_particle + 1,
         "particle 2: missing: the state ends before it (the file is cut short)"},
        {"cut in a line", t.substr(0, t.find(p0) + p0.size() / 2), first_particle, "particle 1: expects 9 values, found "},
        {"cut before the end", t.substr(0, t.rfind("end")), 0, "end: missing: the state ends before it"},
        {"garbage number", WithLine(t, first_particle, WithValue(p0, 4, "0.5x")), first_particle,
         "particle 1: \"0.5x\" is not a number"},
        {"hex float", WithLine(t, first_particle, WithValue(p0, 0, "0x1p3")), first_particle,
         "particle 1: \"0x1p3\" is not a number"},
        {"NaN position", WithLine(t, first_particle, WithValue(p0, 1, "nan")), first_particle,
         "particle 1: must be a finite number, not \"nan\""},
        {"infinite velocity", WithLine(t, first_particle, WithValue(p0, 3, "-inf")), first_particle,
         "particle 1: must be a finite number, not \"-inf\""},
        {"1e400 acceleration", WithLine(t, first_particle, WithValue(p0, 8, "1e400")), first_particle,
         "particle 1: \"1e400\" is out of range"},
        {"1e400 in a plot series", WithLine(t, wall + 1, "1e400 0"), wall + 1, "series pressure.wall: \"1e400\" is out of range"},
        {"NaN orientation", WithLine(t, molecules + 1, WithValue(q0, 0, "nan:0x7fc00001")), molecules + 1,
         "molecule 1: must be a finite number"},
        {"ten thousand billion points", WithLine(t, distance, "series distance 10000000000000"), distance,
         "series distance: \"10000000000000\" is out of range (0 to "},
        {"series out of order", WithLine(t, distance, "series speeds 0"), distance,
         "series: expected the series \"distance\" here, found \"speeds\""},
        {"other time step", WithLine(t, LineOf(t, "dt "), "dt 0.1"), LineOf(t, "dt "), "dt: the time step 0.100000001 differs"},
        {"renormalisation count", WithLine(t, LineOf(t, "renormalise "), "renormalise 101"), LineOf(t, "renormalise "),
         "renormalise: \"101\" is out of range (0 to 100)"},
        {"a halted run", WithLine(t, LineOf(t, "halt "), "halt 1"), LineOf(t, "halt "),
         "halt: the run had blown up; its state cannot be continued"},
        {"velocity source", WithLine(t, LineOf(t, "random.velocity "), "random.velocity 2 3 4"), LineOf(t, "random.velocity "),
         "random.velocity: not a saved state of the velocity generator"},
        {"count of words", WithLine(t, LineOf(t, "random.position "), "random.position 5 1 2"), LineOf(t, "random.position "),
         "random.position: says 5 values, the line has 2"},
        {"sign zero", WithLine(t, unfolding + 1, WithValue(LineText(t, unfolding + 1), 4, "0")), unfolding + 1,
         "path of particle 1: a sign must be 1 or -1"},
        {"key out of place", WithLine(t, LineOf(t, "walls "), "wall 0 0 0 0"), LineOf(t, "walls "),
         "walls: expected here, found \"wall\""},
        {"after the end", t + "particles 1\n", end + 1, "nothing may follow the state's end"},
        {"a line of a million values", WithLine(t, first_particle, p0 + Repeated(" 1", 1000000)),
         first_particle, "line: more than 1000 values"},
        {"control bytes", WithLine(t, first_particle, WithValue(p0, 2, "\x1b[31m1")), first_particle,
         "particle 1: \"?[31m1\" is not a number"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string message = Refusal(k.text);
        ASSERT_FALSE(message.empty()) << "accepted";
        const std::string place = k.line > 0 ? "m.cvn: line " + std::to_string(k.line) + ", " : "m.cvn: line ";
        EXPECT_EQ(message.rfind(place, 0), 0u) << message;
        EXPECT_NE(message.find(k.reason), std::string::npos) << message;
    }

    // Through the file and onto a controller: the refused file changes nothing.
    char tmpl[] = "/tmp/corvane-state-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/other.cvn";
    std::ofstream(path) << cases[2].text;
    std::unique_ptr<WorldController> c = Built(StateSetup(StateArgon(), 1, 1.0));
    ASSERT_TRUE(RunSteps(*c, 3));
    const RunState before = c->Capture();
    try {
        ApplySavedRun(ReadSavedRun(path), *c);
        ADD_FAILURE() << "applied";
    } catch (const SetupError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(path + ": line ", 0), 0u) << e.what();
    }
    EXPECT_TRUE(Identical(c->Capture(), before));
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

// Hostile state parts: mutants of a saved state (cut, bytes flipped, lines repeated or dropped,
// values replaced by hostile ones) are either read whole or refused with a short one-line message
// naming the file; none crashes or takes memory beyond the file's size; a mutant read whole also
// applies, or is refused, without harm.
TEST(StateFile, MutantsAreReadWholeOrRefused) {
    const Saved& m = MixtureText();
    const size_t state_at = m.text.find("[state]");
    ASSERT_NE(state_at, std::string::npos);
    static const char* const values[] = {"nan",  "-nan", "inf",   "1e400", "-1",  "99999999999999999999", "",
                                         "0x10", "1e-50", "2147483648", "nan:0xffffffff", "+1", "1.", "#", "1 2"};
    std::mt19937 rng(20261217);
    auto below = [&](size_t n) { return n ? size_t(rng()) % n : 0; };
    std::unique_ptr<WorldController> c = Built(m.setup);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string t = m.text;
        const size_t at = state_at + below(t.size() - state_at);
        switch (below(5)) {
        case 0: t.resize(at); break;
        case 1: t[at] = char(t[at] ^ (1 << below(8))); break;
        case 2: {  // a value replaced
            size_t start = t.rfind(' ', at);
            start = start == std::string::npos || start < state_at ? at : start + 1;
            const size_t stop = t.find_first_of(" \n", start);
            t.replace(start, stop - start, values[below(sizeof values / sizeof *values)]);
            break;
        }
        case 3: {  // a line repeated
            const size_t start = t.rfind('\n', at) + 1, stop = t.find('\n', at);
            if (stop != std::string::npos) t.insert(start, t.substr(start, stop - start + 1));
            break;
        }
        default: {  // a line dropped
            const size_t start = t.rfind('\n', at) + 1, stop = t.find('\n', at);
            if (stop != std::string::npos) t.erase(start, stop - start + 1);
            break;
        }
        }
        SavedRun read;
        try {
            read = ParseSavedRun(t, "mutant.cvn");
        } catch (const SetupError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("mutant.cvn: line ", 0), 0u) << i << ": " << message;
            EXPECT_LT(message.size(), 300u) << i;
            for (unsigned char ch : message) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << i << ": " << message;
            continue;
        }
        ++accepted;
        try {
            ApplySavedRun(read, *c);
        } catch (const SetupError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("mutant.cvn", 0), 0u) << i << ": " << e.what();
        }
    }
    // Most mutants are refused; a few (a flipped digit, a dropped comment) are sound states.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 3000);
}

// Writing: a state that would not open again is refused, and a failed write leaves an older file
// as it was.
TEST(StateFile, WriteRefusesWhatCannotBeReadAndKeepsOlderFiles) {
    char tmpl[] = "/tmp/corvane-state-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/s.cvn";
    std::ofstream(path) << "older state\n";
    const Saved& m = MixtureText();
    RunState state = ParseSavedRun(m.text, "m.cvn").state;
    RunState blown = state;
    blown.vx[3] = INFINITY;
    try {
        WriteStateFile(path, m.setup, blown);
        ADD_FAILURE() << "written";
    } catch (const SetupError& e) {
        EXPECT_EQ(std::string(e.what()), path + ": The particles hold a number that is not finite: the state cannot be continued.");
    }
    EXPECT_EQ(Slurp(path), "older state\n");
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    try {
        WriteStateFile(dir + "/sub", m.setup, state);
        ADD_FAILURE() << "written";
    } catch (const SetupError& e) {
        EXPECT_NE(std::string(e.what()).find("sub: cannot be written (it is a directory)"), std::string::npos) << e.what();
    }
    WriteStateFile(path, m.setup, state);
    EXPECT_EQ(Slurp(path), m.text);
    EXPECT_TRUE(Identical(ReadSavedRun(path).state, state));
    std::system(("rm -rf '" + dir + "'").c_str());
}
