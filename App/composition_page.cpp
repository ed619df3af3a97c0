/*
 * Builds the composition page and runs its edits of the particle roster held by the
 * WorldController. The constructor lays out the atom choice, the count field, a notebook with a
 * Location and a Velocity tab (each a function choice over that function's parameter form) and the
 * check list of groups. Add, Change and Delete read the count and both forms through ReadForms,
 * build a ParticleGroup with ComposedGroup and apply it to the controller. They then mirror it in
 * the list and the 3D view, keeping list row i and roster group i the same group throughout.
 * Choosing a function or a row swaps in a new form through SwapForm, and each successful edit is
 * logged and reported to the Host.
 */
#include "App/composition_page.h"
#include <string>
#include <wx/checklst.h>
#include <wx/notebook.h>
#include "App/control_hints.h"
#include "App/frame_ids.h"
#include "App/page_tools.h"
#include "Engine/world_controller.h"
#include "Files/number_text.h"
#include "Model/atoms.h"
#include "View/View3D.h"

CompositionPage::CompositionPage(wxWindow* parent, WorldController& controller, View3D& view, Host& host)
    : wxPanel(parent, -1, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), m_controller(controller),
      m_view3d(view), m_host(host), m_vel_distr(nullptr), m_loc_distr(nullptr), m_loc_func_panel(nullptr),
      m_vel_func_panel(nullptr) {
    // The name lists must be filled before the choices below are built from them.
    LoadDistrLists();
    wxPanel* p = this;
    wxBoxSizer* s = new wxBoxSizer(wxVERTICAL);

    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 2, 0, 0);
    grid->Add(new wxStaticText(p, -1, "Atom :"), 0, wxALIGN_RIGHT | wxALL, 5);
    m_atom_choice = new wxChoice(p, ID_ATOM_CHOICE, wxDefaultPosition, wxDefaultSize, m_atom_names);
    m_atom_choice->SetSelection(0);
    grid->Add(m_atom_choice, 0, wxALL, 5);
    grid->Add(new wxStaticText(p, -1, "The Num. :"), 0, wxALIGN_RIGHT | wxALL, 5);
    // The count field starts at 27 particles; ReadForms decides whether its text is usable.
    m_num_ctrl = new wxTextCtrl(p, ID_NUM_CTRL, "27");
    grid->Add(m_num_ctrl, 1, wxEXPAND | wxALL, 5);
    s->Add(grid, 0, wxEXPAND | wxALL, 5);

    s->Add(new wxStaticText(p, -1, "Distribution"), 0, wxALIGN_CENTER | wxALL, 5);

    m_distr_book = new wxNotebook(p, ID_DISTR_BOOK);
    // The two pages: a choice of the distribution function over that function's parameters.
    auto page = [this](int id, const char* label, int choice_id, const wxArrayString& names, wxChoice*& choice,
                       wxWindow*& params, wxWindow* (CompositionPage::*make)(wxWindow*)) {
        wxPanel* pg = new wxPanel(m_distr_book, id);
        wxBoxSizer* ps = new wxBoxSizer(wxVERTICAL);
        wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(pg, -1, label), 0, wxALL, 5);
        choice = new wxChoice(pg, choice_id, wxDefaultPosition, wxDefaultSize, names);
        row->Add(choice, 1, wxEXPAND | wxALL, 5);
        ps->Add(row, 0, wxEXPAND | wxALL, 5);
        // `make` runs only after `choice` exists, because LocFuncPanel and VelFuncPanel set that
        // choice's selection; `choice` and `params` are references, so the members named at each
        // call are filled in here.
        params = (this->*make)(pg);
        ps->Add(params, 0, wxEXPAND | wxALL, 5);
        pg->SetSizer(ps);
        ps->Fit(pg);
        return pg;
    };
    m_loc_page = page(ID_LOC_PAGE, "Function : ", ID_LOC_FUNC, m_loc_func_names, m_loc_func_choice, m_loc_func_panel,
                      &CompositionPage::LocFuncPanel);
    m_distr_book->AddPage(m_loc_page, "Location", true);
    m_vel_page = page(ID_VEL_PAGE, "Function :", ID_VEL_FUNC, m_vel_func_names, m_vel_func_choice, m_vel_func_panel,
                      &CompositionPage::VelFuncPanel);
    m_distr_book->AddPage(m_vel_page, "Velocity", false);
    s->Add(m_distr_book, 0, wxEXPAND | wxALL, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    // Sized to their labels, so that all three fit the column's width.
    m_add_btn = new wxButton(p, ID_ADD, "Add", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    m_change_btn = new wxButton(p, ID_CHANGE, "Change", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    m_delete_btn = new wxButton(p, ID_DELETE, "Delete", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    // Change and Delete act on a selected row, so they stay off until OnListbox turns them on.
    m_change_btn->Enable(false);
    m_delete_btn->Enable(false);
    for (wxButton* b : {m_add_btn, m_change_btn, m_delete_btn}) {
        b->SetMinSize(wxSize(64, -1));
        buttons->Add(b, 0, wxALL, 3);
    }
    s->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    s->Add(new wxStaticText(p, -1, "Added Atom List"), 0, wxALL, 5);
    // One row per roster group in roster order; every handler below takes row i to be group i.
    m_atom_list = new wxCheckListBox(p, ID_ATOM_LIST, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                     wxLB_SINGLE | wxLB_NEEDED_SB);
    s->Add(m_atom_list, 1, wxEXPAND | wxALL, 5);
    p->SetSizer(s);
    s->Layout();

    Tip(m_atom_choice, "Kind of particle of the group");
    Tip(m_num_ctrl, "Number of particles in the group (a whole number)");
    Tip(m_loc_func_choice, "How the group's starting positions are laid out");
    Tip(m_vel_func_choice, "How the group's starting velocities are drawn");
    Tip(m_add_btn, "Add the group described above to the list (before the selected row, if any)");
    Tip(m_change_btn, "Replace the selected group by the one described above");
    Tip(m_delete_btn, "Remove the selected group");
    Tip(m_atom_list, "The groups of the system, in particle order; the check box shows or hides a group in the 3D view");
    // The first forms get their field tooltips here; SwapForm does the same for every later form.
    AddFormHints(m_loc_func_panel);
    AddFormHints(m_vel_func_panel);
}

// A choice's index is used directly as the function or element index (ComposedGroup stores the
// atom choice's selection as element_id, ShowGroups looks names up by element_id), so these lists
// keep the engine's order.
void CompositionPage::LoadDistrLists() {
    std::vector<std::string> names;
    GenVelocityFuncList(names);
    for (const std::string& n : names) m_vel_func_names.Add(n);
    names.clear();
    GenLocationFuncList(names);
    for (const std::string& n : names) m_loc_func_names.Add(n);
    Element::GenElementList();
    Element::AvailableElementList(names);
    for (const std::string& n : names) m_atom_names.Add(n);
}

// The default form is function 0, matching the choice's first entry; VelFuncPanel does the same
// for velocities.
wxWindow* CompositionPage::LocFuncPanel(wxWindow* parent) {
    m_loc_distr = GenLocationPanel(0);
    m_loc_func_choice->SetSelection(0);
    return m_loc_distr->CreatePanel(parent);
}

wxWindow* CompositionPage::VelFuncPanel(wxWindow* parent) {
    m_vel_distr = GenVelocityPanel(0);
    m_vel_func_choice->SetSelection(0);
    return m_vel_distr->CreatePanel(parent);
}

// Puts a new parameter form in place of the old one on a distribution tab.
void CompositionPage::SwapForm(wxPanel* page, wxWindow*& form, wxWindow* fresh) {
    // Detaching before Destroy keeps the sizer from holding a destroyed window; `form` is the
    // page's member by reference, so it names the new form afterwards.
    wxSizer* s = page->GetSizer();
    s->Detach(form);
    form->Destroy();
    form = fresh;
    AddFormHints(form);
    s->Add(form, 0, wxEXPAND | wxALL, 5);
    s->Layout();
    RelayoutPage();
}

void CompositionPage::ReplaceLocPanel(LocationPanel* distr) {
    m_loc_distr = distr;
    SwapForm(m_loc_page, m_loc_func_panel, m_loc_distr->CreatePanel(m_loc_page));
}

void CompositionPage::ReplaceVelPanel(VelocityPanel* distr) {
    m_vel_distr = distr;
    SwapForm(m_vel_page, m_vel_func_panel, m_vel_distr->CreatePanel(m_vel_page));
}

// A new parameter form may need more room than the old one: let the notebooks and the column
// recompute their sizes so that no row of the form is cut off.
void CompositionPage::RelayoutPage() {
    m_distr_book->InvalidateBestSize();
    Layout();
    if (wxWindow* book = GetParent()) {
        book->InvalidateBestSize();
        if (wxWindow* column = book->GetParent()) column->Layout();
    }
}

// Both callers run ReadForms first, so the forms' values have already been taken in and checked
// when they are recorded here.
ParticleGroup CompositionPage::ComposedGroup(int count) const {
    ParticleGroup g;
    g.element_id = m_atom_choice->GetSelection();
    g.count = count;
    g.visible = true;
    g.location = m_loc_distr->Record();
    g.velocity = m_vel_distr->Record();
    return g;
}

// The row reads "atom / count / location : velocity", the count being the field's text as typed,
// e.g. "… / 27 / … : …".
wxString CompositionPage::GenListBoxItem() {
    return m_atom_names[m_atom_choice->GetSelection()] + " / " + m_num_ctrl->GetValue() + " / " +
           m_loc_distr->WhoAmI() + " : " + m_vel_distr->WhoAmI();
}

void CompositionPage::ShowGroups(const std::vector<ParticleGroup>& groups) {
    // One checked (or not) row per group, as Add writes it.
    m_atom_list->Clear();
    for (const ParticleGroup& g : groups) {
        // Same layout as GenListBoxItem, but the count and short names come from the stored group
        // rather than from the controls.
        const wxString row = m_atom_names[size_t(g.element_id)] + wxString::Format(" / %d / ", g.count) +
                             ShortName(g.location) + " : " + ShortName(g.velocity);
        const int k = m_atom_list->Append(row);
        m_atom_list->Check(unsigned(k), g.visible);
        // Each kind in the roster is registered with the view so it can be drawn.
        m_view3d.RegisterAtom(g.element_id);
    }
    m_atom_list->SetSelection(wxNOT_FOUND);
    m_change_btn->Enable(false);
    m_delete_btn->Enable(false);
}

void CompositionPage::ApplyVisibility() {
    // Row i's check box becomes group i's visibility.
    for (unsigned i = 0; i < m_atom_list->GetCount(); ++i) m_controller.SetVisibleAt(int(i), m_atom_list->IsChecked(i));
}

void CompositionPage::OnAtomSetBtn(wxCommandEvent&) {
    // The element is taken now for RegisterAtom after the group is stored.
    const int e = m_atom_choice->GetSelection();
    int count = 0;
    if (!ReadForms(count)) return;
    // With no row selected the group is appended; otherwise it is inserted before the selected
    // row, and the selection is then cleared.
    const int s = m_atom_list->GetSelection();
    const wxString row = GenListBoxItem();
    const ParticleGroup group = ComposedGroup(count);
    wxString suffix;
    int g;
    try {
        if (s == wxNOT_FOUND) {
            g = m_controller.AppendAtom(group);
            m_atom_list->Append(row);
            // New groups are built visible, so their rows start checked.
            m_atom_list->Check(m_atom_list->GetCount() - 1);
            suffix = " is Appended.\n";
        } else {
            g = m_controller.InsertAtom(s, group);
            m_atom_list->Insert(row, s);
            m_atom_list->Check(s);
            m_atom_list->SetSelection(wxNOT_FOUND);
            suffix = "is Inserted.\n";
        }
    } catch (const char* msg) {
        // A count the engine cannot hold: nothing was added.
        ShowError(this, msg, c_phys_error);
        return;
    }
    m_controller.UpdateAtoms();
    m_view3d.RegisterAtom(e);
    try {
        // The box is checked after the group is in the roster; a refusal undoes the add by
        // removing row g and group g, g being the index AppendAtom or InsertAtom returned.
        m_controller.CheckBoundaryBox();
    } catch (const char* msg) {
        ShowError(this, msg, c_phys_error);
        m_atom_list->Delete(g);
        m_controller.DeleteAtom(g);
        m_controller.UpdateAtoms();
        return;
    }
    // The forms keep the values just added (the group's own): a user adding similar groups edits
    // from there, and a form never shows defaults that no group has.
    m_host.Log(row + suffix);
    m_host.CompositionChanged();
}

bool CompositionPage::ReadForms(int& count) {
    // The count first: the whole text as one whole number a group can hold.
    long long typed = 0;
    // The whole text must parse as one whole number from 1 to c_max_particles: "27" passes, while
    // "0", "2.5" or a value above the maximum are refused with the range in the message.
    if (!ParseWholeNumber(std::string(m_num_ctrl->GetValue().utf8_str()), typed) || typed < 1 ||
        typed > WorldController::c_max_particles) {
        BringToFront(this);
        ShowError(this,
                  wxString::Format("The number of particles must be a whole number from 1 to %d.",
                                   WorldController::c_max_particles),
                  c_phys_error);
        FocusField(m_num_ctrl);
        return false;
    }
    // Page 0 is the Location tab and page 1 the Velocity tab, in the order the constructor added
    // them, so a refused form brings its own tab forward.
    for (int page = 0; page < 2; ++page) {
        try {
            if (page == 0) m_loc_distr->GetValues();
            else m_vel_distr->GetValues();
        } catch (const char* msg) {
            BringToFront(this);
            m_distr_book->SetSelection(size_t(page));
            ShowError(this, msg, c_phys_error);
            FocusField(RefusedField());
            return false;
        }
    }
    // `count` is written only once the count and both forms have passed.
    count = int(typed);
    return true;
}

void CompositionPage::OnAtomEditBtn(wxCommandEvent&) {
    const int s = m_atom_list->GetSelection();
    // Change pressed with no row selected only turns the buttons off.
    if (s == wxNOT_FOUND) {
        m_change_btn->Enable(false);
        m_delete_btn->Enable(false);
        return;
    }
    const int e = m_atom_choice->GetSelection();
    int count = 0;
    if (!ReadForms(count)) return;
    try {
        // When ChangeAtom refuses, the roster and the row stay as they were.
        m_controller.ChangeAtom(s, ComposedGroup(count));
    } catch (const char* msg) {
        ShowError(this, msg, c_phys_error);
        return;
    }
    m_controller.UpdateAtoms();
    m_view3d.RegisterAtom(e);
    const wxString row = GenListBoxItem();
    // The row is rewritten from the controls, like a row written by Add.
    m_atom_list->SetString(unsigned(s), row);
    try {
        m_controller.CheckBoundaryBox();
    } catch (const char* msg) {
        m_view3d.ReDraw(m_controller);  // the change stays: show it
        ShowError(this, msg, c_phys_error);
        return;
    }
    m_host.Log("Changed to " + row + "\n");
    m_host.CompositionChanged();
}

void CompositionPage::OnAtomDelBtn(wxCommandEvent&) {
    const int s = m_atom_list->GetSelection();
    // With nothing selected nothing is removed, but the roster is still updated and the host is
    // still told.
    if (s != wxNOT_FOUND) {
        m_atom_list->Delete(unsigned(s));
        m_controller.DeleteAtom(s);
        m_host.Log(wxString::Format("Item %d is deleted.\n", s));
    }
    m_controller.UpdateAtoms();
    m_delete_btn->Enable(false);
    m_change_btn->Enable(false);
    // Nothing stays selected (nor highlighted): Add appends, and a click on any row selects it.
    m_atom_list->SetSelection(wxNOT_FOUND);
    m_host.CompositionChanged();
}

void CompositionPage::OnListbox(wxCommandEvent& ev) {
    const int k = ev.GetSelection();
    // Row and group share an index, so an index outside the roster is ignored.
    if (k < 0 || size_t(k) >= m_controller.m_groups.size()) return;
    m_host.Log(wxString::Format("List Item %d is selected.\n", k));
    const ParticleGroup& group = m_controller.m_groups[size_t(k)];
    m_atom_choice->SetSelection(group.element_id);
    m_num_ctrl->SetValue(wxString::Format("%d", group.count));
    // Each function choice is set from the stored distribution's index(), so the choice's entries
    // follow the order of those alternatives.
    m_loc_func_choice->SetSelection(int(group.location.index()));
    m_vel_func_choice->SetSelection(int(group.velocity.index()));
    // Forms on copies, so editing them does not touch the stored group until Change.
    ReplaceLocPanel(GenLocationPanel(group.location));
    // Each tab is refitted to its new form so no row of it is cut off.
    m_loc_page->GetSizer()->Fit(m_loc_page);
    ReplaceVelPanel(GenVelocityPanel(group.velocity));
    m_vel_page->GetSizer()->Fit(m_vel_page);
    m_delete_btn->Enable(true);
    m_change_btn->Enable(true);
    Layout();
    Fit();
    Update();
    Refresh();
}

// A row's check box shows or hides its group at once; the selection stays as it was.
void CompositionPage::OnAtomCheck(wxCommandEvent& ev) {
    // The event carries the index of the row whose box was toggled.
    const int k = ev.GetInt();
    if (k < 0 || size_t(k) >= m_controller.m_groups.size()) return;
    m_controller.SetVisibleAt(k, m_atom_list->IsChecked(unsigned(k)));
    m_view3d.ReDraw(m_controller);
}

void CompositionPage::OnAtomLocFuncChoice(wxCommandEvent&) {
    // The new form starts from the chosen function's own values; the selected group changes only
    // when Change is pressed.
    ReplaceLocPanel(GenLocationPanel(m_loc_func_choice->GetSelection()));
    Fit();
    Refresh();
}

void CompositionPage::OnAtomVelFuncChoice(wxCommandEvent&) {
    ReplaceVelPanel(GenVelocityPanel(m_vel_func_choice->GetSelection()));
    Fit();
    Refresh();
}
