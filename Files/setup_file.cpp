#include "Files/setup_file.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>
#include <sstream>
#include <toml.hpp>
#include "Files/atomic_file.h"
#include "Engine/world_controller.h"
#include "Model/atoms.h"
#include "Model/units.h"

static_assert(c_setup_max_groups == WorldController::c_max_groups, "a saved roster must open again");

namespace {

// Keys in alphabetical order (std::map) and comments kept, so files read back as they were written
// and every written file is the same for the same setup.
typedef toml::basic_value<toml::preserve_comments, std::map, std::vector> Value;

const char* const c_location_kinds[4] = {"lattice", "staggered", "random-sphere", "random-cube"};
const char* const c_velocity_kinds[2] = {"maxwell", "bulk"};

// ---------------------------------------------------------------------------------------------
// Reading

// A number of a limit as a message states it: 1000000, not 1e+06.
std::string Plain(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.15g", v);
    return b;
}

// The length of the UTF-8 sequence starting at s[i], 0 when the bytes there are not one (stray
// continuation, overlong form, surrogate, beyond U+10FFFF, cut short).
size_t Utf8Length(const std::string& s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    }
    return n;
}

// Text from the file as a message quotes it: at most max_chars characters, then "...", with
// control characters and bytes that are not UTF-8 shown as '?'. A hostile value can then neither
// flood the terminal or a dialog nor make the message unreadable (the window shows messages as
// UTF-8, and a single bad byte would blank the whole dialog).
std::string Quoted(const std::string& s, size_t max_chars = c_setup_quoted_chars) {
    std::string out;
    size_t chars = 0, i = 0;
    while (i < s.size() && chars < max_chars) {
        const size_t n = Utf8Length(s, i);
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const bool c1 = c == 0xC2 && n == 2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;  // U+0080..U+009F
        const bool control = c < 0x20 || c == 0x7F || c1;
        if (n == 0 || control) {
            out += '?';
            i += n ? n : 1;
        } else {
            out.append(s, i, n);
            i += n;
        }
        ++chars;
    }
    if (i < s.size()) out += "...";
    return out;
}

[[noreturn]] void TooLarge(const std::string& name) {
    throw SetupError(name + ": larger than " + std::to_string(c_setup_max_bytes) + " bytes (" +
                     std::to_string(c_setup_max_bytes >> 20) + " MiB), too large for a setup");
}

// Whether three quotes q start at text[i].
bool Triple(const std::string& text, size_t i, char q) {
    return i + 2 < text.size() && text[i] == q && text[i + 1] == q && text[i + 2] == q;
}

// Refuses text beyond the limits of setup_file.h with the line where it goes beyond them, before
// toml11 sees it: the parser's cost and stack depth follow the nesting, the parts of keys, the
// length of lines and the count of values, and none of them is bounded there.
//
// The scan follows just enough of TOML to tell brackets and dots in keys from those in strings,
// comments and values: strings (basic with escapes, literal, both multi-line), comments, table
// headers, keys and the values after them. Anything it does not follow is a syntax error toml11
// reports afterwards.
void ScanText(const std::string& text, const std::string& name) {
    if (text.size() > size_t(c_setup_max_bytes)) TooLarge(name);
    long line = 1;
    auto refuse = [&](const std::string& reason) {
        throw SetupError(name + ": line " + std::to_string(line) + ": " + reason);
    };
    // Lines first: their count and length bound everything the second pass looks at.
    for (size_t start = 0; start < text.size(); ++line) {
        if (line > c_setup_max_lines)
            refuse("more than " + std::to_string(c_setup_max_lines) + " lines, too many for a setup");
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end - start > size_t(c_setup_max_line_length))
            refuse("longer than " + std::to_string(c_setup_max_line_length) + " characters");
        start = end + 1;
    }

    // Where the scan stands: at the start of a top-level line (a key or a [table] header may
    // follow), in a key (counting its dotted parts), in a header, or in a value.
    enum State { c_line_start, c_key, c_header, c_value };
    State state = c_line_start;
    std::vector<char> open;  // the open brackets of the value, '[' or '{'
    int parts = 1;
    long values = 0;
    line = 1;
    auto part = [&] {
        if (++parts > c_setup_max_key_parts)
            refuse("a key or table name of more than " + std::to_string(c_setup_max_key_parts) + " dotted parts");
    };
    auto value = [&] {
        if (++values > c_setup_max_values)
            refuse("more than " + std::to_string(c_setup_max_values) + " values, too many for a setup");
    };
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
            if (open.empty()) {
                state = c_line_start;
                parts = 1;
            } else if (open.back() == '[') {
                state = c_value;
            }
            continue;
        }
        if (c == '#') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            // A string: a quoted key or a value; the brackets, dots and quotes in it do not count.
            const char q = c;
            const bool multi = Triple(text, i, q);
            i += multi ? 3 : 1;
            while (i < n) {
                const char d = text[i];
                if (d == '\n') {
                    if (!multi) break;  // unterminated: toml11 reports it
                    ++line;
                    ++i;
                } else if (d == '\\' && q == '"') {
                    // The escaped character is skipped, a line break (a continuation) still counted.
                    i += i + 1 < n && text[i + 1] != '\n' ? 2 : 1;
                } else if (d == q && (!multi || Triple(text, i, q))) {
                    if (!multi) {
                        ++i;
                        break;
                    }
                    // Up to two quotes right before the closing three belong to the string.
                    while (i < n && text[i] == q) ++i;
                    break;
                } else {
                    ++i;
                }
            }
            if (state == c_line_start) state = c_key;
            continue;
        }
        ++i;
        switch (state) {
        case c_line_start:
            if (c == '[') {
                state = c_header;
                parts = 1;
                if (i < n && text[i] == '[') ++i;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                state = c_key;
                --i;  // the key's first character is looked at as part of it
            }
            break;
        case c_key:
        case c_header:
            if (c == '.') {
                part();
            } else if ((c == '=' && state == c_key) || (c == ']' && state == c_header)) {
                state = c_value;
                value();
            } else if (c == '}' && !open.empty() && open.back() == '{') {
                open.pop_back();  // an empty inline table
                state = c_value;
            }
            break;
        case c_value:
            if (c == '[' || c == '{') {
                if (open.size() >= size_t(c_setup_max_nesting))
                    refuse("nested deeper than " + std::to_string(c_setup_max_nesting) + " levels of [ ] and { }");
                open.push_back(c);
                value();
                if (c == '{') {
                    state = c_key;
                    parts = 1;
                }
            } else if (c == ']' || c == '}') {
                if (!open.empty()) open.pop_back();
            } else if (c == ',') {
                value();
                if (!open.empty() && open.back() == '{') {
                    state = c_key;
                    parts = 1;
                }
            }
            break;
        }
    }
}

// Reads one file's tables; every message starts with the file name and the line of the value.
class Reader {
public:
    explicit Reader(const std::string& name) : m_name(name) {}

    [[noreturn]] void Fail(const Value& at, const std::string& key, const std::string& reason) const {
        std::ostringstream m;
        m << m_name;
        const toml::source_location loc = at.location();
        if (loc.line() > 0 && loc.file_name() != "unknown file") m << ": line " << loc.line();
        if (!key.empty()) m << ", " << key;
        m << ": " << reason;
        throw SetupError(m.str());
    }

    // The table's keys must all be known: a misspelt key would otherwise be silently ignored.
    void OnlyKeys(const Value& table, const std::string& path, std::initializer_list<const char*> known) const {
        for (const auto& kv : table.as_table()) {
            bool ok = false;
            for (const char* k : known) ok = ok || kv.first == k;
            if (!ok) Fail(kv.second, Join(path, Quoted(kv.first)), "unknown key");
        }
    }

    const Value* Find(const Value& table, const char* key) const {
        const auto& t = table.as_table();
        const auto it = t.find(key);
        return it == t.end() ? nullptr : &it->second;
    }

    const Value& Require(const Value& table, const std::string& path, const char* key) const {
        const Value* v = Find(table, key);
        if (!v) Fail(table, Join(path, key), "missing");
        return *v;
    }

    const Value& Table(const Value& parent, const std::string& path, const char* key) const {
        const Value& v = Require(parent, path, key);
        if (!v.is_table()) Fail(v, Join(path, key), "must be a table");
        return v;
    }

    // A number (integer or float) that fits a finite float.
    double Number(const Value& v, const std::string& key) const {
        double d = 0;
        if (v.is_integer()) d = double(v.as_integer());
        else if (v.is_floating()) d = v.as_floating();
        else Fail(v, key, "must be a number");
        if (!std::isfinite(float(d))) Fail(v, key, "must be a finite number");
        return d;
    }

    void Number(const Value& table, const std::string& path, const char* key, float& out) const {
        if (const Value* v = Find(table, key)) out = float(Number(*v, Join(path, key)));
    }

    void Number(const Value& table, const std::string& path, const char* key, double& out) const {
        if (const Value* v = Find(table, key)) out = Number(*v, Join(path, key));
    }

    void Integer(const Value& table, const std::string& path, const char* key, int& out) const {
        const Value* v = Find(table, key);
        if (!v) return;
        if (!v->is_integer()) Fail(*v, Join(path, key), "must be a whole number");
        const long long i = v->as_integer();
        if (i < -2147483647LL || i > 2147483647LL) Fail(*v, Join(path, key), "is out of range");
        out = int(i);
    }

    void Bool(const Value& table, const std::string& path, const char* key, bool& out) const {
        const Value* v = Find(table, key);
        if (!v) return;
        if (!v->is_boolean()) Fail(*v, Join(path, key), "must be true or false");
        out = v->as_boolean();
    }

    std::string String(const Value& v, const std::string& key) const {
        if (!v.is_string()) Fail(v, key, "must be a string");
        return v.as_string().str;
    }

    // Three numbers [x, y, z].
    void Triple(const Value& table, const std::string& path, const char* key, float& x, float& y, float& z) const {
        const Value* v = Find(table, key);
        if (!v) return;
        const std::string k = Join(path, key);
        if (!v->is_array() || v->as_array().size() != 3) Fail(*v, k, "must be three numbers [x, y, z]");
        const auto& a = v->as_array();
        x = float(Number(a[0], k));
        y = float(Number(a[1], k));
        z = float(Number(a[2], k));
    }

    // One of the names, returned as its index.
    template <size_t N>
    int Choice(const Value& v, const std::string& key, const char* const (&names)[N]) const {
        const std::string s = String(v, key);
        for (size_t i = 0; i < N; ++i)
            if (s == names[i]) return int(i);
        std::string list;
        for (size_t i = 0; i < N; ++i) list += std::string(i ? ", " : "") + "\"" + names[i] + "\"";
        Fail(v, key, "unknown \"" + Quoted(s) + "\" (one of " + list + ")");
    }

    static std::string Join(const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    }

private:
    std::string m_name;
};

// The key of a distribution parameter named by a refusal.
const char* FieldKey(const LocationDistribution& d, int field) {
    switch (d.index()) {
    case 0:
    case 1: {
        static const char* const keys[] = {"coef", "nx", "ny", "origin", "origin", "origin", "mode"};
        return keys[field];
    }
    case 2: {
        static const char* const keys[] = {"radius", "centre", "centre", "centre"};
        return keys[field];
    }
    default: {
        static const char* const keys[] = {"centre", "centre", "centre", "size", "size", "size"};
        return keys[field];
    }
    }
}

const char* FieldKey(const VelocityDistribution& d, int field) {
    (void)field;
    return d.index() == 0 ? "temperature_K" : "velocity";
}

// The distribution once it has passed its own checks; a refusal names the key of the value at
// fault and its line.
template <class Distribution>
Distribution Checked(const Reader& r, const Value& t, const std::string& path, const Distribution& d) {
    try {
        Validate(d);
    } catch (const DistributionRefusal& e) {
        const char* key = FieldKey(d, e.field);
        const Value* v = r.Find(t, key);
        r.Fail(v ? *v : t, Reader::Join(path, key), e.message);
    }
    return d;
}

template <class Lattice>
void ReadLattice(const Reader& r, const Value& t, const std::string& path, Lattice& l) {
    r.Number(t, path, "coef", l.coef);
    r.Integer(t, path, "nx", l.nx);
    r.Integer(t, path, "ny", l.ny);
    r.Triple(t, path, "origin", l.origin_x, l.origin_y, l.origin_z);
}

LocationDistribution ReadLocation(const Reader& r, const Value& t, const std::string& path) {
    const int kind = r.Choice(r.Require(t, path, "kind"), Reader::Join(path, "kind"), c_location_kinds);
    LocationDistribution d = DefaultLocation(kind);
    switch (kind) {
    case 0:
        r.OnlyKeys(t, path, {"kind", "coef", "nx", "ny", "origin"});
        ReadLattice(r, t, path, std::get<LatticeLocation>(d));
        break;
    case 1: {
        r.OnlyKeys(t, path, {"kind", "coef", "nx", "ny", "origin", "mode"});
        StaggeredLocation& s = std::get<StaggeredLocation>(d);
        ReadLattice(r, t, path, s);
        if (const Value* m = r.Find(t, "mode")) {
            static const char* const modes[2] = {"even", "odd"};
            s.mode = r.Choice(*m, Reader::Join(path, "mode"), modes);
        }
        break;
    }
    case 2: {
        r.OnlyKeys(t, path, {"kind", "centre", "radius"});
        RandomSphereLocation& s = std::get<RandomSphereLocation>(d);
        r.Triple(t, path, "centre", s.centre_x, s.centre_y, s.centre_z);
        r.Number(t, path, "radius", s.radius);
        break;
    }
    default: {
        r.OnlyKeys(t, path, {"kind", "centre", "size"});
        RandomCubeLocation& s = std::get<RandomCubeLocation>(d);
        r.Triple(t, path, "centre", s.centre_x, s.centre_y, s.centre_z);
        r.Triple(t, path, "size", s.lx, s.ly, s.lz);
        break;
    }
    }
    return Checked(r, t, path, d);
}

VelocityDistribution ReadVelocity(const Reader& r, const Value& t, const std::string& path) {
    const int kind = r.Choice(r.Require(t, path, "kind"), Reader::Join(path, "kind"), c_velocity_kinds);
    VelocityDistribution d = DefaultVelocity(kind);
    if (kind == 0) {
        r.OnlyKeys(t, path, {"kind", "temperature_K"});
        double kelvin = 300.0 * std::get<MaxwellVelocity>(d).temperature;
        r.Number(t, path, "temperature_K", kelvin);
        std::get<MaxwellVelocity>(d).temperature = float(kelvin / 300);
    } else {
        r.OnlyKeys(t, path, {"kind", "velocity"});
        BulkVelocity& b = std::get<BulkVelocity>(d);
        r.Triple(t, path, "velocity", b.vx, b.vy, b.vz);
    }
    return Checked(r, t, path, d);
}

int ElementIdOf(const std::string& name) {
    if (Element::s_element_list.empty()) Element::GenElementList();
    for (int id = 0; id < Element::GetNumElementAvailable(); ++id)
        if (Element::GetElementInstance(id)->get_element_name() == name) return id;
    return -1;
}

std::string ElementList() {
    if (Element::s_element_list.empty()) Element::GenElementList();
    std::string s;
    for (int id = 0; id < Element::GetNumElementAvailable(); ++id)
        s += std::string(id ? ", " : "") + "\"" + Element::GetElementInstance(id)->get_element_name() + "\"";
    return s;
}

ParticleGroup ReadGroup(const Reader& r, const Value& t, const std::string& path, long long& total, long long& charged) {
    if (!t.is_table()) r.Fail(t, path, "must be a table");
    r.OnlyKeys(t, path, {"element", "count", "visible", "location", "velocity"});
    ParticleGroup g;
    const Value& element = r.Require(t, path, "element");
    const std::string name = r.String(element, Reader::Join(path, "element"));
    g.element_id = ElementIdOf(name);
    if (g.element_id < 0)
        r.Fail(element, Reader::Join(path, "element"),
               "unknown element \"" + Quoted(name) + "\" (one of " + ElementList() + ")");
    const Value& count = r.Require(t, path, "count");
    g.count = 0;
    r.Integer(t, path, "count", g.count);
    if (g.count < 1) r.Fail(count, Reader::Join(path, "count"), "The number of particles must be 1 or more.");
    total += g.count;
    if (WorldController::IsCharged(g.element_id)) charged += g.count;
    if (const char* m = WorldController::CountLimit(total, charged)) r.Fail(count, Reader::Join(path, "count"), m);
    r.Bool(t, path, "visible", g.visible);
    g.location = ReadLocation(r, r.Table(t, path, "location"), Reader::Join(path, "location"));
    g.velocity = ReadVelocity(r, r.Table(t, path, "velocity"), Reader::Join(path, "velocity"));
    return g;
}

RunSettings ReadRun(const Reader& r, const Value& t) {
    const std::string path = "run";
    r.OnlyKeys(t, path, {"length_ps", "threads", "box", "thermostat", "temperature_K"});
    RunSettings s;
    r.Number(t, path, "length_ps", s.length_ps);
    r.Integer(t, path, "threads", s.threads);
    float box[3] = {float(s.box[0]), float(s.box[1]), float(s.box[2])};
    r.Triple(t, path, "box", box[0], box[1], box[2]);
    for (int a = 0; a < 3; ++a) s.box[a] = box[a];
    if (const Value* v = r.Find(t, "thermostat")) s.thermostat = r.Choice(*v, "run.thermostat", c_thermostat_keys);
    r.Number(t, path, "temperature_K", s.temperature_K);
    // Checked as written, then kept to single precision like every other value of a setup (a
    // file holds nine digits, which bring back the same float, not every double) and checked
    // again, since a float may round a tiny length to zero.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            s.length_ps = double(float(s.length_ps));
            s.temperature_K = double(float(s.temperature_K));
        }
        try {
            s.Validate();
        } catch (const SetupError& e) {
            // The message names its key first ("run.box: reason"); point at that value's line.
            const std::string what = e.what();
            const size_t colon = what.find(": ");
            const std::string key = what.substr(0, colon);
            const Value* v = r.Find(t, key.substr(path.size() + 1).c_str());
            r.Fail(v ? *v : t, key, what.substr(colon + 2));
        }
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Writing

Value Num(double v, const char* comment = nullptr) {
    Value x(v);
    if (comment) x.comments().push_back(std::string(" ") + comment);
    return x;
}

Value Triple(float x, float y, float z, const char* comment = nullptr) {
    Value a(toml::array{});
    a.as_array().push_back(Value(double(x)));
    a.as_array().push_back(Value(double(y)));
    a.as_array().push_back(Value(double(z)));
    if (comment) a.comments().push_back(std::string(" ") + comment);
    return a;
}

template <class Lattice>
void WriteLattice(Value& t, const Lattice& l) {
    t["coef"] = Num(l.coef, "spacing of the sites, angstrom");
    t["nx"] = Value(toml::integer(l.nx));
    t["nx"].comments().push_back(" sites per row along x");
    t["ny"] = Value(toml::integer(l.ny));
    t["ny"].comments().push_back(" rows per layer along y; layers stack along +z");
    t["origin"] = Triple(l.origin_x, l.origin_y, l.origin_z, "first site, angstrom");
}

Value WriteLocation(const LocationDistribution& d) {
    Value t(toml::table{});
    t["kind"] = Value(std::string(c_location_kinds[d.index()]));
    t["kind"].comments().push_back(" lattice, staggered, random-sphere or random-cube");
    if (const LatticeLocation* l = std::get_if<LatticeLocation>(&d)) WriteLattice(t, *l);
    if (const StaggeredLocation* s = std::get_if<StaggeredLocation>(&d)) {
        WriteLattice(t, *s);
        t["mode"] = Value(std::string(s->mode == 0 ? "even" : "odd"));
        t["mode"].comments().push_back(" sites whose i + j + k is even or odd: two groups of opposite modes make rock salt");
    }
    if (const RandomSphereLocation* s = std::get_if<RandomSphereLocation>(&d)) {
        t["centre"] = Triple(s->centre_x, s->centre_y, s->centre_z, "angstrom");
        t["radius"] = Num(s->radius, "angstrom");
    }
    if (const RandomCubeLocation* c = std::get_if<RandomCubeLocation>(&d)) {
        t["centre"] = Triple(c->centre_x, c->centre_y, c->centre_z, "angstrom");
        t["size"] = Triple(c->lx, c->ly, c->lz, "edge lengths, angstrom");
    }
    return t;
}

Value WriteVelocity(const VelocityDistribution& d) {
    Value t(toml::table{});
    t["kind"] = Value(std::string(c_velocity_kinds[d.index()]));
    t["kind"].comments().push_back(" maxwell or bulk");
    if (const MaxwellVelocity* m = std::get_if<MaxwellVelocity>(&d))
        t["temperature_K"] = Num(double(m->temperature) * 300, "kelvin");
    if (const BulkVelocity* b = std::get_if<BulkVelocity>(&d))
        t["velocity"] = Triple(b->vx, b->vy, b->vz, "every particle's velocity, in units of 1579.3419 m/s");
    return t;
}

} // namespace

// ---------------------------------------------------------------------------------------------

// The comparisons are written so that a non-number fails them.
std::string LengthRefusal(double ps) {
    if (ps > 0 && ps <= c_max_run_ps) return std::string();
    if (std::isnan(ps)) return "Time to Simulate must be a number.";
    return "Time to Simulate must be greater than 0 and at most " + Plain(c_max_run_ps) + " ps.";
}

std::string BoxRefusal(double edge) {
    if (edge >= c_setup_min_box && edge <= c_setup_max_box) return std::string();
    if (std::isnan(edge)) return "Boundary Wall must be a number.";
    return "Boundary Wall must be from " + Plain(c_setup_min_box) + " to " + Plain(c_setup_max_box) + " angstrom.";
}

std::string TemperatureRefusal(double kelvin) {
    if (std::isnan(kelvin)) return "Temperature must be a number.";
    if (!(kelvin >= 0)) return "Temperature must not be negative.";
    if (!(kelvin <= c_setup_max_kelvin)) return "Temperature must be at most " + Plain(c_setup_max_kelvin) + " K.";
    return std::string();
}

void RunSettings::Validate() const {
    const std::string length = LengthRefusal(length_ps);
    if (!length.empty()) throw SetupError("run.length_ps: " + length);
    if (threads < 1 || threads > c_setup_max_threads)
        throw SetupError("run.threads: Num. Threads to Calc. must be from 1 to " + std::to_string(c_setup_max_threads) + ".");
    for (double b : box) {
        const std::string wall = BoxRefusal(b);
        if (!wall.empty()) throw SetupError("run.box: " + wall);
    }
    if (thermostat < 0 || thermostat >= c_thermostats) throw SetupError("run.thermostat: unknown thermostat");
    const std::string bath = TemperatureRefusal(temperature_K);
    if (!bath.empty()) throw SetupError("run.temperature_K: " + bath);
}

bool RunSettings::operator==(const RunSettings& o) const {
    return length_ps == o.length_ps && threads == o.threads && box[0] == o.box[0] && box[1] == o.box[1] &&
           box[2] == o.box[2] && thermostat == o.thermostat && temperature_K == o.temperature_K;
}

SetupRecord ParseSetup(const std::string& text, const std::string& name) {
    ScanText(text, name);
    Reader r(name);
    Value root;
    try {
        std::istringstream in(text);
        root = toml::parse<toml::preserve_comments, std::map, std::vector>(in, name);
    } catch (const toml::exception& e) {
        // toml11's message spans several lines with a picture of the place; keep its first line
        // (the reason, which may quote a key of the file: cut like any quoted value, a little
        // longer for the words around it) and the line number.
        std::string reason = e.what();
        reason = reason.substr(0, reason.find('\n'));
        const size_t tag = reason.find("] ");
        if (reason.rfind("[error]", 0) == 0 && tag != std::string::npos) reason = reason.substr(tag + 2);
        std::ostringstream m;
        m << name << ": line " << e.location().line() << ": " << Quoted(reason, 3 * c_setup_quoted_chars);
        throw SetupError(m.str());
    }
    r.OnlyKeys(root, "", {"format", "run", "group"});
    const Value* format = r.Find(root, "format");
    if (!format) r.Fail(root, "format", "missing: this is not a Corvane setup");
    if (!format->is_integer()) r.Fail(*format, "format", "must be a whole number");
    if (format->as_integer() > c_setup_format)
        r.Fail(*format, "format", "written by a newer Corvane (format " + std::to_string(format->as_integer()) +
                                      "); this one reads format " + std::to_string(c_setup_format));
    if (format->as_integer() < 1) r.Fail(*format, "format", "unknown format " + std::to_string(format->as_integer()));

    SetupRecord s;
    s.name = name;
    if (const Value* run = r.Find(root, "run")) {
        if (!run->is_table()) r.Fail(*run, "run", "must be a table");
        s.run = ReadRun(r, *run);
    }
    if (const Value* groups = r.Find(root, "group")) {
        if (!groups->is_array()) r.Fail(*groups, "group", "must be an array of tables ([[group]])");
        long long total = 0, charged = 0;
        const auto& a = groups->as_array();
        for (size_t k = 0; k < a.size(); ++k) {
            const std::string path = "group " + std::to_string(k + 1);
            if (k == size_t(c_setup_max_groups))
                r.Fail(a[k], path, "more than " + std::to_string(c_setup_max_groups) + " groups, too many for a setup");
            s.groups.push_back(ReadGroup(r, a[k], path, total, charged));
            s.group_lines.push_back(int(a[k].location().line()));
        }
    }
    return s;
}

namespace {

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
};

} // namespace

// Only a regular file is opened for reading: a directory has no text, a device such as /dev/zero
// or a terminal never ends, and a FIFO would wait for a writer. The type is checked before the
// open, and again on what was opened, in case the name was replaced in between; O_NONBLOCK keeps
// even that open from waiting on a FIFO.
std::string ReadRegularFile(const std::string& path, long long max_bytes, const char* what) {
    const auto too_large = [&]() {
        throw SetupError(path + ": larger than " + std::to_string(max_bytes) + " bytes (" +
                         std::to_string(max_bytes >> 20) + " MiB), too large for a " + what);
    };
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw SetupError(path + ": cannot be opened");
    if (!S_ISREG(st.st_mode)) throw SetupError(path + ": not a regular file");
    if (st.st_size > max_bytes) too_large();
    FileDescriptor f{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (f.fd < 0) throw SetupError(path + ": cannot be opened");
    if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw SetupError(path + ": not a regular file");
    // The size is read again as it comes: the file may be growing. One byte beyond the limit
    // tells a file that is too large; nothing further is read.
    std::string text;
    text.reserve(size_t(st.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const size_t want = std::min(sizeof buffer, size_t(max_bytes) + 1 - text.size());
        const ssize_t got = read(f.fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw SetupError(path + ": cannot be read: " + std::strerror(errno));
        if (got == 0) break;
        text.append(buffer, size_t(got));
        if (text.size() > size_t(max_bytes)) too_large();
    }
    return text;
}

SetupRecord ReadSetup(const std::string& path) {
    return ParseSetup(ReadRegularFile(path, c_setup_max_bytes, "setup"), path);
}

std::string FormatSetup(const SetupRecord& s) {
    Value root(toml::table{});
    root["format"] = Value(toml::integer(c_setup_format));
    root["format"].comments().push_back(" the version of this file's layout");

    Value run(toml::table{});
    run["length_ps"] = Num(s.run.length_ps, "Time to Simulate, picoseconds");
    run["threads"] = Value(toml::integer(s.run.threads));
    run["threads"].comments().push_back(" force and integration threads");
    run["box"] = Triple(float(s.run.box[0]), float(s.run.box[1]), float(s.run.box[2]),
                        "the walls stand at 0 and at these, angstrom");
    run["thermostat"] = Value(std::string(c_thermostat_keys[s.run.thermostat]));
    run["thermostat"].comments().push_back(" adiabatic (NVE), wall, scaling (NVT) or berendsen (NVT)");
    run["temperature_K"] = Num(s.run.temperature_K, "the thermostat's target, kelvin");
    root["run"] = run;

    Value groups(toml::array{});
    for (const ParticleGroup& g : s.groups) {
        Value t(toml::table{});
        t["element"] = Value(Element::GetElementInstance(g.element_id)->get_element_name());
        t["count"] = Value(toml::integer(g.count));
        t["visible"] = Value(g.visible);
        t["location"] = WriteLocation(g.location);
        t["velocity"] = WriteVelocity(g.velocity);
        groups.as_array().push_back(t);
    }
    root["group"] = groups;
    root.comments().push_back(" Corvane setup: particle groups in roster order and the run settings.");
    root.comments().push_back(" Elements: He, Ne, Ar, Kr, Na+, Cl-, H2O. Lengths in angstrom.");
    // Nine significant digits: every parameter is a float (or was typed as one), and nine digits read
    // back as the same float.
    return toml::format(root, 100, 9);
}

void WriteSetup(const std::string& path, const SetupRecord& s) {
    const std::string text = FormatSetup(s);
    try {
        WriteTextFile(path, text);
    } catch (const std::runtime_error& e) {
        throw SetupError(e.what());
    }
}

std::string GroupPlace(const SetupRecord& s, int group) {
    if (s.name.empty()) return "";
    if (group < 0 || size_t(group) >= s.groups.size()) return s.name;
    std::string place = s.name + ":";
    if (size_t(group) < s.group_lines.size() && s.group_lines[size_t(group)] > 0)
        place += " line " + std::to_string(s.group_lines[size_t(group)]) + ",";
    return place + " group " + std::to_string(group + 1);
}

namespace {

// The message with the group's place in front, when the record knows it.
std::string Placed(const SetupRecord& s, int group, const std::string& what) {
    const std::string place = GroupPlace(s, group);
    return place.empty() ? what : place + ": " + what;
}

} // namespace

void ApplySetup(const SetupRecord& s, WorldController& c) {
    try {
        s.run.Validate();
    } catch (const SetupError& e) {
        throw SetupError(s.name.empty() ? std::string(e.what()) : s.name + ": " + e.what());
    }
    const std::vector<ParticleGroup> before = c.m_groups;
    // The particles a fresh program builds when the groups are added one after another by hand:
    // every addition rebuilds the whole roster, drawing the random sources again.
    int group = -1;
    try {
        c.m_groups.clear();
        for (const ParticleGroup& g : s.groups) {
            ++group;
            c.AppendAtom(g);
            c.UpdateAtoms();
        }
        if (s.groups.empty()) c.UpdateAtoms();
    } catch (const char* message) {
        c.m_groups = before;
        c.UpdateAtoms();
        throw SetupError(Placed(s, group, message));
    }
    const BoxOutside out = FindOutsideBox(c, float(s.run.box[0]), float(s.run.box[1]), float(s.run.box[2]));
    if (out.particle >= 0) {
        const std::string what = Placed(s, out.group, DescribeOutside(c, out));
        c.m_groups = before;
        c.UpdateAtoms();
        throw SetupError(what);
    }
    c.m_end_time = PsToEngineTime(s.run.length_ps);
    c.m_num_threads = s.run.threads;
    c.m_box_x = float(s.run.box[0]);
    c.m_box_y = float(s.run.box[1]);
    c.m_box_z = float(s.run.box[2]);
    c.SetThermostat(s.run.thermostat);
    c.SetTemperature(float(s.run.temperature_K / 300));
    c.SetClock(0);
}

SetupRecord CaptureSetup(const WorldController& c, const RunSettings& run) {
    SetupRecord s;
    s.groups = c.m_groups;
    s.run = run;
    return s;
}
