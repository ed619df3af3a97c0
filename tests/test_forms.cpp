// The distribution forms: rows, labels, shown values, and reading them back with every
// validation message in its order. Needs a display (wxWidgets is started in main()).
#include <gtest/gtest.h>
#include <wx/wx.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "Controller/distribution_panel.h"

namespace {

wxFrame* g_frame = nullptr;  // hidden parent of every form

typedef std::vector<std::pair<std::string, std::string> > Rows;

// The form's rows as (label, shown value), in sizer order.
Rows ReadRows(wxPanel* panel) {
    Rows rows;
    const wxSizerItemList& items = panel->GetSizer()->GetChildren();
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        wxStaticText* label = dynamic_cast<wxStaticText*>(items[i]->GetWindow());
        wxWindow* ctrl = items[i + 1]->GetWindow();
        std::string value;
        if (wxTextCtrl* t = dynamic_cast<wxTextCtrl*>(ctrl)) value = t->GetValue().ToStdString();
        if (wxChoice* c = dynamic_cast<wxChoice*>(ctrl)) value = c->GetStringSelection().ToStdString();
        rows.emplace_back(label ? label->GetLabel().ToStdString() : "<not a label>", value);
    }
    return rows;
}

// Runs GetValues and returns the thrown message, or "" when it passes.
template <class P>
std::string Validate(P& p) {
    try {
        p.GetValues();
    } catch (const char* msg) {
        return msg;
    }
    return "";
}

class FormTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Forms belong to their parent; destroy them so each test starts clean.
        g_frame->DestroyChildren();
    }
};

} // namespace

TEST_F(FormTest, RowsShowDefaultsWithLabelsAndFormats) {
    struct Case {
        std::function<wxPanel*()> create;
        Rows expected;
        bool labels_right;
    };
    MaxwellPanel mx;
    BulkVelocityPanel bu;
    LatticePanel la;
    StaggeredPanel st;
    RandomSpherePanel sp;
    RandomCubePanel cu;
    const std::vector<Case> cases = {
        {[&] { return mx.CreatePanel(g_frame); }, {{"Temperature (K) :", "300.000000"}}, false},
        {[&] { return bu.CreatePanel(g_frame); },
         {{"Velocity x ", "0.000000"}, {"Velocity y ", "0.000000"}, {"Velocity z ", "0.000000"}}, false},
        {[&] { return la.CreatePanel(g_frame); },
         {{"Lat. Coef.", "3.000000"}, {"nx (row) :", "3"}, {"ny (col) :", "3"}, {"Origin x :", "20.000000"},
          {"Origin y :", "20.000000"}, {"Origin z :", "20.000000"}},
         true},
        {[&] { return st.CreatePanel(g_frame); },
         {{"Lat. Mode", "Even"}, {"Lat. Coef.", "2.906404"}, {"nx (row) :", "4"}, {"ny (col) :", "4"},
          {"Origin x :", "20.000000"}, {"Origin y :", "20.000000"}, {"Origin z :", "20.000000"}},
         true},
        {[&] { return sp.CreatePanel(g_frame); },
         {{"Centre x", "50.000000"}, {"Centre y", "50.000000"}, {"Centre z", "50.000000"}, {"Radius", "40.000000"}},
         true},
        {[&] { return cu.CreatePanel(g_frame); },
         {{"Centre x", "50.000000"}, {"Centre y", "50.000000"}, {"Centre z", "50.000000"}, {"Lx", "90.000000"},
          {"Ly", "90.000000"}, {"Lz", "90.000000"}},
         true},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        wxPanel* panel = cases[k].create();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->GetParent(), g_frame);
        EXPECT_EQ(ReadRows(panel), cases[k].expected) << "form " << k;
        const wxSizerItemList& items = panel->GetSizer()->GetChildren();
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->GetBorder(), 5);
            EXPECT_EQ(items[i]->GetFlag() & wxALL, wxALL);
            if (i % 2 == 0) {
                EXPECT_EQ((items[i]->GetFlag() & wxALIGN_RIGHT) != 0, cases[k].labels_right) << k;
            }
        }
    }
    // The lattice coefficient control expands to its cell.
    EXPECT_TRUE(la.m_coef_text->GetContainingSizer()->GetItem(la.m_coef_text)->GetFlag() & wxEXPAND);
}

TEST_F(FormTest, ValuesAreStoredAndShownAgain) {
    MaxwellPanel mx;
    mx.CreatePanel(g_frame);
    mx.m_temp_text->SetValue("450");
    EXPECT_EQ(Validate(mx), "");
    EXPECT_EQ(mx.m_params.temperature, 1.5f);
    EXPECT_EQ(ReadRows(mx.CreatePanel(g_frame))[0].second, "450.000000");

    StaggeredPanel st;
    st.CreatePanel(g_frame);
    st.m_mode_choice->SetSelection(1);
    st.m_coef_text->SetValue("2.5");
    st.m_nx_text->SetValue("-2");  // a block without sites is refused, the count focused
    EXPECT_EQ(Validate(st), "nx must be 1 or more.");
    EXPECT_EQ(RefusedField(), st.m_nx_text);
    st.m_nx_text->SetValue("1");
    st.m_origin_z_text->SetValue("1e1");
    EXPECT_EQ(Validate(st), "");
    EXPECT_EQ(st.m_params.mode, 1);
    EXPECT_EQ(st.m_params.coef, 2.5f);
    EXPECT_EQ(st.m_params.nx, 1);
    EXPECT_EQ(st.m_params.origin_z, 10.0f);

    RandomCubePanel cu;
    cu.CreatePanel(g_frame);
    cu.m_lx_text->SetValue("12.25");
    cu.m_centre_y_text->SetValue("7");
    cu.m_ly_text->SetValue("14");  // half of it equals the centre: touching zero is allowed
    EXPECT_EQ(Validate(cu), "");
    EXPECT_EQ(cu.m_params.lx, 12.25f);
    EXPECT_EQ(cu.m_params.centre_y, 7.0f);
}

TEST_F(FormTest, LatticeFieldsMustParse) {
    const char* msg = "LatticePanel data is not valid";
    // Every field with text that is not its kind of number; "2.5" is not a base-10 integer.
    const std::vector<std::pair<int, const char*> > bad = {{0, "abc"}, {1, "abc"}, {2, "abc"}, {3, "abc"},
                                                           {4, "abc"}, {5, "abc"}, {1, "2.5"}, {2, "2.5"},
                                                           {0, ""},    {3, "3.0x"}, {0, "nan"}, {4, "1e39"},
                                                           {1, "99999999999"}};
    for (int staggered = 0; staggered < 2; ++staggered)
        for (const auto& b : bad) {
            LatticePanel la;
            StaggeredPanel st;
            wxTextCtrl* fields[6];
            std::function<std::string()> validate;
            if (staggered) {
                st.CreatePanel(g_frame);
                wxTextCtrl* f[6] = {st.m_coef_text, st.m_nx_text, st.m_ny_text, st.m_origin_x_text,
                                    st.m_origin_y_text, st.m_origin_z_text};
                std::copy(f, f + 6, fields);
                validate = [&] { return Validate(st); };
            } else {
                la.CreatePanel(g_frame);
                wxTextCtrl* f[6] = {la.m_coef_text, la.m_nx_text, la.m_ny_text, la.m_origin_x_text,
                                    la.m_origin_y_text, la.m_origin_z_text};
                std::copy(f, f + 6, fields);
                validate = [&] { return Validate(la); };
            }
            fields[b.first]->SetValue(b.second);
            EXPECT_EQ(validate(), msg) << (staggered ? "staggered" : "lattice") << " field " << b.first << " '"
                                       << b.second << "'";
        }
}

TEST_F(FormTest, VelocityFormsMessages) {
    struct Case {
        const char* temperature;
        const char* vx;
        std::string maxwell;
        std::string bulk;
    };
    const std::vector<Case> cases = {
        {"0", "-1.5", "", ""},
        {"abc", "abc", "Maxwell Data is not valid.", "Bulk Velocity data is invalid"},
        {"300K", "", "Maxwell Data is not valid.", "Bulk Velocity data is invalid"},
        {"inf", "1e40", "Maxwell Data is not valid.", "Bulk Velocity data is invalid"},
        // Parsing comes first, then the range: a negative temperature has no Maxwell spread.
        {"-10", "-10", "Temperature might be smaller than zero!", ""},
    };
    for (const Case& c : cases) {
        MaxwellPanel mx;
        mx.CreatePanel(g_frame);
        mx.m_temp_text->SetValue(c.temperature);
        EXPECT_EQ(Validate(mx), c.maxwell) << c.temperature;
        BulkVelocityPanel bu;
        bu.CreatePanel(g_frame);
        bu.m_vz_text->SetValue(c.vx);
        EXPECT_EQ(Validate(bu), c.bulk) << c.vx;
    }
}

TEST_F(FormTest, RandomSphereMessagesInOrder) {
    struct Case {
        const char *radius, *cx, *cy, *cz;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"40", "40", "50", "50", ""},  // touching zero
        {"40", "39.9", "50", "50", "X coord. might be smaller than zero!"},
        {"40", "50", "39", "39", "Y coord. might be smaller than zero!"},  // y before z
        {"40", "50", "50", "10", "Z coord. might be smaller than zero!"},
        {"40", "39.9", "abc", "10", "Random Sphere data is not valid"},  // parsing before ranges
        {"r", "50", "50", "50", "Random Sphere data is not valid"},
        {"0", "50", "50", "50", "Radius must be greater than 0."},
        {"-40", "50", "50", "10", "Radius must be greater than 0."},  // before the coordinates
    };
    for (const Case& c : cases) {
        RandomSpherePanel sp;
        sp.CreatePanel(g_frame);
        sp.m_radius_text->SetValue(c.radius);
        sp.m_centre_x_text->SetValue(c.cx);
        sp.m_centre_y_text->SetValue(c.cy);
        sp.m_centre_z_text->SetValue(c.cz);
        EXPECT_EQ(Validate(sp), c.expected) << c.radius << " " << c.cx << " " << c.cy << " " << c.cz;
    }
}

TEST_F(FormTest, RandomCubeMessagesInOrder) {
    struct Case {
        const char *lx, *ly, *lz, *cy;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"100", "100", "100", "50", ""},
        {"90", "90", "100.5", "50", "z coord. might be smaller than zero!"},
        {"101", "90", "101", "50", "x coord. might be smaller than zero!"},  // x only
        {"90", "90", "90", "44", "y coord. might be smaller than zero!"},
        {"101", "90", "x", "50", "Random Cube data is not valid"},
        {"90", "90", "90", "", "Random Cube data is not valid"},
        {"90", "0", "90", "50", "Edge lengths must be greater than 0."},
        {"-90", "90", "101", "50", "Edge lengths must be greater than 0."},  // before the coordinates
    };
    for (const Case& c : cases) {
        RandomCubePanel cu;
        cu.CreatePanel(g_frame);
        cu.m_lx_text->SetValue(c.lx);
        cu.m_ly_text->SetValue(c.ly);
        cu.m_lz_text->SetValue(c.lz);
        cu.m_centre_y_text->SetValue(c.cy);
        EXPECT_EQ(Validate(cu), c.expected) << c.lx << " " << c.ly << " " << c.lz << " " << c.cy;
    }
}

// A refused form leaves its record as it was: no field read before the faulty one is kept.
TEST_F(FormTest, RefusedReadKeepsTheRecord) {
    RandomCubePanel cu;
    cu.CreatePanel(g_frame);
    cu.m_centre_x_text->SetValue("60");  // would be accepted on its own
    cu.m_lz_text->SetValue("abc");
    EXPECT_EQ(Validate(cu), "Random Cube data is not valid");
    EXPECT_TRUE(cu.m_params == RandomCubeLocation());
    EXPECT_EQ(RefusedField(), cu.m_lz_text);

    cu.m_lz_text->SetValue("130");  // parses, but reaches below zero
    EXPECT_EQ(Validate(cu), "z coord. might be smaller than zero!");
    EXPECT_TRUE(cu.m_params == RandomCubeLocation());
    EXPECT_EQ(RefusedField(), cu.m_lz_text);

    MaxwellPanel mx;
    mx.CreatePanel(g_frame);
    mx.m_temp_text->SetValue("-1");
    EXPECT_EQ(Validate(mx), "Temperature might be smaller than zero!");
    EXPECT_EQ(mx.m_params.temperature, 1.0f);
    EXPECT_EQ(RefusedField(), mx.m_temp_text);
}

// A form made from a record shows that record and reads back the same record.
TEST_F(FormTest, FormsRoundTripTheirRecords) {
    StaggeredLocation st;
    st.coef = 2.75f;
    st.nx = 5;
    st.ny = 6;
    st.origin_y = 31.5f;
    st.mode = 1;
    std::unique_ptr<LocationPanel> form(GenLocationPanel(LocationDistribution(st)));
    form->CreatePanel(g_frame);
    EXPECT_EQ(std::string(form->WhoAmI().utf8_str()), "Staggered");
    form->GetValues();
    EXPECT_TRUE(form->Record() == LocationDistribution(st));

    BulkVelocity bu;
    bu.vy = -2.5f;
    std::unique_ptr<VelocityPanel> vform(GenVelocityPanel(VelocityDistribution(bu)));
    vform->CreatePanel(g_frame);
    vform->GetValues();
    EXPECT_TRUE(vform->Record() == VelocityDistribution(bu));
}

// A duplicate has no form; building its own shows the copied parameters.
TEST_F(FormTest, DuplicateBuildsItsOwnForm) {
    LatticePanel la;
    la.CreatePanel(g_frame);
    la.m_nx_text->SetValue("7");
    ASSERT_EQ(Validate(la), "");
    std::unique_ptr<LocationPanel> copy(la.Duplicate());
    LatticePanel* c = static_cast<LatticePanel*>(copy.get());
    EXPECT_EQ(c->m_nx_text, nullptr);
    EXPECT_EQ(ReadRows(c->CreatePanel(g_frame))[1].second, "7");
    EXPECT_NE(c->m_nx_text, la.m_nx_text);
}

// Under LeakSanitizer: the toolkit's system libraries keep caches and connections for the life of
// the process (font lists, the accessibility bus). They are not this program's leaks. Those
// libraries have no frame pointers, so allocation stacks are taken with the slow unwinder (asked
// for in the build, see asan_options.cpp), which sees through them to the frames the
// suppressions name.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libatk-bridge-2.0.so\n";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // listing needs no display
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "wxWidgets could not start (is there a display?)\n");
        return 1;
    }
    g_frame = new wxFrame(nullptr, wxID_ANY, "forms");  // never shown
    const int rc = RUN_ALL_TESTS();
    g_frame->Destroy();
    wxEntryCleanup();
    return rc;
}
