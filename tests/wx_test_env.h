// Starts wxWidgets once per test program (GUI tests run under a display, Xvfb in CI), turns
// toolkit assertions into test failures instead of modal dialogs, and helps tests wait for
// windows to be realised and painted.
#pragma once
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <thread>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace wxtest {

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static char s_name[] = "corvane-test";
        static char* s_argv[] = {s_name, nullptr};
        static int s_argc = 1;
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE() << "wx assertion " << cond << " in " << func << " (" << file << ":" << line << "): " << msg;
        });
        wxApp::SetInstance(new wxApp);  // no wxIMPLEMENT_APP here: the toolkit needs an app object
        ASSERT_TRUE(wxEntryStart(s_argc, s_argv)) << "no display: run under xvfb-run";
        ASSERT_TRUE(wxTheApp->CallOnInit());
        // Log messages go to stderr: a modal log dialog would wait forever for a click.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxInitAllImageHandlers();
        // There is no MainLoop here; an active loop lets Pending/Dispatch deliver the toolkit's
        // events (mapping, exposure, paint) to the windows under test.
        m_loop = new wxGUIEventLoop;
        wxEventLoopBase::SetActive(m_loop);
    }
    void TearDown() override {
        wxEventLoopBase::SetActive(nullptr);
        delete m_loop;
        m_loop = nullptr;
        if (wxTheApp) wxTheApp->OnExit();
        wxEntryCleanup();
    }

private:
    wxEventLoopBase* m_loop = nullptr;
};

// Runs the event loop until cond holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& cond, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
        wxTheApp->ProcessIdle();
        if (cond()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs the event loop for a while (lets the X server map windows and deliver expose events).
inline void Pump(double seconds) {
    PumpUntil([] { return false; }, seconds);
}

} // namespace wxtest

// Registered once per test program that includes this header.
static ::testing::Environment* const g_wx_environment = ::testing::AddGlobalTestEnvironment(new wxtest::WxEnvironment);

#include "gui_leak_suppressions.h"
