// The Speeds page in the main frame: where it stands, what its axes and legend say, the kinds its
// choice offers as the roster changes, and what a choice does between runs and after a run.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/wx.h>
#include "tests/frame_driver.h"
#include "tests/frame_test_main.h"
#include "App/base_controller.h"
#include "Model/atoms.h"
#include "View/speeds_page.h"
#include "gui_leak_suppressions.h"

namespace {

std::vector<std::string> Items(wxChoice* c) {
    std::vector<std::string> v;
    for (unsigned k = 0; k < c->GetCount(); ++k) v.push_back(std::string(c->GetString(k).utf8_str()));
    return v;
}

class SpeedsPageTest : public FrameDriver {
protected:
    void SetUp() override {
        FrameDriver::SetUp();
        page = f->m_speeds_plot;
        ASSERT_NE(page, nullptr);
    }
    // Picks item k of the page's choice as a click does.
    void ChooseKind(int k) {
        page->m_kind->SetSelection(k);
        wxCommandEvent ev(wxEVT_CHOICE, page->m_kind->GetId());
        ev.SetInt(k);
        ev.SetEventObject(page->m_kind);
        page->m_kind->ProcessWindowEvent(ev);
    }
    std::vector<float> Series(int id, std::vector<float>* y = nullptr) {
        std::vector<float> x, ys;
        Plotter::Snapshot(id, x, ys);
        if (y) *y = ys;
        return x;
    }
    SpeedsPage* page = nullptr;
};

} // namespace

// The page follows Energy in the plot notebook, names its axes and its two lines, and exports
// the two series it shows.
TEST_F(SpeedsPageTest, PageStandsAfterEnergyWithItsAxesAndLegend) {
    wxNotebook* book = dynamic_cast<wxNotebook*>(page->GetParent());
    ASSERT_NE(book, nullptr);
    int energy = -1, speeds = -1;
    for (size_t k = 0; k < book->GetPageCount(); ++k) {
        if (book->GetPageText(k) == "Energy") energy = int(k);
        if (book->GetPageText(k) == "Speeds") speeds = int(k);
    }
    ASSERT_GE(energy, 0);
    EXPECT_EQ(speeds, energy + 1);
    EXPECT_EQ(book->GetPage(size_t(speeds)), page);
    EXPECT_EQ(page->m_plot->GetLayer(0)->GetName(), "Speed (m/s)");
    EXPECT_EQ(page->m_plot->GetLayer(1)->GetName(), "Probability density (s/m)");
    const std::vector<mpLegendEntry>& legend = page->m_plot->GetLegend();
    ASSERT_EQ(legend.size(), 2u);
    EXPECT_EQ(legend[0].name, "Black: Speeds");
    EXPECT_EQ(legend[1].name, "Red: Maxwell-Boltzmann");
    EXPECT_EQ(SpeedsSeries(), (std::vector<int>{c_series_speeds, c_series_speeds_maxwell}));
    EXPECT_FALSE(page->m_kind->GetToolTipText().empty());
}

// The choice lists all particles and each kind of the roster in element order; a kind chosen
// between runs is shown at once from the particles as they are; deleting the kind shown goes
// back to all particles.
TEST_F(SpeedsPageTest, ChoiceListsTheKindsOfTheRoster) {
    EXPECT_EQ(Items(page->m_kind), (std::vector<std::string>{"All particles"}));
    Add(c_element_argon, "27");
    Add(c_element_neon, "8");
    EXPECT_EQ(Items(page->m_kind), (std::vector<std::string>{"All particles", "Ne", "Ar"}));
    EXPECT_EQ(page->m_kind->GetSelection(), 0);
    EXPECT_EQ(f->m_controller.m_observables.speed_kind.load(), -1);
    EXPECT_TRUE(Series(c_series_speeds).empty());

    ChooseKind(2);
    EXPECT_EQ(f->m_controller.m_observables.speed_kind.load(), int(c_element_argon));
    std::vector<float> density, maxwell;
    const std::vector<float> bins = Series(c_series_speeds, &density);
    ASSERT_FALSE(bins.empty());
    EXPECT_EQ(Series(c_series_speeds_maxwell, &maxwell), bins);
    double integral = 0;
    for (float d : density) integral += double(d) * 2.0 * double(bins[0]);
    EXPECT_NEAR(integral, 1.0, 1e-5);

    // A new group keeps the kind shown.
    Add(c_element_water, "8");
    EXPECT_EQ(Items(page->m_kind), (std::vector<std::string>{"All particles", "Ne", "Ar", "H2O"}));
    EXPECT_EQ(page->m_kind->GetStringSelection(), "Ar");
    EXPECT_EQ(f->m_controller.m_observables.speed_kind.load(), int(c_element_argon));

    Ctrl<wxCheckListBox>(f, ID_ATOM_LIST)->SetSelection(0);  // the argon group
    Click(ID_DELETE);
    EXPECT_EQ(Items(page->m_kind), (std::vector<std::string>{"All particles", "Ne", "H2O"}));
    EXPECT_EQ(page->m_kind->GetSelection(), 0);
    EXPECT_EQ(f->m_controller.m_observables.speed_kind.load(), -1);
}

// After a run the page keeps the run's last histogram and curve.
TEST_F(SpeedsPageTest, ARunLeavesItsLastSampleOnThePage) {
    Add(c_element_argon, "27");
    SetLength("0.2");
    Toggle(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (f->m_controller.m_running && std::chrono::steady_clock::now() < end) {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(f->m_controller.m_running);
    Tick();
    std::vector<float> maxwell;
    ASSERT_FALSE(Series(c_series_speeds_maxwell, &maxwell).empty());
    EXPECT_GT(*std::max_element(maxwell.begin(), maxwell.end()), 0.0f);
    EXPECT_GT(page->m_plot->GetBBoxMaxX(), 0.0);  // the page drew it
}

int main(int argc, char** argv) { return frametest::Main(argc, argv, "corvane_test_speeds_page"); }
