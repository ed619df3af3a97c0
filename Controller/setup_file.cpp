/*
 * Reads and writes run setups as TOML. ParseSetup parses the text into an ordered, comment-keeping
 * value tree, and the Reader checks every key, type and range, turning each problem into a
 * SetupError that carries the file name, the value's line and its dotted key. FormatSetup does the
 * reverse, writing every parameter with a comment, and WriteSetup stores that text. ApplySetup
 * loads a record into a WorldController, rebuilding the roster group by group and restoring the
 * previous groups if a group is refused or a particle lies outside the box. CaptureSetup turns the
 * controller's groups and the given run settings back into a record.
 */
#include "Controller/setup_file.h"
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <toml.hpp>
#include "Controller/atomic_file.h"
#include "Controller/world_controller.h"
#include "Model/atoms.h"
#include "Model/units.h"

namespace {

// Keys in alphabetical order (std::map) and comments kept, so files read back as they were written
// and every written file is the same for the same setup.
typedef toml::basic_value<toml::preserve_comments, std::map, std::vector> Value;

// Indexed by the thermostat number that RunSettings holds and Choice returns, so the keys and the
// labels must stay in the same order.
const char* const c_thermostat_keys[4] = {"adiabatic", "wall", "scaling", "berendsen"};
const char* const c_thermostat_labels[4] = {"Adiabatic(NVE)", "Wall Temp.", "Temp. Scaling(NVT)", "Berendsen(NVT)"};
// Ordered as the alternatives of the two distribution variants. Reading maps a kind name to its
// index for DefaultLocation and DefaultVelocity, and writing maps d.index() back to the name.
const char* const c_location_kinds[4] = {"lattice", "staggered", "random-sphere", "random-cube"};
const char* const c_velocity_kinds[2] = {"maxwell", "bulk"};

// ---------------------------------------------------------------------------------------------
// Reading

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
        // The keys come in alphabetical order (std::map), so with several unknown keys the first
        // one alphabetically is reported.
        for (const auto& kv : table.as_table()) {
            bool ok = false;
            for (const char* k : known) ok = ok || kv.first == k;
            if (!ok) Fail(kv.second, Join(path, kv.first), "unknown key");
        }
    }

    const Value* Find(const Value& table, const char* key) const {
        const auto& t = table.as_table();
        const auto it = t.find(key);
        return it == t.end() ? nullptr : &it->second;
    }

    // A missing key has no line of its own, so the failure points at the enclosing table.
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

    // An absent key leaves out unchanged, so the defaults already in the record survive.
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
        // The accepted range is symmetric, from -2147483647 to 2147483647.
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
        Fail(v, key, "unknown \"" + s + "\" (one of " + list + ")");
    }

    // Join("", "format") gives "format" and Join("run", "box") gives "run.box".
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

// Each velocity kind has a single key, so the field number does not matter.
const char* FieldKey(const VelocityDistribution& d, int field) {
    (void)field;
    return d.index() == 0 ? "temperature_K" : "velocity";
}

// The distribution once it has passed its own checks; a refusal names the key of the value at
// fault and its line.
template <class Distribution>
Distribution Checked(const Reader& r, const Value& t, const std::string& path, const Distribution& d) {
    // Runs on the finished distribution after all keys are read. The refusal points at the value's
    // line when the key was written, and otherwise at the table, because the value came from the
    // defaults.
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
    // Shared by the lattice and staggered kinds, whose records have these same fields.
    r.Number(t, path, "coef", l.coef);
    r.Integer(t, path, "nx", l.nx);
    r.Integer(t, path, "ny", l.ny);
    r.Triple(t, path, "origin", l.origin_x, l.origin_y, l.origin_z);
}

LocationDistribution ReadLocation(const Reader& r, const Value& t, const std::string& path) {
    const int kind = r.Choice(r.Require(t, path, "kind"), Reader::Join(path, "kind"), c_location_kinds);
    // Starts from the kind's defaults, so any key the file leaves out keeps its default value.
    LocationDistribution d = DefaultLocation(kind);
    switch (kind) {
    case 0:
        // The allowed keys are checked only after the kind is known, because they differ by kind:
        // "radius" in a lattice table is refused.
        r.OnlyKeys(t, path, {"kind", "coef", "nx", "ny", "origin"});
        ReadLattice(r, t, path, std::get<LatticeLocation>(d));
        break;
    case 1: {
        r.OnlyKeys(t, path, {"kind", "coef", "nx", "ny", "origin", "mode"});
        StaggeredLocation& s = std::get<StaggeredLocation>(d);
        ReadLattice(r, t, path, s);
        if (const Value* m = r.Find(t, "mode")) {
            static const char* const modes[2] = {"even", "odd"};
            // The key is optional; "even" gives 0 and "odd" gives 1.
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
        // The record stores temperature in units of 300 K. The default is converted to kelvin
        // first so that an absent key keeps it. For example, temperature_K = 600 is stored as 2.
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
    // The element list is built on first use.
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
    if (g.element_id < 0) r.Fail(element, Reader::Join(path, "element"), "unknown element \"" + name + "\" (one of " + ElementList() + ")");
    const Value& count = r.Require(t, path, "count");
    g.count = 0;
    r.Integer(t, path, "count", g.count);
    if (g.count < 1) r.Fail(count, Reader::Join(path, "count"), "The number of particles must be 1 or more.");
    // The totals run across all groups, so the group reported is the one whose count first pushes
    // the total past a limit. CountLimit returns a message, or null when the totals are within the
    // limits.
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
    // The box passes through float even when the key is absent, so s.box always holds values that
    // a float can represent.
    float box[3] = {float(s.box[0]), float(s.box[1]), float(s.box[2])};
    r.Triple(t, path, "box", box[0], box[1], box[2]);
    for (int a = 0; a < 3; ++a) s.box[a] = box[a];
    if (const Value* v = r.Find(t, "thermostat")) s.thermostat = r.Choice(*v, "run.thermostat", c_thermostat_keys);
    r.Number(t, path, "temperature_K", s.temperature_K);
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
    return s;
}

// ---------------------------------------------------------------------------------------------
// Writing

Value Num(double v, const char* comment = nullptr) {
    // The leading space separates the comment text from the comment sign when the file is written.
    Value x(v);
    if (comment) x.comments().push_back(std::string(" ") + comment);
    return x;
}

Value Triple(float x, float y, float z, const char* comment = nullptr) {
    Value a(toml::array{});
    // Floats are widened to double, the type TOML floats are stored as.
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
    // The variant index selects the kind name, so this relies on the order of c_location_kinds.
    t["kind"] = Value(std::string(c_location_kinds[d.index()]));
    t["kind"].comments().push_back(" lattice, staggered, random-sphere or random-cube");
    // Only one of these get_if calls matches. The staggered kind writes the lattice fields plus
    // its mode.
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

void RunSettings::Validate() const {
    // !(x > 0) refuses NaN as well as zero and negative values.
    if (!(length_ps > 0) || !std::isfinite(length_ps)) throw SetupError("run.length_ps: Time to Simulate must be greater than zero.");
    if (threads < 1 || threads > c_setup_max_threads)
        throw SetupError("run.threads: Num. Threads to Calc. must be from 1 to " + std::to_string(c_setup_max_threads) + ".");
    for (double b : box)
        if (!(b > 0) || !std::isfinite(float(b))) throw SetupError("run.box: Boundary Wall must be greater than zero.");
    // Valid values are 0 to 3, the four entries of the key and label tables.
    if (thermostat < 0 || thermostat > 3) throw SetupError("run.thermostat: unknown thermostat");
    if (!(temperature_K >= 0) || !std::isfinite(temperature_K))
        throw SetupError("run.temperature_K: Temperature must not be negative.");
}

bool RunSettings::operator==(const RunSettings& o) const {
    return length_ps == o.length_ps && threads == o.threads && box[0] == o.box[0] && box[1] == o.box[1] &&
           box[2] == o.box[2] && thermostat == o.thermostat && temperature_K == o.temperature_K;
}

// Out of range gives null rather than reading past the table.
const char* ThermostatKey(int t) { return t >= 0 && t < 4 ? c_thermostat_keys[t] : nullptr; }
const char* ThermostatLabel(int t) { return t >= 0 && t < 4 ? c_thermostat_labels[t] : nullptr; }

SetupRecord ParseSetup(const std::string& text, const std::string& name) {
    Reader r(name);
    Value root;
    try {
        std::istringstream in(text);
        root = toml::parse<toml::preserve_comments, std::map, std::vector>(in, name);
    } catch (const toml::exception& e) {
        // toml11's message spans several lines with a picture of the place; keep its first line
        // (the reason) and the line number.
        std::string reason = e.what();
        // Keeps only the first line of the parser's message and drops a leading "[error]...] "
        // tag, so "[error] bad key" becomes "bad key".
        reason = reason.substr(0, reason.find('\n'));
        const size_t tag = reason.find("] ");
        if (reason.rfind("[error]", 0) == 0 && tag != std::string::npos) reason = reason.substr(tag + 2);
        std::ostringstream m;
        m << name << ": line " << e.location().line() << ": " << reason;
        throw SetupError(m.str());
    }
    // Only "format", "run" and "group" are allowed at the top level.
    r.OnlyKeys(root, "", {"format", "run", "group"});
    const Value* format = r.Find(root, "format");
    if (!format) r.Fail(root, "format", "missing: this is not a Corvane setup");
    if (!format->is_integer()) r.Fail(*format, "format", "must be a whole number");
    // Newer formats and formats below 1 are refused with different messages.
    if (format->as_integer() > c_setup_format)
        r.Fail(*format, "format", "written by a newer Corvane (format " + std::to_string(format->as_integer()) +
                                      "); this one reads format " + std::to_string(c_setup_format));
    if (format->as_integer() < 1) r.Fail(*format, "format", "unknown format " + std::to_string(format->as_integer()));

    SetupRecord s;
    // Both "run" and "group" are optional: without "run" the run settings keep their defaults, and
    // without "group" the roster is empty.
    if (const Value* run = r.Find(root, "run")) {
        if (!run->is_table()) r.Fail(*run, "run", "must be a table");
        s.run = ReadRun(r, *run);
    }
    if (const Value* groups = r.Find(root, "group")) {
        if (!groups->is_array()) r.Fail(*groups, "group", "must be an array of tables ([[group]])");
        // The count totals are shared by all groups, and groups are named from 1 in file order.
        long long total = 0, charged = 0;
        const auto& a = groups->as_array();
        for (size_t k = 0; k < a.size(); ++k)
            s.groups.push_back(ReadGroup(r, a[k], "group " + std::to_string(k + 1), total, charged));
    }
    return s;
}

SetupRecord ReadSetup(const std::string& path) {
    // Binary mode passes the bytes through without newline translation. bad() separates a read
    // failure from a plain end of file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SetupError(path + ": cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw SetupError(path + ": cannot be read");
    return ParseSetup(text.str(), path);
}

std::string FormatSetup(const SetupRecord& s) {
    Value root(toml::table{});
    // Always written as this program's format, whatever the record was read from.
    root["format"] = Value(toml::integer(c_setup_format));
    root["format"].comments().push_back(" the version of this file's layout");

    Value run(toml::table{});
    run["length_ps"] = Num(s.run.length_ps, "Time to Simulate, picoseconds");
    run["threads"] = Value(toml::integer(s.run.threads));
    run["threads"].comments().push_back(" force and integration threads");
    run["box"] = Triple(float(s.run.box[0]), float(s.run.box[1]), float(s.run.box[2]),
                        "the walls stand at 0 and at these, angstrom");
    // Indexes the key table directly, so the thermostat must be 0 to 3, as Validate requires.
    run["thermostat"] = Value(std::string(c_thermostat_keys[s.run.thermostat]));
    run["thermostat"].comments().push_back(" adiabatic (NVE), wall, scaling (NVT) or berendsen (NVT)");
    run["temperature_K"] = Num(s.run.temperature_K, "the thermostat's target, kelvin");
    root["run"] = run;

    Value groups(toml::array{});
    for (const ParticleGroup& g : s.groups) {
        Value t(toml::table{});
        // Requires a valid element_id, which ReadGroup guarantees for groups it has read.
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
        // WriteTextFile's runtime_error is rethrown as SetupError, so callers catch only one type.
        WriteTextFile(path, text);
    } catch (const std::runtime_error& e) {
        throw SetupError(e.what());
    }
}

void ApplySetup(const SetupRecord& s, WorldController& c) {
    // Invalid run settings throw here, before the roster is touched.
    s.run.Validate();
    // A copy of the current groups, restored if any later step fails.
    const std::vector<ParticleGroup> before = c.m_groups;
    // The particles a fresh program builds when the groups are added one after another by hand:
    // every addition rebuilds the whole roster, drawing the random sources again.
    try {
        c.m_groups.clear();
        for (const ParticleGroup& g : s.groups) {
            // Group refusals arrive as const char* messages, the same form the panels throw.
            c.AppendAtom(g);
            c.UpdateAtoms();
        }
        // With no groups the loop never rebuilds, so this call clears the old roster.
        if (s.groups.empty()) c.UpdateAtoms();
    } catch (const char* message) {
        // Restoring the groups and rebuilding brings back the previous roster before the error is
        // rethrown.
        c.m_groups = before;
        c.UpdateAtoms();
        throw SetupError(message);
    }
    const BoxOutside out = FindOutsideBox(c, float(s.run.box[0]), float(s.run.box[1]), float(s.run.box[2]));
    // A particle index of 0 or more means a particle lies outside the new box.
    if (out.particle >= 0) {
        const std::string what = DescribeOutside(c, out);
        c.m_groups = before;
        c.UpdateAtoms();
        throw SetupError(what);
    }
    // The run settings are applied only after both checks pass, so a refused setup changes
    // nothing.
    c.m_end_time = PsToEngine(s.run.length_ps);
    c.m_num_threads = s.run.threads;
    c.m_box_x = float(s.run.box[0]);
    c.m_box_y = float(s.run.box[1]);
    c.m_box_z = float(s.run.box[2]);
    c.m_thermostat_mode = s.run.thermostat;
    // Scaling and Berendsen turn the thermostat on, wall sets the wall flag, and adiabatic leaves
    // both off.
    c.m_thermostat_on = s.run.thermostat == RunSettings::c_scaling || s.run.thermostat == RunSettings::c_berendsen;
    c.m_wall_thermostat = s.run.thermostat == RunSettings::c_wall;
    // Kelvin are converted to units of 300 K: 300 K becomes 1.
    c.SetTemperature(float(s.run.temperature_K / 300));
    c.m_time = 0;
    c.m_stop_time = 0;
}

// The run settings come from the caller, not from the controller.
SetupRecord CaptureSetup(const WorldController& c, const RunSettings& run) {
    SetupRecord s;
    s.groups = c.m_groups;
    s.run = run;
    return s;
}
