/*
 * Saves a run as one text and reads it back: FormatState writes the setup's TOML text, a blank
 * line, then the state part as keyword lines, and WriteStateFile hands the whole text to
 * WriteTextFile. Reading goes the other way: ParseSavedRun finds the marker line with MarkerAt,
 * parses the text before it as a setup, then a Reader walks the rest while ReadStatePart expects
 * each keyword in the order WriteStatePart emits it. Every count in the state is checked against
 * Composition, which is derived from the parsed setup, so a state reads only together with the
 * composition it was saved with. ApplySavedRun applies the setup and then the state, and puts the
 * old roster back if Restore refuses.
 */
#include "Files/state_file.h"
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>
#include "Engine/distributions.h"
#include "Engine/run_guard.h"
#include "Engine/world_controller.h"
#include "Files/atomic_file.h"
#include "Model/atoms.h"
#include "Model/units.h"

// The state part is plain lines of a keyword and its values, in a fixed order, written by the
// program (not a TOML table: toml11 costs about a microsecond and a few hundred bytes per value,
// and 50,000 particles are half a million values). Numbers are the shortest decimals that read
// back to the same bits (std::to_chars / std::from_chars): exact like hexadecimal floats, about
// two thirds of their size, readable by people and by every tool that reads numbers, and the
// fastest of the three to write and read here. NaNs, which decimals cannot tell apart, are
// written "nan" or "-nan" for the processor's usual ones and "nan:0x..." with their bits
// otherwise. Blocks of rows (particles, molecules, series points) give their count first; a
// count is checked against the composition, or against the bytes left in the file, before any
// memory is taken for it. The part ends with "end", so a file cut short at a line is refused too.

namespace {

using std::string_view;

// ---------------------------------------------------------------------------------------------
// Writing

template <class T>
struct Bits;
// For each floating type: the unsigned integer of the same width, the two NaN patterns written as
// "nan" and "-nan", and how many hex digits any other NaN's bits take.
template <>
struct Bits<float> {
    typedef uint32_t type;
    static constexpr type nan = 0x7fc00000u, minus_nan = 0xffc00000u;
    static constexpr int hex_digits = 8;
};
template <>
struct Bits<double> {
    typedef uint64_t type;
    static constexpr type nan = 0x7ff8000000000000ull, minus_nan = 0xfff8000000000000ull;
    static constexpr int hex_digits = 16;
};

// Copies the bytes with memcpy instead of a cast, which keeps the read defined. Used both to spell
// NaNs and, in ReadStatePart, to compare the time step bit for bit.
template <class T>
typename Bits<T>::type BitsOf(T v) {
    typename Bits<T>::type b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Appends to a string the caller owns. m_first gives every item after the first on a line one
// separating space: Key starts a line without one and End closes it, so calls must go Key, values,
// End. Counted writes the vector's size before its elements, which the reader's Counted needs to
// check the line.
class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) {}

    template <class T>
    Writer& Num(T v) {
        static_assert(std::is_floating_point<T>::value, "a float or a double");
        Space();
        char b[40];
        // Decimals cannot tell NaNs apart, so a NaN keeps its exact bits. Any pattern other than
        // the two named ones is written as "nan:0x" and zero-padded hex to the full width, for a
        // float always 8 digits, because the reader refuses any other length.
        if (std::isnan(v)) {
            const auto bits = BitsOf(v);
            if (bits == Bits<T>::nan) m_out += "nan";
            else if (bits == Bits<T>::minus_nan) m_out += "-nan";
            else {
                std::snprintf(b, sizeof b, "nan:0x%0*llx", Bits<T>::hex_digits, (unsigned long long)bits);
                m_out += b;
            }
            return *this;
        }
        // to_chars without a precision gives the shortest decimal that reads back to the same
        // bits; the longest such double is about 24 characters, well inside the buffer.
        const std::to_chars_result r = std::to_chars(b, b + sizeof b, v);
        m_out.append(b, r.ptr);
        return *this;
    }
    Writer& Int(long long v) {
        Space();
        char b[24];
        // 24 bytes hold the 20 characters of LLONG_MIN.
        const std::to_chars_result r = std::to_chars(b, b + sizeof b, v);
        m_out.append(b, r.ptr);
        return *this;
    }
    Writer& Word(const char* w) {
        Space();
        m_out += w;
        return *this;
    }
    // Starts a line with its keyword.
    Writer& Key(const char* key) {
        m_out += key;
        m_first = false;
        return *this;
    }
    void End() {
        m_out += '\n';
        m_first = true;
    }
    // Comment lines bypass Key and End and leave m_first alone, so they belong only between
    // complete lines; a comment written mid-line would end up inside that line.
    void Comment(const std::string& text) { m_out += "# " + text + "\n"; }
    template <class T>
    Writer& Counted(const std::vector<T>& v) {
        Int((long long)v.size());
        for (T x : v) {
            if constexpr (std::is_floating_point<T>::value) Num(x);
            else Int(x);
        }
        return *this;
    }

private:
    void Space() {
        if (!m_first) m_out += ' ';
        m_first = false;
    }
    std::string& m_out;
    bool m_first = true;
};

// Must match ReadSample line for line. The pressure line holds the flag, the wall pressure, the
// per-axis values and the virial pressure, and ReadSample expects exactly six values there (three
// axes); likewise the msd line must hold one value per msd series kind after its flag.
void WriteSample(Writer& w, const Sample& s) {
    w.Key("sample.time").Num(s.time_ps).Num(s.energy_time_ps).End();
    w.Key("sample.temperature").Num(s.trans_temperature).Num(s.rot_temperature).End();
    w.Key("sample.kinetic").Num(s.trans_kinetic).Num(s.rot_kinetic).End();
    w.Key("sample.potential").Int(s.has_potential).Num(s.potential).End();
    w.Key("sample.external_work").Num(s.external_work).End();
    w.Key("sample.distances").Int(s.has_distances).End();
    w.Key("sample.pressure").Int(s.has_pressure).Num(s.wall_pressure);
    for (double p : s.wall_pressure_axis) w.Num(p);
    w.Num(s.virial_pressure).End();
    w.Key("sample.speed_bins").Counted(s.speed_bins).End();
    w.Key("sample.speed_density").Counted(s.speed_density).End();
    w.Key("sample.speed_maxwell").Counted(s.speed_maxwell).End();
    w.Key("sample.pair_distances").Int(s.has_pair_distances).End();
    w.Key("sample.msd").Int(s.has_msd);
    for (double m : s.msd) w.Num(m);
    w.End();
}

// The line order here is the order ReadStatePart demands; adding, dropping or moving a line needs
// the same change in the reader and, for the old files, a new c_state_format.
void WriteStatePart(std::string& out, const RunState& s) {
    Writer w(out);
    out += c_state_marker;
    out += '\n';
    w.Comment("The run's state when it was saved; Corvane continues the run exactly from here. Written");
    w.Comment("by the program, in this order: every number is the shortest decimal that reads back to");
    w.Comment("the same bits (edit nothing by hand, or the continuation is no longer that run's).");
    w.Key("format").Int(c_state_format).End();
    char at[96];
    // Only a comment for people: the saved time in picoseconds, from step times dt. The reader
    // skips it and reads step and dt.
    std::snprintf(at, sizeof at, "the clock: step and time step (engine units); %.6f ps", EngineToPs(double(s.step) * double(s.dt)));
    w.Comment(at);
    w.Key("step").Int(s.step).End();
    w.Key("dt").Num(s.dt).End();
    w.Comment("steps since the orientations' renormalisation; plot cadence (steps, started); the guard's halt");
    w.Key("renormalise").Int(s.renormalise_count).End();
    w.Key("plot_cadence").Int(s.plot_steps).Int(s.plot_cadence_started).End();
    w.Key("halt").Int(s.halt).End();
    w.Comment("work from outside (k_B 300 K); the walls' momentum per axis and passes since the last sample");
    w.Key("external_work").Num(s.external_work).End();
    w.Key("walls").Num(s.walls.momentum[0]).Num(s.walls.momentum[1]).Num(s.walls.momentum[2]).Int(s.walls.steps).End();
    w.Comment("the random sources in the C library's saved form: word count, then the words");
    w.Key("random.position").Counted(s.position_random).End();
    w.Key("random.velocity").Counted(s.velocity_random).End();
    w.Comment("x y z vx vy vz ax ay az, one particle a line in roster order (angstrom, engine units)");
    w.Key("particles").Int(s.particles).End();
    // One line of nine values per particle in roster order; it reads s.particles entries from each
    // of the nine vectors, so they must be at least that long.
    for (size_t i = 0; i < size_t(s.particles); ++i)
        w.Num(s.x[i]).Num(s.y[i]).Num(s.z[i]).Num(s.vx[i]).Num(s.vy[i]).Num(s.vz[i]).Num(s.ax[i]).Num(s.ay[i]).Num(s.az[i]).End();
    w.Comment("qw qx qy qz jx jy jz tx ty tz: orientation, angular momentum and torque of each molecule");
    w.Key("molecules").Int(s.molecules).End();
    for (size_t k = 0; k < size_t(s.molecules); ++k)
        w.Num(s.qw[k]).Num(s.qx[k]).Num(s.qy[k]).Num(s.qz[k]).Num(s.jx[k]).Num(s.jy[k]).Num(s.jz[k]).Num(s.tx[k]).Num(s.ty[k]).Num(s.tz[k]).End();
    w.Comment("unfolded paths: particles (0 before the first run), has origin; per particle the images");
    w.Comment("x y z, the signs x y z and, with an origin, the unfolded origin x y z");
    // The count of unfolded paths comes from the image size, three entries per particle; it is 0
    // before the first run, which the reader accepts in place of the particle count.
    const size_t unfolded = s.unfold.image.size() / 3;
    w.Key("unfolding").Int((long long)unfolded).Int(s.unfold.has_origin).End();
    // Each row holds six integers, or nine values with an origin; ReadStatePart picks the same
    // width from the has-origin flag.
    for (size_t i = 0; i < unfolded; ++i) {
        for (int a = 0; a < 3; ++a) w.Int(s.unfold.image[3 * i + size_t(a)]);
        for (int a = 0; a < 3; ++a) w.Int(s.unfold.sign[3 * i + size_t(a)]);
        if (s.unfold.has_origin)
            for (int a = 0; a < 3; ++a) w.Num(s.unfold.origin[3 * i + size_t(a)]);
        w.End();
    }
    w.Comment("the plot store: its series in order, each its name and point count, then x y a line");
    // The reader expects series number i to carry the name SeriesName(i), so s.series must be in
    // that order; a name is written as a single word, because the reader splits lines at blanks.
    w.Key("store").Int((long long)s.series.size()).End();
    for (const Plotter::Series& series : s.series) {
        w.Key("series").Word(series.name.c_str()).Int((long long)series.x.size()).End();
        for (size_t p = 0; p < series.x.size(); ++p) w.Num(series.x[p]).Num(series.y[p]).End();
    }
    w.Comment("the last sample published (its histograms are the distance series)");
    w.Key("latest").Int(s.has_latest_sample).End();
    if (s.has_latest_sample) WriteSample(w, s.latest_sample);
    // The closing keyword lets a file cut short at a line boundary be refused instead of read as a
    // shorter state.
    w.Key("end").End();
}

// ---------------------------------------------------------------------------------------------
// Reading

// A value of the file in a message: at most 40 characters of printable ASCII, '?' for the rest.
std::string Shown(string_view v) {
    // A value longer than 40 characters shows its first 40 and then "..."; control bytes and
    // non-ASCII bytes each become '?', so a 50-byte value yields 40 characters plus "...", quoted.
    std::string out = "\"";
    for (size_t i = 0; i < v.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        out += c >= 0x20 && c < 0x7F ? char(c) : '?';
    }
    if (v.size() > 40) out += "...";
    return out + "\"";
}

// May the value be infinite or NaN? The dynamics must be finite; the measurements shown on the
// plots may be anything a run published.
enum Kind { c_finite, c_any };

// Walks a view of the text that the caller must keep alive; the tokens are views into it, valid
// until the next call to Next. m_line is the file's line number of the current line, so messages
// point into the whole file, not just the state part.
class Reader {
public:
    Reader(string_view text, size_t first_line, const std::string& name)
        : m_text(text), m_line(first_line - 1), m_name(name) {}

    [[noreturn]] void Fail(const std::string& key, const std::string& reason) const {
        // Every refusal has the form "name: line N, key: reason", N being the line last read.
        throw SetupError(m_name + ": line " + std::to_string(m_line) + ", " + key + ": " + reason);
    }

    // The next line that is not a comment or blank, split at blanks; false at the end of the text.
    bool Next() {
        // Skips blank lines and lines whose first token starts with '#', strips a trailing CR so
        // files with CRLF endings read alike, and splits at spaces and tabs only.
        for (;;) {
            if (m_pos >= m_text.size()) return false;
            size_t end = m_text.find('\n', m_pos);
            if (end == string_view::npos) end = m_text.size();
            string_view line = m_text.substr(m_pos, end - m_pos);
            // When the last line has no newline, m_pos ends one past the text's size; Left and
            // Missing tell the two endings apart by this.
            m_pos = end + 1;
            ++m_line;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            m_tokens.clear();
            size_t i = 0;
            while (i < line.size()) {
                while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
                if (i >= line.size()) break;
                // The longest line written has a random source's 65 words; a line of millions of
                // values would only take memory.
                if (m_tokens.size() == c_max_values) Fail("line", "more than " + std::to_string(c_max_values) + " values");
                size_t j = i;
                while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
                m_tokens.push_back(line.substr(i, j - i));
                i = j;
            }
            // Indexing the first character is defined because a token is never empty; a '#' later
            // in a line is not a comment.
            if (m_tokens.empty() || m_tokens[0][0] == '#') continue;
            return true;
        }
    }

    // The next line, which must start with key and hold `values` values after it (-1: any).
    void Line(const char* key, int values) {
        // The count excludes the keyword: Line("walls", 4) demands five tokens, and -1 leaves the
        // count to the caller, as Counted then checks it.
        if (!Next()) Missing(key);
        if (m_tokens[0] != key) Fail(key, "expected here, found " + Shown(m_tokens[0]));
        if (values >= 0 && m_tokens.size() != size_t(values) + 1)
            Fail(key, "expects " + Count(values) + ", found " + std::to_string(m_tokens.size() - 1));
    }
    // The next line of a block: `values` values and no keyword.
    void Row(const std::string& what, size_t values) {
        // A block row has no keyword, so every token is a value.
        if (!Next()) Missing(what);
        if (m_tokens.size() != values) Fail(what, "expects " + Count(int(values)) + ", found " + std::to_string(m_tokens.size()));
    }

    // The text ended where a line was expected: the line after the last one.
    [[noreturn]] void Missing(const std::string& key) {
        // When the text ends in a newline, m_pos equals its size and the line after the last is
        // named; when the final line had no newline, m_pos is one past the size and the number
        // stays at that final line.
        if (m_pos <= m_text.size()) ++m_line;
        Fail(key, "missing: the state ends before it (the file is cut short)");
    }

    size_t Size() const { return m_tokens.size(); }
    string_view Token(size_t i) const { return m_tokens[i]; }
    // Bytes not yet read: a bound on how many rows or values can follow.
    size_t Left() const { return m_pos >= m_text.size() ? 0 : m_text.size() - m_pos; }

    // Accepts "nan" and "-nan", "nan:0x" with exactly the type's hex digits (14 characters for a
    // float, 22 for a double) whose bits are a NaN, "inf" and "-inf", and decimals from_chars
    // reads to the end of the token.
    template <class T>
    T Number(size_t i, const std::string& key, Kind kind) const {
        const string_view t = m_tokens[i];
        T v = 0;
        if (t == "nan" || t == "-nan") {
            v = FromBits<T>(t[0] == '-' ? Bits<T>::minus_nan : Bits<T>::nan);
        } else if (t.size() > 6 && t.substr(0, 6) == "nan:0x") {
            typename Bits<T>::type bits = 0;
            const char* end = t.data() + t.size();
            const std::from_chars_result r = std::from_chars(t.data() + 6, end, bits, 16);
            if (r.ec != std::errc() || r.ptr != end || t.size() != size_t(6 + Bits<T>::hex_digits))
                Fail(key, Shown(t) + " is not a number");
            v = FromBits<T>(bits);
            if (!std::isnan(v)) Fail(key, Shown(t) + " is not a NaN");
        } else {
            const char* end = t.data() + t.size();
            const std::from_chars_result r = std::from_chars(t.data(), end, v);
            // A decimal beyond the type's range, such as "1e39" for a float, is refused here
            // instead of turning into infinity.
            if (r.ec == std::errc::result_out_of_range) Fail(key, Shown(t) + " is out of range");
            if (r.ec != std::errc() || r.ptr != end) Fail(key, Shown(t) + " is not a number");
            // "inf", "nan(...)": the writer spells no number that way.
            if (!std::isfinite(v) && t != "inf" && t != "-inf") Fail(key, Shown(t) + " is not a number");
        }
        // c_finite refuses even the accepted spellings "inf", "-inf" and the NaNs, because the
        // dynamics must be finite.
        if (kind == c_finite && !std::isfinite(v)) Fail(key, "must be a finite number, not " + Shown(t));
        return v;
    }

    // Bounds are inclusive. from_chars takes no leading '+' or blank, so "+5" is "not a whole
    // number"; a value past the long long range gets the out-of-range message without bounds.
    long long Integer(size_t i, const std::string& key, long long lo, long long hi) const {
        const string_view t = m_tokens[i];
        long long v = 0;
        const char* end = t.data() + t.size();
        const std::from_chars_result r = std::from_chars(t.data(), end, v);
        if (r.ec == std::errc::result_out_of_range) Fail(key, Shown(t) + " is out of range");
        if (r.ec != std::errc() || r.ptr != end) Fail(key, Shown(t) + " is not a whole number");
        if (v < lo || v > hi) Fail(key, Shown(t) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
        return v;
    }
    // Only "0" and "1" are accepted; "2" is refused as out of range.
    bool Flag(size_t i, const std::string& key) const { return Integer(i, key, 0, 1) != 0; }

    // A count followed by that many values on the same line (token i is the count).
    template <class T>
    std::vector<T> Counted(size_t i, const std::string& key, Kind kind, long long lo = 0, long long hi = 0) const {
        const long long n = Integer(i, key, 0, LLONG_MAX);
        if (size_t(n) != m_tokens.size() - i - 1)
            Fail(key, "says " + std::to_string(n) + " values, the line has " + std::to_string(m_tokens.size() - i - 1));
        std::vector<T> v(static_cast<size_t>(n));
        for (size_t k = 0; k < size_t(n); ++k) {
            if constexpr (std::is_floating_point<T>::value) v[k] = Number<T>(i + 1 + k, key, kind);
            else v[k] = T(Integer(i + 1 + k, key, lo, hi));
        }
        return v;
    }

private:
    template <class T>
    static T FromBits(typename Bits<T>::type b) {
        T v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
    // "1 value", otherwise plural, including "0 values".
    static std::string Count(int values) {
        return std::to_string(values) + (values == 1 ? " value" : " values");
    }

    // Per-line token cap that Next enforces; the widest line written is a random source's count
    // and words.
    static constexpr size_t c_max_values = 1000;
    string_view m_text;
    size_t m_pos = 0;
    size_t m_line;
    std::string m_name;
    std::vector<string_view> m_tokens;
};

// What the composition builds: particles, molecules and the time step (UpdateAtoms' rule).
struct Built {
    // Counts are long long so a sum over many groups cannot overflow int before comparison.
    long long particles = 0, molecules = 0;
    float dt = 0;
};

// Fills the element list when it is empty before IsMolecule is asked. The time step comes from
// TimeStepOf over the same groups, which is why a state's dt must match it exactly.
Built Composition(const SetupRecord& s) {
    if (Element::s_element_list.empty()) Element::GenElementList();
    Built b;
    for (const ParticleGroup& g : s.groups) {
        b.particles += g.count;
        if (Element::IsMolecule(g.element_id)) b.molecules += g.count;
    }
    b.dt = WorldController::TimeStepOf(s.groups);
    return b;
}

// Mirrors WriteSample line for line. Everything here is a published measurement, so c_any lets
// infinities and NaNs read back as they were shown.
void ReadSample(Reader& r, Sample& s) {
    r.Line("sample.time", 2);
    s.time_ps = r.Number<double>(1, "sample.time", c_any);
    s.energy_time_ps = r.Number<double>(2, "sample.time", c_any);
    r.Line("sample.temperature", 2);
    s.trans_temperature = r.Number<double>(1, "sample.temperature", c_any);
    s.rot_temperature = r.Number<double>(2, "sample.temperature", c_any);
    r.Line("sample.kinetic", 2);
    s.trans_kinetic = r.Number<double>(1, "sample.kinetic", c_any);
    s.rot_kinetic = r.Number<double>(2, "sample.kinetic", c_any);
    r.Line("sample.potential", 2);
    s.has_potential = r.Flag(1, "sample.potential");
    s.potential = r.Number<double>(2, "sample.potential", c_any);
    r.Line("sample.external_work", 1);
    s.external_work = r.Number<double>(1, "sample.external_work", c_any);
    r.Line("sample.distances", 1);
    s.has_distances = r.Flag(1, "sample.distances");
    r.Line("sample.pressure", 6);
    s.has_pressure = r.Flag(1, "sample.pressure");
    s.wall_pressure = r.Number<double>(2, "sample.pressure", c_any);
    for (int a = 0; a < 3; ++a) s.wall_pressure_axis[a] = r.Number<double>(size_t(3 + a), "sample.pressure", c_any);
    s.virial_pressure = r.Number<double>(6, "sample.pressure", c_any);
    r.Line("sample.speed_bins", -1);
    s.speed_bins = r.Counted<float>(1, "sample.speed_bins", c_any);
    r.Line("sample.speed_density", -1);
    s.speed_density = r.Counted<float>(1, "sample.speed_density", c_any);
    r.Line("sample.speed_maxwell", -1);
    s.speed_maxwell = r.Counted<float>(1, "sample.speed_maxwell", c_any);
    r.Line("sample.pair_distances", 1);
    s.has_pair_distances = r.Flag(1, "sample.pair_distances");
    // One value per msd series kind, counted inclusively from first to last.
    const int kinds = c_series_msd_last - c_series_msd_first + 1;
    r.Line("sample.msd", 1 + kinds);
    s.has_msd = r.Flag(1, "sample.msd");
    for (int k = 0; k < kinds; ++k) s.msd[k] = r.Number<double>(size_t(2 + k), "sample.msd", c_any);
}

// Reads the lines in the writer's order; any missing, extra or misplaced line is refused with its
// line number. Counts are compared with the setup's composition before rows are read, so the
// memory taken follows the setup, not the file.
RunState ReadStatePart(Reader& r, const SetupRecord& setup) {
    const Built built = Composition(setup);
    RunState s;
    r.Line("format", 1);
    // Read over the whole range so a newer or a nonpositive format gets its own message instead of
    // a bare range refusal.
    const long long format = r.Integer(1, "format", LLONG_MIN, LLONG_MAX);
    if (format > c_state_format)
        r.Fail("format", "written by a newer Corvane (state format " + std::to_string(format) +
                             "); this one reads state format " + std::to_string(c_state_format));
    if (format < 1) r.Fail("format", "unknown state format " + std::to_string(format));

    r.Line("step", 1);
    s.step = r.Integer(1, "step", 0, WorldController::c_max_steps);
    r.Line("dt", 1);
    s.dt = r.Number<float>(1, "dt", c_finite);
    // Compared bit for bit, not by value: any difference from the time step the composition builds
    // means the state was saved with other groups.
    if (BitsOf(s.dt) != BitsOf(built.dt)) {
        char b[120];
        std::snprintf(b, sizeof b, "the time step %.9g differs from its composition's (%.9g): another composition's state",
                      double(s.dt), double(built.dt));
        r.Fail("dt", b);
    }
    // The integrator renormalises when the count has reached 100 and then starts it at 1.
    r.Line("renormalise", 1);
    // Per the comment above, a saved count lies from 0 to 100.
    s.renormalise_count = int(r.Integer(1, "renormalise", 0, 100));
    r.Line("plot_cadence", 2);
    s.plot_steps = int(r.Integer(1, "plot_cadence", 0, INT_MAX));
    s.plot_cadence_started = r.Flag(2, "plot_cadence");
    r.Line("halt", 1);
    // The file accepts the three halt numbers, but only 0 is continued; the static_assert keeps
    // those numbers tied to RunHalt.
    s.halt = int(r.Integer(1, "halt", 0, 2));
    static_assert(int(RunHalt::None) == 0 && int(RunHalt::NotFinite) == 1 && int(RunHalt::TooHot) == 2,
                  "the halt's numbers in the file");
    if (s.halt != 0) r.Fail("halt", "the run had blown up; its state cannot be continued");
    r.Line("external_work", 1);
    s.external_work = r.Number<double>(1, "external_work", c_finite);
    r.Line("walls", 4);
    for (int a = 0; a < 3; ++a) s.walls.momentum[a] = r.Number<double>(size_t(1 + a), "walls", c_finite);
    // Bounded like the step counter, since both count steps.
    s.walls.steps = r.Integer(4, "walls", 0, WorldController::c_max_steps);  // passes since the last sample
    r.Line("random.position", -1);
    // Each word must fit an int32; the kind argument plays no part for integers. Whether the words
    // form a usable state is left to position_random_state_valid.
    s.position_random = r.Counted<int32_t>(1, "random.position", c_finite, INT32_MIN, INT32_MAX);
    if (!position_random_state_valid(s.position_random))
        r.Fail("random.position", "not a saved state of the C library's random source");
    r.Line("random.velocity", -1);
    s.velocity_random = r.Counted<int32_t>(1, "random.velocity", c_finite, INT32_MIN, INT32_MAX);
    if (!velocity_random_state_valid(s.velocity_random))
        r.Fail("random.velocity", "not a saved state of the velocity generator");

    // The counts must be the composition's before a row is read or a byte is taken for them.
    auto composition_count = [&r](const char* key, long long built_count) {
        r.Line(key, 1);
        const long long n = r.Integer(1, key, 0, LLONG_MAX);
        if (n != built_count)
            r.Fail(key, "the state has " + std::to_string(n) + " " + key + ", its composition " +
                            std::to_string(built_count));
        return n;
    };
    const long long n = composition_count("particles", built.particles);
    s.particles = int(n);
    // Safe to size now: n equals the composition's count, not a number taken from the file.
    for (std::vector<float>* v : {&s.x, &s.y, &s.z, &s.vx, &s.vy, &s.vz, &s.ax, &s.ay, &s.az}) v->resize(size_t(n));
    for (size_t i = 0; i < size_t(n); ++i) {
        const std::string what = "particle " + std::to_string(i + 1);
        r.Row(what, 9);
        // The nine destinations in the column order the writer uses.
        std::vector<float>* to[9] = {&s.x, &s.y, &s.z, &s.vx, &s.vy, &s.vz, &s.ax, &s.ay, &s.az};
        for (size_t k = 0; k < 9; ++k) (*to[k])[i] = r.Number<float>(k, what, c_finite);
    }
    const long long M = composition_count("molecules", built.molecules);
    s.molecules = int(M);
    std::vector<float>* mol[10] = {&s.qw, &s.qx, &s.qy, &s.qz, &s.jx, &s.jy, &s.jz, &s.tx, &s.ty, &s.tz};
    for (std::vector<float>* v : mol) v->resize(size_t(M));
    for (size_t k = 0; k < size_t(M); ++k) {
        const std::string what = "molecule " + std::to_string(k + 1);
        r.Row(what, 10);
        for (size_t f = 0; f < 10; ++f) (*mol[f])[k] = r.Number<float>(f, what, c_finite);
    }

    r.Line("unfolding", 2);
    // 0 before the first run, otherwise exactly one path per particle.
    const long long unfolded = r.Integer(1, "unfolding", 0, LLONG_MAX);
    if (unfolded != 0 && unfolded != n)
        r.Fail("unfolding", "holds " + std::to_string(unfolded) + " particles' paths, the state " + std::to_string(n));
    s.unfold.has_origin = r.Flag(2, "unfolding");
    if (s.unfold.has_origin && unfolded == 0) r.Fail("unfolding", "an origin needs the particles' paths");
    // Six values per row (three images, three signs), or nine when the unfolded origin follows.
    const size_t per = s.unfold.has_origin ? 9 : 6;
    s.unfold.image.resize(3 * size_t(unfolded));
    s.unfold.sign.resize(3 * size_t(unfolded));
    if (s.unfold.has_origin) s.unfold.origin.resize(3 * size_t(unfolded));
    for (size_t i = 0; i < size_t(unfolded); ++i) {
        const std::string what = "path of particle " + std::to_string(i + 1);
        r.Row(what, per);
        for (size_t a = 0; a < 3; ++a) {
            s.unfold.image[3 * i + a] = int32_t(r.Integer(a, what, INT32_MIN, INT32_MAX));
            // Range -1 to 1 and then 0 refused leaves only 1 and -1.
            const long long sign = r.Integer(3 + a, what, -1, 1);
            if (sign == 0) r.Fail(what, "a sign must be 1 or -1");
            s.unfold.sign[3 * i + a] = int8_t(sign);
            if (s.unfold.has_origin) s.unfold.origin[3 * i + a] = r.Number<double>(6 + a, what, c_finite);
        }
    }

    r.Line("store", 1);
    // At most one series per kind, and series number id must carry SeriesName(id).
    const long long series = r.Integer(1, "store", 0, c_series_count);
    s.series.resize(size_t(series));
    for (size_t id = 0; id < size_t(series); ++id) {
        r.Line("series", 2);
        const std::string expected = SeriesName(int(id));
        if (r.Token(1) != expected)
            r.Fail("series", "expected the series " + Shown(expected) + " here, found " + Shown(r.Token(1)));
        const std::string what = "series " + expected;
        // Each point is a line of at least four bytes ("0 0\n").
        const long long points = r.Integer(2, what, 0, (long long)(r.Left() / 4));
        Plotter::Series& out = s.series[id];
        out.name = expected;
        // Grown as the points come, so that memory follows what the file holds, not what it says.
        out.x.reserve(size_t(std::min(points, 1LL << 16)));
        out.y.reserve(size_t(std::min(points, 1LL << 16)));
        for (size_t p = 0; p < size_t(points); ++p) {
            r.Row(what + ", point " + std::to_string(p + 1), 2);
            out.x.push_back(r.Number<float>(0, what, c_any));
            out.y.push_back(r.Number<float>(1, what, c_any));
        }
    }
    r.Line("latest", 1);
    s.has_latest_sample = r.Flag(1, "latest");
    if (s.has_latest_sample) ReadSample(r, s.latest_sample);
    r.Line("end", 0);
    // Anything after "end" but comments and blank lines is refused, quoting at most 40 characters
    // of its first token.
    if (r.Next()) r.Fail(std::string(r.Token(0).substr(0, 40)), "nothing may follow the state's end");
    return s;
}

// Where the state part starts: the offset of its marker line, npos when the text has none.
size_t MarkerAt(const std::string& text) {
    // Returns the offset of the first line equal to the marker after a trailing CR is stripped; a
    // marker inside a longer line does not count.
    const string_view marker(c_state_marker);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        string_view line(text.data() + at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == marker) return at;
        at = end + 1;
    }
    return std::string::npos;
}

} // namespace

// Returns the reason a state cannot be saved for continuation, or an empty string when it can: a
// halted run, or any non-finite value among the particle and molecule fields that ReadStatePart
// reads as c_finite.
std::string StateRefusal(const RunState& s) {
    if (s.halt != 0) return "The run blew up: its state cannot be continued. Revert rebuilds the particles.";
    for (const std::vector<float>* v : {&s.x, &s.y, &s.z, &s.vx, &s.vy, &s.vz, &s.ax, &s.ay, &s.az, &s.qw, &s.qx, &s.qy,
                                        &s.qz, &s.jx, &s.jy, &s.jz, &s.tx, &s.ty, &s.tz})
        for (float f : *v)
            if (!std::isfinite(f)) return "The particles hold a number that is not finite: the state cannot be continued.";
    return std::string();
}

// The reserve estimates the text's size: with 1000 particles, no molecules and no plot points it
// is the setup text plus 4096 + 13 × 9000 = 121,096 bytes, and 40 more per unfolded path.
std::string FormatState(const SetupRecord& setup, const RunState& state) {
    std::string out = FormatSetup(setup);
    // About 13 bytes a number: 9 per particle, 10 per molecule, 2 per point.
    size_t points = 0;
    for (const Plotter::Series& series : state.series) points += series.x.size();
    out.reserve(out.size() + 4096 + 13 * (9 * size_t(state.particles) + 10 * size_t(state.molecules) + 2 * points) +
                40 * size_t(state.unfold.image.size() / 3));
    // Puts the marker at the start of its own line after a blank one, which MarkerAt requires to
    // find it.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += '\n';
    WriteStatePart(out, state);
    return out;
}

// A state that could not be continued is refused before any text is built or written. A
// runtime_error from WriteTextFile becomes a SetupError, so callers catch a single type.
void WriteStateFile(const std::string& path, const SetupRecord& setup, const RunState& state) {
    const std::string refusal = StateRefusal(state);
    if (!refusal.empty()) throw SetupError(path + ": " + refusal);
    const std::string text = FormatState(setup, state);
    try {
        WriteTextFile(path, text);
    } catch (const std::runtime_error& e) {
        throw SetupError(e.what());
    }
}

SavedRun ParseSavedRun(const std::string& text, const std::string& name) {
    SavedRun run;
    const size_t marker = MarkerAt(text);
    if (marker == std::string::npos) {
        run.setup = ParseSetup(text, name);
        return run;
    }
    run.setup = ParseSetup(text.substr(0, marker), name);
    size_t line = 1;
    for (size_t i = 0; i < marker; ++i) line += text[i] == '\n';
    const size_t body = text.find('\n', marker);
    Reader r(body == std::string::npos ? string_view() : string_view(text).substr(body + 1), line + 1, name);
    run.state = ReadStatePart(r, run.setup);
    run.has_state = true;
    return run;
}

SavedRun ReadSavedRun(const std::string& path) {
    // Uses the state files' own size limit, not c_setup_max_bytes, since a state holds every
    // particle.
    return ParseSavedRun(ReadRegularFile(path, c_state_max_bytes, "state file"), path);
}

// ApplySetup throws with the controller untouched, so only a refusal from Restore needs undoing:
// the saved roster goes back and UpdateAtoms rebuilds its particles. Restore's message is a C
// string, rethrown as a SetupError prefixed with the file name when the record has one.
void ApplySavedRun(const SavedRun& run, WorldController& c) {
    const std::vector<ParticleGroup> before = c.m_groups;
    ApplySetup(run.setup, c);  // refuses, keeping the controller as it was
    if (!run.has_state) return;
    try {
        c.Restore(run.state);
    } catch (const char* message) {
        // The reader checked everything Restore checks; should it refuse all the same, the old
        // roster comes back rather than a composition without its state.
        c.m_groups = before;
        c.UpdateAtoms();
        throw SetupError(run.setup.name.empty() ? std::string(message) : run.setup.name + ": " + message);
    }
}
