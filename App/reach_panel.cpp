/*
 * Builds the one-row panel under the 3D view and turns the view's pick and Ctrl+drag callbacks and
 * the Heat and Cool buttons into calls on the controller's m_reach. The picked index is kept here
 * in m_picked and passed to both the view (SetPicked) and the run (Watch), and m_pulling tells
 * PullTo whether to start a pull or move the current one. ApplyHeating reads the rate field and
 * the target choice. Reset lays out that choice as follows: entry 0 is the whole system, entries 1
 * to the group count are the groups in order, and the last entry is the region around the pick.
 * Reset must run whenever the group list changes, because ApplyHeating maps selections to group
 * indices by that layout.
 */
#include "App/reach_panel.h"
#include <wx/tglbtn.h>
#include "App/frame_ids.h"
#include "Engine/reach.h"
#include "Engine/world_controller.h"
#include "Files/number_text.h"
#include "Model/atoms.h"

namespace {
const char* const c_caption = "Heat/cool";
const char* const c_default_rate = "50";
// Reset recognises the old region entry by this text, because its index moves with the group
// count.
const char* const c_around_picked = "Around the picked particle";
} // namespace

ReachPanel::ReachPanel(wxWindow* parent, WorldController& c, View3D& view, std::function<void(const wxString&)> log)
    : wxPanel(parent, wxID_ANY), m_controller(c), m_view(view), m_log(std::move(log)) {
    // One row under the 3D view: the mouse's part, then heating and cooling.
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    wxStaticText* hint = new wxStaticText(this, wxID_ANY, "Ctrl+click picks, Ctrl+drag pulls");
    hint->SetToolTip("Ctrl+click a particle in the 3D view to pick it (outlined, described in the status bar; "
                     "Ctrl+click empty space to let go). While the run goes, Ctrl+drag pulls it towards the "
                     "cursor with a spring (Preferences).");
    row->Add(hint, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    row->Add(new wxStaticText(this, wxID_ANY, "Heat/cool:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    m_target = new wxChoice(this, ID_HEAT_TARGET);
    m_target->SetToolTip("What Heat and Cool act on: the whole system, one group, or the particles within 10 A of "
                         "the picked particle");
    row->Add(m_target, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    m_rate = new wxTextCtrl(this, ID_HEAT_RATE, c_default_rate, wxDefaultPosition, wxSize(60, -1), wxTE_PROCESS_ENTER);
    m_rate->SetToolTip("How fast Heat raises (Cool lowers) the temperature, in K per ps (0.1 to 100000)");
    row->Add(m_rate, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    row->Add(new wxStaticText(this, wxID_ANY, "K/ps"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    m_heat = new wxToggleButton(this, ID_HEAT, "Heat");
    m_heat->SetToolTip("Heat while pressed; press again to stop");
    m_cool = new wxToggleButton(this, ID_COOL, "Cool");
    m_cool->SetToolTip("Cool while pressed; press again to stop");
    row->Add(m_heat, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    row->Add(m_cool, 0, wxALIGN_CENTER_VERTICAL);

    SetSizer(row);
    // Fills the target choice for the first time; before this the choice is empty and has no
    // selection.
    Reset();
}

void ReachPanel::Picked(int particle) {
    // Any index below 0, or at or past the particle count, becomes -1, which means nothing is
    // picked. For example, with 500 particles both -1 and 500 give -1.
    m_picked = particle < 0 || particle >= m_controller.GetNumParticles() ? -1 : particle;
    // A new pick starts with no pull, so the next PullTo calls Pull rather than MovePull. The old
    // description is dropped so that it is not shown for the new particle.
    m_pulling = false;
    m_last_text.clear();
    m_controller.m_reach.Watch(m_picked);
    m_view.SetPicked(m_picked);
    // Between runs nothing redraws the view by itself: show the outline now.
    if (!m_controller.m_running) m_view.ReDraw(m_controller);
}

void ReachPanel::PullTo(const double target[3]) {
    if (m_picked < 0) return;
    if (!m_controller.m_running) {
        // A stopped run's particles stay where the run left them.
        m_view.HidePull();
        // m_told_stopped keeps this to one message per drag; PullEnd clears it.
        if (!m_told_stopped) m_log("Pulling works while the run goes: start the run, then Ctrl+drag the particle.\n");
        m_told_stopped = true;
        return;
    }
    const float x = float(target[0]), y = float(target[1]), z = float(target[2]);
    // The first PullTo of a drag hooks the spring to the picked particle; later calls only move
    // the spring's other end.
    if (m_pulling) {
        m_controller.m_reach.MovePull(x, y, z);
    } else {
        m_controller.m_reach.Pull(m_picked, x, y, z);
        m_pulling = true;
    }
}

void ReachPanel::PullEnd() {
    m_controller.m_reach.Release();
    m_pulling = false;
    m_told_stopped = false;
}

std::string ReachPanel::PickedText() {
    if (m_picked < 0) return std::string();
    ParticleLook look;
    if (m_controller.m_running) {
        // The run hands the look over after each step; the arrays themselves are its own.
        look = m_controller.m_reach.Watched();
        // Until the run hands over a look for the new pick, the last text is returned. Right after
        // Picked that text is empty.
        if (look.index != m_picked) return m_last_text;
    } else {
        look = LookAt(m_controller, m_picked);
    }
    m_last_text = DescribeParticle(m_controller, look);
    // The suffix is added only when there is a description to add it to.
    if (m_pulling && !m_last_text.empty()) m_last_text += ", pulled";
    return m_last_text;
}

void ReachPanel::Reset() {
    m_controller.m_reach.ReleaseAll();
    m_controller.m_reach.Watch(-1);
    m_picked = -1;
    m_pulling = false;
    m_last_text.clear();
    m_view.SetPicked(-1);
    m_heat->SetValue(false);
    m_cool->SetValue(false);
    // The choice stays where it was when it still names the same thing (the region, the whole
    // system, or a group that is still there).
    const int was = m_target->GetSelection();
    // The check is by text because the region's index depends on the group count: it is 3 with two
    // groups and 4 with three.
    const bool was_around = was >= 0 && m_target->GetString(unsigned(was)) == c_around_picked;
    m_target->Clear();
    m_target->Append("Whole system");
    for (size_t g = 0; g < m_controller.m_groups.size(); ++g) {
        H::smart_ptr<Element> e = Element::GetElementInstance(m_controller.m_groups[g].element_id);
        m_target->Append(wxString::Format("Group %d: %s", int(g) + 1, e->get_element_name().c_str()));
    }
    m_target->Append(c_around_picked);
    const int around = int(m_target->GetCount()) - 1;
    // A group keeps its index only while that index is still a group. For example, if the old
    // selection was 2 and there is now one group, around is 2, so the selection falls back to 0,
    // the whole system.
    m_target->SetSelection(was_around ? around : (was > 0 && was < around ? was : 0));
}

void ReachPanel::Stopped() {
    m_controller.m_reach.ReleaseAll();
    m_pulling = false;
    m_view.HidePull();
    // The log line appears only when a button was actually pressed.
    if (m_heat->GetValue() || m_cool->GetValue()) m_log("The heating stopped with the run.\n");
    m_heat->SetValue(false);
    m_cool->SetValue(false);
}

void ReachPanel::OnHeat(wxCommandEvent& e) {
    // One of the two at a time: pressing one releases the other.
    wxToggleButton* pressed = e.GetId() == ID_COOL ? m_cool : m_heat;
    wxToggleButton* other = pressed == m_heat ? m_cool : m_heat;
    if (pressed->GetValue()) {
        other->SetValue(false);
        ApplyHeating();
    } else if (!other->GetValue()) {
        StopHeating();
        m_log("The heating stopped.\n");
    }
}

void ReachPanel::OnHeatSettings(wxCommandEvent&) {
    // A change while neither button is pressed does nothing; it is read at the next press.
    if (m_heat->GetValue() || m_cool->GetValue()) ApplyHeating();
}

void ReachPanel::StopHeating() {
    // Clears both buttons as well, so a refusal in ApplyHeating leaves neither button pressed.
    m_controller.m_reach.StopHeating();
    m_heat->SetValue(false);
    m_cool->SetValue(false);
}

bool ReachPanel::ApplyHeating() {
    double rate = 0;
    const bool number = ParseNumber(std::string(m_rate->GetValue().utf8_str()), rate);
    wxString refusal;
    // The range test is negated so that a NaN, which fails every comparison, is refused too.
    if (!number || !(rate >= c_min_rate && rate <= c_max_rate)) refusal = "The heating rate must be a number from 0.1 to 100000 K/ps.";
    const int sel = m_target->GetSelection();
    const int groups = int(m_controller.m_groups.size());
    // The region is the last entry, at index groups + 1; with 2 groups that is 3.
    const bool around = sel == groups + 1;
    // The rate is checked first, so its message wins when both are wrong. The pick is judged by
    // what the view shows, not by m_picked.
    if (refusal.empty() && around && !m_view.m_picked_shown)
        refusal = "Pick a particle first: Ctrl+click it in the 3D view.";
    if (!refusal.empty()) {
        StopHeating();
        wxMessageDialog(this, refusal, c_caption, wxOK).ShowModal();
        return false;
    }
    const bool cooling = m_cool->GetValue();
    // Cooling is sent as a negative rate: Cool at 50 K/ps sends -50.
    const float signed_rate = float(cooling ? -rate : rate);
    wxString what;
    if (around) {
        // The region is given as the picked particle's centre as the view holds it now, not as a
        // particle index.
        const float* p = m_view.m_picked_centre;
        m_controller.m_reach.HeatAround(p[0], p[1], p[2], c_heat_radius, signed_rate);
        what = wxString::Format("the particles within %.0f A of (%.1f, %.1f, %.1f)", double(c_heat_radius), double(p[0]),
                                double(p[1]), double(p[2]));
    } else if (sel >= 1 && sel <= groups) {
        // Choice index sel is group sel - 1, so "Group 1" at index 1 is group 0. The log keeps sel
        // as the 1-based number shown in the list.
        m_controller.m_reach.Heat(sel - 1, signed_rate);
        H::smart_ptr<Element> e = Element::GetElementInstance(m_controller.m_groups[size_t(sel - 1)].element_id);
        what = wxString::Format("group %d (%s)", sel, e->get_element_name().c_str());
    } else {
        // -1 asks Heat for the whole system. A choice with no selection also lands here.
        m_controller.m_reach.Heat(-1, signed_rate);
        what = "the whole system";
    }
    m_log(wxString::Format("%s %s at %g K/ps.\n", cooling ? "Cooling" : "Heating", what, rate));
    return true;
}
