// The distribution forms: rows, labels, shown values, and reading them back with every
// validation message in its order. Needs a display (wxWidgets is started in main()).
#include <gtest/gtest.h>
#include <wx/wx.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>
#include "App/distribution_panel.h"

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
    struct Bad {
        int field;
        const char* text;
        const char* message;
    };
    // Every field with text that is not its kind of number; "2.5" is not a whole number, 1e39 has
    // no float.
    const std::vector<Bad> bad = {{0, "abc", "Spacing must be a number."},
                                  {1, "abc", "nx must be a whole number."},
                                  {2, "abc", "ny must be a whole number."},
                                  {3, "abc", "Origin X must be a number."},
                                  {4, "abc", "Origin Y must be a number."},
                                  {5, "abc", "Origin Z must be a number."},
                                  {1, "2.5", "nx must be a whole number."},
                                  {2, "2.5", "ny must be a whole number."},
                                  {0, "", "Spacing must be a number."},
                                  {3, "3.0x", "Origin X must be a number."},
                                  {0, "nan", "Spacing must be a number."},
                                  {4, "1e39", "Origin Y must be a number."},
                                  {1, "99999999999", "nx must be at most 2147483647."}};
    for (int staggered = 0; staggered < 2; ++staggered)
        for (const Bad& b : bad) {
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
            fields[b.field]->SetValue(b.text);
            EXPECT_EQ(validate(), b.message) << (staggered ? "staggered" : "lattice") << " field " << b.field << " '"
                                             << b.text << "'";
            EXPECT_EQ(RefusedField(), fields[b.field]);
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
        {"abc", "abc", "Temperature must be a number.", "Velocity Z must be a number."},
        {"300K", "", "Temperature must be a number.", "Velocity Z must be a number."},
        // Beyond the float range the bound of the record is what refuses a bulk velocity.
        {"inf", "1e40", "Temperature must be a number.", "Bulk velocity must be at most 100 in magnitude."},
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
        {"40", "39.9", "abc", "10", "Centre Y must be a number."},  // parsing before ranges
        {"r", "50", "50", "50", "Radius must be a number."},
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
        {"101", "90", "x", "50", "Edge Z must be a number."},
        {"90", "90", "90", "", "Centre Y must be a number."},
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
    EXPECT_EQ(Validate(cu), "Edge Z must be a number.");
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

namespace {

// A form of either kind by its place in the name lists: 0 to 3 the location kinds, 4 Maxwell,
// 5 Bulk.
struct AnyForm {
    std::unique_ptr<LocationPanel> location;
    std::unique_ptr<VelocityPanel> velocity;
    wxPanel* panel;

    explicit AnyForm(int n) {
        if (n < 4) location.reset(GenLocationPanel(n));
        else velocity.reset(GenVelocityPanel(n - 4));
        panel = location ? location->CreatePanel(g_frame) : velocity->CreatePanel(g_frame);
    }
    std::string Read() {
        try {
            if (location) location->GetValues();
            else velocity->GetValues();
        } catch (const char* msg) {
            return msg;
        }
        return "";
    }
    // The record's numbers indexed by its Field; the Maxwell temperature in kelvin, as shown.
    std::vector<double> Numbers() const {
        struct Of {
            std::vector<double> operator()(const LatticeLocation& l) const {
                return {l.coef, double(l.nx), double(l.ny), l.origin_x, l.origin_y, l.origin_z};
            }
            std::vector<double> operator()(const StaggeredLocation& l) const {
                return {l.coef, double(l.nx), double(l.ny), l.origin_x, l.origin_y, l.origin_z, double(l.mode)};
            }
            std::vector<double> operator()(const RandomSphereLocation& s) const {
                return {s.radius, s.centre_x, s.centre_y, s.centre_z};
            }
            std::vector<double> operator()(const RandomCubeLocation& c) const {
                return {c.centre_x, c.centre_y, c.centre_z, c.lx, c.ly, c.lz};
            }
            std::vector<double> operator()(const MaxwellVelocity& m) const { return {double(m.temperature) * 300}; }
            std::vector<double> operator()(const BulkVelocity& b) const { return {b.vx, b.vy, b.vz}; }
        };
        return location ? std::visit(Of(), location->Record()) : std::visit(Of(), velocity->Record());
    }
    // The control after the label shown as `label` (blanks at the ends ignored).
    wxWindow* Field(const std::string& label) const {
        bool next = false;
        for (wxWindow* w : panel->GetChildren()) {
            if (next) return w;
            if (wxStaticText* t = dynamic_cast<wxStaticText*>(w))
                next = wxString(t->GetLabel()).Trim(true).Trim(false) == wxString(label).Trim(true).Trim(false);
        }
        return nullptr;
    }
};

} // namespace

// Every number field of every form: a text that is not a number, or not a number the field can
// hold, is refused with the field's own message, the field is the one to focus, and the record
// the form held before stays. What a field takes, up to its largest value, is read back.
TEST_F(FormTest, EveryNumberFieldRefusesWhatItCannotTake) {
    struct Input {
        std::string text;
        std::string message;  // "" when the field takes it
        std::string focus;    // the label of the field to focus, when not the field's own
    };
    struct Field {
        int form;
        std::string label;
        int slot;  // the record's Field
        std::vector<Input> inputs;
    };
    // own: the field's largest value first, so that the record kept through the refusals is not
    // the default, then 0, -5, what lies beyond the largest and any further cases. Between the
    // largest and the rest come the texts no number field takes, all refused as not a number.
    auto field = [](int form, const std::string& label, int slot, const std::string& not_number,
                    const std::vector<Input>& own) {
        std::vector<Input> inputs(own.begin(), own.begin() + 1);
        for (const char* text : {"1e400", "-1e400", "nan", "12abc", "", "0x10", " 7 7"})
            inputs.push_back({text, not_number, ""});
        inputs.insert(inputs.end(), own.begin() + 1, own.end());
        return Field{form, label, slot, inputs};
    };
    const char* const axes[3] = {"X", "Y", "Z"};
    const char* const lower[3] = {"x", "y", "z"};
    std::vector<Field> fields;
    for (int form = 0; form < 2; ++form) {  // Lattice, Staggered Lattice
        const char* spacing_positive = "Spacing must be greater than 0.";
        fields.push_back(field(form, "Lat. Coef.", LatticeLocation::c_coef, "Spacing must be a number.",
                               {{"3.4e38", "", ""}, {"0", spacing_positive, ""}, {"-5", spacing_positive, ""},
                                {"1e39", "Spacing must be a number.", ""}, {"0.5", "", ""}}));
        for (int a = 0; a < 2; ++a) {
            const std::string n = a == 0 ? "nx" : "ny";
            const std::string at_least = n + " must be 1 or more.";
            fields.push_back(field(form, a == 0 ? "nx (row) :" : "ny (col) :",
                                   a == 0 ? LatticeLocation::c_nx : LatticeLocation::c_ny, n + " must be a whole number.",
                                   {{"2147483647", "", ""},
                                    {"0", at_least, ""},
                                    {"-5", at_least, ""},
                                    {"2147483648", n + " must be at most 2147483647.", ""},
                                    {"-99999999999", at_least, ""},
                                    {"2.5", n + " must be a whole number.", ""},
                                    {" 1 ", "", ""}}));
        }
        for (int a = 0; a < 3; ++a) {
            const std::string not_number = std::string("Origin ") + axes[a] + " must be a number.";
            fields.push_back(field(form, std::string("Origin ") + lower[a] + " :", LatticeLocation::c_origin_x + a,
                                   not_number,
                                   {{"3.4e38", "", ""}, {"0", "", ""}, {"-5", "", ""}, {"1e39", not_number, ""}}));
        }
    }
    // Random Sphere: radius 40 about (50, 50, 50).
    const char* radius_positive = "Radius must be greater than 0.";
    fields.push_back(field(2, "Radius", RandomSphereLocation::c_radius, "Radius must be a number.",
                           {{"50", "", ""}, {"0", radius_positive, ""}, {"-5", radius_positive, ""},
                            {"50.5", "X coord. might be smaller than zero!", ""}}));
    for (int a = 0; a < 3; ++a) {
        const std::string not_number = std::string("Centre ") + axes[a] + " must be a number.";
        const std::string below = std::string(axes[a]) + " coord. might be smaller than zero!";
        fields.push_back(field(2, std::string("Centre ") + lower[a], RandomSphereLocation::c_centre_x + a, not_number,
                               {{"3.4e38", "", ""}, {"0", below, "Radius"}, {"-5", below, "Radius"},
                                {"1e39", not_number, ""}}));
    }
    // Random Cube: edges 90 about (50, 50, 50).
    for (int a = 0; a < 3; ++a) {
        const std::string edge = std::string("L") + lower[a];
        const std::string below = std::string(lower[a]) + " coord. might be smaller than zero!";
        const std::string centre_not_number = std::string("Centre ") + axes[a] + " must be a number.";
        fields.push_back(field(3, std::string("Centre ") + lower[a], RandomCubeLocation::c_centre_x + a,
                               centre_not_number,
                               {{"3.4e38", "", ""}, {"0", below, edge}, {"-5", below, edge},
                                {"1e39", centre_not_number, ""}}));
        const char* edge_positive = "Edge lengths must be greater than 0.";
        fields.push_back(field(3, edge, RandomCubeLocation::c_lx + a, std::string("Edge ") + axes[a] + " must be a number.",
                               {{"100", "", ""}, {"0", edge_positive, ""}, {"-5", edge_positive, ""},
                                {"100.5", below, ""}}));
    }
    // Maxwell, in kelvin: the run guard's limit is the largest start.
    const char* too_hot = "Temperature must be at most 1000000 K.";
    const char* below_zero = "Temperature might be smaller than zero!";
    fields.push_back(field(4, "Temperature (K) :", MaxwellVelocity::c_temperature, "Temperature must be a number.",
                           {{"1000000", "", ""}, {"0", "", ""}, {"-5", below_zero, ""}, {"1000001", too_hot, ""},
                            {"1e300", too_hot, ""}, {"-1e300", below_zero, ""}}));
    // Bulk: the other components are 0, so one component takes up to the speed limit.
    for (int a = 0; a < 3; ++a) {
        const char* too_fast = "Bulk velocity must be at most 100 in magnitude.";
        fields.push_back(field(5, std::string("Velocity ") + lower[a], BulkVelocity::c_vx + a,
                               std::string("Velocity ") + axes[a] + " must be a number.",
                               {{"100", "", ""}, {"0", "", ""}, {"-5", "", ""}, {"-100", "", ""},
                                {"100.01", too_fast, ""}, {"1e300", too_fast, ""}, {"-1e39", too_fast, ""}}));
    }

    for (const Field& f : fields) {
        AnyForm form(f.form);
        wxTextCtrl* ctrl = dynamic_cast<wxTextCtrl*>(form.Field(f.label));
        ASSERT_NE(ctrl, nullptr) << "form " << f.form << " has no field " << f.label;
        for (const Input& in : f.inputs) {
            const std::string where = "form " + std::to_string(f.form) + ", " + f.label + " '" + in.text + "'";
            const std::vector<double> before = form.Numbers();
            ctrl->SetValue(in.text);
            EXPECT_EQ(form.Read(), in.message) << where;
            if (in.message.empty()) {
                const double typed = std::strtod(in.text.c_str(), nullptr);
                EXPECT_NEAR(form.Numbers()[f.slot], typed, 1e-6 * std::max(1.0, std::fabs(typed))) << where;
                continue;
            }
            EXPECT_EQ(form.Numbers(), before) << where << ": the record changed";
            EXPECT_EQ(RefusedField(), in.focus.empty() ? ctrl : form.Field(in.focus)) << where;
        }
    }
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
