// Setup files: what is written reads back as the same setup, every bad file is refused with its
// place and reason, loading builds the particles a hand composition builds, and writing never
// leaves half a file.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "Files/setup_file.h"
#include "tests/controller_setup.h"

namespace {

// A setup with every distribution kind, a hidden group and non-default run settings.
SetupRecord Mixed() {
    // Builds the element table only when it is still empty, so the groups below can be made in any
    // test, and calling Mixed twice does not rebuild it.
    if (Element::s_element_list.empty()) Element::GenElementList();
    SetupRecord s;
    LatticeLocation lat;
    lat.coef = 3.82f;
    lat.nx = 4;
    lat.ny = 5;
    lat.origin_x = 21.5f;
    MaxwellVelocity warm;
    // Group temperatures are fractions of 300 K, the same scale the run temperature is checked
    // against at the end of the loading test: 350.7 K is stored as about 1.169.
    warm.temperature = 350.7f / 300;
    s.groups.push_back(Group(c_ar, 40, warm, lat));
    StaggeredLocation even, odd;
    even.origin_x = even.origin_y = even.origin_z = 60.0f;
    // odd takes even's origin and differs only by mode 1, which the written text must show as mode
    // = "odd".
    odd = even;
    odd.mode = 1;
    s.groups.push_back(Group(c_na, 32, MaxwellVelocity(), even));
    s.groups.push_back(Group(c_cl, 32, MaxwellVelocity(), odd));
    RandomSphereLocation drop;
    drop.radius = 6.5f;
    drop.centre_x = 20;
    drop.centre_y = drop.centre_z = 75;
    BulkVelocity drift;
    drift.vx = -0.25f;
    drift.vz = 1e-3f;
    ParticleGroup water = Group(c_water, 20, drift, drop);
    // A hidden group, so the round trip proves that visible = false is written and read.
    water.visible = false;
    s.groups.push_back(water);
    RandomCubeLocation gas;
    gas.lx = 30;
    gas.ly = 20.25f;
    gas.lz = 10;
    gas.centre_x = gas.centre_y = gas.centre_z = 80;
    s.groups.push_back(Group(c_ne, 10, MaxwellVelocity(), gas));
    s.run.length_ps = 12.5;
    s.run.threads = 2;
    s.run.box[0] = 100;
    s.run.box[1] = 110.5;
    s.run.box[2] = 99;
    // Non-default thermostat and temperature, so a reader that dropped them would fail the
    // equality checks.
    s.run.thermostat = RunSettings::c_berendsen;
    s.run.temperature_K = 287.25;
    return s;
}

// Every refusal is reported under the name "bad.cvn", which is why each expected message below
// starts with it.
std::string Refusal(const std::string& text) {
    try {
        ParseSetup(text, "bad.cvn");
    } catch (const SetupError& e) {
        // The whole message, place and reason, is returned; an empty string means the text was
        // accepted.
        return e.what();
    }
    return "";
}

// The particles World holds now: centres, velocities, orientations.
std::vector<float> Particles() {
    std::vector<float> v;
    // Centres and velocities of every particle, then the w and x of each orientation and the jx
    // and jz of each angular momentum; the comparison of two such vectors is exact.
    for (int i = 0; i < World::m_num; ++i)
        v.insert(v.end(), {World::m_x[i], World::m_y[i], World::m_z[i], World::m_vx[i], World::m_vy[i], World::m_vz[i]});
    for (int m = 0; m < World::m_mum; ++m)
        v.insert(v.end(), {World::m_q[m].w, World::m_q[m].x, World::m_jx[m], World::m_jz[m]});
    return v;
}

std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || std::string(e->d_name).size() > 2) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvane-setup-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so tmpl holds the new directory's name afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // The directory and everything written into it are removed through the shell, with the path in
    // single quotes.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

} // namespace

TEST(SetupFile, WrittenTextReadsBackAsTheSameSetup) {
    const SetupRecord s = Mixed();
    const std::string text = FormatSetup(s);
    const SetupRecord back = ParseSetup(text, "mixed.cvn");
    // Equality of the records, then equality of the texts: formatting a parsed record must give
    // back the exact text, byte for byte.
    EXPECT_TRUE(back == s);
    EXPECT_EQ(FormatSetup(back), text);  // and writes the same text again
    // Human-readable: commented, versioned, the names a user knows.
    for (const char* piece : {"format = 1", "[[group]]", "element = \"Na+\"", "kind = \"random-sphere\"",
                              "thermostat = \"berendsen\"", "mode = \"odd\"", "visible = false", "# "})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
}

// Omitted parameters take the forms' defaults; a file with only groups runs with the page's
// default settings.
TEST(SetupFile, OmittedValuesTakeTheDefaults) {
    // Location and velocity are given as inline tables with only their kind, so every other
    // parameter comes from the defaults.
    const SetupRecord s = ParseSetup("format = 1\n[[group]]\nelement = \"He\"\ncount = 27\n"
                               "location = { kind = \"lattice\" }\nvelocity = { kind = \"maxwell\" }\n",
                               "short.cvn");
    ASSERT_EQ(s.groups.size(), 1u);
    // The file's "He" must map to c_element_helium.
    EXPECT_TRUE(s.groups[0] == Group(c_element_helium, 27, MaxwellVelocity(), LatticeLocation()));
    EXPECT_TRUE(s.run == RunSettings());
}

TEST(SetupFile, BadFilesAreRefusedWithPlaceAndReason) {
    const std::string head = "format = 1\n";
    const std::string group = "[[group]]\nelement = \"Ar\"\ncount = 8\n";
    const std::string loc = "[group.location]\nkind = \"lattice\"\n";
    const std::string vel = "[group.velocity]\nkind = \"maxwell\"\n";
    const std::string wall = "Boundary Wall must be from 1 to 1000000 angstrom.";
    const std::string length = "Time to Simulate must be greater than 0 and at most 1000000000 ps.";
    struct Case {
        std::string text;
        std::string expected;  // the whole message
    };
    const std::vector<Case> cases = {
        {head + "[[group]\n", "bad.cvn: line 2: "},  // a syntax error: its line, the parser's reason follows
        {head + "[[group]]\nelement = \"Xe\"\ncount = 8\n" + loc + vel,
         "bad.cvn: line 3, group 1.element: unknown element \"Xe\" (one of \"He\", \"Ne\", \"Ar\", \"Kr\", \"Na+\", "
         "\"Cl-\", \"H2O\")"},
        {head + group + "[group.location]\nkind = \"hexagonal\"\n" + vel,
         "bad.cvn: line 6, group 1.location.kind: unknown \"hexagonal\" (one of \"lattice\", \"staggered\", "
         "\"random-sphere\", \"random-cube\")"},
        {head + group + "[group.location]\nkind = \"random-sphere\"\nradius = 60\n" + vel,
         "bad.cvn: line 7, group 1.location.radius: X coord. might be smaller than zero!"},
        {head + group + loc + "[group.velocity]\nkind = \"maxwell\"\ntemperature_K = -3\n",
         "bad.cvn: line 9, group 1.velocity.temperature_K: Temperature might be smaller than zero!"},
        {head + group + "[group.location]\nkind = \"staggered\"\nmode = \"diagonal\"\n" + vel,
         "bad.cvn: line 7, group 1.location.mode: unknown \"diagonal\" (one of \"even\", \"odd\")"},
        {head + group + loc + "nx = 2.5\n" + vel, "bad.cvn: line 7, group 1.location.nx: must be a whole number"},
        {head + group + loc + "origin = [1, 2]\n" + vel,
         "bad.cvn: line 7, group 1.location.origin: must be three numbers [x, y, z]"},
        {head + "[[group]]\nelement = \"Ar\"\ncount = 0\n" + loc + vel,
         "bad.cvn: line 4, group 1.count: The number of particles must be 1 or more."},
        {head + group + loc + vel + "[[group]]\nelement = \"Ne\"\ncount = 49993\n" + loc + vel,
         "bad.cvn: line 11, group 2.count: Too many particles: at most 50000 in all."},
        {head + group + loc + vel + "[[group]]\nelement = \"Na+\"\ncount = 10001\n" + loc + vel,
         std::string("bad.cvn: line 11, group 2.count: ") + WorldController::c_too_many_charged},
        {head + group + "colour = \"red\"\n" + loc + vel, "bad.cvn: line 5, group 1.colour: unknown key"},
        {head + group + loc, "bad.cvn: line 2, group 1.velocity: missing"},
        {"format = 2\n", "bad.cvn: line 1, format: written by a newer Corvane (format 2); this one reads format 1"},
        {"[run]\nthreads = 2\n", "bad.cvn: line 1, format: missing: this is not a Corvane setup"},
        {head + "[run]\nthreads = 11\n", "bad.cvn: line 3, run.threads: Num. Threads to Calc. must be from 1 to 10."},
        {head + "[run]\nbox = [100, 0, 100]\n", "bad.cvn: line 3, run.box: " + wall},
        {head + "[run]\nbox = [100, 100, 1e-30]\n", "bad.cvn: line 3, run.box: " + wall},
        {head + "[run]\nbox = [0.99, 100, 100]\n", "bad.cvn: line 3, run.box: " + wall},
        {head + "[run]\nbox = [3.4e38, 100, 100]\n", "bad.cvn: line 3, run.box: " + wall},
        {head + "[run]\nlength_ps = -1\n", "bad.cvn: line 3, run.length_ps: " + length},
        {head + "[run]\nlength_ps = 0\n", "bad.cvn: line 3, run.length_ps: " + length},
        {head + "[run]\nlength_ps = 1.2e19\n", "bad.cvn: line 3, run.length_ps: " + length},
        {head + "[run]\ntemperature_K = -0.5\n", "bad.cvn: line 3, run.temperature_K: Temperature must not be negative."},
        {head + "[run]\ntemperature_K = 1000001\n",
         "bad.cvn: line 3, run.temperature_K: Temperature must be at most 1000000 K."},
        // The distributions' own checks, named by their keys.
        {head + group + "[group.location]\nkind = \"random-sphere\"\nradius = -5\n" + vel,
         "bad.cvn: line 7, group 1.location.radius: Radius must be greater than 0."},
        {head + group + "[group.location]\nkind = \"random-cube\"\nsize = [10, 0, 10]\n" + vel,
         "bad.cvn: line 7, group 1.location.size: Edge lengths must be greater than 0."},
        {head + group + loc + "ny = 0\n" + vel, "bad.cvn: line 7, group 1.location.ny: ny must be 1 or more."},
        {head + group + loc + "[group.velocity]\nkind = \"bulk\"\nvelocity = [0, -101, 0]\n",
         "bad.cvn: line 9, group 1.velocity.velocity: Bulk velocity must be at most 100 in magnitude."},
        {head + "[run]\nthermostat = \"nose-hoover\"\n",
         "bad.cvn: line 3, run.thermostat: unknown \"nose-hoover\" (one of \"adiabatic\", \"wall\", \"scaling\", "
         "\"berendsen\")"},
        {head + "[run]\nlength_ps = 1e40\n", "bad.cvn: line 3, run.length_ps: must be a finite number"},
    };
    for (const Case& k : cases) {
        const std::string got = Refusal(k.text);
        // Only the syntax-error case is shorter than 20 characters. Its message is matched as a
        // prefix, and at least six more characters must follow, so the parser's reason is not
        // empty.
        if (k.expected.size() < 20) {
            EXPECT_EQ(got.rfind(k.expected, 0), 0u) << got;  // the start; the parser words the rest
            EXPECT_GT(got.size(), k.expected.size() + 5) << got;
        } else {
            EXPECT_EQ(got, k.expected) << k.text;
        }
    }
}

// The bounds of the run settings are inclusive.
TEST(SetupFile, RunSettingsAtTheirBoundsAreAccepted) {
    // Each bound exactly: the box's upper edge is written once as an integer and once as a float,
    // and both must read as c_setup_max_box.
    const SetupRecord s = ParseSetup("format = 1\n[run]\nlength_ps = 1e9\nbox = [1, 1e6, 1000000.0]\n"
                                     "thermostat = \"berendsen\"\ntemperature_K = 1e6\n",
                                     "edge.cvn");
    EXPECT_EQ(s.run.length_ps, c_max_run_ps);
    EXPECT_EQ(s.run.box[0], c_setup_min_box);
    EXPECT_EQ(s.run.box[1], c_setup_max_box);
    EXPECT_EQ(s.run.temperature_K, c_setup_max_kelvin);
    // The parsed settings must also pass Validate on their own, not only the reader's checks.
    EXPECT_NO_THROW(s.run.Validate());
}

// Values quoted from the file are cut and cleaned: a hostile name can neither flood the message
// nor put bytes in it that a dialog cannot show.
TEST(SetupFile, QuotedValuesAreCutAndCleaned) {
    const std::string head = "format = 1\n[[group]]\n";
    const std::string rest = "count = 8\n[group.location]\nkind = \"lattice\"\n[group.velocity]\nkind = \"maxwell\"\n";
    // Exactly 40 characters, the length at which quoted values are cut: a value of 940 characters
    // is shown as these 40 and "...", while a value of exactly 40 is shown whole.
    const std::string forty = "Abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {head + "element = \"" + forty + std::string(900, 'x') + "\"\n" + rest,
         "bad.cvn: line 3, group 1.element: unknown element \"" + forty + "...\" (one of"},
        {head + "element = \"" + forty + "\"\n" + rest, "unknown element \"" + forty + "\" (one of"},  // not cut
        {head + "element = \"Ar\"\n" + rest + "thermostat = 1\n" + forty + std::string(500, 'k') + " = 1\n",
         "bad.cvn: line 10, group 1.velocity." + forty + "...: unknown key"},
        {head + "element = \"Ar\"\ncount = 8\n[group.location]\nkind = \"" + std::string(200, 'h') + "\"\n",
         "group 1.location.kind: unknown \"" + std::string(40, 'h') + "...\" (one of"},
        // Control characters (escaped: the parser refuses them raw, as it refuses bytes that are not
        // UTF-8) become '?'; other characters are kept whole.
        {head + "element = \"A\\u0007r\\u00e9\\u0085\\n\"\n" + rest, "unknown element \"A?r\xc3\xa9??\" (one of"},
        // The parser's own words may quote a key: cut as well.
        {"format = 1\n" + std::string(600, 'q') + " = 1\n" + std::string(600, 'q') + " = 2\n",
         "bad.cvn: line 3: toml::insert_value: value (\"" + std::string(80, 'q')},
    };
    for (const Case& k : cases) {
        const std::string got = Refusal(k.text);
        EXPECT_NE(got.find(k.expected), std::string::npos) << got;
        // Whatever is quoted, the whole message stays under 300 bytes.
        EXPECT_LT(got.size(), 300u) << got;
    }
}

// A setup rebuilds exactly the particles a fresh program builds when the same groups are added by
// hand one after another.
TEST(SetupFile, LoadingBuildsTheParticlesOfAHandComposition) {
    const SetupRecord s = Mixed();
    std::unique_ptr<WorldController> hand = NewController(1);
    // The same seed and velocity reset before both compositions, so the random draws for positions
    // and velocities line up only if loading draws them in the same order as adding by hand.
    srand(1);
    velocity_random_reset();
    for (const ParticleGroup& g : s.groups) {
        hand->AppendAtom(g);
        // Each group is added and the atoms updated before the next group, as a user would build
        // the composition one group at a time.
        hand->UpdateAtoms();
    }
    const std::vector<float> by_hand = Particles();
    hand.reset();

    std::unique_ptr<WorldController> c = NewController(1);
    srand(1);
    velocity_random_reset();
    // Goes through text, so the particles must come out the same after formatting and parsing too.
    ApplySetup(ParseSetup(FormatSetup(s), "mixed.cvn"), *c);
    EXPECT_EQ(Particles(), by_hand);
    // Capturing the controller with the run settings must give back the whole setup, groups
    // included.
    EXPECT_TRUE(CaptureSetup(*c, s.run) == s);
    EXPECT_EQ(c->m_num_threads, 2);
    EXPECT_EQ(c->m_box_y, 110.5f);
    // The run length of 12.5 ps is converted to engine time, and the temperature of 287.25 K to a
    // fraction of 300 K.
    EXPECT_EQ(c->m_end_time, PsToEngineTime(12.5));
    EXPECT_TRUE(c->m_thermostat_on);
    EXPECT_FALSE(c->m_wall_thermostat);
    EXPECT_EQ(c->m_thermostat_mode, RunSettings::c_berendsen);
    EXPECT_FLOAT_EQ(c->m_temperature, float(287.25 / 300));
}

// A box too small for the composition is refused with the box check's words; the roster stays.
TEST(SetupFile, ParticlesOutsideTheBoxAreRefusedAndNothingChanges) {
    std::unique_ptr<WorldController> c = NewController(1);
    c->AppendAtom(Group(c_element_krypton, 5));
    c->UpdateAtoms();
    const std::vector<ParticleGroup> before = c->m_groups;
    const float box_before = c->m_box_x;
    SetupRecord s = Mixed();
    // With z at 65, the Na+ block, reaching about 68.7, no longer fits.
    s.run.box[2] = 65;  // the rock salt block reaches z = 60 + 3 x 2.9
    try {
        ApplySetup(s, *c);
        ADD_FAILURE() << "accepted";
    } catch (const SetupError& e) {
        EXPECT_STREQ(e.what(), "Z is outbounded (group 2, Na+)");  // made in memory: no place to name
    }
    // The refused apply leaves the roster, the particle count and the box as they were: nothing is
    // half applied.
    EXPECT_TRUE(c->m_groups == before);
    EXPECT_EQ(World::m_num, 5);
    EXPECT_EQ(c->m_box_x, box_before);

    // Read from a file, the refusal names the file and the line of the group at fault.
    const std::string text = FormatSetup(s);
    const SetupRecord read = ParseSetup(text, "salt.cvn");
    ASSERT_EQ(read.group_lines.size(), read.groups.size());
    // group_lines is indexed from 0, so index 1 is the Na+ group, the second.
    const int line = read.group_lines[1];
    size_t at = 0;
    for (int k = 1; k < line; ++k) at = text.find('\n', at) + 1;
    EXPECT_EQ(text.compare(at, 9, "[[group]]"), 0) << "line " << line;
    const std::string place = "salt.cvn: line " + std::to_string(line) + ", group 2";
    // The place numbers groups from 1, so index 1 reads "group 2".
    EXPECT_EQ(GroupPlace(read, 1), place);
    try {
        ApplySetup(read, *c);
        ADD_FAILURE() << "accepted";
    } catch (const SetupError& e) {
        EXPECT_EQ(std::string(e.what()), place + ": Z is outbounded (group 2, Na+)");
    }
    EXPECT_TRUE(c->m_groups == before);
}

// A group's place: the file and its line where they are known, nothing for a record made in memory.
TEST(SetupFile, GroupPlaceNamesWhatIsKnown) {
    SetupRecord s = ParseSetup("format = 1\n\n# first\n[[group]]\nelement = \"He\"\ncount = 2\n"
                               "location = { kind = \"lattice\" }\nvelocity = { kind = \"maxwell\" }\n"
                               "[[group]]\nelement = \"Ne\"\ncount = 2\nlocation = { kind = \"lattice\", nx = 2 }\n"
                               "velocity = { kind = \"maxwell\" }\n",
                               "two.cvn");
    EXPECT_EQ(s.name, "two.cvn");
    EXPECT_EQ(s.group_lines, (std::vector<int>{4, 9}));
    EXPECT_EQ(GroupPlace(s, 0), "two.cvn: line 4, group 1");
    EXPECT_EQ(GroupPlace(s, 1), "two.cvn: line 9, group 2");
    // An index outside the groups gives only the file name.
    EXPECT_EQ(GroupPlace(s, 2), "two.cvn");
    EXPECT_EQ(GroupPlace(s, -1), "two.cvn");
    s.group_lines.clear();
    // Without line numbers the place keeps the file name and the group; without a name as well it
    // is empty, as for the refusal made in memory above.
    EXPECT_EQ(GroupPlace(s, 1), "two.cvn: group 2");
    s.name.clear();
    EXPECT_EQ(GroupPlace(s, 1), "");
    // Where a record came from is not part of it.
    SetupRecord same = s;
    same.name = "other.cvn";
    same.group_lines = {7, 8};
    // Equality ignores the name and the group lines.
    EXPECT_TRUE(same == s);
}

// A setup of more groups than loading can rebuild in reasonable time is refused at the first one
// too many.
TEST(SetupFile, TooManyGroupsAreRefused) {
    const std::string group = "[[group]]\nelement = \"He\"\ncount = 1\nlocation = { kind = \"lattice\" }\n"
                              "velocity = { kind = \"maxwell\" }\n";
    std::string text = "format = 1\n";
    for (int k = 0; k < c_setup_max_groups; ++k) text += group;
    EXPECT_EQ(ParseSetup(text, "many.cvn").groups.size(), size_t(c_setup_max_groups));
    text += group;
    EXPECT_EQ(Refusal(text), "bad.cvn: line " + std::to_string(2 + 5 * c_setup_max_groups) + ", group " +
                                 std::to_string(c_setup_max_groups + 1) + ": more than " +
                                 std::to_string(c_setup_max_groups) + " groups, too many for a setup");
}

TEST_F(TempDir, WritingReplacesTheFileWholeAndLeavesNothingElse) {
    const std::string path = dir + "/kept.cvn";
    {
        std::ofstream old(path);
        old << "an older setup\n";
    }
    const SetupRecord s = Mixed();
    // The older content is replaced outright; reading back must give the new setup.
    WriteSetup(path, s);
    EXPECT_TRUE(ReadSetup(path) == s);
    // After the write only the target remains in the directory, so no temporary file is left
    // behind.
    EXPECT_EQ(DirEntries(dir), std::vector<std::string>{"kept.cvn"});  // no temporary left
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The written file must at least be readable by its owner.
    EXPECT_TRUE(st.st_mode & S_IRUSR);

    // A place that cannot be written: refused, nothing half-written anywhere.
    const std::string nowhere = dir + "/no/such/dir/x.cvn";
    // The parent directories do not exist, so the write must fail with a SetupError and leave the
    // directory as it was.
    EXPECT_THROW(WriteSetup(nowhere, s), SetupError);
    EXPECT_EQ(DirEntries(dir), std::vector<std::string>{"kept.cvn"});
    try {
        ReadSetup(dir + "/missing.cvn");
        ADD_FAILURE();
    } catch (const SetupError& e) {
        // A missing file is refused with its path and "cannot be opened".
        EXPECT_EQ(std::string(e.what()), dir + "/missing.cvn: cannot be opened");
    }
}
