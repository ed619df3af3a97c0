// Where the XYZ frames (batch --xyz, the recorded trajectory.xyz, Save Snapshot) put a water
// molecule's sites: at its centre plus its body offsets turned from the body into the space frame,
// the same turn the LAMMPS export gives the molecule's force sites. An O-H distance alone does not
// tell a turn from its inverse; the site positions of a molecule in a tilted orientation do.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "Files/lammps_export.h"
#include "Files/setup_file.h"
#include "Files/trajectory.h"
#include "tests/controller_setup.h"

namespace {

struct V {
    double x, y, z;
};

double Distance(const V& a, const V& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The rotation of the unit quaternion (w, x, y, z), written out in double: columns are the body
// axes seen in the space frame, so R b takes a body offset b to the space frame.
struct Rotation {
    double R[3][3];
    Rotation(double w, double x, double y, double z) {
        const double n = std::sqrt(w * w + x * x + y * y + z * z);
        w /= n, x /= n, y /= n, z /= n;
        const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                                {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                                {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) R[r][c] = m[r][c];
    }
    V operator()(const V& b) const {
        return V{R[0][0] * b.x + R[0][1] * b.y + R[0][2] * b.z, R[1][0] * b.x + R[1][1] * b.y + R[1][2] * b.z,
                 R[2][0] * b.x + R[2][1] * b.y + R[2][2] * b.z};
    }
};

V Plus(const V& a, const V& b) { return V{a.x + b.x, a.y + b.y, a.z + b.z}; }
V Minus(const V& a, const V& b) { return V{a.x - b.x, a.y - b.y, a.z - b.z}; }
V Times(double s, const V& a) { return V{s * a.x, s * a.y, s * a.z}; }
V FromFloat(const H::Hvec3D<float>& p) { return V{p.x, p.y, p.z}; }

// The water of the element table (built on first use).
H::smart_ptr<Element> Water() {
    if (Element::s_element_list.empty()) Element::GenElementList();
    return Element::GetElementInstance(c_water);
}

struct Site {
    std::string name;
    V p;
};

// One water molecule with its centre and orientation set, and nothing else in the box.
std::unique_ptr<WorldController> OneWater(const V& centre, const double q[4], RunSettings& run) {
    std::unique_ptr<WorldController> c = NewController(1);
    SetupRecord s;
    s.groups = {Group(c_water, 1, BulkVelocity(), LatticeLocation())};
    ApplySetup(s, *c);
    run = s.run;
    c->SetLocation(0, H::Hvec3D<float>(float(centre.x), float(centre.y), float(centre.z)));
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    World::m_q[size_t(World::m_ml[0])] =
        H::Hquat<float>(float(q[0] / n), float(q[1] / n), float(q[2] / n), float(q[3] / n));
    return c;
}

// The site lines of one XYZ frame.
std::vector<Site> XyzSitesOf(const WorldController& c) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    EXPECT_TRUE(WriteXyzFrame(f, c, 0.0));
    std::fclose(f);
    std::istringstream in(std::string(buf, size));
    std::free(buf);
    std::string line;
    std::getline(in, line);  // count
    std::getline(in, line);  // comment
    std::vector<Site> sites;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        Site s;
        if (row >> s.name >> s.p.x >> s.p.y >> s.p.z) sites.push_back(s);
        else ADD_FAILURE() << "unreadable site line: " << line;
    }
    return sites;
}

// The atoms of the exported system.data, named by the type comments of its Masses section.
std::vector<Site> LammpsSitesOf(const WorldController& c, const RunSettings& run) {
    char tmpl[] = "/tmp/corvane-trajectory-XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir(tmpl);
    ExportLammps(c, run, dir);
    std::ifstream in(dir + "/system.data");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::system(("rm -rf '" + dir + "'").c_str());

    std::map<int, std::string> type_name;
    std::vector<Site> sites;
    std::string section;
    for (const std::string& l : lines) {
        if (l.empty()) continue;
        if (l == "Masses" || l.rfind("Atoms", 0) == 0 || l == "Velocities") {
            section = l.substr(0, l.find(' '));
            continue;
        }
        std::istringstream row(l);
        if (section == "Masses") {
            int type;
            double mass;
            std::string hash, name;
            if (row >> type >> mass >> hash >> name) type_name[type] = name;
        } else if (section == "Atoms") {
            int id, mol, type;
            double q;
            Site s;
            EXPECT_TRUE(bool(row >> id >> mol >> type >> q >> s.p.x >> s.p.y >> s.p.z)) << l;
            s.name = type_name[type];
            sites.push_back(s);
        }
    }
    return sites;
}

struct Pose {
    const char* what;
    V centre;
    double q[4];  // w, x, y, z; normalised by the test
};

// Turns that are no symmetry of the molecule (its two-fold axis is body z), so a turn and its
// inverse put the sites in different places, and a quarter turn about that axis, which maps one
// hydrogen onto where the inverse turn would put the other.
const Pose c_poses[] = {
    {"tilted", {31.25, 47.5, 52.75}, {0.9, 0.3, -0.2, 0.25}},
    {"large angle", {60.5, 22.125, 40.0}, {-0.35, 0.6, 0.55, -0.45}},
    {"quarter turn about z", {50.0, 50.0, 50.0}, {std::sqrt(0.5), 0, 0, std::sqrt(0.5)}},
};

} // namespace

// Each site line of the frame is the centre plus R(q) times that site's body offset from the
// element table, in the table's order (O, H, H), to the six decimals the frame writes.
TEST(XyzFrame, WaterSitesAreTheBodyOffsetsTurnedToSpace) {
    // The reference follows the program's convention (scalar first, body to space): a quarter turn
    // about z takes body x to space y and body y to space -x.
    const Rotation quarter(std::sqrt(0.5), 0, 0, std::sqrt(0.5));
    ASSERT_LT(Distance(quarter(V{1, 0, 0}), V{0, 1, 0}), 1e-15);
    ASSERT_LT(Distance(quarter(V{0, 1, 0}), V{-1, 0, 0}), 1e-15);

    const H::smart_ptr<Element> water = Water();
    for (const Pose& pose : c_poses) {
        SCOPED_TRACE(pose.what);
        RunSettings run;
        std::unique_ptr<WorldController> c = OneWater(pose.centre, pose.q, run);
        const Rotation R(pose.q[0], pose.q[1], pose.q[2], pose.q[3]);
        const std::vector<Site> sites = XyzSitesOf(*c);
        ASSERT_EQ(int(sites.size()), water->get_num_site());
        for (int s = 0; s < water->get_num_site(); ++s) {
            const V expected = Plus(pose.centre, R(FromFloat(water->get_site(s))));
            EXPECT_EQ(sites[size_t(s)].name, water->get_atom_name(s)) << "site " << s;
            EXPECT_LT(Distance(sites[size_t(s)].p, expected), 2e-5)
                << "site " << s << " " << sites[size_t(s)].name << " at " << sites[size_t(s)].p.x << " "
                << sites[size_t(s)].p.y << " " << sites[size_t(s)].p.z << ", expected " << expected.x << " "
                << expected.y << " " << expected.z;
        }
    }
}

// The LAMMPS export of the same state puts the force sites (charge sites: O, H, H) at the centre
// plus R(q) times their body offsets, and the frame's sites sit where that exported molecule's own
// frame puts them. The drawn sites and the force sites are different points of one body (the
// drawn O-H is 0.957 A, the force model's 1 A), all in the body y-z plane: each drawn offset is a
// combination a h1 + b h2 of the two hydrogens' force offsets, so with the exported hydrogens at
// c + R h1 and c + R h2 the drawn site is at c + a (H1 - c) + b (H2 - c), whatever R is.
TEST(XyzFrame, WaterSitesAgreeWithTheLammpsExport) {
    const H::smart_ptr<Element> water = Water();
    C_Molecule& cm = dynamic_cast<C_Molecule&>(*water);
    ASSERT_EQ(cm.get_num_cf_site(), 3);
    const V f[3] = {FromFloat(cm.get_cf_site(0)), FromFloat(cm.get_cf_site(1)), FromFloat(cm.get_cf_site(2))};
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(f[s].x, 0.0) << "force site " << s << " off the body y-z plane";
        ASSERT_EQ(water->get_site(s).x, 0.0f) << "drawn site " << s << " off the body y-z plane";
    }
    for (const Pose& pose : c_poses) {
        SCOPED_TRACE(pose.what);
        RunSettings run;
        std::unique_ptr<WorldController> c = OneWater(pose.centre, pose.q, run);
        const Rotation R(pose.q[0], pose.q[1], pose.q[2], pose.q[3]);
        const std::vector<Site> lammps = LammpsSitesOf(*c, run);
        ASSERT_EQ(lammps.size(), 3u);

        // Each exported atom at the force site of its name; the hydrogens told apart by which of
        // the two body offsets they sit at.
        int at[3] = {-1, -1, -1};  // exported atom of force site k
        for (size_t a = 0; a < lammps.size(); ++a) {
            int best = -1;
            double d = 1e9;
            for (int k = 0; k < 3; ++k) {
                const double dk = Distance(lammps[a].p, Plus(pose.centre, R(f[k])));
                if (dk < d) d = dk, best = k;
            }
            EXPECT_LT(d, 1e-5) << "exported " << lammps[a].name << " at no force site";
            EXPECT_EQ(lammps[a].name, water->get_atom_name(best)) << "exported atom " << a;
            at[best] = int(a);
        }
        ASSERT_TRUE(at[0] >= 0 && at[1] >= 0 && at[2] >= 0) << "two exported atoms at one force site";

        const V h1 = Minus(lammps[size_t(at[1])].p, pose.centre), h2 = Minus(lammps[size_t(at[2])].p, pose.centre);
        const double det = f[1].y * f[2].z - f[2].y * f[1].z;
        const std::vector<Site> xyz = XyzSitesOf(*c);
        ASSERT_EQ(int(xyz.size()), water->get_num_site());
        for (int s = 0; s < water->get_num_site(); ++s) {
            const V d = FromFloat(water->get_site(s));
            const double a = (d.y * f[2].z - f[2].y * d.z) / det, b = (f[1].y * d.z - d.y * f[1].z) / det;
            const V expected = Plus(pose.centre, Plus(Times(a, h1), Times(b, h2)));
            EXPECT_LT(Distance(xyz[size_t(s)].p, expected), 2e-5) << "site " << s << " " << xyz[size_t(s)].name;
        }
    }
}
