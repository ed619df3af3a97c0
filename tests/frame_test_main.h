// The main() of the test programs that build the main frame: wx needs an application object and
// a display, and the configuration the tests write lives in a temporary HOME, removed after.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <wx/app.h>
#include <wx/init.h>

namespace frametest {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

inline int Main(int argc, char** argv, const char* app_name) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // listing needs no display
    char home[] = "/tmp/corvane_homeXXXXXX";
    if (!mkdtemp(home)) return 2;
    setenv("HOME", home, 1);
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 2;
    }
    wxTheApp->SetAppName(app_name);
    wxTheApp->CallOnInit();
    const int r = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::system(("rm -rf '" + std::string(home) + "'").c_str());  // the configuration written by the tests
    return r;
}

} // namespace frametest
