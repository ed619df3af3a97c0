// The shipped example setups: each one loads, starts without overlapping particles, and runs
// stably for a while (every coordinate finite and inside the box, the run guard silent).
#include <gtest/gtest.h>
#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>
#include "Engine/relax.h"
#include "Files/setup_file.h"
#include "tests/controller_setup.h"

namespace {

std::vector<std::string> Examples() {
    std::vector<std::string> paths;
    if (DIR* d = opendir(CORVANE_EXAMPLES_DIR)) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cvn") == 0)
                paths.push_back(std::string(CORVANE_EXAMPLES_DIR) + "/" + name);
        }
        closedir(d);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

TEST(Examples, EachLoadsAndRunsStably) {
    const std::vector<std::string> paths = Examples();
    ASSERT_GE(paths.size(), 4u);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        WorldController::ResetCadence();
        std::unique_ptr<WorldController> c = NewController(1);
        const SetupRecord s = ReadSetup(path);
        ApplySetup(s, *c);
        EXPECT_EQ(FindOverlaps(*c).pairs, 0);
        const int steps = 3000;
        c->m_end_time = (steps - 0.5f) * c->m_dt;
        ASSERT_TRUE(RunToEnd(*c, 120)) << "did not finish";
        EXPECT_EQ(c->m_halt.load(), 0);
        const float box[3] = {c->m_box_x, c->m_box_y, c->m_box_z};
        for (int i = 0; i < World::m_num; ++i) {
            const float p[3] = {World::m_x[i], World::m_y[i], World::m_z[i]};
            for (int a = 0; a < 3; ++a)
                ASSERT_TRUE(std::isfinite(p[a]) && p[a] >= 0 && p[a] <= box[a]) << "particle " << i << " axis " << a;
            ASSERT_TRUE(std::isfinite(World::m_vx[i]) && std::isfinite(World::m_vy[i]) && std::isfinite(World::m_vz[i]));
        }
        // Not hotter than a few times the start or the bath: nothing is blowing up.
        EXPECT_LT(c->GetTemperature() * 300, 2000.0f);
    }
}
